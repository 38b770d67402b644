// The 16 x 16 information icon beside an editor: while the pointer is over it, a
// balloon shows its message next to the editor it is anchored at.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>

class BalloonWidget;
class QEnterEvent;
class QEvent;
class TooltipHoverStyle;

class InfoIcon : public QLabel {
    Q_OBJECT

public:
    // The parent is the anchor, the widget the balloon points at.
    explicit InfoIcon(QWidget* parent);
    ~InfoIcon() override;

    // An open balloon keeps its old text.
    void setMessage(const QString& message);
    const QString& message() const { return m_message; }
    QWidget* anchor() const { return m_anchor; }
    BalloonWidget* balloon() const { return m_balloon; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_message;
    QPointer<QWidget> m_anchor;
    BalloonWidget* m_balloon = nullptr;
    TooltipHoverStyle* m_style;
};
