#include "shell/PluginScreening.h"

#include <cstdio>
#include <exception>

#include <QDir>
#include <QFile>
#include <QPluginLoader>
#include <QProcess>

#include <brindle/log/log.h>

namespace brindle::shell {

namespace {

constexpr const char* kTag = "PluginScreening";

// Child protocol, one line each: "L\t<file>" before loading, "K\t<file>" loaded,
// "F\t<file>\t<reason>" threw.
void say(const char* kind, const QString& file, const QString& reason = {}) {
    QByteArray line = QByteArray(kind) + '\t' + file.toUtf8();
    if (!reason.isEmpty()) line += '\t' + reason.toUtf8().replace('\n', ' ');
    line += '\n';
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fflush(stdout);
}

struct RunResult {
    QStringList done;  // files the child finished with (loaded or not a plug-in)
    std::vector<PluginVerdict> failed;
    QString loading;  // the file it was loading when it stopped without an answer
};

RunResult parse(const QByteArray& output) {
    RunResult result;
    for (const QByteArray& raw : output.split('\n')) {
        const QList<QByteArray> fields = raw.split('\t');
        if (fields.size() < 2) continue;
        const QString file = QString::fromUtf8(fields[1]);
        if (fields[0] == "L") {
            result.loading = file;
        } else if (fields[0] == "K") {
            result.done << file;
            result.loading.clear();
        } else if (fields[0] == "F") {
            const QString reason = fields.size() > 2 ? QString::fromUtf8(fields[2]) : QString();
            result.failed.push_back({file, QStringLiteral("its loading threw an exception: %1").arg(reason)});
            result.done << file;
            result.loading.clear();
        }
    }
    return result;
}

QString endText(const QProcess& child, bool timedOut, std::chrono::milliseconds perRun) {
    if (timedOut) return QStringLiteral("its loading did not finish within %1 s").arg(perRun.count() / 1000.0);
    if (child.exitStatus() == QProcess::CrashExit)
        return QStringLiteral("its loading ended the process abnormally (crash or abort)");
    return QStringLiteral("its loading ended the process (exit status %1)").arg(child.exitCode());
}

}  // namespace

QStringList pluginFiles(const QString& folder) {
    QDir dir(folder, QStringLiteral("*.so"), QDir::Name | QDir::IgnoreCase, QDir::Files);
    return dir.entryList();
}

std::vector<PluginVerdict> screenPlugins(const QString& checker, const QString& folder,
                                         std::chrono::milliseconds perRun, const std::atomic<bool>& cancel) {
    std::vector<PluginVerdict> verdicts;
    QStringList pending = pluginFiles(folder);
    while (!pending.isEmpty() && !cancel.load()) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The child shows nothing; plug-ins that make widgets while loading still can.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.setStandardErrorFile(QProcess::nullDevice());
        child.start(checker, QStringList{folder} + pending);
        if (!child.waitForStarted(10000)) {
            BLOG_ERROR_TAG(kTag) << "The plug-in check could not start: " << checker.toStdString();
            break;
        }
        const auto deadline = std::chrono::steady_clock::now() + perRun;
        bool timedOut = false;
        while (!child.waitForFinished(100)) {
            if (cancel.load() || std::chrono::steady_clock::now() > deadline) {
                timedOut = !cancel.load();
                child.kill();
                child.waitForFinished(10000);
                break;
            }
        }
        if (cancel.load()) break;
        const RunResult run = parse(child.readAllStandardOutput());
        for (const PluginVerdict& verdict : run.failed) verdicts.push_back(verdict);
        QStringList next;
        bool passed = false;
        for (const QString& file : pending) {
            if (run.done.contains(file)) continue;
            if (file == run.loading) {
                verdicts.push_back({file, endText(child, timedOut, perRun)});
                passed = true;
                continue;
            }
            next << file;
        }
        // A child that ended before naming any file cannot be helped by another run.
        if (!passed && next.size() == pending.size()) {
            BLOG_ERROR_TAG(kTag) << "The plug-in check ended without checking a file: "
                                 << endText(child, timedOut, perRun).toStdString();
            break;
        }
        pending = next;
    }
    for (const PluginVerdict& verdict : verdicts)
        BLOG_ERROR_TAG(kTag) << "Plugin file \"" << verdict.file.toStdString()
                             << "\" is skipped: " << verdict.reason.toStdString();
    return verdicts;
}

QString takeInterruptedLoad(const QString& notePath) {
    QFile note(notePath);
    if (!note.exists()) return {};
    QString file;
    if (note.open(QIODevice::ReadOnly)) file = QString::fromUtf8(note.read(4096)).trimmed();
    note.close();
    QFile::remove(notePath);
    return file;
}

int runPluginCheck(const QString& folder, const QStringList& files) {
    const QDir dir(folder);
    for (const QString& file : files) {
        say("L", file);
        QString failure;
        try {
            // The library stays loaded: unloading a half-made plug-in is no safer.
            QPluginLoader loader(dir.filePath(file));
            loader.instance();
        } catch (const std::exception& e) {
            failure = QString::fromLocal8Bit(e.what());
            if (failure.isEmpty()) failure = QStringLiteral("no description");
        } catch (...) {
            failure = QStringLiteral("not a standard exception");
        }
        if (!failure.isEmpty()) {
            say("F", file, failure);
            // A throw out of a library's start-up may leave the dynamic loader locked.
            return 0;
        }
        say("K", file);
    }
    return 0;
}

}  // namespace brindle::shell
