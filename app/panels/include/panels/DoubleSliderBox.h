// A floating-point spin box beside a slider for float features. Values are scaled
// by a factor chosen from the step to become slider integers; the slider can map
// its positions logarithmically (exposure times).
#pragma once

#include <QString>
#include <QWidget>

namespace brindle::panels {

class DoubleSpinBox;
class Slider;

class DoubleSliderBox : public QWidget {
    Q_OBJECT

public:
    explicit DoubleSliderBox(QWidget* parent = nullptr, bool sliderFirst = false);

    void setKeyboardTracking(bool tracking);
    // Chooses the scale factor; call before setRange.
    void setSingleStep(double step);
    // Positions 0 and 0: linear slider; otherwise the slider's logarithmic positions.
    void setRange(double min, double max, double firstPosition, double lastPosition);
    void setSuffix(const QString& suffix);
    void setValue(double value);
    double value() const;
    double factor() const { return m_factor; }

    DoubleSpinBox* spinBox() const { return m_spinBox; }
    Slider* slider() const { return m_slider; }

signals:
    void valueChanged(double value);
    void editingFinished();

public slots:
    void setEnabled(bool enabled);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void _onSliderValueChanged(int value);
    void _onDoubleSpinBoxChanged(double value);

private:
    DoubleSpinBox* m_spinBox;
    Slider* m_slider;
    double m_factor = 1.0;
};

}  // namespace brindle::panels
