// The wizard end to end on a reference file with a known column shading and dark offset,
// over the test producer's camera through the real VYX (under Xvfb): the channel maximum,
// the preview against the library's own answer, the upload into the camera's file store
// and the stored file against the library's file; then the message flows of upload and save.
#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cmath>
#include <vector>

#include <hostile/HostileFiles.h>
#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "WizardCamera.h"
#include "display/ImgFileUtil.h"
#include "flatfield/FlatFieldDialog.h"
#include "flatfield/FlatFieldRules.h"
#include "flatfield/ObjectNames.h"
#include "model/ScopedVyxCalls.h"
#include "model/VyxCalls.h"

namespace names = brindle::flatfield::names;
using brindle::qttest::child;
using brindle::qttest::ModalResponder;
using flatfieldtest::boxTitles;
using flatfieldtest::WizardCamera;

namespace {

// Eight lines pair each even line with an odd one, so the alternating count in sample() adds
// exactly 0.5 to every column mean. An odd height would break the half-way means that the target
// checks rely on.
constexpr std::uint32_t kWidth = 64;
constexpr std::uint32_t kHeight = 8;
// LUTEnable of "PhotoResponseNonUniformityLUT2" (entry 3) on the test producer's camera.
constexpr std::uint64_t kPrnuLut2Enable = 0x0180 + 4 * 3;

// Dark offset and shading per column, one count more on odd lines: each column's mean
// lies half-way between two whole numbers.
std::uint8_t sample(std::uint32_t x, std::uint32_t y) {
    // The largest possible value is 8 + 199 + 1 = 208, so the cast to eight bits loses nothing.
    // Column 0 holds 155 on even lines and 156 on odd ones, which gives a mean of 155.5.
    const std::uint32_t dark = 5 + x % 4;
    const std::uint32_t shading = 150 + (x * 13) % 50;
    return std::uint8_t(dark + shading + y % 2);
}

// Works out the expected maximum from sample() itself, without going through the wizard or the
// library. Column 23 wins: its dark part is 5 + 3 = 8 and its shading 150 + 299 % 50 = 199, so its
// lines alternate between 207 and 208 and the mean is 207.5.
double brightestColumnMean() {
    double best = 0;
    for (std::uint32_t x = 0; x < kWidth; ++x) {
        double sum = 0;
        for (std::uint32_t y = 0; y < kHeight; ++y) sum += sample(x, y);
        best = std::max(best, sum / kHeight);
    }
    return best;
}

// A file that cannot be opened and an empty file both come back as an empty array, so a caller has
// to rule out emptiness before it takes two equal results as proof.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Upload and save doubles: counted, answering a scripted code.
std::atomic<int> g_uploads{0};
// The counters and codes are atomic, so they stay valid even if the wizard makes the call from a
// thread other than the test's. They outlive each test, which is why each test that uses them sets
// them again first.
std::atomic<int> g_saves{0};
std::atomic<int> g_saveResult{0};
vyxErr countUpload(vyxHandle, std::int32_t, std::int32_t, const vyxCalibrationParameters*, VYX::vyxNewBufferEventData*,
                   const char*) {
    // Answers success without sending anything, so a test that uses this double can judge only the
    // count and the boxes.
    ++g_uploads;
    return 0;
}
// Writes no file, whatever code it answers. The boxes that saveMessages() expects therefore follow
// from the returned code alone.
vyxErr countSave(vyxHandle, std::uint32_t, std::int32_t, const vyxCalibrationParameters*, VYX::vyxNewBufferEventData*,
                 const char*, const char*) {
    ++g_saves;
    return g_saveResult.load();
}

// The calibration-mode switch of "Acquire image", answering a scripted code.
std::atomic<int> g_modeResult{0};
// Ignores its arguments: while this double is installed, every enumeration feature the wizard sets
// gets the scripted code, not just the calibration mode.
vyxErr scriptedMode(vyxHandle, const char*, const char*, VYX::vyxModuleLevel) { return g_modeResult.load(); }

}  // namespace

