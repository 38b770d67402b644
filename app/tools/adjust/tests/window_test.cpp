// The adjustment window on a private X server: its parameter files, the evaluation of
// generated ruler images loaded from files, the frame hand-off from another thread,
// the chart windows it feeds and the TIFF files it saves.
// One program over one window fixture: past 800 lines because its cases share that running window.
#include <functional>
#include <sys/stat.h>

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QRadioButton>
#include <QDeadlineTimer>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#include <tiffio.h>

#include <hostile/HostileFiles.h>
#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>
#include <qttest/SlotsByName.h>

#include "SaveDialogPreset.h"
#include "WindowTestSupport.h"
#include "display/ImgFileUtil.h"
#include "display/central/CentralDisplay.h"
#include "model/PixelFormats.h"

using namespace adjusttest;
using brindle::qttest::ModalResponder;
namespace pf = VYX::PixelFormat;

namespace {

double chartValue(JustageWindow* w, int chart, const char* name) {
    return w->chartEngine(chart)->rootContext()->contextProperty(QString::fromLatin1(name)).toDouble();
}
// Hands back the variant unconverted, for chart titles and for a value that may be a null object
// rather than a number.
QVariant rawProperty(JustageWindow* w, int chart, const char* name) {
    return w->chartEngine(chart)->rootContext()->contextProperty(QString::fromLatin1(name));
}

// Titles in the order the responder met them. File dialogs are listed along with message boxes, so
// comparing with an empty list proves that nothing modal opened at all.
QStringList boxTitles(const ModalResponder& r) {
    QStringList titles;
    for (const auto& s : r.seen()) titles << s.title;
    return titles;
}

// Whole content for byte comparisons. A file that can't be opened reads as empty, just like an
// empty file.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Text of the first box with this title. Without such a box the result is an empty string, so the
// callers' startsWith and contains checks on a non-empty text fail too.
QString boxText(const ModalResponder& r, const QString& title) {
    for (const auto& s : r.seen()) {
        if (s.title == title) return s.text;
    }
    return {};
}

// The window's picture with each visible chart window drawn into its place (a widget
// grab leaves window containers empty).
QImage windowPicture(JustageWindow* w) {
    // The widget grab is the canvas, and each chart is painted over the empty area that its
    // container leaves in it.
    QImage image = w->grab().toImage();
    QPainter painter(&image);
    for (int c = 0; c < JustageWindow::kChartCount; ++c) {
        QWidget* container = w->chartContainer(c);
        QQmlApplicationEngine* engine = w->chartEngine(c);
        // A hidden or unloaded chart is skipped and its place stays as the widget grab left it.
        // The root object list is tested here because first() below needs a non-empty list.
        if (container == nullptr || !container->isVisible() || engine == nullptr || engine->rootObjects().isEmpty()) {
            continue;
        }
        auto* quick = qobject_cast<QQuickWindow*>(engine->rootObjects().first());
        // A chart window that isn't exposed within 20 seconds makes the whole picture a null
        // image. distinctColours then counts 0, so the caller's check on the colours fails instead
        // of passing on a partial picture.
        if (quick == nullptr || !QTest::qWaitForWindowExposed(quick, 20000)) return {};
        // mapTo turns the container's own origin into window coordinates, which is where the chart
        // belongs however deeply the container is nested.
        painter.drawImage(container->mapTo(w, QPoint(0, 0)), quick->grabWindow());
    }
    return image;
}

// The picture once the charts' animations have come to rest (two grabs alike).
QImage settledPicture(JustageWindow* w) {
    QImage last = windowPicture(w);
    QDeadlineTimer deadline(20000);
    // Compares grabs taken at least 100 ms apart and returns at the first equal pair. Two null
    // images count as equal as well, so a chart that never shows ends the loop early. The deadline
    // is looked at between grabs only, so one slow grab can run past it.
    while (!deadline.hasExpired()) {
        QTest::qWait(100);
        const QImage now = windowPicture(w);
        if (now == last) return now;
        last = now;
    }
    // Charts still moving after the deadline give the last grab, not a failure. The callers judge
    // the picture by its colours.
    return last;
}

// Counts the colours on a grid of every third pixel in both directions, about a ninth of the
// image. A blank picture gives 1 and a null image gives 0, so a high count shows that something
// was drawn.
int distinctColours(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
    }
    return static_cast<int>(colours.size());
}

// Answers the load dialog with `path`, choosing the name filter that contains `filter`.
void loadImage(ModalResponder& responder, JustageWindow* w, const QString& path, const QString& filter) {
    // The answer has to be queued before the click, because the click opens a modal dialog and
    // doesn't return until that dialog has been answered. The preset must likewise live until the
    // click is over, hence a local variable.
    responder.answerFileDialog(path);
    glviewtest::SaveDialogPreset preset(path, filter);
    // Loading and evaluating happen within the click, so callers check the frame and the charts
    // straight after this function without waiting.
    w->pushButtonLoadImage->click();
}

// For tags that libtiff hands out as 16-bit values. TIFFGetField is variadic, so the compiler
// can't check the pointer type and it has to match the tag. A missing tag leaves v at 0.
std::uint16_t tiffTag16(TIFF* tif, ttag_t tag) {
    std::uint16_t v = 0;
    TIFFGetField(tif, tag, &v);
    return v;
}

}  // namespace

// The test cases share two places: the temporary folder m_dir, which lasts for the whole run, and
// the parameter folder, which init() empties before each case. Files in m_dir therefore stay
// visible to later cases and data rows, and need names that don't clash.
class AdjustWindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Writes the same picture as stem.tif and stem.bmp. A failed check in here leaves only this
    // helper. The test is marked as failed, but its caller still runs on.
    void writeImageFiles(const RulerLine& line, const QString& stem) {
        // One byte a pixel without padding, so the line size equals the width.
        const VYX::vyxImageInfo info{static_cast<std::uint32_t>(line.width), static_cast<std::uint32_t>(line.rows),
                                     static_cast<std::uint32_t>(line.width), 1, pf::Mono8};
        QCOMPARE(ImgFileUtil::saveTiffImage(line.bytes.data(), info, m_dir.filePath(stem + ".tif"), false, "Mono8,lsb"),
                 ImgFileUtil::kOk);
        // QImage wraps the ruler's bytes without copying, so the line must outlive it. The stride
        // is passed explicitly because QImage would otherwise assume rows padded to 4 bytes.
        QImage bmp(line.bytes.data(), line.width, line.rows, line.width, QImage::Format_Grayscale8);
        QVERIFY(bmp.save(m_dir.filePath(stem + ".bmp")));
    }

