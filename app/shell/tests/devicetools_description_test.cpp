// The device description: the zip payload repaired in place, the camera's file saved to the
// computer and a refused description shown (fixture: DeviceToolsTest.h).
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <mockproducer/control.h>
#include <qttest/ModalResponder.h>

#include "DeviceToolsTest.h"

using brindle::qttest::ModalResponder;
using devicetoolstest::boxes;
using devicetoolstest::readAll;
using devicetoolstest::ToolWindow;
using devicetoolstest::writeFile;
using plugintest::Producer;

namespace {

// The file size limit of the process for a scope: writes beyond it fail (EFBIG).
struct FileSizeLimit {
    // Writing past RLIMIT_FSIZE also raises SIGXFSZ, whose default action ends the process. The
    // signal is ignored before the limit drops, so the write only returns an error to the code
    // under test.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &previous);
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = previous;
        // Only the soft limit is lowered. An unprivileged process may raise it again up to the
        // hard limit, which the destructor relies on; a lowered hard limit could not be raised
        // back.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit goes up before the old handler returns, so the low limit is never in force
    // together with a handler that could end the process.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, oldHandler);
    }
    rlimit previous{};
    void (*oldHandler)(int) = nullptr;
};

}  // namespace

// ---- device description ----

void DeviceToolsTest::zipPayload_data() {
    QTest::addColumn<QByteArray>("content");
    // zipPayload() branches on these words and on "read-only folder". A misspelt word would run
    // the plain call and skip the check of the file's content.
    QTest::addColumn<QString>("where");  // "file", "missing", "folder", "full disk"
    QTest::addColumn<QString>("error");  // with %1 for the path
    QTest::addColumn<QByteArray>("after");

    static constexpr char kArchive[] = "PK\x03\x04 archive body PK\x05\x06 end";
    // sizeof counts the terminating zero, so 27 - 1 = 26 bytes are taken and the expected content
    // ends at "end".
    const QByteArray archive(kArchive, sizeof(kArchive) - 1);
    const QByteArray junk("transfer-hdr");  // 12 bytes before the archive
    QTest::newRow("header at offset 12") << junk + archive << "file"
                                         << "" << archive;
    QTest::newRow("header at the start") << archive << "file"
                                         << "" << archive;
    QTest::newRow("no header") << QByteArray("plain XML text, P and K apart: P K") << "file"
                               << "Zip header not found" << QByteArray("plain XML text, P and K apart: P K");
    // The last byte is the first half of a header with nothing behind it, so the search must stop
    // at the end of the data and report no header.
    QTest::newRow("a lone P at the end") << QByteArray("abcP") << "file"
                                         << "Zip header not found" << QByteArray("abcP");
    QTest::newRow("empty file") << QByteArray() << "file"
                                << "Zip header not found" << QByteArray();
    QTest::newRow("missing file") << QByteArray() << "missing"
                                  << "Unable to open input file:%1" << QByteArray();
    QTest::newRow("a folder") << QByteArray() << "folder"
                              << "Unable to open input file:%1" << QByteArray();
    // The write of the archive fails part way: the original must survive whole.
    QTest::newRow("write fails") << junk + archive + QByteArray(4096, 'z') << "full disk"
                                 << "Unable to write output file: %1" << junk + archive + QByteArray(4096, 'z');
    // Only the folder loses its write permission, the file keeps its own. The expected error
    // therefore means that the output is opened as a new file in the folder and not over the
    // original.
    QTest::newRow("folder not writable") << junk + archive << "read-only folder"
                                         << "Unable to open output file: %1" << junk + archive;
}

// Prepares the path as `where` says, calls extractZipPayload() and compares the returned text,
// where an empty one means success.
void DeviceToolsTest::zipPayload() {
    QFETCH(QByteArray, content);
    QFETCH(QString, where);
    QFETCH(QString, error);
    QFETCH(QByteArray, after);

    QTemporaryDir folder;
    QString path = folder.filePath("camera.zip");
    if (where == "folder") {
        QVERIFY(QDir(folder.path()).mkdir("camera.zip"));
    } else if (where != "missing") {
        QVERIFY(writeFile(path, content));
    }
    std::string result;
    if (where == "full disk") {
        // The file was written before this point, as its 4 KB would not fit under the limit
        // either. The limit ends with this block, so the comparisons below run without it.
        const FileSizeLimit limit(64);
        result = MarloMainWindow::extractZipPayload(path.toStdString());
    } else if (where == "read-only folder") {
        // Permission bits do not hold back the super-user, so the expected error would not occur.
        // The skip leaves the function before the permissions are changed.
        if (geteuid() == 0) QSKIP("the super-user writes into any folder");
        QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::ExeOwner);
        result = MarloMainWindow::extractZipPayload(path.toStdString());
        // Write permission must come back before any check can leave the function: without it
        // QTemporaryDir could not delete the file in its folder.
        QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    } else {
        result = MarloMainWindow::extractZipPayload(path.toStdString());
    }
    QCOMPARE(QString::fromStdString(result), error.contains("%1") ? error.arg(path) : error);
    // With "missing" and "folder" there is no file to read back, so only the error text counts
    // there.
    if (where == "file" || where == "full disk" || where == "read-only folder") {
        QCOMPARE(readAll(path), after);
        // Nothing but the file is left in the folder (no temporary copy).
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"camera.zip"});
    }
}

