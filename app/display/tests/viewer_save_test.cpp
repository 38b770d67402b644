// CentralViewer::saveCurrentImage over a real image view under Xvfb, the file dialog
// answered as a user would: TIFFs read back with libtiff, the Qt writer, low disk space,
// no frame, cancel.
#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#include <cstring>
#include <memory>

#include <tiffio.h>

#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "GLViewTestFrames.h"
#include "SaveDialogPreset.h"
#include "display/CentralViewer.h"
#include "display/GLImageView.h"
#include "display/ImgFileUtil.h"
#include "display/ObjectNames.h"
#include "model/PixelFormats.h"
#include "model/qt/ConfigData.h"

namespace PF = VYX::PixelFormat;
using glviewtest::le16;
using glviewtest::makeFrame;

namespace {

// What libtiff reads back from a saved file: the tags the viewer chooses and row 0.
struct TiffRead {
    bool opened = false;
    int bits = 0;
    int samplesPerPixel = 0;
    int compression = 0;
    QString description;
    QList<int> firstRow;  // samples of row 0, 8 or 16 bits each
};

// Reads the tags and row 0, then closes the file again; a path libtiff cannot open comes back with
// opened false and the other fields at their defaults.
TiffRead readTiff(const QString& path) {
    TiffRead r;
    TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "r");
    if (!tif) return r;
    r.opened = true;
    // libtiff stores these tags through pointers to 16-bit integers, so the int fields of the
    // result cannot be passed directly.
    std::uint16_t bps = 0, spp = 0, compression = 0;
    char* description = nullptr;
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    // The text belongs to the open TIFF, so it is copied into the QString before TIFFClose; a file
    // without the tag leaves the description empty.
    if (TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &description) == 1)
        r.description = QString::fromLatin1(description);
    r.bits = bps;
    r.samplesPerPixel = spp;
    r.compression = compression;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize64(tif)));
    if (TIFFReadScanline(tif, row.data(), 0, 0) == 1) {
        // Two-byte samples are joined low byte first, as libtiff hands them over on a
        // little-endian host: the bytes 240 and 255 give 240 + 255 * 256 = 65520.
        for (std::size_t i = 0; i + (bps / 8) <= row.size(); i += bps / 8)
            r.firstRow << (bps == 16 ? row[i] | (row[i + 1] << 8) : row[i]);
    }
    TIFFClose(tif);
    return r;
}

// The smallest viewer: one image view.
class ViewOnly : public CentralViewer {
public:
    explicit ViewOnly(std::shared_ptr<ConfigData> settings) : CentralViewer(std::move(settings)) {
        m_view = new GLImageView(this);
        m_view->resize(200, 100);
        resize(200, 100);
    }
    GLImageView* getImageView() override { return m_view; }
    void onNewImageData(BaseImageContainerPtr frame, bool) override { m_view->onNewImageData(std::move(frame)); }
    void onNewImageData(const QImage&, bool) override {}
    void onUpdateImageData(BaseImageContainerPtr frame, bool) override { m_view->onNewImageData(std::move(frame)); }

private:
    GLImageView* m_view;
};

}  // namespace

class ViewerSaveTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<ConfigData> m_settings;
    std::unique_ptr<ViewOnly> m_viewer;
    std::unique_ptr<brindle::qttest::ModalResponder> m_responder;
    std::unique_ptr<glviewtest::SaveDialogPreset> m_preset;

    // Must come before saveCurrentImage, which does not return until its dialog is closed. The
    // preset is kept in a member so that it outlives this function, up to cleanup or the next
    // answer.
    void answerSaveDialog(const QString& path, const QString& filter = {}) {
        m_preset = std::make_unique<glviewtest::SaveDialogPreset>(path, filter);
        m_responder->answerFileDialog(path);
    }

    QString file(const QString& name) const { return m_dir->filePath(name); }

    // Builds a fresh viewer and waits until its window is exposed and, with a frame, painted;
    // false means one of the two waits ran out. A null frame gives a visible view that holds no
    // image.
    bool show(BaseImageContainerPtr frame) {
        m_viewer = std::make_unique<ViewOnly>(m_settings);
        m_viewer->show();
        if (!QTest::qWaitForWindowExposed(m_viewer.get())) return false;
        if (!frame) return true;
        // The frame is already stored when wait starts to run events, so the paint it waits for
        // can take it.
        QSignalSpy painted(m_viewer->getImageView(), &GLImageView::imagePainted);
        m_viewer->onNewImageData(std::move(frame), true);
        return painted.wait(10000);
    }