// All tests share one reference file, written once, while each test and each data row gets its own
// camera and its own dialog. The tests work the dialog by clicking its buttons, with
// ModalResponder answering the choosers and boxes that open meanwhile, and then compare status
// text, box titles and data.
class WizardKnownAnswerTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Path of the reference TIFF that initTestCase() writes. Tests only read it; refused files get
    // names of their own in the same folder, so that one row cannot spoil the reference for the
    // next.
    QString m_tiff;
    std::unique_ptr<WizardCamera> m_camera;

    // The dialog receives a plain pointer to the camera, so it must be gone before cleanup() drops
    // m_camera. Tests ensure this by keeping the dialog in a local variable.
    std::unique_ptr<FlatFieldDialog> prnuWizard() {
        auto dialog = std::make_unique<FlatFieldDialog>(QStringList{"Stream0"}, nullptr, false, 2,
                                                        m_camera->camera.get(), m_camera->settings);
        // Sized and shown before it is returned, so that the widgets are laid out when a test
        // sends mouse clicks to their positions.
        dialog->resize(1698, 880);
        dialog->show();
        return dialog;
    }

    // "Load from Disk", then the reference file through the chooser.
    void loadReference(FlatFieldDialog* dialog, ModalResponder& responder) {
        // The source has to be switched to disk before the open button is used, and the chooser's
        // answer has to be queued before the click that opens the chooser, because that click does
        // not return until the modal chooser has closed. A failed check in here leaves only this
        // helper; the calling test runs on.
        QTest::mouseClick(child<QPushButton>(dialog, names::kLoadDisk), Qt::LeftButton);
        responder.answerFileDialog(m_tiff);
        QTest::mouseClick(child<QPushButton>(dialog, names::kOpenImage), Qt::LeftButton);
        QVERIFY(dialog->rawFrame());
        QCOMPARE(dialog->imageSource(), 1);
    }

