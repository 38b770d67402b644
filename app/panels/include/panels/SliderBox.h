// A 64-bit spin box beside a linear slider for integer features; the slider can
// also select an index into a list of allowed values.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

namespace brindle::panels {

class LongLongSpinBox;
class Slider;

class SliderBox : public QWidget {
    Q_OBJECT

public:
    explicit SliderBox(QWidget* parent = nullptr, bool sliderFirst = false);

    void setKeyboardTracking(bool tracking);
    void setSingleStep(int step);
    void setSuffix(const QString& suffix);
    void setRange(qlonglong min, qlonglong max);
    void setValueList(const QList<qlonglong>& values);
    void setValue(qlonglong value);
    qlonglong value() const;

    LongLongSpinBox* spinBox() const { return m_spinBox; }
    Slider* slider() const { return m_slider; }

signals:
    void valueChanged(int value);
    void editingFinished();

public slots:
    void setEnabled(bool enabled);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void _onSliderValueChanged(int position);
    void _onSpinBoxChanged(qlonglong value);

private:
    LongLongSpinBox* m_spinBox;
    Slider* m_slider;
    QList<qlonglong> m_values;
};

}  // namespace brindle::panels
