// Loads and initialises each page plug-in file of a folder in a child process (time and
// memory bounded) before the program loads any itself, so a file whose loading throws, or
// whose loading or initialize() ends the process, never returns or exhausts memory, is
// named and left out instead of taking the program down. Also reads the note the loader leaves
// while a file loads in the program, which names the file that ended the previous run.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include <QString>
#include <QStringList>

namespace brindle::shell {

struct PluginVerdict {
    QString file;    // file name inside the plug-in folder
    QString reason;  // why it is left out
};

// Address space of the check child: room for the program's libraries and every sound
// plug-in, far below what the program's own machine holds.
inline constexpr std::uint64_t kPluginCheckMemory = std::uint64_t{3} << 30;

// The "*.so" files directly in `folder`, names in case-insensitive order (the loader's order).
QStringList pluginFiles(const QString& folder);

// Runs `checker` (the plug-in checking program) over the files of `folder`: one child
// after another, each loading and initialising the files in order until one fails; a child
// that ends abnormally or runs past `perRun` names the file it was at. Files that are simply
// no plug-in, and initialize() throwing, are not listed here (the loader reports them).
// `cancel` ends the wait early. `checking` (on the calling thread) hears each file as its
// check begins.
std::vector<PluginVerdict> screenPlugins(const QString& checker, const QString& folder,
                                         std::chrono::milliseconds perRun, const std::atomic<bool>& cancel,
                                         const std::function<void(const QString&)>& checking = {});

// The file the previous run was loading when it ended (the loader's note), removed once
// read; empty when the previous run ended normally.
QString takeInterruptedLoad(const QString& notePath);

// The child's side: loads `files` of `folder` in order and calls each extension's
// initialize() (and unload()) against a host without a camera, writing one line per step
// to standard output; stops after the first file whose loading throws. Returns the exit code.
int runPluginCheck(const QString& folder, const QStringList& files);

}  // namespace brindle::shell
