// The info-block plot over frames of the test producer with per-line info blocks, read
// and decoded through the real library (Xvfb).
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <qcustomplot.h>

#include <mockproducer/control.h>
#include <qttest/QtTestSupport.h>

#include "PlotShown.h"
#include "PlotTestImages.h"
#include "display/GLImageView.h"
#include "display/ImgFileUtil.h"
#include "display/TiffImageContainer.h"
#include "model/RawFrame.h"
#include "model/qt/ConfigData.h"
#include "plots/EachLineInfoBlockPlot.h"
#include "plots/InfoBlockFields.h"
#include "plots/ObjectNames.h"
#include "plots/PlotWorker.h"
#include "vyx/vyx.h"

using brindle::qttest::child;
using namespace brindle::plots;

namespace {

// Runs the info-block plot on frames that travel from a mock producer through the vyx library, and
// compares its curve with the same blocks decoded directly. initTestCase opens one device, stream
// and event, which the slots share; grab pulls a deep copy of the next image, and a slot hands
// that copy to a plot of its own. The plot's worker fills the curve later on its own thread, so
// results are polled for up to kWait. cleanupTestCase closes the handles again.
constexpr int kWait = 20000;
constexpr int kWidth = 64;
constexpr int kHeight = 8;

// The plot as the test reads it: its curve under the lock the worker sets it under.
class InfoPlot : public EachLineInfoBlockPlot {
public:
    using EachLineInfoBlockPlot::EachLineInfoBlockPlot;
    using EachLineInfoBlockPlot::plotMutex;
};

// Copies the first graph's values out, so callers compare a stable list while the worker goes on.
// An empty list means that nothing has been plotted yet, which the polling checks simply treat as
// not there yet.
QList<double> curve(InfoPlot& plot) {
    QList<double> values;
    // Held until the function returns, since both the graph pointer and the walk through its data
    // depend on the worker not replacing them meanwhile.
    QMutexLocker lock(&plot.plotMutex());
    // No curve before the worker's first result.
    QCPGraph* graph = plot.customPlot()->graphCount() > 0 ? plot.customPlot()->graph(0) : nullptr;
    if (graph == nullptr) return values;
    for (auto p = graph->data()->constBegin(); p != graph->data()->constEnd(); ++p) values.append(p->value);
    return values;
}

QStringList comboItems(QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
}

}  // namespace

class InfoBlockPlotTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void fieldTable();
    void speedTooHighAxisAndBack();
    void lineCountFieldHiddenAndShown();
    void unreadableFramesKeepTheCurve();
    void csvUnderGerman();
    void screenshot();

private:
    // A deep copy of the next image of the stream (its buffer goes back at once).
    BaseImageContainerPtr grab();
    // Gives one record per info block, or an empty vector when reading or decoding fails, so a
    // caller has to check the size before indexing.
    std::vector<VYX::vyxDecodedInfoBlock> decode(const BaseImageContainerPtr& frame);
    void select(EachLineInfoBlockPlot& plot, int field);
    std::shared_ptr<ConfigData> settings() { return std::make_shared<ConfigData>(); }

    // Holds the producer copy that discovery loads, and later the TIFF and CSV files the slots
    // write.
    QTemporaryDir m_dir;
    // Zero marks a handle that was not obtained; cleanupTestCase relies on this when initTestCase
    // stopped half way.
    vyxHandle m_device = 0;
    vyxHandle m_stream = 0;
    vyxHandle m_event = 0;
};

