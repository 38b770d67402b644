// Loads each page plug-in file of a folder in a child process before the program loads
// any itself, so a file whose loading throws, ends the process or never returns is named
// and left out instead of taking the program down. Also reads the note the loader leaves
// while a file loads in the program, which names the file that ended the previous run.
#pragma once

#include <atomic>
#include <chrono>
#include <vector>

#include <QString>
#include <QStringList>

namespace brindle::shell {

struct PluginVerdict {
    QString file;    // file name inside the plug-in folder
    QString reason;  // why it is left out
};

// The "*.so" files directly in `folder`, names in case-insensitive order (the loader's order).
QStringList pluginFiles(const QString& folder);

// Runs `checker` (the plug-in checking program) over the files of `folder`: one child
// after another, each loading the files in order until one fails; a child that ends
// abnormally or runs past `perRun` names the file it was loading. Files that are simply
// no plug-in are not listed here (the loader reports them). `cancel` ends the wait early.
std::vector<PluginVerdict> screenPlugins(const QString& checker, const QString& folder,
                                         std::chrono::milliseconds perRun, const std::atomic<bool>& cancel);

// The file the previous run was loading when it ended (the loader's note), removed once
// read; empty when the previous run ended normally.
QString takeInterruptedLoad(const QString& notePath);

// The child's side: loads `files` of `folder` in order, writing one line per step to
// standard output, and stops after the first file that throws. Returns the exit code.
int runPluginCheck(const QString& folder, const QStringList& files);

}  // namespace brindle::shell
