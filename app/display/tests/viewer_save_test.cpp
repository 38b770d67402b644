// CentralViewer::saveCurrentImage over a real image view under Xvfb, the file dialog
// answered as a user would: the Qt writer, low disk space, no frame, cancel.
#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#include <cstring>
#include <memory>

#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "GLViewTestFrames.h"
#include "display/CentralViewer.h"
#include "display/GLImageView.h"
#include "display/ImgFileUtil.h"
#include "display/ObjectNames.h"
#include "model/PixelFormats.h"
#include "model/qt/ConfigData.h"

namespace PF = VYX::PixelFormat;
using glviewtest::makeFrame;

namespace {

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

    QString file(const QString& name) const { return m_dir->filePath(name); }

    bool show(BaseImageContainerPtr frame) {
        m_viewer = std::make_unique<ViewOnly>(m_settings);
        m_viewer->show();
        if (!QTest::qWaitForWindowExposed(m_viewer.get()))
            return false;
        if (!frame)
            return true;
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
        ImgFileUtil::setFreeSpaceQuery({});
        m_viewer.reset();
        m_responder.reset();
    }

    void savesPngThroughQt() {
        QVERIFY(show(makeFrame({0, 255, 128, 64}, 2, 2, 2, 1, PF::Mono8)));
        m_responder->answerFileDialog(file("a.png"));
        m_viewer->saveCurrentImage();
        const QImage png(file("a.png"));
        QCOMPARE(png.size(), QSize(2, 2));
        QCOMPARE(qGray(png.pixel(1, 0)), 255);
        QCOMPARE(qGray(png.pixel(0, 1)), 128);
    }

    void lowSpaceWritesNothing() {
        // 2500 x 1000 Mono8: a QImage of 2 500 000 bytes.
        QVERIFY(show(makeFrame(std::vector<std::uint8_t>(2500 * 1000, 7), 2500, 1000, 2500, 1, PF::Mono8)));
        ImgFileUtil::setFreeSpaceQuery([](const QString&) { return std::optional<std::uint64_t>(1000); });
        m_responder->answerFileDialog(file("a.tif"));
        m_responder->answerMessageBox(QMessageBox::Ok);
        m_viewer->saveCurrentImage();
        QCOMPARE(m_responder->count(), 2);
        QCOMPARE(m_responder->seen()[1].title, QString(brindle::display::names::kLowSpaceTitle));
        QVERIFY(m_responder->seen()[1].text.endsWith(" You need at least ~ 2500 KB."));
        QVERIFY(!QFileInfo::exists(file("a.tif")));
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
        m_responder->answerFileDialog(QString());
        m_viewer->saveCurrentImage();
        QCOMPARE(m_responder->count(), 1);
        QVERIFY(QDir(m_dir->path()).isEmpty());
        QVERIFY(!QGuiApplication::overrideCursor());
    }
};

QTEST_MAIN(ViewerSaveTest)
#include "viewer_save_test.moc"
