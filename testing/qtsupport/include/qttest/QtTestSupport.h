#pragma once
// Helpers every application test uses: broken string-based connections fail the test,
// screenshots land in the build tree, children are found by object name or the test fails.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTest>

#include <stdexcept>

class QWidget;

namespace brindle::qttest {

// Qt Test programs: call in initTestCase() (and init() where a test function resets
// the list); "No such signal/slot", auto-connection and null-connect warnings fail.
void failOnConnectWarnings();

// GoogleTest programs and plain mains: a message handler that aborts the test run
// (with the message) on the same warnings and passes every other message on.
void installConnectWarningHandler();

// Grabs the widget (QWidget::grab, or grabFramebuffer for a QOpenGLWidget when
// `framebuffer` is given by the caller) and saves <BRINDLE_SCREENSHOT_DIR or
// ./screenshots>/<area>/<name>.png. Returns the path, empty on failure.
QString saveScreenshot(QWidget* widget, const QString& area, const QString& name);
QString saveScreenshot(const QImage& image, const QString& area, const QString& name);
QString screenshotDir(const QString& area);

// What a picture of `root` would show cut: each visible label, line edit, combo box or push
// button under it whose text does not fit its room, and (with `scrolledToo`) each scroll area
// whose contents are wider than its view. One line per finding, empty when all shows whole.
QStringList cutTexts(QWidget* root, bool scrolledToo = true);
// Whether `widget` lies whole inside what every scroll area around it shows.
bool inView(QWidget* widget);

// The child of `root` named `name`; throws std::runtime_error naming it when absent.
QObject* findChildOrThrow(QObject* root, const QString& name, const QMetaObject& type);

template <class T>
T* child(QObject* root, const QString& name) {
    return static_cast<T*>(findChildOrThrow(root, name, T::staticMetaObject));
}

}  // namespace brindle::qttest