private slots:
    void initTestCase() {
        // Runs once ahead of all cases, so it is in force before the first window is built and
        // connects its controls.
        brindle::qttest::failOnConnectWarnings();
        QVERIFY(m_dir.isValid());
    }

    // Qt Test calls this before each test function and again before each data row. A case
    // therefore starts without parameter files and has to write those it needs before it opens the
    // window.
    void init() { clearParameterFiles(); }

    // --- parameter files -----------------------------------------------------------

    // A fresh data folder gets the compiled-in files: no box, the tool's defaults.
    void missingFilesAreProvidedWithTheDefaults() {
        // The responder has to exist before the window is opened, since boxes about the parameter
        // files come up while the window is still being built. The other cases keep the same
        // order.
        ModalResponder responder;
        OpenWindow w = openWindow();
        QCOMPARE(boxTitles(responder), QStringList());
        QVERIFY(QFileInfo(parameterFile()).isFile());
        QVERIFY(QFileInfo(rulerFile()).isFile());
        // The defaults are checked twice, first in the files that were written and then in what
        // the window holds, so a file and a window that disagree are noticed.
        const QJsonObject parameters = readJson(parameterFile());
        QCOMPARE(parameters["limits"].toObject()["limitModulation"].toDouble(), 100.0);
        QCOMPARE(parameters["calcdata"].toObject()["threshold"].toDouble(), 0.5);
        QCOMPARE(readJson(rulerFile())["RulerData"].toArray().size(), 1);
        QCOMPARE(w.window->chartSettings().limitModulation, 100.0);
        QCOMPARE(w.window->rulerSetup().calcData.threshold, 0.5);
        QCOMPARE(w.window->evaluationInput().barThreshold, 0.5);
        QCOMPARE(w.window->rulerSetup().pixelSize, 0.1);
        // The label is 25.4 mm divided by the pixel size, 25.4 / 0.1 = 254 dpi, and the field
        // below shows the same size in micrometres, 0.1 * 1000 = 100.
        QCOMPARE(w.window->label_ResolutionDpi->text(), QString("254"));
        QCOMPARE(w.window->lineEditScaleFactor->text(), QString("100"));
        QCOMPARE(int(w.window->rulerSetup().rulerRecords.size()), 1);
        const auto& record = w.window->rulerSetup().rulerRecords.front();
        QCOMPARE(record.PatternWidthN, 10.0);
        QCOMPARE(record.PatternHeight, 10.0);
        QCOMPARE(record.OffsetRulerCenter, 0.0);
        // No camera: no scan display, scanning off, the static display alone.
        QVERIFY(w.window->scanDisplay() == nullptr);
        QCOMPARE(w.window->centralTabWidget->count(), 1);
        QCOMPARE(w.window->centralTabWidget->tabText(0), QString("Static Image - All Channel"));
        QVERIFY(!w.window->pushButtonStartScan->isEnabled());
        QVERIFY(!w.window->pushButtonStartSingleScan->isEnabled());
        QVERIFY(w.window->pushButtonHelp->isHidden());
        QCOMPARE(w.window->windowTitle(), QString("Adjustment Tool"));
    }

    // Where the files cannot be provided (a file holds the folder's place): one box, the defaults.
    void filesThatCannotBeProvidedGiveOneBoxAndDefaults() {
        // A plain file under the folder's own name keeps the folder from being created, so neither
        // parameter file can be written.
        QFile blocker(parameterFolder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        ModalResponder responder;
        OpenWindow w = openWindow();
        // Removed as soon as the window is open and before the first check, because a failed check
        // returns from the test and would leave the blocking file to the next case.
        QFile::remove(parameterFolder());
        const QStringList titles = boxTitles(responder);
        // Exactly one box speaks for both missing files. The limits box checked further down comes
        // in addition to it.
        QCOMPARE(titles.count("Warning"), 1);
        QCOMPARE(boxText(responder, "Warning"), "Json-Ini-File \n" + parameterFile() + "\nand \n" + rulerFile() +
                                                    "\nnot available\nplease import File");
        QVERIFY(titles.contains("Read limits in Json-File"));
        QCOMPARE(w.window->chartSettings().limitModulation, 100.0);
        QCOMPARE(w.window->rulerSetup().calcData.threshold, 0.5);
        QCOMPARE(w.window->rulerSetup().rulerRecords.front().PatternWidthN, 10.0);
    }

    // The user's own file is never replaced; only the missing one is provided.
    void onlyTheRulerFileMissing() {
        // Only the parameter file is written, so the ruler file is the one that has to be
        // provided.
        writeJson(parameterFile(), Parameters().json());
        ModalResponder responder;
        OpenWindow w = openWindow();
        QCOMPARE(boxTitles(responder), QStringList());
        QVERIFY(QFileInfo(rulerFile()).isFile());
        QCOMPARE(readJson(parameterFile()), Parameters().json());
        // 3.0 comes from the written file, while the pattern width of 10.0 below comes from the
        // ruler file that was provided. Together they show that the two sources are handled
        // separately.
        QCOMPARE(w.window->chartSettings().limitDeltaY, 3.0);
        QCOMPARE(w.window->doubleSpinBoxLimitDeltaY->value(), 3.0);
        QCOMPARE(w.window->doubleSpinBoxSafetyN->value(), 1.5);
        QCOMPARE(w.window->rulerSetup().rulerRecords.front().PatternWidthN, 10.0);
    }

    // A FIFO, a folder, a huge file or more records than rulers in a parameter file's place: the
    // window opens at once with the existing box and the defaults, and the thing stays as it was.
    void filesThatAreNoParameterFilesGiveTheBox_data() {
        QTest::addColumn<bool>("ruler");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        // Three kinds for each of the two files make six rows. The row about too many records is
        // added by itself because it applies to the ruler file only.
        for (const char* kind : {"FIFO", "folder", "huge"}) {
            QTest::newRow(qPrintable(QStringLiteral("ruler file: ") + kind)) << true << kind << "Read Json-File";
            QTest::newRow(qPrintable(QStringLiteral("parameter file: ") + kind))
                << false << kind << "Read limits in Json-File";
        }
        QTest::newRow("ruler file: more records than rulers") << true << "records"
                                                              << "Read Json-File";
    }
    void filesThatAreNoParameterFilesGiveTheBox() {
        QFETCH(bool, ruler);
        QFETCH(QString, kind);
        QFETCH(QString, title);
        // Both files start out valid and then one of them is spoilt, so the expected box can only
        // come from that one.
        writeDefaultFiles(1);
        const QString path = ruler ? rulerFile() : parameterFile();
        using brindle::testing::Hostile;
        if (kind == "records") {
            // Small records, so that the file stays within the size bound and the count refuses it.
            QByteArray many = "{\"RulerData\": [{}";
            // The array already holds one record, so adding kMaxRulerRecords more gives exactly
            // one above the limit, the smallest count that must be refused.
            for (int i = 0; i < brindle::adjust::AdjustmentCalculator::kMaxRulerRecords; ++i) many += ",{}";
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // The 2 stands for the closing "]}". A short write would leave broken JSON, and the
            // case would then pass for the wrong reason.
            QCOMPARE(file.write(many + "]}"), many.size() + 2);
        } else {
            const Hostile hostile = kind == "FIFO" ? Hostile::Fifo : kind == "folder" ? Hostile::Folder : Hostile::Huge;
            brindle::testing::makeHostile(hostile, path.toStdString());
        }
        // QFileInfo caches what it has read. The state from before is kept in two plain variables,
        // and a new QFileInfo is made afterwards so that it looks at the disk again.
        const QFileInfo info(path);
        const bool wasFile = info.isFile();
        const qint64 size = info.size();
        ModalResponder responder;
        // Opening a FIFO for reading normally blocks until a writer turns up, so the window is
        // opened under a time limit instead of letting the whole run hang. A failed check inside
        // the lambda leaves only the lambda, and the clean-up below still happens.
        brindle::testing::runBounded(QTest::currentDataTag(), [&] {
            OpenWindow w = openWindow();
            QVERIFY(boxTitles(responder).contains(title));
            if (ruler) {
                QCOMPARE(boxText(responder, title),
                         "error ReadJson file " + path + "\nall parameters are set to default");
                QCOMPARE(int(w.window->rulerSetup().rulerRecords.size()), 1);
                QCOMPARE(w.window->rulerSetup().rulerRecords.front().PatternWidthN, 10.0);
            } else {
                QCOMPARE(w.window->chartSettings().limitModulation, 100.0);
            }
        });
        const QFileInfo after(path);
        QCOMPARE(after.isFile(), wasFile);
        QCOMPARE(after.size(), size);
        // Only one of these two calls has an effect: the first removes a folder, the second a file
        // or FIFO.
        QDir(path).removeRecursively();
        QFile::remove(path);
    }

    void cameraButtonsFollowTheRulerRecords_data() {
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("enabled");
        QTest::newRow("three") << 3 << 3;
        // The form has six camera buttons, so eight records enable 6 and the last two have no
        // button.
        QTest::newRow("eight") << 8 << 6;
        QTest::newRow("one") << 1 << 1;
    }
    void cameraButtonsFollowTheRulerRecords() {
        QFETCH(int, records);
        QFETCH(int, enabled);
        writeDefaultFiles(records);
        ModalResponder responder;
        OpenWindow w = openWindow();
        // A valid pair of files opens the window without any box.
        QCOMPARE(responder.count(), 0);
        const QRadioButton* buttons[] = {w.window->radioButton_SelectCam1, w.window->radioButton_SelectCam2,
                                         w.window->radioButton_SelectCam3, w.window->radioButton_SelectCam4,
                                         w.window->radioButton_SelectCam5, w.window->radioButton_SelectCam6};
        for (int i = 0; i < 6; ++i) QCOMPARE(buttons[i]->isEnabled(), i < enabled);
    }

    // Incomplete ruler records are named, a few of them; the rest are counted.
    void incompleteRulerRecordsAreNamed_data() {
        QTest::addColumn<int>("records");
        QTest::addColumn<QStringList>("named");
        QTest::addColumn<QString>("counted");  // empty: no count line
        // Records are counted from 0 in the text. With two records the first is complete, so the
        // faulty one is camera 1.
        QTest::newRow("one of two") << 2 << QStringList{"\ncamera 1 :  PatternHeight, \n"} << QString();
        // Of 2001 records the first is complete and 2000 are not. Cameras 1 to 5 are named, which
        // leaves 2000 - 5 = 1995 for the count line.
        QTest::newRow("many") << 2001
                              << QStringList{"\ncamera 1 :  PatternHeight, \n", "\ncamera 5 :  PatternHeight, \n"}
                              << QStringLiteral("... and 1995 more incomplete records\n");
    }
    void incompleteRulerRecordsAreNamed() {
        QFETCH(int, records);
        QFETCH(QStringList, named);
        QFETCH(QString, counted);
        writeJson(parameterFile(), Parameters().json());
        QJsonObject incomplete = rulerRecord();
        incomplete.remove("PatternHeight");
        QJsonArray array{rulerRecord()};
        // Starts at 1 because index 0 already holds the complete record.
        for (int i = 1; i < records; ++i) array.append(incomplete);
        writeJson(rulerFile(), QJsonObject{{"RulerData", array}});
        ModalResponder responder;
        OpenWindow w = openWindow();
        const QString text = boxText(responder, "Read Json-File");
        QVERIFY2(text.startsWith("error Parameter in file " + rulerFile()), qPrintable(text));
        for (const QString& line : named) QVERIFY2(text.contains(line), qPrintable(text));
        QVERIFY(!text.contains("camera 0"));
        // The space after the 6 limits the match to that one camera, so that a number such as 60
        // could not trigger it. The list must stop after camera 5.
        QVERIFY(!text.contains("camera 6 "));
        if (!counted.isEmpty()) QVERIFY2(text.contains(counted + " set to default"), qPrintable(text));
        // The box stays readable however many records are faulty: 2000 of them still give fewer
        // than 20 lines.
        QVERIFY(text.count('\n') < 20);
    }

    // A limit of the wrong type or out of range is named in the box and keeps its default.
    void limitsOfTheWrongTypeAreNamed_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("text") << "limitDeltaY" << QJsonValue("3");
        QTest::newRow("boolean") << "limitDeltaY" << QJsonValue(true);
        QTest::newRow("array") << "limitDeltaY" << QJsonValue(QJsonArray{3});
        // This value and the 1000 per cent below have the right JSON type and are refused for
        // their range. The rows above are refused for their type.
        QTest::newRow("negative") << "limitDeltaY" << QJsonValue(-3);
        QTest::newRow("past 100 per cent") << "limitModulation" << QJsonValue(1000);
    }
    void limitsOfTheWrongTypeAreNamed() {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        writeDefaultFiles();
        QJsonObject top = readJson(parameterFile());
        QJsonObject limits = top["limits"].toObject();
        limits[key] = value;
        // toObject() returned a copy, so the changed limits have to be put back into the top
        // object or the file would be written unchanged.
        top["limits"] = limits;
        writeJson(parameterFile(), top);
        const QByteArray before = fileBytes(parameterFile());
        ModalResponder responder;
        OpenWindow w = openWindow();
        const QString text = boxText(responder, "Read calculation Parameter in Json-File");
        QVERIFY2(text.startsWith("error Parameter in file " + parameterFile() +
                                 "\nnot all Parameter valid/available --> \nparameter:  " + key),
                 qPrintable(text));
        // The wrong value stays in the user's file byte for byte. The window doesn't write its
        // default back.
        QCOMPARE(fileBytes(parameterFile()), before);
    }

    void zeroThresholdBecomesHalf() {
        Parameters p;
        // 0.0 is a readable number, so it draws a warning with a replacement value rather than an
        // error about the file.
        p.threshold = 0.0;
        writeDefaultFiles(1, p);
        ModalResponder responder;
        OpenWindow w = openWindow();
        QVERIFY(boxText(responder, "Read Json-File").startsWith("warning threshold is 0.0 in json-File--> set to 0.5"));
        // The replacement must reach both the stored setup and the spin box, otherwise the form
        // would show a threshold that isn't the one in use.
        QCOMPARE(w.window->rulerSetup().calcData.threshold, 0.5);
        QCOMPARE(w.window->doubleSpinBoxSchwelle->value(), 0.5);
    }

    void targetResolutionIsStoredAndNonsenseRefused() {
        writeDefaultFiles();
        ModalResponder responder;
        OpenWindow w = openWindow();
        QLineEdit* field = w.window->lineEditScaleFactor;
        // Replaces the field's content the way a user does: select everything, type over it and
        // press Return, which ends the edit.
        const auto type = [&](const QString& text) {
            field->selectAll();
            QTest::keyClicks(field, text);
            QTest::keyClick(field, Qt::Key_Return);
        };
        w.window->show();
        field->setFocus();
        type("42.3");
        // The field is in micrometres and the setup in millimetres: 42.3 / 1000 = 0.0423, and 25.4
        // / 0.0423 gives the 600.473 dpi on the label.
        QCOMPARE(w.window->rulerSetup().pixelSize, 0.0423);
        QCOMPARE(w.window->label_ResolutionDpi->text(), QString("600.473"));
        QCOMPARE(readJson(parameterFile())["calcdata"].toObject()["lastResolution"].toDouble(), 0.0423);

        // 0 or no number would make every interval computation fail: the old value stays.
        for (const QString& bad : {QString("0"), QString("-5")}) {
            // A refused entry must change nothing: not the setup, not the stored file, and the
            // field goes back to the last good text.
            type(bad);
            QCOMPARE(w.window->rulerSetup().pixelSize, 0.0423);
            QCOMPARE(field->text(), QString("42.3"));
            QCOMPARE(readJson(parameterFile())["calcdata"].toObject()["lastResolution"].toDouble(), 0.0423);
        }
        // setText() and a signal emitted by hand bring the letters to the handler without the
        // keyboard, so that an input filter on the field could not hold them back beforehand.
        field->setText("abc");
        emit field->editingFinished();
        QCOMPARE(w.window->rulerSetup().pixelSize, 0.0423);
        QCOMPARE(field->text(), QString("42.3"));
        QCOMPARE(responder.count(), 0);
    }

    // Each edit of the settings tabs reaches what the window keeps (the form is connected in
    // code, so a control left unconnected would warn nothing).
    void everySettingEditReachesTheWindow() {
        writeDefaultFiles();
        ModalResponder responder;
        OpenWindow w = openWindow();
        JustageWindow* win = w.window;
        // Pairs each spin box with the value the window should keep for it. The value is given as
        // a function because it has to be read after the edit, not while the table is built.
        const struct {
            QDoubleSpinBox* box;
            std::function<double()> kept;
        } boxes[] = {
            {win->doubleSpinBoxSafetyMargin, [win] { return win->rulerSetup().calcData.safetyMargin; }},
            {win->doubleSpinBoxSafetyMod, [win] { return win->rulerSetup().calcData.safetyModulation; }},
            {win->doubleSpinBoxSafetyN, [win] { return win->rulerSetup().calcData.safetyN; }},
            {win->doubleSpinBoxSafetyMiddle, [win] { return win->rulerSetup().calcData.safetyMiddle; }},
            {win->doubleSpinBoxSchwelle, [win] { return win->rulerSetup().calcData.threshold; }},
            {win->doubleSpinBoxLimitDeltaX, [win] { return win->chartSettings().limitDeltaX; }},
            {win->doubleSpinBoxLimitDeltaY, [win] { return win->chartSettings().limitDeltaY; }},
            {win->doubleSpinBoxLimitAngle, [win] { return win->chartSettings().limitAngle; }},
            {win->doubleSpinBoxLimitDeviation, [win] { return win->chartSettings().limitDeviation; }},
            {win->doubleSpinBoxLimitModulation, [win] { return win->chartSettings().limitModulation; }},
        };
        for (const auto& b : boxes) {
            // One step up, or one step down for a box already at its maximum, so that the value
            // really changes. A spin box sends no change signal when its value stays the same.
            b.box->stepBy(b.box->value() < b.box->maximum() ? 1 : -1);
            // Exact comparison is right here, since the window is expected to keep the very number
            // the box holds. The object name tells which control failed.
            QVERIFY2(b.kept() == b.box->value(), qPrintable(b.box->objectName()));
        }
        const bool shown = win->chartSettings().showLimits;
        win->checkBox_showLimit->click();
        QCOMPARE(win->chartSettings().showLimits, !shown);
        // Switching to pointers and back tests both directions: the reset button is off with the
        // pointer display and on again with the bars.
        win->radioButtonDisplayPointer->click();
        QVERIFY(!win->pushButton_ResetModMax->isEnabled());
        win->radioButtonDisplayBar->click();
        QVERIFY(win->pushButton_ResetModMax->isEnabled());
        QCOMPARE(responder.count(), 0);
    }

    void importReplacesFilesWholeAndLeavesTheCurrentOne() {
        writeDefaultFiles(1);
        ModalResponder responder;
        OpenWindow w = openWindow();
        QFile current(parameterFile());
        QVERIFY(current.open(QIODevice::ReadOnly));
        const QByteArray before = current.readAll();
        current.close();

        // The current parameter file chosen again, a new ruler file with four records.
        const QString newRuler = m_dir.filePath("ruler4.json");
        writeJson(newRuler, rulerJson(4));
        // The answers are used in the order in which the dialogs open, the parameter file first
        // and the ruler file second. Swapping them would offer each file to the wrong chooser.
        responder.answerFileDialog(parameterFile());
        responder.answerFileDialog(newRuler);
        w.window->pushButtonLoadRuler->click();
        // Two entries mean the two choosers and no message box, so choosing the file already in
        // use is no error.
        QCOMPARE(boxTitles(responder), QStringList({"Select AdjustParameter Description", "Select Ruler Description"}));
        // Opened anew by its path, so that a file put in the old one's place would be the one read
        // here.
        QVERIFY(current.open(QIODevice::ReadOnly));
        QCOMPARE(current.readAll(), before);
        current.close();
        QCOMPARE(readJson(rulerFile())["RulerData"].toArray().size(), 4);
        // The import takes effect at once: four records are in the setup and the camera buttons
        // stop after the fourth, without reading the ruler file by hand.
        QCOMPARE(w.window->rulerSetup().rulerCount, 4);
        QVERIFY(w.window->radioButton_SelectCam4->isEnabled());
        QVERIFY(!w.window->radioButton_SelectCam5->isEnabled());
        QVERIFY(QDir(parameterFolder()).entryList(QDir::Files).size() == 2);  // no temporary file left
    }

    // A chosen parameter file that is a FIFO or too large: named in a box, the window's own
    // file untouched, and the window never waits for a writer.
    void importRefusesWhatIsNoParameterFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("fifo") << "fifo"
                              << "is not a regular file";
        QTest::newRow("folder") << "folder"
                                << "is not a regular file";
        QTest::newRow("huge") << "huge"
                              << "is larger than 16 MiB";
    }
    void importRefusesWhatIsNoParameterFile() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        writeDefaultFiles(1);
        ModalResponder responder;
        OpenWindow w = openWindow();
        QFile current(parameterFile());
        QVERIFY(current.open(QIODevice::ReadOnly));
        const QByteArray before = current.readAll();
        current.close();
        const QString chosen = m_dir.filePath("chosen_" + kind);
        // The chosen things differ in name by kind, because m_dir keeps its content from one data
        // row to the next.
        if (kind == "fifo") QCOMPARE(::mkfifo(QFile::encodeName(chosen).constData(), 0600), 0);
        if (kind == "folder") QVERIFY(QDir().mkpath(chosen));
        if (kind == "huge") {
            QFile file(chosen);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // 16 MiB plus one byte, 16777217 bytes, is the smallest size past the limit.
            QVERIFY(file.resize((qint64{16} << 20) + 1));  // sparse
        }
        responder.answerFileDialog(chosen);
        responder.answerFileDialog(QString());  // the ruler file's chooser, cancelled
        w.window->pushButtonLoadRuler->click();
        // Three dialogs in order: the parameter chooser, the refusal box and the ruler chooser.
        // That puts the box at index 1 and shows that the second chooser still opens after a
        // refusal.
        QVERIFY(responder.waitForCount(3));
        QCOMPARE(responder.seen().at(1).kind, QString("QMessageBox"));
        QCOMPARE(responder.seen().at(1).text, chosen + "\n" + reason + "; nothing was imported");
        QVERIFY(current.open(QIODevice::ReadOnly));
        QCOMPARE(current.readAll(), before);
    }

    // The form's setupUi connects "on_..." slots by name; the window's handlers of those
    // names are connected by connectControls, so one click must not run them twice.
    void handlersAreNotConnectedByName() {
        QCOMPARE(brindle::qttest::slotsConnectedByName(JustageWindow::staticMetaObject), QStringList());
    }

    void selectedRulerFollowsFewerRecords() {
        writeDefaultFiles(3);
        ModalResponder responder;
        OpenWindow w = openWindow();
        w.window->radioButton_SelectCam3->click();
        // The selection counts from 0 while the buttons count from 1, so camera 3 is ruler 2.
        QCOMPARE(w.window->rulerSetup().selectedRuler, 2);
        writeJson(rulerFile(), rulerJson(1));
        // The file now holds a single record, so index 2 would point past the end of the records.
        // Reading it again must move the selection back to the first ruler, and the checked button
        // with it.
        w.window->pushButtonReadRuler->click();
        QCOMPARE(w.window->rulerSetup().selectedRuler, 0);
        QVERIFY(w.window->radioButton_SelectCam1->isChecked());
        QVERIFY(!w.window->radioButton_SelectCam3->isEnabled());
    }

    // --- a generated ruler, loaded from files ------------------------------------

    void knownAnswerFromFiles_data() {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("shift");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");
        QTest::newRow("tiff") << "tif"
                              << "TIFF" << 0 << 0 << 0;
        QTest::newRow("bmp") << "bmp"
                             << "BMP" << 0 << 0 << 0;
        // A shift of 7 pixels along the line, with vertical offsets of 2 at the left diagonal and
        // 10 at the right, so position and angle both differ from zero.
        QTest::newRow("shifted and tilted") << "tif"
                                            << "TIFF" << 7 << 2 << 10;
    }
    void knownAnswerFromFiles() {
        QFETCH(QString, suffix);
        QFETCH(QString, filter);
        QFETCH(int, shift);
        QFETCH(int, left);
        QFETCH(int, right);
        writeDefaultFiles();
        ModalResponder responder;
        OpenWindow w = openWindow();
        const RulerLine line =
            drawRulerLine(w.window->rulerSetup(), 2048, shift, left, right, {120.0, 60.0, 8.0}, {150.0, 30.0, 6.0});
        // The line is drawn from the window's own setup, so the window has to be open first. Seven
        // bars are required because the checks below use bars 1 and 5 as the two diagonals.
        QCOMPARE(int(line.bars.size()), 7);
        // The tiff and bmp rows share the stem ruler_0_0_0 and each writes both files again. The
        // suffix only decides which of them is loaded.
        const QString stem = QStringLiteral("ruler_%1_%2_%3").arg(shift).arg(left).arg(right);
        writeImageFiles(line, stem);
        w.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.window));

        loadImage(responder, w.window, m_dir.filePath(stem + "." + suffix), filter);
        QCOMPARE(boxTitles(responder), QStringList{"Load and Display Image"});  // no warning: the intervals fit
        QVERIFY(w.window->currentFrame());
        QCOMPARE(w.window->currentFrame()->getImageInfo().width, 2048u);
        QCOMPARE(int(w.window->evaluationInput().barPositions.size()), 7);

        // What a tilted line reads off the diagonals (pattern aspect 1): the vertical
        // offsets at the two diagonals, their slope, and the offset at the centre.
        const double slope = double(right - left) / (line.bars[5] - line.bars[1]);
        // The slope is the height difference over the distance between the diagonals, 8 pixels in
        // the tilted row, and is 0 in the other two. The chart gives the angle in degrees.
        const double angle = std::atan(slope) * 180.0 / std::numbers::pi;
        // Interpolates along the slope from the left diagonal to the ruler's centre. If the centre
        // lay midway between the diagonals, the tilted row would give 2 + 8 / 2 = 6.
        const double centreOffset = (w.window->rulerSetup().centrePixel - line.bars[1]) * slope + left;
        // The chart reports the shift with the opposite sign: a line drawn 7 pixels along reads
        // about -7, so adding the shift must leave almost nothing.
        QVERIFY(std::abs(chartValue(w.window, JustageWindow::kDeltaPositionChart, "valueDeltaX") + shift) < 0.15);
        QVERIFY(std::abs(chartValue(w.window, JustageWindow::kDeltaPositionChart, "valueDeltaY") - centreOffset) < 0.3);
        QVERIFY(std::abs(chartValue(w.window, JustageWindow::kAngleChart, "angleValue") - angle) < 0.02);
        QCOMPARE(rawProperty(w.window, JustageWindow::kDeltaPositionChart, "chartTitle").toString(),
                 QString("Position in Pixel"));
        // Neither the shift nor the tilt may show up as a deviation: all three values stay near
        // zero in every row.
        for (const char* name : {"valueDevLeft", "valueDevRight", "valueDevMean"}) {
            QVERIFY2(std::abs(chartValue(w.window, JustageWindow::kDeviationChart, name)) < 0.1, name);
        }
        // Two line-pair fields: left and right charts, the middle one not placed.
        const double leftValue = chartValue(w.window, JustageWindow::kModulationLeft, "value");
        const double rightValue = chartValue(w.window, JustageWindow::kModulationRight, "value");
        // The line's modulation is a fraction and the chart shows per cent, hence the factor 100.
        // The tolerance is 2 per cent of the expected value itself, not two points on the scale.
        QVERIFY2(std::abs(leftValue - 100.0 * line.modulationLeft) < 0.02 * 100.0 * line.modulationLeft,
                 qPrintable(QString::number(leftValue)));
        QVERIFY2(std::abs(rightValue - 100.0 * line.modulationRight) < 0.02 * 100.0 * line.modulationRight,
                 qPrintable(QString::number(rightValue)));
        // Read as a raw property because chartValue would turn a null object into 0.0, which looks
        // like a measured modulation of zero.
        QCOMPARE(rawProperty(w.window, JustageWindow::kModulationMiddle, "value").value<QObject*>(), nullptr);
        QCOMPARE(rawProperty(w.window, JustageWindow::kModulationLeft, "chartTitle").toString(),
                 QString("Modulation Left"));
        // A grey image has one channel only. It uses the green check box under another caption,
        // and the red one is switched off.
        QVERIFY(!w.window->checkBox_showRed->isEnabled());
        QCOMPARE(w.window->checkBox_showGreen->text(), QString("Show Modulation Grey"));

        // The evaluated frame keeps the file's picture; the band goes into the shown copy.
        const std::uint8_t* evaluated = w.window->currentFrame()->getData();
        // Compares byte for byte. Were the band drawn into the evaluated frame, the next
        // evaluation would measure the band as part of the ruler.
        QVERIFY(std::equal(line.bytes.begin(), line.bytes.end(), evaluated));
        QVERIFY(w.window->displayFrame() != w.window->currentFrame());

        // A second evaluation of the same image (a limit change) gives the same answer.
        w.window->doubleSpinBoxLimitDeltaX->setValue(0.0);
        QVERIFY(std::abs(chartValue(w.window, JustageWindow::kDeltaPositionChart, "valueDeltaX") + shift) < 0.15);
        QVERIFY(std::abs(chartValue(w.window, JustageWindow::kModulationLeft, "value") - leftValue) < 1e-9);
        // The limit was set to 0.0. It stays there for the unshifted line, while with the 7-pixel
        // shift the window keeps 0.01 instead.
        QCOMPARE(w.window->chartSettings().limitDeltaX, shift == 0 ? 0.0 : 0.01);

        // The screenshots come from the unshifted TIFF row alone, so the other rows neither repeat
        // the slow grabs nor overwrite the pictures.
        if (shift == 0 && suffix == "tif") {
            // Screenshots: bars, then pointers.
            const QImage bars = settledPicture(w.window);
            QVERIFY(distinctColours(bars) > 40);
            brindle::qttest::saveScreenshot(bars, "adjust", "window_bars");
            w.window->radioButtonDisplayPointer->click();
            // Taken after the switch, because the display mode decides which root object the
            // engine holds. A pointer fetched earlier would belong to the bar chart.
            const QObject* root = w.window->chartEngine(JustageWindow::kModulationLeft)->rootObjects().first();
            QVERIFY2(QString(root->metaObject()->className()).startsWith("ModulationPolarChartWin"),
                     root->metaObject()->className());
            // The image is loaded once more to feed the new charts. The pointer chart is read
            // under "greenValue", where the bar chart has "value".
            loadImage(responder, w.window, m_dir.filePath(stem + "." + suffix), filter);
            QVERIFY(std::abs(chartValue(w.window, JustageWindow::kModulationLeft, "greenValue") -
                             100.0 * line.modulationLeft) < 0.02 * 100.0 * line.modulationLeft);
            QVERIFY(!w.window->pushButton_ResetModMax->isEnabled());
            const QImage pointers = settledPicture(w.window);
            QVERIFY(distinctColours(pointers) > 40);
            brindle::qttest::saveScreenshot(pointers, "adjust", "window_pointers");
        }
    }

    void unreadableOrMisfittingImagesLeaveTheWindowWorking() {
        writeDefaultFiles();
        ModalResponder responder;
        OpenWindow w = openWindow();
        // Not a TIFF: an empty image, the intervals cannot be computed.
        QFile junk(m_dir.filePath("junk.tif"));
        QVERIFY(junk.open(QIODevice::WriteOnly) && junk.write("not a tiff") > 0);
        junk.close();
        loadImage(responder, w.window, junk.fileName(), "TIFF");
        QCOMPARE(boxText(responder, "Calculate Positions"), QString("Parameter Error at Calculate RulerPostions"));
        // There is a frame object even after a failed load, and it is empty. Code that uses the
        // current frame has to test for both.
        QVERIFY(w.window->currentFrame() && w.window->currentFrame()->isEmpty());

        // A camera frame too narrow for the ruler: the evaluation reports "not found"
        // and the window takes the next frame.
        const VYX::vyxImageInfo info{64, 4, 64, 1, pf::Mono8};
        // The number has to be recorded before the frame is offered, since a frame whose number
        // isn't the pending one is dropped.
        w.window->setPendingFrameNumber(5);
        // 64 * 4 = 256 bytes, all of the same brightness, so apart from being too narrow the frame
        // contains no bars either.
        emit w.window->requestImageUpdate(ownedFrame(std::vector<std::uint8_t>(256, 200), info, 5));
        QTRY_COMPARE_WITH_TIMEOUT(w.window->processedFrameCount(), 1u, 20000);
        QVERIFY(!w.window->isProcessingFrame());
        // When no ruler is found the position chart holds 250.0 and the deviation chart 20.0, so
        // stale values of an earlier image can't be taken for a result.
        QCOMPARE(chartValue(w.window, JustageWindow::kDeltaPositionChart, "valueDeltaX"), 250.0);
        QVERIFY(
            rawProperty(w.window, JustageWindow::kDeltaPositionChart, "chartTitle").toString().contains("not found"));
        QCOMPARE(chartValue(w.window, JustageWindow::kDeviationChart, "valueDevMean"), 20.0);
    }

    // --- frame hand-off ---------------------------------------------------------------

    void onlyThePendingFrameIsProcessed() {
        writeDefaultFiles();
        ModalResponder responder;
        OpenWindow w = openWindow();
        // The spy is in place before the first frame is offered, so its count covers every
        // processed frame.
        QSignalSpy processed(w.window, &JustageWindow::frameProcessed);
        const VYX::vyxImageInfo info{2048, 4, 2048, 1, pf::Mono8};
        const auto frame = [&](std::uint64_t id) {
            return ownedFrame(std::vector<std::uint8_t>(2048 * 4, 180), info, id);
        };

        // Offered from the delivery thread, so the frames wait in the GUI thread's queue.
        const auto offer = [&](std::vector<std::uint64_t> ids) {
            // A signal emitted from another thread is queued for the window's thread instead of
            // being handled on the spot, which is what makes the frames wait.
            std::thread delivery([&] {
                for (std::uint64_t id : ids) {
                    w.window->setPendingFrameNumber(static_cast<std::uint32_t>(id));
                    emit w.window->requestImageUpdate(frame(id));
                }
            });
            // Joining before any event is handled means that all numbers are recorded by the time
            // the first frame is looked at. For {1, 2} the pending number is then 2 and frame 1 no
            // longer matches.
            delivery.join();
        };
        // Two queued before the window runs: the first is dropped, the second processed.
        offer({1, 2});
        // Waiting runs the event loop, and only now does the window get to see the queued frames.
        QTRY_COMPARE_WITH_TIMEOUT(processed.count(), 1, 20000);
        QCOMPARE(processed.at(0).at(0).toUInt(), 2u);
        QCOMPARE(w.window->currentFrame()->getFrameId(), 2u);

        // The number is compared in 32 bits: frame IDs past 2^32 still match.
        offer({(std::uint64_t(1) << 32) + 9});
        QTRY_COMPARE_WITH_TIMEOUT(processed.count(), 2, 20000);
        // 2^32 + 9 cut to 32 bits is 9, both in the recorded number and in the number that the
        // signal reports.
        QCOMPARE(processed.at(1).at(0).toUInt(), 9u);
    }

    void framesFromAnotherThreadDoNotPileUp() {
        writeDefaultFiles();
        ModalResponder responder;
        OpenWindow w = openWindow();
        JustageWindow* window = w.window;
        std::vector<std::uint32_t> processed;
        // With the window as context the lambda runs in the window's thread, which is also the
        // test's own, so the vector needs no lock.
        connect(window, &JustageWindow::frameProcessed, window, [&](quint32 n) { processed.push_back(n); });
        const VYX::vyxImageInfo info{2048, 16, 2048, 1, pf::Mono8};
        const auto bytes = std::make_shared<std::vector<std::uint8_t>>(2048 * 16, 170);

        // The hosting dialog's rule: record the number, offer only while the window is idle.
        constexpr int kOffered = 3000;
        std::atomic<int> emitted{0};
        std::atomic<bool> done{false};
        std::thread feeder([&] {
            for (int id = 1; id <= kOffered; ++id) {
                // The number is recorded for every frame, offered or not. A frame already queued
                // is thereby out of date as soon as the next number arrives.
                window->setPendingFrameNumber(static_cast<std::uint32_t>(id));
                if (!window->isProcessingFrame()) {
                    emit window->requestImageUpdate(ownedFrame(*bytes, info, static_cast<std::uint64_t>(id)));
                    ++emitted;
                }
                // Gives the GUI thread a chance now and then, so that frames get processed while
                // the feeder is still running.
                if (id % 100 == 0) std::this_thread::yield();
            }
            done = true;
        });
        // Waits with the event loop running. Joining straight away would block the GUI thread, and
        // no frame could be handled while the feeder is at work.
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 60000);
        feeder.join();
        // Every queued frame whose number is no longer pending is dropped unseen.
        QCoreApplication::processEvents();
        // The last matching frame may still be under evaluation after the queue has been emptied,
        // and the list is complete only when the window is idle again.
        QTRY_VERIFY_WITH_TIMEOUT(!window->isProcessingFrame(), 20000);
        QVERIFY(!processed.empty());
        // Frames offered to an idle window can still be outdated before the GUI thread reaches
        // them, because the feeder has moved the number on. Those drops make the processed count
        // smaller than the emitted one.
        QVERIFY2(int(processed.size()) < emitted.load(),
                 qPrintable(QString("%1 processed of %2 emitted").arg(processed.size()).arg(emitted.load())));
        // Strictly rising numbers rule out both a frame processed twice and an older one processed
        // after a newer one.
        for (std::size_t i = 1; i < processed.size(); ++i) QVERIFY(processed[i] > processed[i - 1]);
        QVERIFY(processed.back() <= std::uint32_t(kOffered));
    }

    void singleChannelViewCutsTheChannelPlane() {
        writeDefaultFiles();
        ModalResponder responder;
        OpenWindow w = openWindow();
        // View type 2 shows a single channel. It and the channel are chosen before the frame
        // arrives, because the plane is cut while the frame is processed.
        w.window->applyViewType(JustageWindow::ViewType(2));
        QCOMPARE(int(w.window->viewType()), 2);
        w.window->ChangeChannel(0);  // red
        // A BGR8 frame: blue 10, green 20, red 30 in every pixel.
        std::vector<std::uint8_t> bytes(2048 * 4 * 3);
        // Every pixel is the same, so any byte of the cut plane shows which channel was taken.
        for (std::size_t i = 0; i < bytes.size(); i += 3) {
            bytes[i] = 10;
            bytes[i + 1] = 20;
            bytes[i + 2] = 30;
        }
        w.window->setPendingFrameNumber(1);
        emit w.window->requestImageUpdate(ownedFrame(bytes, {2048, 4, 2048 * 3, 3, pf::BGR8}, 1));
        QTRY_COMPARE_WITH_TIMEOUT(w.window->processedFrameCount(), 1u, 20000);
        const BaseImageContainerPtr plane = w.window->currentFrame();
        QCOMPARE(plane->getImageInfo().channels, 1u);
        // A line of three interleaved channels has 2048 * 3 = 6144 bytes, and the cut plane is
        // packed again to 2048.
        QCOMPARE(plane->getImageInfo().lineSize, 2048u);
        QCOMPARE(int(plane->getData()[100]), 30);  // red is plane 2 of a BGR8 frame
        QVERIFY(!w.window->checkBox_showRed->isEnabled());
        QCOMPARE(w.window->checkBox_showGreen->text(), QString("Show Modulation Grey"));

        // All channels: the frame is evaluated in RGB order, and stays so when evaluated again.
        w.window->applyViewType(JustageWindow::ViewType(1));
        w.window->setPendingFrameNumber(2);
        emit w.window->requestImageUpdate(ownedFrame(bytes, {2048, 4, 2048 * 3, 3, pf::BGR8}, 2));
        QTRY_COMPARE_WITH_TIMEOUT(w.window->processedFrameCount(), 2u, 20000);
        // Two different limits, since a spin box signals only a change. The second round matters:
        // if the channels were swapped again at each evaluation, blue 10 would be first by then.
        for (double limit : {4.0, 5.0}) {
            w.window->doubleSpinBoxLimitAngle->setValue(limit);  // evaluates again
            const BaseImageContainerPtr rgb = w.window->currentFrame();
            QCOMPARE(rgb->getImageInfo().pixelFormat, pf::RGB8);
            QCOMPARE(int(rgb->getData()[0]), 30);
            QCOMPARE(int(rgb->getData()[2]), 10);
        }
    }

    void closingReleasesTheChartsAndClosesTheHost() {
        writeDefaultFiles();
        ModalResponder responder;
        OpenWindow w = openWindow();
        w.window->setAttribute(Qt::WA_DeleteOnClose);  // as the hosting dialog sets it
        // The host is shown so that its closing can be seen later. A host that was never visible
        // would pass the last check without being closed.
        w.host->show();
        w.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.window));
        QSignalSpy closed(w.window, &JustageWindow::closedJustageWindow);
        // w.window is a plain pointer and dangles once the window is deleted. The QPointer turns
        // null instead and can be tested.
        QPointer<JustageWindow> window(w.window);
        w.window->close();
        // The signal comes during close() itself, whereas the deletion is left to the event loop
        // and has to be waited for.
        QCOMPARE(closed.count(), 1);
        // Deleted on close; its end closes the hosting dialog.
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!w.host->isVisible(), 20000);
    }

    // --- saving -------------------------------------------------------------------------

    void savesTheRawCameraFrameAsSixteenBitTiff_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("compression");
        QTest::newRow("uncompressed") << "raw.tif"
                                      << "Uncompressed" << int(COMPRESSION_NONE);
        QTest::newRow("lzw") << "raw_lzw.tiff"
                             << "LZW" << int(COMPRESSION_LZW);
        // The suffix in capitals must be accepted as a TIFF name too, and the row before it covers
        // the longer "tiff".
        QTest::newRow("capitals") << "RAW.TIF"
                                  << "Uncompressed" << int(COMPRESSION_NONE);
    }
    void savesTheRawCameraFrameAsSixteenBitTiff() {
        QFETCH(QString, name);
        QFETCH(QString, filter);
        QFETCH(int, compression);
        writeDefaultFiles();
        ModalResponder responder;
        auto settings = std::make_shared<ConfigData>();
        settings->saveImageSavePath(m_dir.filePath("any"));
        OpenWindow w = openWindow(0, nullptr, settings);

        // A Mono12 camera frame, 2 bytes a sample: every byte of the frame must reach the file.
        constexpr std::uint32_t kWidth = 100;
        constexpr std::uint32_t kHeight = 6;
        std::vector<std::uint8_t> bytes(kWidth * kHeight * 2);
        // The samples rise by 7 and wrap at 12 bits: i = 100 gives 700 = 0x2BC, stored low byte
        // first as BC 02, while i = 599 gives 4193, which wraps to 97. Both bytes of a sample
        // carry information, so a lost one is noticed.
        for (std::uint32_t i = 0; i < kWidth * kHeight; ++i) {
            const std::uint16_t v = static_cast<std::uint16_t>((i * 7) & 0xFFF);
            bytes[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
            bytes[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
        }
        w.window->setPendingFrameNumber(3);
        emit w.window->requestImageUpdate(ownedFrame(bytes, {kWidth, kHeight, kWidth * 2, 1, pf::Mono12}, 3));
        QTRY_COMPARE_WITH_TIMEOUT(w.window->processedFrameCount(), 1u, 20000);

        const QString path = m_dir.filePath(name);
        // Makes sure that the file examined below is the one saved by this row.
        QFile::remove(path);
        QCOMPARE(responder.count(), 0);
        responder.answerFileDialog(path);
        responder.answerFileDialog(QString());  // the regions image: cancelled
        glviewtest::SaveDialogPreset preset(path, filter);
        w.window->pushButtonSaveImage->click();
        // Two dialogs and no message box: saving the raw frame worked, and cancelling the regions
        // image isn't reported as an error.
        QCOMPARE(responder.count(), 2);
        QCOMPARE(responder.seen().at(0).title, QString("Save Image File"));

        TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "r");
        QVERIFY(tif != nullptr);
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        // libtiff writes 32-bit values for the two sizes, so they can't go through tiffTag16.
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
        QCOMPARE(width, kWidth);
        QCOMPARE(height, kHeight);
        QCOMPARE(int(tiffTag16(tif, TIFFTAG_BITSPERSAMPLE)), 16);
        QCOMPARE(int(tiffTag16(tif, TIFFTAG_COMPRESSION)), compression);
        std::vector<std::uint16_t> row(kWidth);
        for (std::uint32_t y = 0; y < kHeight; ++y) {
            // One row of 100 samples of 16 bits. Rows are read from the top down, since compressed
            // data can be decoded only in sequence.
            QVERIFY(TIFFReadScanline(tif, row.data(), y) == 1);
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                const std::uint32_t i = y * kWidth + x;
                // The 12 bits move to the upper end of the 16: 700 becomes 700 * 16 = 11200, and
                // the largest sample, 4095, becomes 65520, which still fits.
                QCOMPARE(row[x], static_cast<std::uint16_t>(((i * 7) & 0xFFF) * 16));  // Mono12 widened to Mono16
            }
        }
        TIFFClose(tif);
    }

    void otherSuffixesAreRefused() {
        writeDefaultFiles();
        ModalResponder responder;
        OpenWindow w = openWindow();
        const RulerLine line =
            drawRulerLine(w.window->rulerSetup(), 2048, 0, 0, 0, {120.0, 60.0, 8.0}, {150.0, 30.0, 6.0});
        writeImageFiles(line, "for_saving");
        loadImage(responder, w.window, m_dir.filePath("for_saving.bmp"), "BMP");
        QVERIFY(w.window->currentFrame());

        const QString png = m_dir.filePath("offline.png");
        const QString tif = m_dir.filePath("regions_offline.tif");
        // Forgets the load dialog, so that the count and the indices below start with the save
        // dialogs.
        responder.clear();
        responder.answerFileDialog(png);
        responder.answerFileDialog(tif);
        w.window->pushButtonSaveImage->click();
        // Save dialog, error box, regions dialog: the refusal of the first name doesn't stop the
        // second image from being offered and saved.
        QTRY_COMPARE_WITH_TIMEOUT(responder.count(), 3, 20000);
        QCOMPARE(responder.seen().at(1).title, QString("Save image"));
        QCOMPARE(responder.seen().at(1).text, QString("[ERROR] - Image format not supported. Save image failed."));
        // A refused format leaves no file behind, not even an empty one.
        QVERIFY(!QFile::exists(png));
        // The loaded picture with its band: an 8-bit TIFF of the image's size.
        QVERIFY(QFile::exists(tif));
        QImage back;
        QCOMPARE(ImgFileUtil::loadTiffImage(tif, back), ImgFileUtil::kOk);
        QCOMPARE(back.size(), QSize(2048, 8));
    }
};

// Supplies main() with an application object and runs the slots above. The moc include after it is
// needed because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(AdjustWindowTest)
#include "window_test.moc"
