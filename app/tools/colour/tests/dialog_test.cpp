// The colour calibration dialog with its displays: the form, the recipe choices, what
// the guard reports, a known chart end to end, the test producer's camera through the
// real library for acquiring and for the upload into the colour transformation.
#include <dlfcn.h>

#include <QButtonGroup>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <tiffio.h>

#include <mockproducer/control.h>
#include <qttest/QtTestSupport.h>

#include "ChartImage.h"
#include "colour/ColvixCalc.h"
#include "colour/dialog/CalibrationResults.h"
#include "colour/dialog/ColvixCalcDialog.h"
#include "display/CentralViewer.h"
#include "display/GLImageView.h"
#include "display/central/CentralDisplay.h"
#include "display/formats/PixelFormatTables.h"
#include "model/qt/CameraQt.h"
#include "model/qt/ConfigData.h"
#include "model/qt/DataStreamQt.h"
#include "plugin_testing/PageCameras.h"
#include "vyx/vyx.h"
#include "widgets/WaitDialog.h"

namespace fs = std::filesystem;
using brindle::qttest::child;
using Marlo::ColvixCalcDialog;

namespace {

// A three-channel float picture (OpenCV's blue, green, red order) as an uncompressed RGB TIFF
// of 32-bit IEEE floats: OpenCV's own writer stores floats in the lossy LogLuv encoding.
bool writeFloatTiff(const QString& path, const cv::Mat& bgr) {
    // cv::Mat::at does not convert pixels, so reading Vec3f from an image of another type would
    // misread its memory. Such an image is refused before a file is created.
    if (bgr.type() != CV_32FC3) return false;
    TIFF* tiff = TIFFOpen(path.toLocal8Bit().constData(), "w");
    if (tiff == nullptr) return false;
    // TIFFSetField takes a variable argument list and cannot convert types, so the 32-bit tags get
    // an explicitly unsigned 32-bit value.
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(bgr.cols));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(bgr.rows));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    // The three samples of a pixel lie next to each other, which is the layout of the line buffer
    // filled below.
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    // Puts the whole picture into a single strip. Like the other tags that describe the layout, it
    // has to be set before the first line is written.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, std::uint32_t(bgr.rows));
    bool ok = true;
    std::vector<float> line(std::size_t(bgr.cols) * 3);
    // Stops at the first line that cannot be written; the file is closed in either case, and the
    // result tells the caller.
    for (int y = 0; y < bgr.rows && ok; ++y) {
        for (int x = 0; x < bgr.cols; ++x) {
            const cv::Vec3f v = bgr.at<cv::Vec3f>(y, x);
            // Turns blue, green, red into red, green, blue: channel 0 takes v[2] and channel 2
            // takes v[0]. A pixel of (0.25, 0.5, 0.75) is stored as 0.75, 0.5, 0.25.
            for (int c = 0; c < 3; ++c) line[std::size_t(x) * 3 + std::size_t(c)] = v[2 - c];
        }
        ok = TIFFWriteScanline(tiff, line.data(), std::uint32_t(y), 0) == 1;
    }
    TIFFClose(tiff);
    return ok;
}

// What the dialog asked the operator, and the answers it gets.
struct Operator {
    struct Message {
        QMessageBox::Icon icon;
        QString title;
        QString text;
    };
    QStringList files;            // answered in order; none left: cancelled
    QStringList fileQueries;      // caption and filter of each file question
    std::optional<QRect> region;  // empty: the selection is cancelled
    QList<QImage> regionImages;   // the images the selection was shown
    QList<Message> messages;

    // The functions keep a pointer to this object, so it has to stay in place and outlive the
    // dialog. The tests declare the Operator before the dialog, which makes it go last.
    Marlo::ColvixCalcServices services() {
        Marlo::ColvixCalcServices s;
        s.openFileName = [this](QWidget*, const QString& caption, const QString&, const QString& filter) {
            // Recorded before the answer is chosen, so a cancelled question leaves its caption and
            // filter behind too.
            fileQueries << caption + " | " + filter;
            // Hands out each answer once. A test that triggers more questions than it has listed
            // files gets an empty name, which means cancelled.
            return files.isEmpty() ? QString() : files.takeFirst();
        };
        s.selectRegion = [this](QWidget*, const QImage& image) {
            regionImages.append(image);
            // Unlike the files, the region is not used up: it is given as the answer to each
            // selection until a test changes or resets it.
            return region;
        };
        s.message = [this](QWidget*, QMessageBox::Icon icon, const QString& title, const QString& text) {
            messages.append({icon, title, text});
        };
        return s;
    }
    // Picks the texts of the messages the guard shows, known by the warning icon and the title
    // "Exception". Other messages are left out, so a test that expects silence checks `messages`
    // itself.
    QStringList warnings() const {
        QStringList texts;
        for (const auto& m : messages) {
            if (m.icon == QMessageBox::Warning && m.title == "Exception") texts << m.text;
        }
        return texts;
    }
};

// Asks the same settings class for the path as the dialog's recipe handling, so the tests and the
// dialog work on one file.
std::string recipePath() { return ConfigData::getColvixCalcRecipePath().toStdString(); }

// The folder is created first, since some tests remove it and a stream cannot create one. Old
// content is cut off, so a shorter recipe leaves no remains.
void writeRecipe(const std::string& text) {
    fs::create_directories(fs::path(recipePath()).parent_path());
    std::ofstream(recipePath(), std::ios::binary | std::ios::trunc) << text;
}

