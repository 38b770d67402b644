// The feature search field above the feature trees: its text becomes a
// case-insensitive regular expression; a button at its right end clears it.
#pragma once

#include <QLineEdit>
#include <QRegularExpression>
#include <QString>

class QToolButton;

class SearchLineEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit SearchLineEdit(QWidget* parent = nullptr);
    ~SearchLineEdit() override;

    QToolButton* button() const { return m_button; }

signals:
    void searchWordEntered(QRegularExpression text);

public slots:
    void updateSearchText(QString text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString buttonStyleSheet() const;
    QString lineEditStyleSheet() const;

    QToolButton* m_button = nullptr;
    QMetaObject::Connection m_clearConnection;
};
