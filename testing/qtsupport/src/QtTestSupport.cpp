/*
 * Turns broken signal connections into test failures, saves pictures of widgets and checks that
 * their texts fit, and looks up children by name and type. Qt Test programs and other programs
 * take different routes to the connection check, but both match one shared pattern list. Both
 * screenshot overloads end in the one that takes an image, which creates the target folder before
 * it saves.
 */
#include "qttest/QtTestSupport.h"

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QOpenGLWidget>
#include <QRegularExpression>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace brindle::qttest {

namespace {

// Matched as plain, case-sensitive text anywhere in a message, whatever the message's type.
const char* const kConnectPatterns[] = {
    "No such signal", "No such slot", "connectSlotsByName", "invalid nullptr parameter", "invalid null parameter",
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

// Calling this twice is harmless: the second call gets failingHandler back as the old handler, and
// storing that in g_previous would make it call itself without end.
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
    // An absolute BRINDLE_SCREENSHOT_DIR is used as it is, a relative one counts from the current
    // directory. The result of mkpath is not checked here; without the folder the later save fails
    // and yields an empty path.
    QString dir = QDir(base).absoluteFilePath(area);
    QDir().mkpath(dir);
    return dir;
}

// Walks outwards through all parents, so with nested scroll areas the widget must fit each
// viewport. In a viewport 100 px high, a widget 20 px high at y = 90 reaches 110 and gives false.
// Without a scroll area around it the answer is true.
bool inView(QWidget* widget) {
    for (QWidget* p = widget->parentWidget(); p != nullptr; p = p->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(p);
        if (area == nullptr || !area->viewport()->isAncestorOf(widget)) continue;
        const QRect rect(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size());
        if (!area->viewport()->rect().contains(rect)) return false;
    }
    return true;
}

QStringList cutTexts(QWidget* root, bool scrolledToo) {
    QStringList cut;
    const auto describe = [](QWidget* w, const QString& text, int need, int room) {
        return QStringLiteral("%1 \"%2\" (%3) needs %4 px, has %5")
            .arg(w->objectName(), text, QString::fromLatin1(w->metaObject()->className()))
            .arg(need)
            .arg(room);
    };
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        // Visibility is taken relative to root, so a root that has not been shown can still be
        // checked; root itself is examined in any case.
        if (!w->isVisibleTo(root) && w != root) continue;
        const QFontMetrics metrics = w->fontMetrics();
        // Wrapped, picture and explicitly rich text labels are left out, since the width of the
        // text as one line says nothing about their fit.
        if (auto* label = qobject_cast<QLabel*>(w);
            label && !label->wordWrap() && label->pixmap().isNull() && label->textFormat() != Qt::RichText) {
            const int need = metrics.horizontalAdvance(label->text());
            // The margin applies on both sides: contents 110 px wide with a margin of 2 leave 106,
            // so a text of 107 px is reported.
            const int room = label->contentsRect().width() - 2 * label->margin();
            if (need > room) cut << describe(w, label->text(), need, room);
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            QStyleOptionFrame option;
            option.initFrom(edit);
            const QRect text = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
            // Measures what the field displays, so a password field counts its mask characters.
            const int need = metrics.horizontalAdvance(edit->displayText());
            if (need > text.width() - 4) cut << describe(w, edit->displayText(), need, text.width() - 4);
        } else if (auto* combo = qobject_cast<QComboBox*>(w); combo && !combo->isEditable()) {
            QStyleOptionComboBox option;
            option.initFrom(combo);
            const QRect text =
                combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
            const int need = metrics.horizontalAdvance(combo->currentText());
            if (need > text.width()) cut << describe(w, combo->currentText(), need, text.width());
        } else if (auto* button = qobject_cast<QPushButton*>(w); button && !button->text().isEmpty()) {
            // The size hint also covers the button's frame and icon, so the reported need is for
            // the whole button, not for the text alone.
            if (button->sizeHint().width() > button->width())
                cut << describe(w, button->text(), button->sizeHint().width(), button->width());
        } else if (auto* area = qobject_cast<QScrollArea*>(w);
                   scrolledToo && area && area->horizontalScrollBar()->maximum() > 0) {
            cut << QStringLiteral("%1 (QScrollArea) scrolls its contents by %2 px")
                       .arg(area->objectName())
                       .arg(area->horizontalScrollBar()->maximum());
        }
    }
    return cut;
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
    // An OpenGL widget is read straight from its framebuffer, other widgets are rendered through
    // grab().
    if (auto* gl = qobject_cast<QOpenGLWidget*>(widget)) {
        image = gl->grabFramebuffer();
    } else {
        image = widget->grab().toImage();
    }
    return saveScreenshot(image, area, name);
}

// The search covers all levels below root but not root itself. Objects with the right name but
// another type are passed over, and among several matches the first found wins. The type check is
// what makes the static_cast in child() valid.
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
