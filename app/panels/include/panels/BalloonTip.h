// A frameless speech bubble with an arrow that explains a corrected entry. At most
// one exists at a time; the next mouse press anywhere closes it.
#pragma once

#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QWidget>

class BalloonTip : public QWidget {
    Q_OBJECT

public:
    // Icon kinds: 0 none, 1 information, 2 warning, 3 critical; anything else none.
    BalloonTip(int icon = 0, const QString& title = QString(), const QString& message = QString());
    ~BalloonTip() override;

    static void showMessage(int icon, const QString& title, const QString& message, const QPoint& pos, bool showArrow);
    static void hideCurrent();
    static BalloonTip* current();

    void positionAt(const QPoint& pos, bool showArrow);
    bool arrowAtTop() const { return m_arrowAtTop; }
    bool arrowAtLeft() const { return m_arrowAtLeft; }
    QString message() const { return m_message; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_pixmap;
    QString m_message;
    bool m_arrowAtTop = true;
    bool m_arrowAtLeft = true;
};
