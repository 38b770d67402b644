#include "shell/PluginScreening.h"

#include <cstdio>
#include <exception>

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPluginLoader>
#include <QTabWidget>

#include <brindle/log/log.h>
#include <brindle/os/childcheck.h>

#include "plugin_api/PlugInHostInterface2.h"
#include "plugin_api/ViewerExtensionInterface.h"

namespace brindle::shell {

namespace {

constexpr const char* kTag = "PluginScreening";

// Child protocol, one line each: "L\t<file>" before loading, "I\t<file>" before its
// initialize(), "K\t<file>" done with it, "F\t<file>\t<reason>" its loading threw.
void say(const char* kind, const QString& file, const QString& reason = {}) {
    QByteArray line = QByteArray(kind) + '\t' + file.toUtf8();
    if (!reason.isEmpty()) line += '\t' + reason.toUtf8().replace('\n', ' ');
    line += '\n';
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fflush(stdout);
}

// The host the check initialises each extension against: version 2 as in the program, with
// no camera behind it (no features, no streams), so sound pages decline without a page.
class CheckHost final : public PlugInHostInterface2 {
public:
    int version() override { return 2; }
    void Log(PlugInHostLogLevel, const QString&) override {}
    void sendNotification(const NotificationMessage&) override {}
    void logMessage(PlugInHostLogLevel, const QString&) override {}
    void generateReference(int) override {}
    void uploadFile(QString, QString) override {}
    void downloadFile(QString, QString) override {}
    QList<std::shared_ptr<VYX::Feature>> getModuleFeatures(int) override { return {}; }
    QStringList getDataStreamNames() override { return {}; }
    QTabWidget* getWidget(const QString&) override { return &m_pages; }
    bool addDockWidget(QDockWidget*) override { return false; }
    QMap<QString, QVariant> getSettings() override { return {}; }
    void registerRawImageReceiver(StreamingInterface*, bool) override {}
    void unregisterRawImageReceiver(StreamingInterface*) override {}
    void registerDisplayImageReceiver(StreamingInterface*, bool) override {}
    void unregisterDisplayImageReceiver(StreamingInterface*) override {}
    QMenu* getExtensionsMenu() override { return &m_menu; }

private:
    QTabWidget m_pages;
    QMenu m_menu;
};

struct RunResult {
    QStringList done;  // files the child finished with (loaded or not a plug-in)
    std::vector<PluginVerdict> failed;
    QString loading;            // the file it was at when it stopped without an answer
    bool initializing = false;  // in that file's initialize()
};

RunResult parse(const std::string& output) {
    RunResult result;
    for (const QByteArray& raw : QByteArray::fromStdString(output).split('\n')) {
        const QList<QByteArray> fields = raw.split('\t');
        if (fields.size() < 2) continue;
        const QString file = QString::fromUtf8(fields[1]);
        if (fields[0] == "L" || fields[0] == "I") {
            result.loading = file;
            result.initializing = fields[0] == "I";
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

QString endText(const brindle::os::CheckRun& run, const brindle::os::CheckLimits& limits, bool initializing) {
    const QString step = initializing ? QStringLiteral("its initialize()") : QStringLiteral("its loading");
    switch (run.end) {
        case brindle::os::CheckEnd::TimedOut:
            return QStringLiteral("%1 did not finish within %2 s")
                .arg(step)
                .arg(std::chrono::duration<double>(limits.time).count());
        case brindle::os::CheckEnd::Signalled:
            return QStringLiteral("%1 ended the process abnormally (crash or abort)").arg(step);
        default:
            return QStringLiteral("%1 ended the process (%2)")
                .arg(step, QString::fromStdString(brindle::os::describeCheckEnd(run, limits)));
    }
}

// Hands each "L" line's file to `checking` as the child's output arrives.
class ProgressLines {
public:
    explicit ProgressLines(const std::function<void(const QString&)>& checking) : m_checking(checking) {}
    void take(std::string_view piece) {
        if (!m_checking) return;
        m_pending.append(piece);
        std::size_t end;
        while ((end = m_pending.find('\n')) != std::string::npos) {
            const std::string line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            if (line.rfind("L\t", 0) == 0) m_checking(QString::fromStdString(line.substr(2)));
        }
        // A line longer than any file name is no protocol line.
        if (m_pending.size() > 64 * 1024) m_pending.clear();
    }

private:
    const std::function<void(const QString&)>& m_checking;
    std::string m_pending;
};

}  // namespace

QStringList pluginFiles(const QString& folder) {
    // System entries too, for links that lead nowhere (dangling, or in a loop): those are
    // named as files that did not load. FIFOs, sockets and devices stay out (opening one
    // could block).
    QDir dir(folder, QStringLiteral("*.so"), QDir::Name | QDir::IgnoreCase, QDir::Files | QDir::System);
    QStringList files;
    for (const QFileInfo& entry : dir.entryInfoList()) {
        if (entry.isFile() || (entry.isSymLink() && !entry.exists())) files << entry.fileName();
    }
    return files;
}

std::vector<PluginVerdict> screenPlugins(const QString& checker, const QString& folder,
                                         std::chrono::milliseconds perRun, const std::atomic<bool>& cancel,
                                         const std::function<void(const QString&)>& checking) {
    std::vector<PluginVerdict> verdicts;
    QStringList pending = pluginFiles(folder);
    brindle::os::CheckLimits limits;
    limits.time = perRun;
    limits.memoryBytes = kPluginCheckMemory;
    while (!pending.isEmpty() && !cancel.load()) {
        brindle::os::CheckCommand command;
        command.program = checker.toStdString();
        command.args.push_back(folder.toStdString());
        for (const QString& file : pending) command.args.push_back(file.toStdString());
        // The child shows nothing; plug-ins that make widgets while loading still can.
        command.environment = {{"QT_QPA_PLATFORM", "offscreen"}};
        ProgressLines progress(checking);
        const brindle::os::CheckRun run = brindle::os::runCheckChild(
            command, limits, &cancel, [&progress](std::string_view piece) { progress.take(piece); });
        if (run.end == brindle::os::CheckEnd::StartFailed) {
            BLOG_ERROR_TAG(kTag) << "The plug-in check could not start: " << checker.toStdString() << ": "
                                 << brindle::os::describeCheckEnd(run, limits);
            break;
        }
        if (run.end == brindle::os::CheckEnd::Cancelled || cancel.load()) break;
        const RunResult result = parse(run.output);
        for (const PluginVerdict& verdict : result.failed) verdicts.push_back(verdict);
        QStringList next;
        bool passed = false;
        for (const QString& file : pending) {
            if (result.done.contains(file)) continue;
            if (file == result.loading) {
                verdicts.push_back({file, endText(run, limits, result.initializing)});
                passed = true;
                continue;
            }
            next << file;
        }
        // A child that ended before naming any file cannot be helped by another run.
        if (!passed && next.size() == pending.size()) {
            BLOG_ERROR_TAG(kTag) << "The plug-in check ended without checking a file: "
                                 << endText(run, limits, false).toStdString();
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
    CheckHost host;
    for (const QString& file : files) {
        say("L", file);
        QString failure;
        QObject* root = nullptr;
        try {
            // The library stays loaded: unloading a half-made plug-in is no safer.
            QPluginLoader loader(dir.filePath(file));
            loader.setLoadHints(QLibrary::ResolveAllSymbolsHint);  // as the program loads it
            root = loader.instance();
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
        if (auto* extension = qobject_cast<ViewerExtensionInterface*>(root)) {
            say("I", file);
            // A throw from here is the loader's to report in the program, as it does.
            try {
                if (extension->initialize(&host)) extension->unload(&host);
            } catch (...) {}
        }
        say("K", file);
    }
    return 0;
}

}  // namespace brindle::shell
