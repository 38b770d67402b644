/*
 * Turns each text change into a case-insensitive regular expression sent through
 * searchWordEntered. A button at the right edge shows the search icon while the field is empty,
 * and the clear icon, with a working click, once it holds text. Both style sheets are rebuilt on
 * each change, and the field's sheet depends on the button's size, so the button has to exist
 * before any sheet is built.
 */
#include "panels/SearchLineEdit.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QResizeEvent>
#include <QStyle>
#include <QToolButton>

#include "panels/ObjectNames.h"
#include "panels/PanelsSetup.h"

namespace names = brindle::panels::names;

SearchLineEdit::SearchLineEdit(QWidget* parent) : QLineEdit(parent) {
    brindle::panels::initialize();
    m_button = new QToolButton(this);
    m_button->setFixedSize(18, 18);
    m_button->setCursor(Qt::ArrowCursor);
    m_button->setStyleSheet(buttonStyleSheet());
    m_button->setIcon(QIcon(QString(names::kSearchIcon)));

    connect(this, &QLineEdit::textChanged, this, &SearchLineEdit::updateSearchText);
    setPlaceholderText(tr("Search for feature...."));
    setStyleSheet(lineEditStyleSheet());
    // Filtering on the application passes other objects' events through eventFilter too, which is
    // why it compares watched with this.
    qApp->installEventFilter(this);
    // The field takes the focus only when clicked (see eventFilter).
    setFocusPolicy(Qt::NoFocus);

    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const QSize button = m_button->sizeHint();
    const QSize hint = minimumSizeHint();
    // Leaves room for the button, the frame on both sides and two spare pixels: a hint 18 wide
    // with a frame of 2 needs at least 24.
    setMinimumSize(qMax(hint.width(), button.width() + frame * 2 + 2),
                   qMax(hint.height(), button.height() + frame * 2 + 2));
}

SearchLineEdit::~SearchLineEdit() = default;

void SearchLineEdit::updateSearchText(QString text) {
    // The text is used as a pattern without escaping, so "a.c" also finds "abc".
    emit searchWordEntered(QRegularExpression(text, QRegularExpression::CaseInsensitiveOption));
    // Dropping the previous connection first keeps one clear per click; otherwise each keystroke
    // would add another. With empty text the button stays unconnected.
    disconnect(m_clearConnection);
    if (!text.isEmpty()) m_clearConnection = connect(m_button, &QToolButton::clicked, this, &QLineEdit::clear);
    m_button->setStyleSheet(buttonStyleSheet());
    setStyleSheet(lineEditStyleSheet());
    m_button->setIcon(QIcon(QString(text.isEmpty() ? names::kSearchIcon : names::kClearIcon)));
}

bool SearchLineEdit::eventFilter(QObject* watched, QEvent* event) {
    // The press is not consumed, so the line edit still places its cursor.
    if (watched == this && event->type() == QEvent::MouseButtonPress) setFocus(Qt::OtherFocusReason);
    return QLineEdit::eventFilter(watched, event);
}

void SearchLineEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const QSize size = m_button->sizeHint();
    // For a 200 by 25 field, a frame of 2 and an 18 by 18 hint, this gives x = 199 - 2 - 2 - 18 =
    // 177 and y = (24 + 2 - 18) / 2 = 4.
    m_button->move(rect().right() - 2 - frame - size.width(), (rect().bottom() + 2 - size.height()) / 2);
}

QString SearchLineEdit::buttonStyleSheet() const {
    QString sheet = QStringLiteral("QToolButton {border: none; margin: 0; padding: 0;}");
    if (!text().isEmpty()) {
        sheet += QStringLiteral(
            "QToolButton:hover { background-image: url(:/search_line_edit_hover.png); }"
            "QToolButton:pressed { background-image: url(:/search_line_edit_active.png); }");
    }
    return sheet;
}

QString SearchLineEdit::lineEditStyleSheet() const {
    // The right padding is the button's width plus one, which stops typed text from running
    // beneath it.
    return QStringLiteral(
               "QLineEdit {padding-left: 3px;padding-right: %1px;border-width: 3px;"
               "background-color: rgba(255, 255, 255, 204);}"
               "QLineEdit:hover, QLineEdit:focus {background-color: rgba(255, 255, 255, 255);}")
        .arg(m_button->sizeHint().width() + 1);
}