void DeviceToolsTest::descriptionSave_data() {
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QByteArray>("cameraFile");
    QTest::addColumn<bool>("transferFails");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QByteArray>("saved");  // empty: only the box is checked
    QTest::addColumn<QString>("boxText");   // empty: no box; "*library*": the library's text

    // The length is given by hand: 4 header bytes and the 18 characters of "zipped description"
    // make 22. It has to change with the text.
    const QByteArray archive("PK\x03\x04zipped description", 22);
    QTest::newRow("zipped: header moved to the start")
        << QByteArray("manifest=Local:camera.zip") << QByteArray("0123456789ab") + archive << false
        << "Save Camera ZIP File" << archive << "";
    QTest::newRow("plain: saved as it comes")
        << QByteArray("manifest=Local:camera.xml") << QByteArray("<RegisterDescription/>") << false
        << "Save Camera XML File" << QByteArray("<RegisterDescription/>") << "";
    // The caption says ZIP although the content is no archive, so it follows the name in the
    // manifest. The transfer itself succeeds, and the file stays on the computer as it came when
    // the repair fails.
    QTest::newRow("zipped without a header")
        << QByteArray("manifest=Local:camera.zip") << QByteArray("no archive") << false << "Save Camera ZIP File"
        << QByteArray("no archive") << "Zip header not found";
    QTest::newRow("transfer fails") << QByteArray("manifest=Local:camera.xml") << QByteArray("<x/>") << true
                                    << "Save Camera XML File" << QByteArray() << "*library*";
}

// The camera's description file saved to the computer; a zipped one is repaired; any
// failure is shown.
void DeviceToolsTest::descriptionSave() {
    QFETCH(QByteArray, config);
    QFETCH(QByteArray, cameraFile);
    QFETCH(bool, transferFails);
    QFETCH(QString, caption);
    QFETCH(QByteArray, saved);
    QFETCH(QString, boxText);

    ToolWindow tools;
    Producer producer("devices=1;" + config);
    QVERIFY(tools.open(producer, 0) != nullptr);
    const MockControl control = producer.control();
    // Replaces the content of the camera's description file after the camera was opened, so the
    // opening does not have to cope with contents such as "no archive".
    QCOMPARE(control.file_put(0, "Xml", cameraFile.constData(), static_cast<size_t>(cameraFile.size())), 0);
    // Set only now, so that the opening and the file_put above succeed and the saving alone meets
    // the error.
    if (transferFails) control.unplug(0, -1010);

    QTemporaryDir folder;
    tools.savePath = folder.filePath("description.out");
    ModalResponder responder;
    tools.window.saveCameraXMLFileToDevice();
    // Taken back before the first check, because a failing QCOMPARE leaves the function at once;
    // the cancelled save further down also needs a camera that answers.
    if (transferFails) control.unplug(0, 0);
    QCOMPARE(tools.saveCaptions, QStringList{caption});
    const auto shown = boxes(responder);
    if (boxText.isEmpty()) {
        QCOMPARE(shown.size(), 0);
        QCOMPARE(readAll(tools.savePath), saved);
    } else {
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, QString("Saving device description failed!"));
        // The library's wording is not fixed here. It only has to be present and differ from the
        // text of the zip repair.
        if (boxText == "*library*")
            QVERIFY2(!shown[0].text.isEmpty() && shown[0].text != "Zip header not found", qPrintable(shown[0].text));
        else
            QCOMPARE(shown[0].text, boxText);
        if (!saved.isEmpty()) QCOMPARE(readAll(tools.savePath), saved);
    }

    // A cancelled chooser transfers nothing.
    tools.savePath.clear();
    // The first save has already counted its transfers, so the counter is read before and after
    // the cancelled call and only the difference matters.
    MockCounters before{};
    control.counters(0, &before);
    tools.window.saveCameraXMLFileToDevice();
    MockCounters afterCounters{};
    control.counters(0, &afterCounters);
    QCOMPARE(afterCounters.fileOperations, before.fileOperations);
}

// A description the library refuses is reported with its code.
void DeviceToolsTest::descriptionLoadFailureIsShown() {
    ToolWindow tools;
    Producer producer("devices=1");
    QVERIFY(tools.open(producer, 0) != nullptr);
    QTemporaryDir folder;
    const QString path = folder.filePath("broken.xml");
    // The text breaks off inside an attribute, so it is not well-formed XML and must be refused.
    QVERIFY(writeFile(path, "<RegisterDescription><Category Name="));
    ModalResponder responder;
    responder.answerFileDialog(path);
    tools.window.xml_file_camera();
    const auto shown = boxes(responder);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].title, QString("Set XML error!"));
    // Only the prefix and the minus sign are compared: the code has to be negative, its value is
    // left open.
    QVERIFY2(shown[0].text.startsWith("vyxErr = -"), qPrintable(shown[0].text));
}