// Each QVERIFY or QCOMPARE returns from the function when it fails, so the later handles stay
// zero. The order matters: a stream needs the open device, the event needs the stream, and
// acquisition starts last, when the event is there to report images.
void InfoBlockPlotTest::initTestCase() {
    brindle::qttest::failOnConnectWarnings();
    QVERIFY(m_dir.isValid());
    const QString config = QString("infoblock=line;width=%1;height=%2").arg(kWidth).arg(kHeight);
    // Set before the library is initialised and searches for devices, so the configuration is in
    // place whenever the producer gets loaded. The string becomes
    // "infoblock=line;width=64;height=8".
    qputenv("MOCKPRODUCER_CONFIG", config.toUtf8());
    // Discovery is pointed at this folder, which at that moment holds nothing but the copied
    // producer.
    QVERIFY(QFile::copy(MOCKPRODUCER_MOCKPRODUCER_CTI, m_dir.filePath("mock.cti")));
    QCOMPARE(vyxInit(0, nullptr, nullptr), 0);
    auto info = std::make_unique<vyxDiscoveryInfo>();
    QCOMPARE(vyxDiscoverDevices(info.get(), 500, nullptr, m_dir.path().toUtf8().constData(), 1), 0);
    QVERIFY(info->numDevices >= 1);
    QCOMPARE(vyxOpenDevice(info->devices[0].deviceID, info->devices[0].interfaceID, &m_device, 500, 4), 0);
    QCOMPARE(vyxCreateDataStream(m_device, 0, &m_stream, 4, 0), 0);
    QCOMPARE(vyxRegisterEvent(m_stream, VYX::VYX_EVT_NEWIMAGEDATA, &m_event, VYX::VYX_STREAM_MODULE), 0);
    QCOMPARE(vyxStartAcquisition(m_device, 0xFFFFFFFFu), 0);
}

// Takes things down roughly in reverse: the event is killed before acquisition stops, and
// unregistered before its stream closes, which in turn comes before the device. The guards skip
// whatever was never opened.
void InfoBlockPlotTest::cleanupTestCase() {
    if (m_event) vyxEventKill(m_event);
    if (m_device) vyxStopAcquisition(m_device);
    if (m_event) vyxUnregisterEvent(m_event);
    if (m_stream) vyxCloseDataStream(m_stream);
    if (m_device) vyxCloseDevice(m_device);
    vyxReset();
    qunsetenv("MOCKPRODUCER_CONFIG");
}

// Returns null when no image arrives, which callers turn into a test failure with QVERIFY.
BaseImageContainerPtr InfoBlockPlotTest::grab() {
    void* data = nullptr;
    if (vyxGetNextImage(m_event, &data, 10000) != 0 || data == nullptr) return nullptr;
    auto* record = static_cast<VYX::vyxNewBufferEventData*>(data);
    VYX::RawFrame delivered(record);
    // The clone has to be made before vyxReleaseImage hands the record back, because the stream
    // may then fill that buffer again.
    BaseImageContainerPtr copy(delivered.clone());
    vyxReleaseImage(m_stream, record);
    return copy;
}

std::vector<VYX::vyxDecodedInfoBlock> InfoBlockPlotTest::decode(const BaseImageContainerPtr& frame) {
    std::vector<VYX::vyxInfoBlock<10>> blocks;
    std::vector<VYX::vyxDecodedInfoBlock> decoded;
    if (VYX::vyxReadEachInfoBlock(*frame->getBufferEventData(), blocks) != 0) return {};
    if (VYX::vyxDecodeEachInfoBlock(blocks, frame->getImageInfo(), decoded) != 0) return {};
    return decoded;
}

// Goes through the combo box as a user would. The field number doubles as the box index, which
// holds because the box lists the fields in field order; fieldTable checks that.
void InfoBlockPlotTest::select(EachLineInfoBlockPlot& plot, int field) {
    child<QComboBox>(&plot, names::kSubViewType)->setCurrentIndex(field);
}

