// Every picture and file the program's forms and sources name by resource path (":/…" or
// "qrc:/…") is there in the built program: its libraries' resources and those of the page
// plug-ins it loads. A path typed wrong or a file left out of the resources shows as a
// button with a fallback text or a blank icon, which no other test notices.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLibrary>
#include <QMap>
#include <QRegularExpression>
#include <QTest>

#include "shell/Startup.h"

// Static libraries of the program register their resources when first used.
// At file scope: Q_INIT_RESOURCE declares the library's function where it is used.
static void registerLibraryResources() {
    Q_INIT_RESOURCE(central);
    Q_INIT_RESOURCE(plots);
    Q_INIT_RESOURCE(panels);
    Q_INIT_RESOURCE(discovery);
    Q_INIT_RESOURCE(adjust_defaults);
    Q_INIT_RESOURCE(colour_defaults);
    brindle::shell::registerResources();
}

namespace {

// Resource path -> the first source file naming it.
QMap<QString, QString> referencedPaths() {
    static const QRegularExpression reference(QStringLiteral("(?:qrc)?(:/[A-Za-z0-9_.\\-/]*)"));
    static const QRegularExpression quotedOrTagged(QStringLiteral("[\">](?:qrc)?:/"));
    QMap<QString, QString> paths;
    const QDir source(QStringLiteral(SOURCE_ROOT));
    for (const char* top : {"app", "plugins"}) {
        QDirIterator files(source.filePath(QLatin1String(top)), {"*.cpp", "*.h", "*.ui", "*.qml"}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            if (file.contains(QLatin1String("/tests/"))) continue;
            QFile text(file);
            if (!text.open(QIODevice::ReadOnly)) continue;
            const QString contents = QString::fromUtf8(text.readAll());
            auto quoted = quotedOrTagged.globalMatch(contents);
            while (quoted.hasNext()) {
                const auto start = quoted.next();
                const auto match = reference.match(contents, start.capturedStart() + 1);
                if (match.hasMatch() && match.capturedStart() == start.capturedStart() + 1)
                    paths.insert(match.captured(1), source.relativeFilePath(file));
            }
        }
    }
    return paths;
}

}  // namespace

class ResourcesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        registerLibraryResources();
        // The page plug-ins carry their own pictures; loading one registers them.
        QDir plugins(QStringLiteral(PLUGIN_FOLDER));
        const QStringList modules = plugins.entryList({"*.so"}, QDir::Files);
        QVERIFY2(!modules.isEmpty(), PLUGIN_FOLDER);
        for (const QString& module : modules) {
            auto* library = new QLibrary(plugins.filePath(module), this);
            QVERIFY2(library->load(), qPrintable(library->errorString()));
        }
    }

    void everyReferencedPathResolves_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("namedIn");
        const QMap<QString, QString> paths = referencedPaths();
        // The main window's pictures and the plot buttons' are among them: the scan finds what it must.
        QVERIFY(paths.contains(QStringLiteral(":/res/img/grab_start.png")));
        QVERIFY(paths.contains(QStringLiteral(":/res/img/image_view/csv_icon.png")));
        for (auto it = paths.cbegin(); it != paths.cend(); ++it)
            QTest::newRow(qPrintable(it.key())) << it.key() << it.value();
    }

    // Each path is there, and a picture can be read.
    void everyReferencedPathResolves() {
        QFETCH(QString, path);
        QFETCH(QString, namedIn);
        const QFileInfo info(path);
        QVERIFY2(info.exists(),
                 qPrintable(path + QStringLiteral(" named in ") + namedIn + QStringLiteral(" is missing")));
        if (info.isDir()) return;
        static const QStringList pictures{"png", "svg", "xpm", "bmp", "ico"};
        if (!pictures.contains(info.suffix().toLower())) return;
        QImageReader reader(path);
        QVERIFY2(!reader.read().isNull(), qPrintable(path + QStringLiteral(": ") + reader.errorString()));
    }
};

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ResourcesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "resources_test.moc"
