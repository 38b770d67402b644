// The small dialogs on the offscreen platform: forms, texts, the version file, the
// password field's lifetime, the device error box and screenshots of each window.
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QApplication>
#include <QDate>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QPixmap>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>

#include <brindle/log/log.h>
#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "dialogs/DeveloperWindow.h"
#include "dialogs/Info.h"
#include "dialogs/ObjectNames.h"
#include "dialogs/PasswordDialog.h"
#include "dialogs/Utils.h"
#include "dialogs/Version.h"
#include "dialogs/help.h"
#include "model/ScopedVyxCalls.h"
#include "model/VyxCalls.h"
#include "model/qt/CameraQt.h"

namespace names = brindle::dialogs::names;
using brindle::qttest::child;
using brindle::qttest::saveScreenshot;

namespace {

// Passed with each screenshot this test saves.
constexpr const char* kArea = "tallowmere";

// What the scripted camera answers for its two error features.
struct DeviceError {
    // A result other than 0 makes the read fail; the code or entry is still handed over.
    VYX::vyxErr codeResult = 0;
    std::int64_t code = 0;
    VYX::vyxErr entryResult = 0;
    vyxFeatureParameter entry{};
};
// The scripted calls capture nothing, so a test sets their answers here before it uses the camera.
DeviceError g_deviceError;

// Starts from the library's call table and replaces just the two reads that the error box depends
// on.
VYX::VyxCalls deviceErrorCalls() {
    VYX::VyxCalls calls = VYX::libraryVyxCalls();
    calls.getFeatureInt = [](vyxHandle, const char* name, std::int64_t* value, vyxModuleLevel) -> vyxErr {
        // Any other feature name fails, so asking for the wrong feature cannot pass as a good
        // read.
        if (std::strcmp(name, "DeviceErrorCode") != 0) return -1;
        *value = g_deviceError.code;
        // The value is written even when this reports a failure, so a caller that ignores the
        // result shows up.
        return g_deviceError.codeResult;
    };
    calls.getFeatureEnum = [](vyxHandle, const char* name, vyxFeatureParameter* entry, vyxModuleLevel) -> vyxErr {
        // Same rule as for the integer read: one known name, and -1 for the rest.
        if (std::strcmp(name, "DeviceErrorMessage") != 0) return -1;
        *entry = g_deviceError.entry;
        return g_deviceError.entryResult;
    };
    return calls;
}

// Collects error records as "tag: message" and drops the other severities, so a test can compare
// the whole list.
class ErrorSink : public brindle::log::Sink {
public:
    // Tag and message are copied into a new string, so nothing kept here depends on the record
    // after the call.
    void write(const brindle::log::Record& r) override {
        std::lock_guard lock(m_mutex);
        if (r.severity == brindle::log::Severity::error)
            m_seen.push_back(std::string(r.tag) + ": " + std::string(r.message));
    }
    // Returns a copy made under the lock, so the caller can read it while further records arrive.
    std::vector<std::string> seen() const {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }

private:
    // Mutable because seen() is const and still has to lock.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_seen;
};

}  // namespace

class DialogsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this slot once, before the first test.
    void initTestCase() { brindle::qttest::failOnConnectWarnings(); }

    // Qt Test calls this first, then runs readVersion() once for each row.
    void readVersion_data() {
        QTest::addColumn<QByteArray>("contents");  // null: no file
        QTest::addColumn<QString>("version");
        // Only the word and the last number are taken: "1.4.7-rc-15" gives "rc" and "15", put
        // after the base version 3.2.0.
        QTest::newRow("release candidate") << QByteArray("#define MyAppVersion \"1.4.7-rc-15\"\n") << "3.2.0-rc-15";
        QTest::newRow("first match counts")
            << QByteArray("MyAppVersion \"1.0.0-beta-2\"\nMyAppVersion \"1.0.0-rc-3\"\n") << "3.2.0-beta-2";
        QTest::newRow("no hyphen") << QByteArray("#define MyAppVersion \"1.4.7\"\n") << "3.2.0";
        // A default QByteArray is null, which the test tells apart from an empty file by isNull().
        QTest::newRow("no file") << QByteArray() << "3.2.0 Beta-x";
        // The hyphen in "1-2" passes the hyphen check, but the pattern needs MyAppVersion, so both
        // captures stay empty.
        QTest::newRow("no match") << QByteArray("#define OtherVersion \"1-2\"\n") << "3.2.0--";
    }

    void readVersion() {
        QFETCH(QByteArray, contents);
        QFETCH(QString, version);
        // A fresh folder for each row, deleted with its contents at the end, so no file carries
        // over.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        if (!contents.isNull()) {
            // The file object ends with this block, which closes and flushes it before
            // readVersion() opens the same path.
            QFile file(folder.filePath(brindle::dialogs::kRevisionFileName));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(contents);
        }
        QCOMPARE(brindle::dialogs::readVersion(folder.path()), version);
        // The two-argument constructor takes the text as given, so the box does not depend on the
        // test program's own folder.
        Info info(nullptr, brindle::dialogs::readVersion(folder.path()));
        QCOMPARE(child<QLabel>(&info, names::kInfoVersion)->text(), "Version: " + version);
    }

    void infoShowsBuildSystemAndLibraries() {
        Info info(nullptr, "3.2.0-rc-15");
        info.show();
        // The screenshot and the click below need a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&info));
        QCOMPARE(info.windowTitle(), QString(names::kInfoTitle));
        QCOMPARE(info.size(), QSize(400, 400));
        // The compiler pads a one-digit day with a space, as in "Jul  5 2025", hence the space or
        // digit before the last day digit.
        QVERIFY(QRegularExpression(R"(^Build Date: [A-Z][a-z]{2} [ \d]\d \d{4}$)")
                    .match(child<QLabel>(&info, names::kInfoBuildDate)->text())
                    .hasMatch());
        // Accepts seven hexadecimal digits or the fallback word, so the test passes with or
        // without a configured revision.
        QVERIFY(QRegularExpression(R"(^Build ID: ([0-9a-f]{7}|unknown)$)")
                    .match(child<QLabel>(&info, names::kInfoBuildId)->text())
                    .hasMatch());
        QCOMPARE(child<QLabel>(&info, names::kInfoKernelVersion)->text(), QSysInfo::kernelVersion());
        QCOMPARE(child<QLabel>(&info, names::kInfoOsName)->text(), QSysInfo::prettyProductName());
        // One label holds both library lines, separated by a line break.
        const QStringList libraries = child<QLabel>(&info, names::kInfoLibraries)->text().split('\n');
        QCOMPARE(libraries.size(), 2);
        QCOMPARE(libraries[0], QString("Qt ") + qVersion());
        QCOMPARE(libraries[1], QString(names::kInfoLibraryVersion));
        QVERIFY(child<QLabel>(&info, names::kInfoLegalNotice)
                    ->text()
                    .contains(QString::number(QDate::currentDate().year())));
        QCOMPARE(child<QLabel>(&info, names::kInfoLogo)->pixmap().size(), QSize(171, 65));
        QVERIFY(!saveScreenshot(&info, kArea, "Info").isEmpty());

        // The spy must exist before the click, since it records only later signals.
        QSignalSpy rejected(&info, &QDialog::rejected);
        QTest::mouseClick(child<QPushButton>(&info, names::kInfoOkButton), Qt::LeftButton);
        // The OK button is wired to reject(), so closing the About box counts as rejected, not
        // accepted.
        QCOMPARE(rejected.count(), 1);
        QVERIFY(!info.isVisible());
    }

    // Covers the two ways the field is emptied: reading the password, and showing the dialog again
    // after a password was accepted but never read.
    void passwordIsForgottenAfterReadingAndAtEveryShow() {
        PasswordDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* field = child<QLineEdit>(&dialog, names::kPasswordLineEdit);
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        QTest::keyClicks(field, "1234abcd");
        QVERIFY(!saveScreenshot(&dialog, kArea, "PasswordDialog").isEmpty());
        // The first read returns the typed text; the check after it shows that the same call
        // emptied the field.
        QCOMPARE(dialog.getPassword(), QString("1234abcd"));
        QVERIFY(field->text().isEmpty());

        // Typed but deliberately not read, so only the next show can clear it.
        QTest::keyClicks(field, "ffff");
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        child<QDialogButtonBox>(&dialog, names::kPasswordButtonBox)->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(accepted.count(), 1);
        dialog.show();  // the second showing, with the password not taken
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(field->text().isEmpty());
        // Nothing of "ffff" is left for a late reader.
        QCOMPARE(dialog.getPassword(), QString());

        QSignalSpy rejected(&dialog, &QDialog::rejected);
        // The dialog is still open from its second showing, so Cancel has something to reject.
        child<QDialogButtonBox>(&dialog, names::kPasswordButtonBox)->button(QDialogButtonBox::Cancel)->click();
        QCOMPARE(rejected.count(), 1);
    }

    void helpAndDeveloperWindows_data() {
        QTest::addColumn<bool>("withIcon");
        QTest::newRow("application icon") << true;
        QTest::newRow("no application icon") << false;
    }

    // Checks the help window's text, formatting and rendered icon for each row, then the empty
    // developer frame.
    void helpAndDeveloperWindows() {
        QFETCH(bool, withIcon);
        // A plain magenta icon, easy to find in the picture.
        QPixmap picture(64, 64);
        picture.fill(Qt::magenta);
        // Saved so that the application-wide icon can be put back.
        const QIcon previousIcon = QApplication::windowIcon();
        QApplication::setWindowIcon(withIcon ? QIcon(picture) : QIcon());
        // Built while the test icon is set; the window must take the icon during construction, as
        // it is changed back right after.
        help window;
        // Restored before the first check, because a failing check leaves the function at once and
        // would leak the icon into later tests.
        QApplication::setWindowIcon(previousIcon);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.objectName(), QString(names::kHelp));
        QCOMPARE(window.size(), QSize(400, 818));
        QVERIFY(window.windowTitle().startsWith(names::kHelpTitlePrefix));
        QVERIFY(window.windowTitle().size() > QString(names::kHelpTitlePrefix).size());
        auto* text = child<QTextEdit>(&window, names::kHelpTextEdit);
        QCOMPARE(text->geometry(), QRect(13, 10, 371, 791));

        // What the reader gets: the icon and the bold heading, then the two paragraphs.
        const QString heading = "Color Transformation Control";
        const QStringList paragraphs{
            "The Color Transformation is a linear operation taking as input a triplet of Components (C0, C1, C2) "
            "for a color pixel (Typicaly: R_in, G_in, B_in representing a RGB color pixel). This triplet is first "
            "multiplied by a 3x3 matrix and then added to an offset triplet.",
            "The equation is given by:"};
        QStringList blocks;
        QTextDocument* document = text->document();
        // Blank blocks are skipped, so spacing in the help text does not affect the comparison.
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            if (!block.text().trimmed().isEmpty()) blocks << block.text();
        // A text document represents an inline image by the object replacement character, so the
        // heading block starts with it when there is an icon.
        const QString icon = withIcon ? QString(QChar::ObjectReplacementCharacter) + " " : QString();
        QCOMPARE(blocks, QStringList{icon + heading} + paragraphs);
        int images = 0;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            // A block is split into fragments of uniform format, which lets the heading's weight
            // and the image be checked apart.
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                const bool isHeading = fragment.text().trimmed() == heading;
                // The heading must be bold and other text normal; blank fragments and images are
                // exempt, as their weight is not visible.
                QVERIFY2(fragment.charFormat().fontWeight() == (isHeading ? QFont::Bold : QFont::Normal) ||
                             fragment.text().trimmed().isEmpty() || fragment.charFormat().isImageFormat(),
                         qPrintable(fragment.text()));
                if (!fragment.charFormat().isImageFormat()) continue;
                ++images;
                const QTextImageFormat image = fragment.charFormat().toImageFormat();
                // The 64x64 test picture has to be shown at half its size in each direction.
                QCOMPARE(QSizeF(image.width(), image.height()), QSizeF(32, 32));
                // Looks the image up by the name used in the text, which fails if the document has
                // no such resource.
                const QVariant resource = document->resource(QTextDocument::ImageResource, QUrl(image.name()));
                QCOMPARE(resource.value<QPixmap>().toImage().pixelColor(16, 16), QColor(Qt::magenta));
            }
        }
        // Without an application icon there must be no image at all, not even an empty
        // placeholder.
        QCOMPARE(images, withIcon ? 1 : 0);
        // All of it in view: nothing to scroll to.
        QCOMPARE(text->verticalScrollBar()->maximum(), 0);
        QCOMPARE(text->horizontalScrollBar()->maximum(), 0);
        // Rendered from the widget itself, so the pixel count does not depend on the saved
        // screenshot.
        const QImage shot = window.grab().toImage();
        QVERIFY(!saveScreenshot(&window, kArea, withIcon ? "help" : "help_without_icon").isEmpty());
        // The icon is drawn in the picture's top left corner, and only when the application has one.
        int magenta = 0;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 80; ++x) magenta += shot.pixelColor(x, y) == QColor(Qt::magenta) ? 1 : 0;
        // A full 32x32 icon has 1024 pixels; 28 * 28 = 784 exact matches are enough. Without an
        // icon even one is a failure.
        QVERIFY2(withIcon ? magenta >= 28 * 28 : magenta == 0, qPrintable(QString::number(magenta)));

        DeveloperWindow developer;
        developer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&developer));
        QCOMPARE(developer.objectName(), QString(names::kDeveloperWindow));
        QCOMPARE(developer.size(), QSize(615, 492));
        QCOMPARE(developer.windowTitle(), QString("Frame"));
        // An empty raised panel.
        QCOMPARE(developer.frameShape(), QFrame::StyledPanel);
        QCOMPARE(developer.frameShadow(), QFrame::Raised);
        // The search is recursive, so this rules out nested widgets as well as direct children.
        QVERIFY(developer.findChildren<QWidget*>().isEmpty());
        QVERIFY(!saveScreenshot(&developer, kArea, "DeveloperWindow").isEmpty());
    }

    void deviceErrorMessage_data() {
        QTest::addColumn<int>("codeResult");
        QTest::addColumn<qlonglong>("code");
        QTest::addColumn<int>("entryResult");
        QTest::addColumn<QString>("text");  // null: no box
        QTest::newRow("code 0") << 0 << 0ll << 0 << QString();
        // The code is 42 although the read fails, which proves that the result is checked and not
        // only the value.
        QTest::newRow("code unreadable") << -1 << 42ll << 0 << QString();
        // The box has tool tip, display name and code in that order; 42 is 0x2a, padded to eight
        // digits.
        QTest::newRow("code 42") << 0 << 42ll << 0
                                 << "Sensor too hot\nOver temperature\nError code from the device: 0x0000002a";
        // A known code with an unreadable entry still brings up a box, with a general text.
        QTest::newRow("entry unreadable") << 0 << 42ll << -1 << "Unknown device error.";
    }

    void deviceErrorMessage() {
        QFETCH(int, codeResult);
        QFETCH(qlonglong, code);
        QFETCH(int, entryResult);
        QFETCH(QString, text);
        // Resets the shared answers first, so no row inherits values from the one before.
        g_deviceError = {};
        g_deviceError.codeResult = codeResult;
        g_deviceError.code = code;
        g_deviceError.entryResult = entryResult;
        std::strcpy(g_deviceError.entry.toolTip, "Sensor too hot");
        std::strcpy(g_deviceError.entry.displayName, "Over temperature");
        // Declared before the camera and therefore destroyed after it.
        VYX::ScopedVyxCalls scope(deviceErrorCalls());
        CameraQt camera(vyxDeviceInfo{}, nullptr);

        std::vector<std::pair<QString, QString>> boxes;
        // The callback records each box instead of opening one, so no modal window can block the
        // test.
        Utils::displayDeviceErrorMessage(&camera, "Open", [&boxes](const QString& title, const QString& boxText) {
            boxes.emplace_back(title, boxText);
        });
        // Tests for null, not empty: a null text means that no box may be shown.
        if (text.isNull()) {
            QVERIFY(boxes.empty());
            return;
        }
        QCOMPARE(boxes.size(), std::size_t{1});
        QCOMPARE(boxes.front().first, QString("Marlo Open"));
        QCOMPARE(boxes.front().second, text);
    }

    void deviceErrorMessageWithoutCameraIsLogged() {
        auto sink = std::make_shared<ErrorSink>();
        brindle::log::defaultLogger().setMaxSeverity(brindle::log::Severity::verbose);
        brindle::log::defaultLogger().addSink(sink);
        bool shown = false;
        Utils::displayDeviceErrorMessage(nullptr, "Open", [&shown](const QString&, const QString&) { shown = true; });
        // Removed before the checks, since a failing one returns early and would leave the sink
        // attached. The shared pointer keeps it readable.
        brindle::log::defaultLogger().removeSink(sink.get());
        QVERIFY(!shown);
        // Comparing the whole list also proves that no other error was logged.
        QCOMPARE(sink->seen(),
                 std::vector<std::string>{
                     "Utils::displayDeviceErrorMessage: Cannot display error message for an empty device!"});
    }
};

QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