// Hands over a single frame and then only switches fields, so the plot has to draw each new curve
// from the frame it already has.
void InfoBlockPlotTest::fieldTable() {
    InfoPlot plot(settings());
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    QCOMPARE(comboItems(child<QComboBox>(&plot, names::kSubViewType)),
             QStringList({"Line Time [µs]", "Continuous Line Count", "Speed Too High", "Line Count"}));
    const BaseImageContainerPtr frame = grab();
    QVERIFY(frame);
    const auto decoded = decode(frame);
    // One block per image row is expected. This also guards the indexing by row further down.
    QCOMPARE(decoded.size(), std::size_t(kHeight));
    plot.onNewImageData(frame, false);
    for (int field = 0; field < kInfoBlockFieldCount; ++field) {
        select(plot, field);
        QList<double> expected;
        for (const auto& record : decoded) expected.append(infoBlockFieldValue(record, field));
        QTRY_COMPARE_WITH_TIMEOUT(curve(plot), expected, kWait);
        QCOMPARE(plot.customPlot()->yAxis->label(), infoBlockFieldName(field));
    }
    // The producer's continuous line count rises by one per row.
    for (int row = 1; row < kHeight; ++row) {
        QCOMPARE(decoded[row].continuousLineCount, decoded[0].continuousLineCount + row);
    }
}

// The true/false field swaps the value axis to text ticks and a fixed range; leaving the field has
// to bring back the numeric axis.
void InfoBlockPlotTest::speedTooHighAxisAndBack() {
    InfoPlot plot(settings());
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    const BaseImageContainerPtr frame = grab();
    QVERIFY(frame);
    plot.onNewImageData(frame, false);
    QTRY_VERIFY_WITH_TIMEOUT(plot.isInitialized(), kWait);
    // Keeping this shared pointer holds the numeric ticker alive while the text one is installed,
    // so the last check can ask for the very same object and not just another numeric ticker.
    const auto numeric = plot.customPlot()->yAxis->ticker();
    select(plot, kSpeedTooHighField);
    QTRY_VERIFY_WITH_TIMEOUT(plot.customPlot()->yAxis->ticker().dynamicCast<QCPAxisTickerText>(), kWait);
    const auto text = plot.customPlot()->yAxis->ticker().dynamicCast<QCPAxisTickerText>();
    QCOMPARE(text->ticks().value(0.0), QString("False"));
    QCOMPARE(text->ticks().value(1.0), QString("True"));
    QCOMPARE(text->ticks().size(), 2);
    // -1 .. 2, shown 10 % larger.
    const QCPRange y = plot.customPlot()->yAxis->range();
    // The range -1 .. 2 has its centre at 0.5 and a half width of 1.5; 10 % more makes 1.65, so
    // the axis runs from -1.15 to 2.15.
    QCOMPARE(y.lower, 0.5 - 1.65);
    QCOMPARE(y.upper, 0.5 + 1.65);
    for (double v : curve(plot)) QCOMPARE(v, 0.0);  // no line was too fast
    select(plot, 0);
    QTRY_VERIFY_WITH_TIMEOUT(plot.customPlot()->yAxis->ticker() == numeric, kWait);
}

// Each call is made twice because repeating it must change nothing: a second hide must not remove
// "Speed Too High" as well, and a second show must not add "Line Count" again.
void InfoBlockPlotTest::lineCountFieldHiddenAndShown() {
    InfoPlot plot(settings());
    auto* box = child<QComboBox>(&plot, names::kSubViewType);
    const QStringList three = {"Line Time [µs]", "Continuous Line Count", "Speed Too High"};
    plot.setLineCountFieldHidden(true);
    plot.setLineCountFieldHidden(true);
    QCOMPARE(comboItems(box), three);
    plot.setLineCountFieldHidden(false);
    plot.setLineCountFieldHidden(false);
    QCOMPARE(comboItems(box), three + QStringList({"Line Count"}));
}

