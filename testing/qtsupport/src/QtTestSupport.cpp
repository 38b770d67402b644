#include "qttest/QtTestSupport.h"

#include <QDir>
#include <QImage>
#include <QOpenGLWidget>
#include <QRegularExpression>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace brindle::qttest {

namespace {

const char* const kConnectPatterns[] = {
    "No such signal",
    "No such slot",
    "connectSlotsByName",
    "invalid nullptr parameter",
    "invalid null parameter",
};

QtMessageHandler g_previous = nullptr;

void failingHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    for (const char* pattern : kConnectPatterns) {
        if (text.contains(QLatin1String(pattern))) {
            std::fprintf(stderr, "FAIL: broken connection: %s\n", qPrintable(text));
            std::fflush(stderr);
            std::abort();
        }
    }
    if (g_previous) {
        g_previous(type, context, text);
    }
}

}  // namespace

void failOnConnectWarnings() {
    for (const char* pattern : kConnectPatterns) {
        QTest::failOnWarning(QRegularExpression(QRegularExpression::escape(QLatin1String(pattern))));
    }
}

void installConnectWarningHandler() {
    QtMessageHandler old = qInstallMessageHandler(failingHandler);
    if (old != failingHandler) {
        g_previous = old;
    }
}

QString screenshotDir(const QString& area) {
    QString base = qEnvironmentVariable("BRINDLE_SCREENSHOT_DIR");
    if (base.isEmpty()) {
        base = QDir::current().absoluteFilePath(QStringLiteral("screenshots"));
    }
    QString dir = QDir(base).absoluteFilePath(area);
    QDir().mkpath(dir);
    return dir;
}

QString saveScreenshot(const QImage& image, const QString& area, const QString& name) {
    if (image.isNull()) {
        return {};
    }
    const QString path = QDir(screenshotDir(area)).absoluteFilePath(name + QStringLiteral(".png"));
    return image.save(path) ? path : QString();
}

QString saveScreenshot(QWidget* widget, const QString& area, const QString& name) {
    if (!widget) {
        return {};
    }
    QImage image;
    if (auto* gl = qobject_cast<QOpenGLWidget*>(widget)) {
        image = gl->grabFramebuffer();
    } else {
        image = widget->grab().toImage();
    }
    return saveScreenshot(image, area, name);
}

QObject* findChildOrThrow(QObject* root, const QString& name, const QMetaObject& type) {
    if (!root) {
        throw std::runtime_error("findChild: no root object for \"" + name.toStdString() + "\"");
    }
    const auto all = root->findChildren<QObject*>(name);
    for (QObject* candidate : all) {
        if (candidate->metaObject()->inherits(&type)) {
            return candidate;
        }
    }
    throw std::runtime_error("findChild: no " + std::string(type.className()) + " named \"" + name.toStdString() +
                             "\" under " + root->objectName().toStdString());
}

}  // namespace brindle::qttest