std::string readRecipe() {
    std::ifstream in(recipePath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Removes a member up to the end of its line and keeps the line break, which relies on one member
// per line. A name that does not occur makes erase throw std::out_of_range.
std::string without(std::string text, const std::string& member) {
    const auto at = text.find("\"" + member + "\"");
    text.erase(at, text.find('\n', at) - at);
    return text;
}

// Changes the first occurrence alone. In the recipe the chart's name stands in two places, so
// replacing it leaves the other as it was. A text that is not found makes replace throw.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Loads the recipe from disk at each call, so the answer is what the dialog has saved and not what
// it holds in memory. A member that is no text makes std::get throw.
std::string recipeMember(const char* stage, const char* key) {
    return std::get<std::string>(QD::Utils::ConfigFile(recipePath()).getValue({"ProcessorChain", stage, key}));
}

// Follows the chain from the group box to its display, the viewer and the image view. A missing
// link gives null, which shownImage turns into an empty image, so waiting tests can simply ask
// again.
GLImageView* viewOf(QGroupBox* box) {
    auto* display = box->findChild<CentralDisplay*>();
    const auto viewer = display ? display->getCentralViewer() : nullptr;
    return viewer ? viewer->getImageView() : nullptr;
}

// Converts to one fixed format, because images of different formats do not compare equal even when
// they look alike.
QImage shownImage(QGroupBox* box) {
    GLImageView* view = viewOf(box);
    return view ? view->getCurrentImage().convertToFormat(QImage::Format_RGB888) : QImage();
}

// Sends an expected image through the dialog's own conversion and then into the format shownImage
// uses, so that the two can be compared pixel by pixel.
QImage asShown(const cv::Mat& bgr) { return ColvixCalcDialog::matToQImage(bgr).convertToFormat(QImage::Format_RGB888); }

// The known chart, distorted by a known matrix, in a larger green canvas.
struct ChartFile {
    tamberlin::test::ChartRendering rendering;
    cv::Mat canvas;
    QRect chart;
};

ChartFile chartFile(const QString& path, const cv::Matx33d& distortion) {
    ChartFile file;
    file.rendering.distortion = distortion;
    file.rendering.cell = 100;  // patches large enough for legible labels in the screenshot
    const cv::Mat chart = tamberlin::test::renderChart(file.rendering);
    // Leaves margins of 30 columns on the left, 40 on the right, 20 rows above and 40 below. The
    // uneven margins make a region that is cut at the wrong place visible.
    file.canvas = cv::Mat(chart.rows + 60, chart.cols + 70, CV_8UC3, cv::Scalar(0, 200, 0));
    // The same rectangle as the one the chart is copied into below; tests give it as the
    // operator's selection.
    file.chart = QRect(30, 20, chart.cols, chart.rows);
    chart.copyTo(file.canvas(cv::Rect(30, 20, chart.cols, chart.rows)));
    cv::imwrite(path.toStdString(), file.canvas);
    return file;
}

// The figures of the calculation test. The matrix has an inverse, and that inverse is what the
// dialog's matrix table must show within its tolerance.
const cv::Matx33d kDistortion(0.9, 0.05, 0.0, 0.05, 0.85, 0.05, 0.0, 0.1, 0.9);

// The test producer's cameras through the real library: camera 0 as the producer
// describes it, camera 1 with the page-camera description.
class ProducerCameras {
public:
    // Makes two small cameras available. On a failure the constructor returns early and leaves the
    // device list empty, so each test has to check found() before it opens a camera.
    ProducerCameras() {
        // Set before the library is initialised and searches for devices, so the producer finds
        // its configuration when it is loaded. The 64 by 8 pixels come back as the size of the
        // acquired image.
        qputenv("MOCKPRODUCER_CONFIG", "devices=2;width=64;height=8");
        if (vyxInit(0, nullptr, nullptr) != 0) return;
        vyxReset();
        // The producer is copied into a temporary folder, and that folder is the one handed to the
        // discovery call.
        fs::copy_file(MOCKPRODUCER_MOCKPRODUCER_CTI, m_dir.filePath("mock.cti").toStdString());
        auto info = std::make_unique<vyxDiscoveryInfo>();
        if (vyxDiscoverDevices(info.get(), 500, nullptr, m_dir.path().toLocal8Bit().constData(), 1) != 0 ||
            info->numDevices < 2)
            return;
        m_devices = {info->devices[0], info->devices[1]};
    }
    ~ProducerCameras() {
        // The cameras have to go before the library is reset, as they still use their devices when
        // they are closed. The dialogs hold plain pointers to them, so the tests declare this
        // object ahead of the dialog, which is then destroyed first.
        m_cameras.clear();
        vyxReset();
        qunsetenv("MOCKPRODUCER_CONFIG");
    }
    bool found() const { return m_devices.size() == 2; }

    // Opens a camera and returns a pointer that stays owned by this object. It is null when the
    // page-camera description could not be set. An index beyond the devices found throws.
    CameraQt* open(int index, const std::shared_ptr<ConfigData>& settings) {
        auto camera = std::make_unique<CameraQt>(m_devices.at(index), settings);
        camera->open(4, 1000);
        for (DataStreamQt* stream : camera->getDataStreams())
            stream->setSupportedPixelFormats(brindle::display::getSupportedPixelFormats());
        // Only the second camera gets the page-camera description, in which the tests use the
        // colour transformation features. The first keeps its own and serves for acquiring.
        if (index == 1) {
            const QString xml = m_dir.filePath("pagecamera.xml");
            // The unnamed stream is closed at the end of the statement, so the library reads a
            // complete file in the call that follows.
            std::ofstream(xml.toStdString()) << brindle::plugintest::PageCameras::description();
            if (vyxSetRemoteDeviceXMLFile(camera->module()->nativeHandle(), xml.toLocal8Bit().constData()) != 0)
                return nullptr;
        }
        // Stored before the pointer is handed out. The list holds owning pointers, so its growth
        // for a second camera does not move the first one.
        m_cameras.push_back(std::move(camera));
        return m_cameras.back().get();
    }

private:
    QTemporaryDir m_dir;
    std::vector<vyxDeviceInfo> m_devices;
    std::vector<std::unique_ptr<CameraQt>> m_cameras;
};

// The names in the order of the camera's streams, as the dialog's constructor takes them. A camera
// without streams gives an empty list.
QStringList streamNames(CameraQt* camera) {
    QStringList names;
    for (DataStreamQt* stream : camera->getDataStreams()) names << QString::fromStdString(stream->getName());
    return names;
}

// Row by row, so the gain at index i belongs to row i / 3 and column i % 3: index 7 is "Gain21".
// The edge cases of the upload count on this order.
const char* const kGains[] = {"Gain00", "Gain01", "Gain02", "Gain10", "Gain11", "Gain12", "Gain20", "Gain21", "Gain22"};

// Reads the nine gains in the order of kGains. A single feature holds the value, and which gain it
// stands for depends on the two selectors, so both are set before each read.
std::vector<double> readGains(vyxHandle camera) {
    std::vector<double> values;
    for (const char* gain : kGains) {
        // Stays in place when the read fails, so a failure shows up as an odd value in the
        // comparison instead of a plausible 0.
        double value = -100.0;
        vyxSetFeatureString(camera, "ColorTransformationSelector", "ColortoColor", 3);
        vyxSetFeatureString(camera, "ColorTransformationValueSelector", gain, 3);
        vyxGetFeatureFloat(camera, "ColorTransformationValue", &value, 3);
        values.push_back(value);
    }
    return values;
}

}  // namespace

// Drives the dialog as an operator would, through its buttons, with the questions answered by an
// Operator. Qt Test runs the private slots in the order they are declared, calls initTestCase once
// before them and init before each, so a test starts from a freshly written recipe but shares the
// files and settings.
class ColvixCalcDialogTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_files;
    // One settings object for the dialogs and cameras of all tests. It is created in initTestCase,
    // so nothing may use it earlier.
    std::shared_ptr<ConfigData> m_settings;

    // Builds the dialog without showing it, which is enough for tests that look at controls,
    // tables and messages. The operator and the camera must outlive it.
    std::unique_ptr<ColvixCalcDialog> makeDialog(Operator& op, CameraQt* camera = nullptr,
                                                 const QStringList& streams = {}) {
        return std::make_unique<ColvixCalcDialog>(streams, nullptr, camera, m_settings, op.services());
    }

    // Shown, so that its image views paint; empty when the window never appeared.
    std::unique_ptr<ColvixCalcDialog> shownDialog(Operator& op, CameraQt* camera = nullptr,
                                                  const QStringList& streams = {}) {
        // Callers check the result before they use it: null means that the window was not exposed
        // in time, and the dialog has been destroyed by then.
        auto dialog = makeDialog(op, camera, streams);
        dialog->show();
        return QTest::qWaitForWindowExposed(dialog.get()) ? std::move(dialog) : nullptr;
    }

    // Loads the chart file, picks the chart and calculates.
    void calculateChart(ColvixCalcDialog& dialog, Operator& op, const QString& path, const QRect& chart) {
        // Replaces the list of answers, so exactly this file is offered. The order of the clicks
        // matters: the region is cut from the loaded image, and the calculation runs on what was
        // cut.
        op.files = {path};
        child<QPushButton>(&dialog, "pb_loadImage")->click();
        // Stays set after the calculation. A later click on the selection would cut again unless
        // the test resets it first.
        op.region = chart;
        child<QPushButton>(&dialog, "pb_roiSelection")->click();
        child<QPushButton>(&dialog, "pb_calc")->click();
    }

private slots:
    void initTestCase() {
        brindle::qttest::failOnConnectWarnings();
        QVERIFY(m_files.isValid());
        m_settings = std::make_shared<ConfigData>();
    }

    // Chooses a chart and a metric that differ from those of the default recipe. A dialog that
    // fell back to the default would show other buttons checked.
    void init() { writeRecipe(tamberlin::test::recipeText("XRite-ColorCheckerDigitalSG", "DeltaE2000")); }

    // Checks the form without a camera, then that the recipe's choices show up as checked buttons,
    // and last that a click reaches the recipe file. The file is read back after the clicks, as it
    // is what the calculation goes by.
    void formAndRecipeChoices() {
        Operator op;
        auto dialog = makeDialog(op);
        QCOMPARE(dialog->objectName(), QString("ColvixCalcDialogUi"));
        QCOMPARE(dialog->windowTitle(), QString("Generate Color Calibration"));
        QCOMPARE(dialog->size(), QSize(1570, 880));
        QVERIFY(op.messages.isEmpty());

        // Without a camera: files only.
        QVERIFY(!child<QPushButton>(dialog.get(), "pb_acquireImage")->isEnabled());
        QVERIFY(!child<QPushButton>(dialog.get(), "pb_send2Camera")->isEnabled());
        QVERIFY(!child<QPushButton>(dialog.get(), "pb_storeOnDisk")->isEnabled());
        QVERIFY(!dialog->isListening());
        auto* tabs = child<QTabWidget>(dialog.get(), "tabWidget");
        QStringList titles;
        for (int i = 0; i < tabs->count(); ++i) titles << tabs->tabText(i);
        QCOMPARE(titles, QStringList({"Original Image", "Image Appliced CCM", "Detected Patches", "Errors", "CCM"}));
        QCOMPARE(tabs->currentWidget()->objectName(), QString("tab_image"));
        // Each of the three groups must have got a display of its own; a missing one is named in
        // the failure.
        for (auto* box : {"gb_imageView", "gb_patchesView", "gb_imageViewCCM"})
            QVERIFY2(child<QGroupBox>(dialog.get(), box)->findChild<CentralDisplay*>(), box);

        // The recipe's choices are shown, one per row.
        QVERIFY(child<QRadioButton>(dialog.get(), "rb_colorCheckerSG")->isChecked());
        QVERIFY(child<QRadioButton>(dialog.get(), "rb_de2000")->isChecked());
        QVERIFY(child<QRadioButton>(dialog.get(), "rb_sRgb")->isChecked());

        struct Group {
            const char* name;
            QStringList buttons;  // in id order
        };
        const Group groups[] = {
            {"bg_chart", {"rb_colorChecker", "rb_colorCheckerSG", "rb_it8"}},
            {"bg_colourSpace", {"rb_sRgb", "rb_adobeRgb", "rb_eciRgb"}},
            {"bg_metric", {"rb_de", "rb_de2000"}},
        };
        // The ids are checked against the order listed above, starting at 0. A button moved within
        // its group would make an id stand for another choice.
        for (const auto& g : groups) {
            auto* group = child<QButtonGroup>(dialog.get(), g.name);
            QVERIFY(group->exclusive());
            for (int id = 0; id < g.buttons.size(); ++id) QCOMPARE(group->button(id)->objectName(), g.buttons[id]);
        }

        // Each choice is written into the recipe at once.
        QTest::mouseClick(child<QRadioButton>(dialog.get(), "rb_colorChecker"), Qt::LeftButton);
        // Choosing a chart changes two members, the detector's chart and the estimator's target
        // values. They have to name the same chart, or the patches would be compared with another
        // chart's colours.
        QCOMPARE(recipeMember("PatchDetector", "Chart"), std::string("XRite-ColorChecker"));
        QCOMPARE(recipeMember("EstimateColourTransform", "TargetValues"), std::string("XRite-ColorChecker"));
        QTest::mouseClick(child<QRadioButton>(dialog.get(), "rb_colorCheckerSG"), Qt::LeftButton);
        QCOMPARE(recipeMember("PatchDetector", "Chart"), std::string("XRite-ColorCheckerDigitalSG"));
        QCOMPARE(recipeMember("EstimateColourTransform", "TargetValues"), std::string("XRite-ColorCheckerDigitalSG"));
        QTest::mouseClick(child<QRadioButton>(dialog.get(), "rb_de"), Qt::LeftButton);
        QCOMPARE(recipeMember("EstimateColourTransform", "DistanceMetric"), std::string("DeltaE"));
        QTest::mouseClick(child<QRadioButton>(dialog.get(), "rb_de2000"), Qt::LeftButton);
        QCOMPARE(recipeMember("EstimateColourTransform", "DistanceMetric"), std::string("DeltaE2000"));
        // Choosing again what is chosen leaves the file alone, byte for byte (a rewrite would
        // drop the blank lines the file ends with here).
        { std::ofstream(recipePath(), std::ios::binary | std::ios::app) << "\n\n"; }
        // Taken after the blank lines were appended, so the comparison below also notices a save
        // that changes nothing but the layout.
        const std::string chosenBefore = readRecipe();
        QTest::mouseClick(child<QRadioButton>(dialog.get(), "rb_colorCheckerSG"), Qt::LeftButton);
        QTest::mouseClick(child<QRadioButton>(dialog.get(), "rb_de2000"), Qt::LeftButton);
        QCOMPARE(readRecipe(), chosenBefore);
        // The colour space only saves; the chart stays checked in its own row.
        fs::remove(recipePath());
        // This button is already checked and the file is gone, so finding the member afterwards
        // shows that the click went through and a recipe is in place again.
        QTest::mouseClick(child<QRadioButton>(dialog.get(), "rb_sRgb"), Qt::LeftButton);
        QCOMPARE(recipeMember("EstimateColourTransform", "ColourDomain"), std::string("sRGB"));
        QVERIFY(child<QRadioButton>(dialog.get(), "rb_colorCheckerSG")->isChecked());
        QVERIFY(op.messages.isEmpty());
    }

    // Opens a new dialog on a missing, damaged or incomplete recipe. The dialog must open in each
    // case, report one warning at most, and show either the recipe's choices or the default ones.
    void recipeProblemsAtOpen() {
        const std::string good = tamberlin::test::recipeText("XRite-ColorCheckerDigitalSG", "DeltaE2000");
        struct Case {
            const char* what;
            std::optional<std::string> recipe;  // none: no file
            QString warning;
            const char* chart;  // checked afterwards
            const char* metric;
        };
        const QString path = QString::fromStdString(recipePath());
        const std::string recipeFolder = fs::path(recipePath()).parent_path().string();
        // The offsets count from 0: the unfinished text has 20 bytes and fails at its end, at byte
        // 20. The large one has 16777216 letters and 9 bytes around them, 16777225 in all. A
        // missing colour domain keeps the chart and metric that could be read, while a chart of
        // the wrong type ends with the default buttons.
        const Case cases[] = {
            // A fresh data folder gets the default recipe (its chart and metric), quietly.
            {"no recipe", std::nullopt, QString(), "rb_colorChecker", "rb_de"},
            {"no colour domain", without(good, "ColourDomain"), "Caught a runtime error: Key not found: ColourDomain",
             "rb_colorCheckerSG", "rb_de2000"},
            {"not JSON", std::string("{ \"ProcessorChain\": "),
             "Caught a runtime error: Config file is invalid: " + path + ": Invalid value. (at byte 20)",
             "rb_colorChecker", "rb_de"},
            {"empty", std::string("  \n"),
             "Caught a runtime error: Config file is invalid: " + path + ": the file is empty", "rb_colorChecker",
             "rb_de"},
            {"not a number", std::string("{\"a\": NaN}"),
             "Caught a runtime error: Config file is invalid: " + path + ": Invalid value. (at byte 6)",
             "rb_colorChecker", "rb_de"},
            {"nested too deep", "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}",
             "Caught a runtime error: Config file is invalid: " + path + ": nested deeper than 1000 levels",
             "rb_colorChecker", "rb_de"},
            {"too large", "{\"a\": \"" + std::string(16 * 1024 * 1024, 'x') + "\"}",
             "Caught a runtime error: Config file is invalid: " + path +
                 ": larger than 16777216 bytes (16777225 bytes)",
             "rb_colorChecker", "rb_de"},
            {"chart of the wrong type", replaced(good, "\"XRite-ColorCheckerDigitalSG\"", "5"),
             "Caught a runtime error: Key ProcessorChain/PatchDetector/Chart is a number, expected text",
             "rb_colorChecker", "rb_de"},
        };
        for (const auto& c : cases) {
            // Starts without the file of the case before, so the case that has no recipe really
            // finds none.
            fs::remove(recipePath());
            if (c.recipe) writeRecipe(*c.recipe);
            Operator op;
            auto dialog = makeDialog(op);
            // Compares the whole list, so a second warning for the same problem fails as well as a
            // missing one.
            QCOMPARE(op.warnings(), c.warning.isEmpty() ? QStringList() : QStringList{c.warning});
            QVERIFY2(child<QRadioButton>(dialog.get(), c.chart)->isChecked(), c.what);
            QVERIFY2(child<QRadioButton>(dialog.get(), c.metric)->isChecked(), c.what);
            // Reading never writes.
            if (c.recipe) QCOMPARE(readRecipe(), *c.recipe);
            // The provided recipe must be an exact copy of the default one, byte for byte, and not
            // a version that was loaded and printed again.
            if (!c.recipe) QCOMPARE(readText(recipePath()), readText(COLOUR_DEFAULT_RECIPE));
        }
        // No recipe, and none can be provided (a file holds the recipe folder's place).
        fs::remove_all(recipeFolder);
        // A plain file under the folder's name makes it impossible to create the folder, and with
        // it the recipe.
        std::ofstream(recipeFolder) << "in the way";
        {
            Operator op;
            auto dialog = makeDialog(op);
            // A missing file is reported as "an exception" and a damaged one as "a runtime error",
            // because ConfigFile throws an invalid_argument for the first and a runtime_error for
            // the second.
            QCOMPARE(op.warnings(), QStringList{"Caught an exception: File not found : " + path});
            QVERIFY(child<QRadioButton>(dialog.get(), "rb_colorChecker")->isChecked());
        }
        // Makes room for the folder again. If the file stayed, writeRecipe in the next test's init
        // could not create it.
        fs::remove(recipeFolder);
    }

    void choiceHandlersReportFailures() {
        const QString path = QString::fromStdString(recipePath());
        // No recipe (none can be provided: a file holds the folder's place): each choice tells
        // so and nothing escapes the slot.
        const std::string recipeFolder = fs::path(recipePath()).parent_path().string();
        fs::remove_all(recipeFolder);
        std::ofstream(recipeFolder) << "in the way";
        {
            Operator op;
            auto dialog = makeDialog(op);
            // Drops the warning from opening the dialog, so the three counted below come from the
            // three clicks.
            op.messages.clear();
            for (const char* button : {"rb_colorCheckerSG", "rb_de2000", "rb_sRgb"})
                QTest::mouseClick(child<QRadioButton>(dialog.get(), button), Qt::LeftButton);
            // The same text three times, once per click: one failure must not silence the next.
            QCOMPARE(op.warnings(), QStringList(3, "Caught an exception: File not found : " + path));
            QVERIFY(!fs::is_directory(recipeFolder));

            // A recipe that appears later is read by the next choice.
            fs::remove(recipeFolder);
            writeRecipe(tamberlin::test::recipeText());
            QTest::mouseClick(child<QRadioButton>(dialog.get(), "rb_de2000"), Qt::LeftButton);
            // Still three, so the click on the new recipe succeeded without a warning. The dialog
            // therefore tries the file again and does not hold on to the earlier failure.
            QCOMPARE(op.warnings().size(), 3);
            QCOMPARE(recipeMember("EstimateColourTransform", "DistanceMetric"), std::string("DeltaE2000"));
        }
        // A member the choice has to write is missing: reported, the file left as it was.
        const std::string lacking = without(tamberlin::test::recipeText(), "TargetValues");
        writeRecipe(lacking);
        Operator op;
        auto dialog = makeDialog(op);
        // Opening succeeds, as the missing member is needed only when a chart is chosen. The
        // warning below thus belongs to the click.
        QVERIFY(op.messages.isEmpty());
        QTest::mouseClick(child<QRadioButton>(dialog.get(), "rb_colorCheckerSG"), Qt::LeftButton);
        QCOMPARE(op.warnings(), QStringList{"Caught a runtime error: Key not found: TargetValues"});
        std::ifstream in(recipePath());
        std::stringstream text;
        text << in.rdbuf();
        // The whole text is compared, so the chart that could have been set must not have reached
        // the file either.
        QCOMPARE(text.str(), lacking);
    }

    // Goes through what "Calc" and loading refuse, and the exact text the operator sees. One
    // dialog serves all cases, so a refused image must not stand in the way of the next.
    void calculationGuardTexts() {
        Operator op;
        auto dialog = makeDialog(op);
        auto* calc = child<QPushButton>(dialog.get(), "pb_calc");
        calc->click();
        QCOMPARE(op.warnings(), QStringList{"Caught a runtime error: Invalid image"});

        // A cancelled file choice or region selection changes nothing.
        child<QPushButton>(dialog.get(), "pb_loadImage")->click();
        QCOMPARE(op.fileQueries, QStringList{"Open file | TIFF(*.tif *.tiff)"});
        QCOMPARE(dialog->imageSource(), ColvixCalcDialog::None);
        child<QPushButton>(dialog.get(), "pb_roiSelection")->click();
        QCOMPARE(op.regionImages.size(), 1);
        // Nothing has been loaded, so the selection is shown an empty image and still must not
        // fail.
        QVERIFY(op.regionImages[0].isNull());
        // Just the warning of the first "Calc" click; the two cancelled actions added none.
        QCOMPARE(op.messages.size(), 1);

        struct Case {
            const char* what;
            cv::Mat image;
            QString warning;  // of the load, else of "Calc"
        };
        // OpenCV's order puts blue first, so 0.75 is the red part. The check of the 16-bit samples
        // at the end uses that value.
        cv::Mat floats(30, 40, CV_32FC3, cv::Scalar(0.25, 0.5, 0.75));
        const Case cases[] = {
            {"16-bit colour", cv::Mat(30, 40, CV_16UC3, cv::Scalar(1000, 30000, 65535)),
             "Caught a runtime error: Invalid image format"},
            {"float colour, converted to 16 bits", floats, "Caught a runtime error: Invalid image format"},
            {"8-bit grey", cv::Mat(30, 40, CV_8UC1, cv::Scalar(90)), "Caught a runtime error: Invalid image format"},
            {"not an image", cv::Mat(), "Caught a runtime error: Invalid image!"},
        };
        for (const auto& c : cases) {
            op.messages.clear();
            // Named after the case with underscores for the spaces. The float image's name is
            // written out again below, so its case text and that name have to change together.
            const QString path = m_files.filePath(QString(c.what).replace(' ', '_') + ".tif");
            // Three ways to make the file: an empty image stands for text that is no TIFF, floats
            // go through the test's own writer so that they are kept exactly, and the rest through
            // OpenCV.
            if (c.image.empty())
                std::ofstream(path.toStdString()) << "no TIFF here";
            else if (c.image.depth() == CV_32F)
                QVERIFY2(writeFloatTiff(path, c.image), c.what);
            else
                QVERIFY2(cv::imwrite(path.toStdString(), c.image), c.what);
            op.files = {path};
            child<QPushButton>(dialog.get(), "pb_loadImage")->click();
            // A file that is no image is already refused while loading, so "Calc" is not clicked
            // and the warning must come from the load. The other files load quietly and are
            // refused by "Calc".
            if (!c.image.empty()) {
                QVERIFY2(op.messages.isEmpty(), c.what);
                QCOMPARE(dialog->imageSource(), ColvixCalcDialog::Disk);
                calc->click();
            }
            QCOMPARE(op.warnings(), QStringList{c.warning});
        }
        // The float file holds the floats as written, and arrives as 16-bit samples scaled to the full range.
        const QString floatFile = m_files.filePath("float_colour,_converted_to_16_bits.tif");
        // The unchanged mode keeps the depth and the channels of the file. The default mode would
        // deliver 8-bit samples and hide what was written.
        const cv::Mat back = cv::imread(floatFile.toStdString(), cv::IMREAD_UNCHANGED);
        QCOMPARE(back.type(), CV_32FC3);
        // The largest difference of a sample must be exactly 0, which a lossy encoding would not
        // achieve.
        QCOMPARE(cv::norm(back, floats, cv::NORM_INF), 0.0);
        const float red = 0.75f;
        op.files = {floatFile};
        child<QPushButton>(dialog.get(), "pb_loadImage")->click();
        // The region itself does not matter here. The selection is used because it is handed the
        // image as the dialog holds it, before anything is cut.
        op.region = QRect(0, 0, 2, 2);
        child<QPushButton>(dialog.get(), "pb_roiSelection")->click();
        const QImage shown = op.regionImages.last();
        QCOMPARE(shown.format(), QImage::Format_RGBA64);
        // 0.75 * 65535 is 49151.25, which saturate_cast rounds to 49151.
        QCOMPARE(shown.pixelColor(0, 0).rgba64().red(), cv::saturate_cast<quint16>(red * 65535.0));
        QCOMPARE(shown.pixelColor(0, 0).rgba64().alpha(), quint16(65535));
    }

    // Follows a known chart from the file through the selection and the calculation into the
    // tables, the labels and the views. What to expect comes from the known distortion and from
    // the same calculation done beside the dialog.
    void knownChartEndToEnd() {
        // Replaces the recipe from init by the one for the rendered chart, which has 24 patches.
        writeRecipe(tamberlin::test::recipeText());
        const QString path = m_files.filePath("chart.tif");
        const ChartFile file = chartFile(path, kDistortion);
        Operator op;
        auto dialog = shownDialog(op);
        QVERIFY(dialog);

        calculateChart(*dialog, op, path, file.chart);
        QCOMPARE(op.regionImages.size(), 1);
        // The selection is shown the whole canvas, not just the chart, since nothing has been cut
        // so far.
        QCOMPARE(op.regionImages[0].size(), QSize(file.canvas.cols, file.canvas.rows));
        QCOMPARE(op.warnings(), QStringList());
        QVERIFY(op.messages.isEmpty());  // no mean-error warning either
        QVERIFY(!dialog->findChild<WaitDialog*>()->isVisible());
        auto* tabs = child<QTabWidget>(dialog.get(), "tabWidget");
        // A finished calculation brings the detected patches to the front. The view of the patches
        // can therefore be checked below without changing the tab.
        QCOMPARE(tabs->currentWidget()->objectName(), QString("tab_patch"));

        // The same calculation beside the dialog gives the values to expect.
        const cv::Mat region = cv::imread(path.toStdString(), cv::IMREAD_UNCHANGED)(
            cv::Rect(file.chart.x(), file.chart.y(), file.chart.width(), file.chart.height()));
        Marlo::ColvixCalc calc;
        // Uses the recipe file the dialog uses, and a region read back from the same image file,
        // so that both calculations have the same input.
        calc.init(recipePath());
        calc.process(region);
        const auto ccm = calc.getMatrixArtefact("Color Correction Matrix");
        const auto errors = calc.getMatrixArtefact("Colour Error");
        const auto source = calc.getMatrixArtefact("Source Transformed CIELab");
        const auto patches = calc.getRoiArtefact("Patches");

        auto* ccmTable = child<QTableWidget>(dialog.get(), "table_ccm");
        QCOMPARE(ccmTable->rowCount(), 3);
        QCOMPARE(ccmTable->columnCount(), 3);
        const cv::Matx33d inverse = kDistortion.inv();
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                // The table shows rounded coefficients, so the expected value takes the same
                // rounding step before it is turned into text.
                const float rounded = brindle::colour::roundDownToHundredths(ccm.values[r][c]);
                QCOMPARE(ccmTable->item(r, c)->text(), QString::number(rounded, 'f', 2));
                // A hundredth more than the 0.02 the calculation test allows, because the text has
                // lost the digits after the second decimal.
                QVERIFY2(std::abs(ccmTable->item(r, c)->text().toDouble() - inverse(r, c)) < 0.03,
                         qPrintable(ccmTable->item(r, c)->text()));
            }
        }

        auto* errorTable = child<QTableWidget>(dialog.get(), "table_error");
        QCOMPARE(errorTable->rowCount(), 24);
        QCOMPARE(errorTable->columnCount(), 7);
        QStringList headers;
        for (int c = 0; c < 7; ++c) headers << errorTable->horizontalHeaderItem(c)->text();
        QCOMPARE(headers, QStringList({"src L", "src a", "src b", "target L", "target a", "target b", "deltaE"}));
        QVERIFY(errorTable->editTriggers() == QAbstractItemView::NoEditTriggers);
        // The first and the last patch, and of these the first source column and the error column.
        // Together they show that rows and column groups are lined up.
        for (int r : {0, 23}) {
            QCOMPARE(errorTable->item(r, 0)->text(), QString::number(source.values[r][0], 'g', 6));
            QCOMPARE(errorTable->item(r, 6)->text(), QString::number(errors.values[r][0], 'g', 6));
        }

        // Recalculated from the errors with the dialog's own helper; the labels must print the
        // three figures with six significant digits.
        const auto stats = brindle::colour::errorStatistics(errors.values);
        QCOMPARE(child<QLabel>(dialog.get(), "l_mindE")->text(), "Min dE: " + QString::number(stats.min, 'g', 6));
        QCOMPARE(child<QLabel>(dialog.get(), "l_meandE")->text(), "Mean dE: " + QString::number(stats.mean, 'g', 6));
        QCOMPARE(child<QLabel>(dialog.get(), "l_maxdE")->text(), "Max dE: " + QString::number(stats.max, 'g', 6));

        // The views show the region with one label per patch, and the corrected region.
        cv::Mat drawn = region.clone();
        QCOMPARE(brindle::colour::drawPatches(drawn, patches.polygons, errors.values).size(), std::size_t(24));
        cv::Mat corrected = region.clone();
        // Applies the rounded matrix, not the exact one. The picture the operator sees thus
        // matches the coefficients in the table.
        brindle::colour::applyCcm(corrected, brindle::colour::roundDownToHundredths(ccm.values));
        auto* patchesView = child<QGroupBox>(dialog.get(), "gb_patchesView");
        // The views take over a new image while events are processed, so the comparison is
        // repeated until it holds, for 20 seconds at most.
        QTRY_COMPARE_WITH_TIMEOUT(shownImage(patchesView), asShown(drawn), 20000);
        QVERIFY(!brindle::qttest::saveScreenshot(dialog.get(), "colour", "detected_patches").isEmpty());

        // The tab has to be in front for its view to be painted; on a hidden page the comparison
        // could wait in vain.
        tabs->setCurrentWidget(child<QWidget>(dialog.get(), "tab_imageApplied"));
        auto* correctedView = child<QGroupBox>(dialog.get(), "gb_imageViewCCM");
        QTRY_COMPARE_WITH_TIMEOUT(shownImage(correctedView), asShown(corrected), 20000);
        QVERIFY(!brindle::qttest::saveScreenshot(dialog.get(), "colour", "image_applied_ccm").isEmpty());

        // A second selection works on the region cut by the first; cancelling keeps it.
        op.region.reset();
        child<QPushButton>(dialog.get(), "pb_roiSelection")->click();
        // The image offered has the chart's size and no longer the canvas's, so a new selection
        // counts from the corner of the earlier one.
        QCOMPARE(op.regionImages.last().size(), file.chart.size());
        tabs->setCurrentWidget(child<QWidget>(dialog.get(), "tab_image"));
        // The original view still shows the plain region: neither the labels nor the correction
        // have been drawn into it.
        QTRY_COMPARE_WITH_TIMEOUT(shownImage(child<QGroupBox>(dialog.get(), "gb_imageView")), asShown(region), 20000);
    }

    // A recipe lost between opening and calculating is more serious than a failed choice: there is
    // one critical message instead of a warning, and the dialog closes.
    void recipeDeletedWhileOpen() {
        const QString path = m_files.filePath("chart.tif");
        const ChartFile file = chartFile(path, kDistortion);
        Operator op;
        auto dialog = shownDialog(op);
        QVERIFY(dialog);
        // Removed after the dialog has opened, because opening would put the default recipe in its
        // place.
        fs::remove(recipePath());
        calculateChart(*dialog, op, path, file.chart);
        QCOMPARE(op.messages.size(), 1);
        QCOMPARE(op.messages[0].icon, QMessageBox::Critical);
        QCOMPARE(op.messages[0].title, QString("Error"));
        QCOMPARE(op.messages[0].text, "File not found : " + QString::fromStdString(recipePath()));
        // A hidden dialog is still an object, so the test may ask it; it is destroyed at the end
        // of the test.
        QVERIFY(!dialog->isVisible());
    }

    void resultsNeedTheRecipesNames() {
        // The tables follow the recipe's matrix name; the upload asks for the fixed one.
        writeRecipe(replaced(tamberlin::test::recipeText(), "\"Color Correction Matrix\"", "\"Colour Matrix\""));
        const QString path = m_files.filePath("chart.tif");
        const ChartFile file = chartFile(path, kDistortion);
        ProducerCameras cameras;
        QVERIFY(cameras.found());
        CameraQt* camera = cameras.open(1, m_settings);
        QVERIFY(camera);
        // The gains before the attempt, to show afterwards that the refused upload wrote nothing
        // to the camera.
        const auto before = readGains(camera->module()->nativeHandle());
        Operator op;
        auto dialog = makeDialog(op, camera, streamNames(camera));
        calculateChart(*dialog, op, path, file.chart);
        // The table was filled under the name given in the recipe, so the calculation itself
        // worked. Only the upload, which looks for the fixed name, finds 0 matrices.
        QCOMPARE(child<QTableWidget>(dialog.get(), "table_ccm")->rowCount(), 3);
        child<QPushButton>(dialog.get(), "pb_send2Camera")->click();
        QCOMPARE(op.warnings(), QStringList{"Caught a runtime error: size of artefacts: 0"});
        QCOMPARE(readGains(camera->module()->nativeHandle()), before);
    }

    void uploadIntoTheCamerasColourTransformation() {
        const QString path = m_files.filePath("chart.tif");
        const ChartFile file = chartFile(path, kDistortion);
        writeRecipe(tamberlin::test::recipeText());
        ProducerCameras cameras;
        QVERIFY(cameras.found());
        CameraQt* camera = cameras.open(1, m_settings);
        QVERIFY(camera);
        const vyxHandle handle = camera->module()->nativeHandle();
        // Switched off beforehand, so that finding it on later proves that the upload enabled it.
        QCOMPARE(vyxSetFeatureBool(handle, "ColorTransformationEnable", false, 3), 0);

        Operator op;
        auto dialog = makeDialog(op, camera, streamNames(camera));
        QVERIFY(child<QPushButton>(dialog.get(), "pb_send2Camera")->isEnabled());
        calculateChart(*dialog, op, path, file.chart);
        QVERIFY(op.messages.isEmpty());
        child<QPushButton>(dialog.get(), "pb_send2Camera")->click();
        // A single message, so the success is reported once for the upload and not for each value.
        QCOMPARE(op.messages.size(), 1);
        QCOMPARE(op.messages[0].icon, QMessageBox::Information);
        QCOMPARE(op.messages[0].title, QString("Info"));
        QCOMPARE(op.messages[0].text, QString("color transformation values have been updated."));

        // The camera holds the nine values of the table, row 0 first, and applies them.
        auto* table = child<QTableWidget>(dialog.get(), "table_ccm");
        const auto gains = readGains(handle);
        // Index 5, for example, is row 1 and column 2 and must hold "Gain12". The gains are
        // compared as text with two decimals, the form in which the table shows them.
        for (int i = 0; i < 9; ++i) QCOMPARE(QString::number(gains[i], 'f', 2), table->item(i / 3, i % 3)->text());
        bool enabled = false;
        QCOMPARE(vyxGetFeatureBool(handle, "ColorTransformationEnable", &enabled, 3), 0);
        QVERIFY(enabled);

        // The range check at its edges: a value exactly at the camera's maximum or minimum is
        // written; one just past either is refused before any gain is written.
        vyxFeatureParameter range{};
        // Selects the gain the edge cases change, so the limits read next are those of that gain.
        vyxSetFeatureString(handle, "ColorTransformationValueSelector", "Gain21", 3);
        QCOMPARE(vyxGetFeatureParameter(handle, "ColorTransformationValue", &range, 3), 0);
        // The values to upload are floats, so the limits are taken as floats too. The checks below
        // make sure that nothing is lost on the way.
        const float maximum = static_cast<float>(range.floatMax);
        const float minimum = static_cast<float>(range.floatMin);
        QCOMPARE(double(maximum), range.floatMax);  // so that "at the maximum" is exactly there
        QCOMPARE(double(minimum), range.floatMin);
        struct Edge {
            const char* what;
            float value;
            bool accepted;
        };
        const Edge edges[] = {
            {"at the maximum", maximum, true},
            {"at the minimum", minimum, true},
            {"just above the maximum", maximum + 0.01f, false},
            {"just below the minimum", minimum - 0.01f, false},
        };
        // Each edge calls the upload function directly, without the dialog, since a calculated
        // matrix cannot be steered to an exact limit.
        for (const Edge& edge : edges) {
            // 0.5 has an exact binary form, so these gains can be compared after the way through
            // the camera without a tolerance.
            std::vector<float> values(9, 0.5f);
            values[7] = edge.value;  // Gain21
            // Switched off again for each edge, as an accepted one leaves it on and a refused one
            // has to leave it off.
            QCOMPARE(vyxSetFeatureBool(handle, "ColorTransformationEnable", false, 3), 0);
            // The gains the preceding edge has left behind. They change with each accepted case,
            // so they are read anew every time.
            const auto previous = readGains(handle);
            QString text;
            try {
                brindle::colour::writeColourTransformation(handle, values);
            } catch (const std::runtime_error& e) {
                text = e.what();
            }
            QCOMPARE(vyxGetFeatureBool(handle, "ColorTransformationEnable", &enabled, 3), 0);
            if (edge.accepted) {
                QVERIFY2(text.isEmpty(), edge.what);
                QCOMPARE(readGains(handle), std::vector<double>(values.begin(), values.end()));
                QVERIFY2(enabled, edge.what);
            } else {
                QCOMPARE(text, QString("Something is wrong with the input image. The color transformation parameters "
                                       "are out of range."));
                QCOMPARE(readGains(handle), previous);
                QVERIFY2(!enabled, edge.what);
            }
        }
    }

    // Starts with a camera that has no streams, then takes a frame through the listener, and last
    // destroys the dialog while frames are still arriving.
    void cameraImages() {
        ProducerCameras cameras;
        QVERIFY(cameras.found());
        // A camera without data streams: nothing to listen on, nothing to acquire.
        {
            // Made from an empty device description and not opened, so it has no data streams to
            // offer.
            CameraQt closed(vyxDeviceInfo{}, m_settings);
            Operator op;
            ColvixCalcDialog dialog({}, nullptr, &closed, m_settings, op.services());
            QVERIFY(!dialog.isListening());
            QVERIFY(!child<QPushButton>(&dialog, "pb_acquireImage")->isEnabled());
            // Uploading needs a camera but no stream, so this button is enabled while acquiring is
            // not possible.
            QVERIFY(child<QPushButton>(&dialog, "pb_send2Camera")->isEnabled());
        }
        // The producer's grey frame arrives through the listener and is refused by "Calc".
        CameraQt* camera = cameras.open(0, m_settings);
        QVERIFY(camera);
        Operator op;
        auto dialog = shownDialog(op, camera, streamNames(camera));
        QVERIFY(dialog);
        QVERIFY(dialog->isListening());
        auto* acquire = child<QPushButton>(dialog.get(), "pb_acquireImage");
        QVERIFY(acquire->isEnabled());
        // Counted on this thread: the signal comes from the library's callback thread.
        int frames = 0;
        // With `this` as the receiver the function runs on the test's thread, through its event
        // loop. The counter thus needs no lock, but grows only while events are processed, as in
        // the waits below.
        connect(dialog.get(), &ColvixCalcDialog::newReferenceImageRecieved, this, [&frames] { ++frames; });
        acquire->click();
        // The source changes with the click itself, before a frame has arrived.
        QCOMPARE(dialog->imageSource(), ColvixCalcDialog::Camera);
        QTRY_VERIFY_WITH_TIMEOUT(frames >= 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!shownImage(child<QGroupBox>(dialog.get(), "gb_imageView")).isNull(), 20000);
        // The size given in the producer's configuration, so the image shown is the acquired one.
        QCOMPARE(shownImage(child<QGroupBox>(dialog.get(), "gb_imageView")).size(), QSize(64, 8));
        child<QPushButton>(dialog.get(), "pb_calc")->click();
        QCOMPARE(op.warnings(), QStringList{"Caught a runtime error: Invalid image format"});

        // Frames keep coming while the dialog goes away.
        const int before = frames;
        camera->startAcquisition(-1);
        // Three more frames show that the acquisition is really running before the dialog is taken
        // away.
        QTRY_VERIFY_WITH_TIMEOUT(frames >= before + 3, 20000);
        // Destroyed before the acquisition is stopped, on purpose in this order: the dialog has to
        // detach its listener while the library's thread may be delivering a frame.
        dialog.reset();
        camera->stopAcquisition();
    }
};

// Supplies main with the application object the widgets need. The include after it brings in the
// code moc generates, which is required because the class with Q_OBJECT is defined in a source
// file and not in a header.
QTEST_MAIN(ColvixCalcDialogTest)
#include "dialog_test.moc"