void InfoBlockPlotTest::unreadableFramesKeepTheCurve() {
    InfoPlot plot(settings());
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    // The last check needs values that differ from one frame to the next, hence the continuous
    // line count.
    select(plot, 1);
    const BaseImageContainerPtr frame = grab();
    QVERIFY(frame);
    plot.onNewImageData(frame, false);
    QTRY_COMPARE_WITH_TIMEOUT(curve(plot).size(), kHeight, kWait);
    const QList<double> before = curve(plot);

    // Too narrow for a block: the library refuses it.
    const auto narrow = plottest::frame(plottest::grey8(2, 3, [](int, int) { return 1; }));
    // A file image has no buffer record at all: the container throws when asked.
    QImage tiffSource = plottest::grey8(16, 4, [](int x, int) { return x; });
    // A row of 16 one-byte pixels needs no padding in a QImage, so its bytes can be passed on as
    // one packed block.
    const QString tiffPath = m_dir.filePath("still.tif");
    const VYX::vyxImageInfo info{16, 4, 16, 1, 0x01080001};
    QCOMPARE(ImgFileUtil::saveTiffImage(tiffSource.constBits(), info, tiffPath, false, "Mono8,msb"), 0);
    const auto tiff = std::make_shared<TiffImageContainer>(tiffPath.toStdString());
    QVERIFY(!tiff->isEmpty());

    for (const BaseImageContainerPtr& bad : {BaseImageContainerPtr(narrow), BaseImageContainerPtr(tiff)}) {
        plot.onNewImageData(bad, true);
        // The width of the last image shows that the worker has reached the bad frame: it goes
        // from 64 to 2 and then to 16. Without this wait the curve could be compared before the
        // frame was even looked at.
        QTRY_COMPARE_WITH_TIMEOUT(plot.getLastImage().width(), bad->getImageInfo().width == 2 ? 2 : 16, kWait);
        QCOMPARE(curve(plot), before);
        QVERIFY(plot.getWorker()->isRunning());
    }
    // The worker still plots the next good frame.
    const BaseImageContainerPtr next = grab();
    QVERIFY(next);
    plot.onNewImageData(next, false);
    // The size is part of the condition because an emptied curve would also differ from the one
    // before.
    QTRY_VERIFY_WITH_TIMEOUT(curve(plot).size() == kHeight && curve(plot) != before, kWait);
}

void InfoBlockPlotTest::csvUnderGerman() {
    // The default locale is what the export goes by, so it is set before the plot is built and put
    // back once the file has been read.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    InfoPlot plot(settings());
    plot.show();
    const BaseImageContainerPtr frame = grab();
    QVERIFY(frame);
    plot.onNewImageData(frame, false);
    QTRY_COMPARE_WITH_TIMEOUT(curve(plot).size(), kHeight, kWait);
    const QString path = m_dir.filePath("info.csv");
    QCOMPARE(plot.exportToCSV(path), 0);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    QLocale::setDefault(QLocale::c());
    QString data = "Line Time [µs];";
    // The expected text names its locale itself, as the default is back to C by now. German would
    // write 1234.5 as "1.234,500"; removing the dots leaves "1234,500", since the file carries no
    // digit grouping.
    for (double v : curve(plot)) data += QLocale(QLocale::German).toString(v, 'f', 3).remove('.') + ";";
    // The empty entry before the data is the blank line that ends the header, and the last one
    // follows from splitting after the final line break.
    QCOMPARE(lines, QStringList({"Title;Each Line Info Block Plot", QString("Width;%1").arg(kWidth),
                                 QString("Height;%1").arg(kHeight), "", data, ""}));
}

void InfoBlockPlotTest::screenshot() {
    InfoPlot plot(settings());
    plot.resize(1024, 600);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    select(plot, 1);
    const BaseImageContainerPtr frame = grab();
    QVERIFY(frame);
    plot.onNewImageData(frame, true);
    // The view is fitted after the first picture; the static picture is drawn again at that zoom.
    QTRY_VERIFY_WITH_TIMEOUT(plottest::drawnAtItsZoom(plot), kWait);
    QVERIFY(!brindle::qttest::saveScreenshot(&plot, "plots", "each_line_info_block_plot").isEmpty());
}

QTEST_MAIN(InfoBlockPlotTest)
#include "infoblock_plot_test.moc"
