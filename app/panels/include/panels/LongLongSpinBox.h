// A 64-bit integer spin box, optionally stepping through a list of allowed values;
// out-of-range entries are corrected to the nearer bound and explained in a balloon.
#pragma once

#include <QAbstractSpinBox>
#include <QList>
#include <QString>

namespace brindle::panels {

class LongLongSpinBox : public QAbstractSpinBox {
    Q_OBJECT
    Q_PROPERTY(qlonglong minimum READ minimum WRITE setMinimum)
    Q_PROPERTY(qlonglong maximum READ maximum WRITE setMaximum)
    Q_PROPERTY(qlonglong value READ value WRITE setValue NOTIFY valueChanged USER true)

public:
    explicit LongLongSpinBox(QWidget* parent = nullptr);

    qlonglong minimum() const { return m_minimum; }
    qlonglong maximum() const { return m_maximum; }
    qlonglong value() const { return m_value; }
    void setMinimum(qlonglong minimum) { m_minimum = minimum; }
    void setMaximum(qlonglong maximum) { m_maximum = maximum; }
    void setValueList(const QList<qlonglong>& values);
    QList<qlonglong> valueList() const { return m_values; }
    void setSingleStep(int step) { m_singleStep = step; }
    int singleStep() const { return m_singleStep; }
    void setSuffix(const QString& suffix) { m_suffix = suffix; }
    QString suffix() const { return m_suffix; }
    bool invalidEntry() const { return m_invalidEntry; }

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

signals:
    void valueChanged(qlonglong v);

public slots:
    void setValue(qlonglong val);
    void onEditingFinished();

protected:
    virtual QString textFromValue(qlonglong value) const;
    virtual qlonglong valueFromText(const QString& text) const;
    StepEnabled stepEnabled() const override;

private:
    // fixup is const in the base class; the flag records what it corrected.
    mutable bool m_invalidEntry = false;
    qlonglong m_minimum = 0;
    qlonglong m_maximum = 0;
    qlonglong m_value = 0;
    QList<qlonglong> m_values;
    QString m_suffix;
    int m_singleStep = 0;
};

}  // namespace brindle::panels