private slots:
    // The order matters: the folder must exist before HOME points to it and before the reference
    // is saved into it. The pixels lie line after line without padding, so pixel (3, 2) is at
    // index 2 * 64 + 3 = 131.
    void initTestCase() {
        brindle::qttest::failOnConnectWarnings();
        QVERIFY(m_dir.isValid());
        // The library writes its reference file into the home folder before an upload.
        qputenv("HOME", m_dir.path().toLocal8Bit());
        std::vector<std::uint8_t> pixels(kWidth * kHeight);
        for (std::uint32_t y = 0; y < kHeight; ++y)
            for (std::uint32_t x = 0; x < kWidth; ++x) pixels[y * kWidth + x] = sample(x, y);
        m_tiff = m_dir.filePath("reference.tif");
        const VYX::vyxImageInfo info{kWidth, kHeight, kWidth, 1, 0x01080001};
        QCOMPARE(ImgFileUtil::saveTiffImage(pixels.data(), info, m_tiff, false, "Mono8,msb"), 0);
    }

    // The camera is set up with 4 lines while the reference file has 8, so a wizard that took its
    // height from the camera instead of the file would be noticed.
    void init() { m_camera = std::make_unique<WizardCamera>("period_us=0;width=64;height=4", false); }
    void cleanup() { m_camera.reset(); }

    // A file the wizard cannot read names itself and the reason in the status line and in a
    // box in front of the page, and leaves the loaded reference, its path and the pictures as
    // they were.
    void refusedFileKeepsTheWizardAsItWas_data() {
        // The content column has three uses: for the first three rows it carries the number of a
        // Hostile kind as decimal text, for the PNG rows the bytes to write, and for the wide and
        // halved files it stays empty because the test builds those itself.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        using brindle::testing::Hostile;
        QTest::newRow("fifo") << "fifo.tif" << QByteArray::number(int(Hostile::Fifo)) << "not a regular file (a FIFO)";
        QTest::newRow("folder") << "folder.tif" << QByteArray::number(int(Hostile::Folder))
                                << "not a regular file (a folder)";
        // The two figures are 3 GiB for the limit and 8 GiB for the file, so the refusal has to
        // come from the file's size.
        QTest::newRow("huge") << "huge.tif" << QByteArray::number(int(Hostile::Huge))
                              << "larger than 3221225472 bytes (8589934592 bytes)";
        QTest::newRow("100000 x 1")
            << "wide.tif" << QByteArray()
            << "the image is 100000 pixels wide, wider than the 16384 pixels of any camera line";
        // The same eight bytes appear again under a .tif name with a different reason, so the pair
        // tells a refusal by file name from a refusal by content.
        QTest::newRow("png") << "picture.png" << QByteArray("\x89PNG\r\n\x1a\n", 8) << "not a TIFF file";
        QTest::newRow("empty tiff") << "empty.tif" << QByteArray() << "not a TIFF file, or it cannot be opened";
        QTest::newRow("png named tif") << "png.tif" << QByteArray("\x89PNG\r\n\x1a\n", 8)
                                       << "not a TIFF file, or it cannot be opened";
        // libtiff writes the directory last: the first half has none.
        QTest::newRow("half a tiff") << "half.tif" << QByteArray() << "not a TIFF file, or it cannot be opened";
    }
    void refusedFileKeepsTheWizardAsItWas() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        const QString bad = m_dir.filePath(name);
        // Picks the way the file is made by its name. A new row of a hostile kind must be added
        // here too, or its number would be written into an ordinary file as text.
        const bool hostile = name == "fifo.tif" || name == "folder.tif" || name == "huge.tif";
        if (hostile) {
            brindle::testing::makeHostile(static_cast<brindle::testing::Hostile>(content.toInt()), bad.toStdString());
        } else if (name == "wide.tif") {
            // One line of 100000 bytes is a well-formed TIFF, so only the width check can refuse
            // it.
            const std::vector<std::uint8_t> line(100000, 0x80);
            const VYX::vyxImageInfo info{100000, 1, 100000, 1, 0x01080001};
            QCOMPARE(ImgFileUtil::saveTiffImage(line.data(), info, bad, false, "Mono8,msb"), 0);
        } else {
            // This object goes out of scope at the end of the branch, which flushes and closes the
            // file before the wizard opens it. With empty content the file is still created, with
            // a length of zero.
            QFile file(bad);
            QVERIFY(file.open(QIODevice::WriteOnly));
            if (name == "half.tif") {
                // The reference cut where its pixels begin to run out.
                QFile whole(m_tiff);
                QVERIFY(whole.open(QIODevice::ReadOnly));
                const QByteArray bytes = whole.readAll();
                file.write(bytes.left(bytes.size() / 2));
            } else {
                file.write(content);
            }
        }
        ModalResponder responder;
        auto dialog = prnuWizard();
        loadReference(dialog.get(), responder);
        // Kept to compare the pointer itself later: after the refusal the dialog must still hold
        // this very frame, not a reloaded one with equal pixels.
        const BaseImageContainerPtr raw = dialog->rawFrame();
        auto* path = child<QLineEdit>(dialog.get(), names::kImagePath);
        QCOMPARE(path->text(), m_tiff);
        responder.answerFileDialog(bad);
        // Drops the boxes seen while the reference loaded. The answer for the bad file is already
        // queued at this point, so the test relies on clear() leaving queued answers alone.
        responder.clear();
        // Opening a FIFO that has no writer normally blocks for ever, so the click goes through
        // runBounded() under the name of the data row.
        brindle::testing::runBounded(QTest::currentDataTag(), [&] {
            QTest::mouseClick(child<QPushButton>(dialog.get(), names::kOpenImage), Qt::LeftButton);
        });
        QCOMPARE(dialog->rawFrame(), raw);
        QCOMPARE(path->text(), m_tiff);
        const QString text = QStringLiteral("The TIFF file could not be read: %1\n(%2)").arg(bad, reason);
        QCOMPARE(child<QLabel>(dialog.get(), names::kStatus)->text(), QStringLiteral("Status: ") + text);
        QStringList boxes;
        // Counts only boxes with this exact title and text. Other boxes are tolerated, but the
        // refusal must be reported once, neither missing nor repeated.
        for (const auto& seen : responder.seen())
            if (seen.title == "Open file" && seen.text == text) boxes << seen.text;
        QCOMPARE(boxes.size(), 1);
        // The first call removes the folder row and does nothing for a path that is not a
        // directory; the second removes files and the FIFO. Both are needed so that no row leaves
        // its file behind.
        QDir(bad).removeRecursively();
        QFile::remove(bad);
    }

    void knownAnswerEndToEnd() {
        ModalResponder responder;
        auto dialog = prnuWizard();
        loadReference(dialog.get(), responder);
        // Loading with the target still at 255 raises one warning box, so later steps clear the
        // responder before they compare titles.
        QCOMPARE(boxTitles(responder), QStringList{names::kWarningTitle});
        QCOMPARE(child<QLineEdit>(dialog.get(), names::kHeight)->text(), QString::number(kHeight));
        QCOMPARE(child<QSpinBox>(dialog.get(), names::kTargetR)->value(), 255);

        // The channel maximum: the ceiling of the brightest column mean.
        QTest::mouseClick(child<QPushButton>(dialog.get(), names::kFindChannelMax), Qt::LeftButton);
        // The brightest mean is 207.5, so the target must be 208. A wizard that cut off the
        // fraction would show 207 and fail here.
        const int target = int(std::ceil(brightestColumnMean()));
        QCOMPARE(child<QSpinBox>(dialog.get(), names::kTargetR)->value(), target);
        // This record is used for the library calls below, so that wizard and library work from
        // the same target and lines. Its fields are checked first, because a wrong record would
        // make both sides agree on a wrong result.
        const vyxCalibrationParameters record = dialog->calibrationParameters();
        QCOMPARE(record.targetRed, target);
        QCOMPARE(record.roiStartLine, 0);
        QCOMPARE(record.roiLineCount, std::int64_t(kHeight));

        // The preview equals the library's own answer for that record, pixel for pixel.
        QCOMPARE(child<QTabWidget>(dialog.get(), names::kTabs)->currentIndex(), 1);
        std::vector<std::uint32_t> expected(kWidth * kHeight, 0);
        std::uint32_t maximum = 0;
        QCOMPARE(vyxGenerateReferenceImage(0, 2, 0, &record, nullptr, m_tiff.toLocal8Bit().constData(), expected.data(),
                                           &maximum),
                 0);
        const QImage preview = dialog->previewImage();
        QCOMPARE(preview.size(), QSize(kWidth, kHeight));
        // The library fills one 32-bit value per pixel and the preview has one byte, so the low
        // bytes are compared. The preview is read through its scan lines because a QImage may pad
        // its lines, while the library's buffer has none.
        for (std::uint32_t y = 0; y < kHeight; ++y)
            for (std::uint32_t x = 0; x < kWidth; ++x)
                QCOMPARE(int(preview.constScanLine(int(y))[x]), int(expected[y * kWidth + x] & 0xFF));
        QCOMPARE(child<QLineEdit>(dialog.get(), names::kResultingMax)->text(), QString::number(maximum));

        // LUT 2: the camera's file store holds what the library writes for that record.
        const QString direct = m_dir.filePath("direct.prnu");
        QCOMPARE(vyxGenerateAndSaveCalibrationDataToFile(0, 2, 0, &record, nullptr, m_tiff.toLocal8Bit().constData(),
                                                         direct.toLocal8Bit().constData()),
                 0);
        const QByteArray reference = readAll(direct);
        // Without this check a failed read would give an empty reference, and the comparisons
        // below could pass on two empty arrays.
        QVERIFY(!reference.isEmpty());
        responder.clear();
        child<QRadioButton>(dialog.get(), names::kLutTwo)->setChecked(true);
        QTest::mouseClick(child<QPushButton>(dialog.get(), names::kSend), Qt::LeftButton);
        QCOMPARE(boxTitles(responder), QStringList{"PRNUfile upload completed"});
        // The 64 spare bytes let a stored file that is slightly too long show up as a wrong size
        // instead of being cut to a matching length. The size is compared before the resize, so a
        // negative answer never reaches it.
        QByteArray stored(reference.size() + 64, '\0');
        const std::int64_t size =
            m_camera->control().file_get(0, "PRNULUT2", stored.data(), std::size_t(stored.size()));
        QCOMPARE(size, std::int64_t(reference.size()));
        stored.resize(int(size));
        QCOMPARE(stored, reference);
        // Sending to LUT 2 must also switch that table on, not just store its file.
        QCOMPARE(m_camera->reg(kPrnuLut2Enable), 1u);

        // "Store data on disk" writes the same file.
        responder.clear();
        const QString saved = m_dir.filePath("saved.prnu");
        responder.answerFileDialog(saved);
        QTest::mouseClick(child<QPushButton>(dialog.get(), names::kStore), Qt::LeftButton);
        QCOMPARE(boxTitles(responder), (QStringList{"PRNUfile save completed", names::kFileCreatedTitle}));
        QCOMPARE(readAll(saved), reference);
    }

    void uploadMessages() {
        // Starts from the library's full table and replaces one entry, so everything but the
        // upload still reaches the real library. The guard is declared before the dialog and
        // therefore outlives it.
        VYX::VyxCalls calls = VYX::libraryVyxCalls();
        calls.generateAndUploadCalibrationData = &countUpload;
        const VYX::ScopedVyxCalls scoped(calls);
        g_uploads = 0;
        ModalResponder responder;
        auto dialog = prnuWizard();
        auto* send = child<QPushButton>(dialog.get(), names::kSend);

        // No LUT chosen.
        QTest::mouseClick(send, Qt::LeftButton);
        // Neither a table nor an image has been chosen yet, and just the missing table is
        // reported: the wizard checks the table first and stops there.
        QCOMPARE(boxTitles(responder), QStringList{names::kNoLutTitle});
        QCOMPARE(responder.seen().last().text, QString(names::kNoLutText));
        // No image.
        child<QRadioButton>(dialog.get(), names::kLutOne)->setChecked(true);
        responder.clear();
        QTest::mouseClick(send, Qt::LeftButton);
        QCOMPARE(boxTitles(responder), QStringList{names::kNoImageTitle});
        QCOMPARE(g_uploads.load(), 0);

        // A target at the channel's maximum: the preview warns, the upload asks.
        loadReference(dialog.get(), responder);
        responder.clear();
        // The floor of 207.5 is 207, just below the brightest mean, so the target is too low for
        // that column and has to raise the warning.
        const int atMaximum = int(std::floor(brightestColumnMean()));
        child<QSpinBox>(dialog.get(), names::kTargetR)->setValue(atMaximum);
        QCOMPARE(boxTitles(responder), QStringList{names::kWarningTitle});
        // Kept because the question asked on upload must repeat this text word for word, followed
        // by the suffix.
        const QString problem = responder.seen().last().text;
        QVERIFY2(problem.startsWith("Maximum pixel value in red channel: "), qPrintable(problem));
        responder.clear();
        // Refusing must stop the upload before the library is called; the same click answered with
        // Yes then brings the counter to exactly 1.
        responder.answerMessageBox(QMessageBox::No);
        QTest::mouseClick(send, Qt::LeftButton);
        QCOMPARE(boxTitles(responder), QStringList{names::kWarningTitle});
        QCOMPARE(responder.seen().last().text, problem + names::kProceedSuffix);
        QCOMPARE(g_uploads.load(), 0);
        responder.clear();
        responder.answerMessageBox(QMessageBox::Yes);
        QTest::mouseClick(send, Qt::LeftButton);
        QCOMPARE(boxTitles(responder), (QStringList{names::kWarningTitle, "PRNUfile upload completed"}));
        QCOMPARE(g_uploads.load(), 1);
    }

    // "Acquire image" on a camera that cannot take the image says why; nothing counts as an
    // image, so "Send data to camera" then says there is none.
    void acquireRefusedByTheCamera() {
        const struct {
            const char* what;
            int result;
            const char* status;
        } cases[] = {
            {"no calibration mode", VYX::NotFound,
             "Status: The camera has no ImageCalibrationMode mode ImageCalibrationModePRNU, so it cannot take the "
             "PRNU image.\nPlease load an image from disk instead."},
            {"mode refused", VYX::InvalidState,
             "Status: Setting ImageCalibrationMode as ImageCalibrationModePRNU failed. Maybe you should stop "
             "streaming and activate DSNU look up table."},
        };
        // Each case builds a new call table, responder and dialog, so the status text of the first
        // cannot satisfy the second.
        for (const auto& c : cases) {
            VYX::VyxCalls calls = VYX::libraryVyxCalls();
            calls.setFeatureEnum = &scriptedMode;
            calls.generateAndUploadCalibrationData = &countUpload;
            const VYX::ScopedVyxCalls scoped(calls);
            g_modeResult = c.result;
            g_uploads = 0;
            ModalResponder responder;
            auto dialog = prnuWizard();
            child<QPushButton>(dialog.get(), names::kAcquire)->click();
            QCOMPARE(child<QLabel>(dialog.get(), names::kStatus)->text(), QString(c.status));
            // The source stays 0, where a loaded file gives 1. The refusal is told in the status
            // line only, with no box.
            QCOMPARE(dialog->imageSource(), 0);
            QCOMPARE(responder.count(), 0);
            child<QRadioButton>(dialog.get(), names::kLutOne)->setChecked(true);
            QTest::mouseClick(child<QPushButton>(dialog.get(), names::kSend), Qt::LeftButton);
            QCOMPARE(boxTitles(responder), QStringList{names::kNoImageTitle});
            QCOMPARE(g_uploads.load(), 0);
        }
    }

    void saveMessages_data() {
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("boxes");
        // A non-zero code gives a single failure box; zero gives the completion box and then the
        // one about the created file. The order of the titles is part of the comparison.
        QTest::newRow("failed") << -103 << QStringList{"PRNUfile save failed"};
        QTest::newRow("saved") << 0 << QStringList{"PRNUfile save completed", names::kFileCreatedTitle};
    }
    void saveMessages() {
        QFETCH(int, result);
        QFETCH(QStringList, boxes);
        VYX::VyxCalls calls = VYX::libraryVyxCalls();
        calls.generateAndSaveCalibrationDataToFile = &countSave;
        const VYX::ScopedVyxCalls scoped(calls);
        g_saves = 0;
        g_saveResult = result;
        ModalResponder responder;
        auto dialog = prnuWizard();
        loadReference(dialog.get(), responder);
        // loadReference() has used up its queued answer, so the next chooser finds none and counts
        // as cancelled.
        responder.clear();
        // A cancelled chooser saves nothing and says nothing.
        QTest::mouseClick(child<QPushButton>(dialog.get(), names::kStore), Qt::LeftButton);
        QCOMPARE(boxTitles(responder), QStringList{});
        QCOMPARE(g_saves.load(), 0);
        responder.answerFileDialog(m_dir.filePath("any.prnu"));
        QTest::mouseClick(child<QPushButton>(dialog.get(), names::kStore), Qt::LeftButton);
        QCOMPARE(boxTitles(responder), boxes);
        // Exactly one call after two clicks shows that the cancelled chooser never reached the
        // library.
        QCOMPARE(g_saves.load(), 1);
    }
};

QTEST_MAIN(WizardKnownAnswerTest)
#include "wizard_known_answer_test.moc"