private slots:
    void initTestCase() { brindle::qttest::failOnConnectWarnings(); }

    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_settings = std::make_shared<ConfigData>();
        m_settings->setLsbEnabled(false);
        // The dialog opens where the answer lies, not in an earlier test's removed folder.
        m_settings->saveImageSavePath(file("any"));
        m_responder = std::make_unique<brindle::qttest::ModalResponder>();
    }

    void cleanup() {
        // The query outlives a single test: the empty function displaces the one
        // lowSpaceWritesNothing installs, which would otherwise stay in force for the tests after
        // it.
        ImgFileUtil::setFreeSpaceQuery({});
        m_viewer.reset();
        m_responder.reset();
        m_preset.reset();
    }

    void savesTiff_data() {
        QTest::addColumn<BaseImageContainerPtr>("frame");
        QTest::addColumn<bool>("lsb");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("lzw");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("samplesPerPixel");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QList<int>>("firstRow");
        const auto mono12 = [] { return makeFrame(le16({1, 4095, 2048}), 3, 1, 6, 1, PF::Mono12); };
        // With msb the 12 bits move to the top of 16, a shift by 4: 1 becomes 16, 4095 becomes
        // 65520 and 2048 becomes 32768.
        QTest::newRow("Mono12 msb: samples x 16")
            << mono12() << false << "a.tif" << false << 16 << 1 << "Mono12,msb" << QList<int>{16, 65520, 32768};
        QTest::newRow("Mono12 lsb: samples unchanged")
            << mono12() << true << "a.tif" << false << 16 << 1 << "Mono12,lsb" << QList<int>{1, 4095, 2048};
        QTest::newRow("Mono12 msb, LZW filter")
            << mono12() << false << "a.tif" << true << 16 << 1 << "Mono12,msb" << QList<int>{16, 65520, 32768};
        QTest::newRow("BGR8 written as RGB8") << makeFrame({1, 2, 3, 4, 5, 6}, 2, 1, 6, 3, PF::BGR8) << false << "a.tif"
                                              << false << 8 << 3 << "BGR8,msb" << QList<int>{3, 2, 1, 6, 5, 4};
        // Four 10-bit samples fill 40 bits, the line size of 5 bytes. Widening shifts by 6, so 1
        // becomes 64, 1023 becomes 65472 and 3 becomes 192.
        QTest::newRow("Mono10p widened to 16 bits")
            << makeFrame(glviewtest::packMono10p({1, 1023, 512, 3}), 4, 1, 5, 1, PF::Mono10p) << false << "a.tif"
            << false << 16 << 1 << "Mono10p,msb" << QList<int>{64, 65472, 32768, 192};
        // The viewer looks for the suffix without regard to case, so this must take the TIFF path
        // too. Samples of 8 bits already fill their byte and stay as they are under msb.
        QTest::newRow("suffix in capitals") << makeFrame({9, 8}, 2, 1, 2, 1, PF::Mono8) << false << "a.TIF" << false
                                            << 8 << 1 << "Mono8,msb" << QList<int>{9, 8};
    }

    void savesTiff() {
        QFETCH(BaseImageContainerPtr, frame);
        QFETCH(bool, lsb);
        QFETCH(QString, name);
        QFETCH(bool, lzw);
        QFETCH(int, bits);
        QFETCH(int, samplesPerPixel);
        QFETCH(QString, description);
        QFETCH(QList<int>, firstRow);
        m_settings->setLsbEnabled(lsb);
        QVERIFY(show(frame));
        const QString path = file(name);
        // saveTiff searches the chosen filter's name for LZW, so these two names decide the
        // compression.
        answerSaveDialog(path, lzw ? "LZW TIFF" : "Uncompressed TIFF");
        m_viewer->saveCurrentImage();
        // The whole listing is compared, so a file under another name or a second one left beside
        // it also fails the row.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{name});
        const TiffRead read = readTiff(path);
        QVERIFY(read.opened);
        QCOMPARE(read.bits, bits);
        QCOMPARE(read.samplesPerPixel, samplesPerPixel);
        QCOMPARE(read.compression, lzw ? COMPRESSION_LZW : COMPRESSION_NONE);
        QCOMPARE(read.description, description);
        QCOMPARE(read.firstRow, firstRow);
    }

    // A name without .tif is written by saveWithQImage, and the filter plays no part.
    void savesPngThroughQt() {
        QVERIFY(show(makeFrame({0, 255, 128, 64}, 2, 2, 2, 1, PF::Mono8)));
        answerSaveDialog(file("a.png"));
        m_viewer->saveCurrentImage();
        const QImage png(file("a.png"));
        QCOMPARE(png.size(), QSize(2, 2));
        // The x coordinate comes first: (1, 0) is the frame's second byte, 255, and (0, 1) its
        // third, 128.
        QCOMPARE(qGray(png.pixel(1, 0)), 255);
        QCOMPARE(qGray(png.pixel(0, 1)), 128);
    }

    void lowSpaceWritesNothing() {
        // 2500 x 1000 Mono8: a QImage of 2 500 000 bytes.
        QVERIFY(show(makeFrame(std::vector<std::uint8_t>(2500 * 1000, 7), 2500, 1000, 2500, 1, PF::Mono8)));
        ImgFileUtil::setFreeSpaceQuery([](const QString&) { return std::optional<std::uint64_t>(1000); });
        answerSaveDialog(file("a.tif"));
        m_responder->answerMessageBox(QMessageBox::Ok);
        m_viewer->saveCurrentImage();
        // The file dialog comes first and the warning second, hence index 1 below.
        QCOMPARE(m_responder->count(), 2);
        QCOMPARE(m_responder->seen()[1].title, QString(brindle::display::names::kLowSpaceTitle));
        // A KB counts as 1000 bytes here: 2 500 000 bytes give 2500, where 1024 would give 2441.
        QVERIFY(m_responder->seen()[1].text.endsWith(" You need at least ~ 2500 KB."));
        QVERIFY(!QFileInfo::exists(file("a.tif")));
        // The wait cursor was set before the space check; none may be left once the save returns.
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    void withoutFrameWritesNothing() {
        QVERIFY(show(nullptr));
        m_responder->answerMessageBox(QMessageBox::Ok);
        m_viewer->saveCurrentImage();
        QCOMPARE(m_responder->count(), 1);
        QCOMPARE(m_responder->seen()[0].text, QString(brindle::display::names::kNoImageToSave));
        QVERIFY(QDir(m_dir->path()).isEmpty());
    }

    void cancelledDialogWritesNothing() {
        QVERIFY(show(makeFrame({1, 2}, 2, 1, 2, 1, PF::Mono8)));
        // An empty path stands for Cancel: the save must end before it sets the wait cursor.
        m_responder->answerFileDialog(QString());
        m_viewer->saveCurrentImage();
        QCOMPARE(m_responder->count(), 1);
        QVERIFY(QDir(m_dir->path()).isEmpty());
        QVERIFY(!QGuiApplication::overrideCursor());
    }
};

QTEST_MAIN(ViewerSaveTest)
#include "viewer_save_test.moc"
