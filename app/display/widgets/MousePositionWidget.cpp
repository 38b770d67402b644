/*
 * Shows the pointer's pixel position and channel values, and offers an event filter that turns
 * mouse events of a watched object into signals. setPixelInfo fills the text fields, while
 * onNumChannelsChanged decides which of them are visible and how the first one is labelled. The
 * two work independently: writing values does not change the visibility, so the channel count has
 * to be reported as well.
 */
#include "display/MousePositionWidget.h"

#include <algorithm>

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>

#include "display/ObjectNames.h"
#include "ui_MousePositionWidget.h"
#include "widgets/HideWidget.h"

namespace names = brindle::display::names;

MousePositionWidget::MouseMoveEventFilter::MouseMoveEventFilter(MousePositionWidget* target, QObject* parent)
    : QObject(parent), m_target(target) {}

// Only reports the event and lets it continue to the watched object. The signals carry the raw
// event pointer, which is valid only during delivery. m_target is used unchecked, so it must
// outlive the filter.
bool MousePositionWidget::MouseMoveEventFilter::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress: emit m_target->mousePress(event); break;
        case QEvent::MouseButtonRelease: emit m_target->mouseRelease(event); break;
        case QEvent::MouseMove: emit m_target->mouseMove(event); break;
        case QEvent::Wheel: emit m_target->mouseWheel(event); break;
        default: break;
    }
    return QObject::eventFilter(watched, event);
}

MousePositionWidget::MousePositionWidget(QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::mousePositionWidget>()) {
    m_ui->setupUi(this);
    // The first value's label reads " R " or "Grey " by the camera's channels. It has room for
    // either from the start: the row the strip sits in takes its size from a layout pass that
    // may come after the first frame's change, and the longer text was cut until then.
    QLabel* first = m_ui->labelFrameNr_3;
    // Measured after setupUi, so that a font set by the form is taken into account.
    const QFontMetrics metrics(first->font());
    const QMargins margins = first->contentsMargins();
    const int widest = std::max(metrics.horizontalAdvance(QString::fromLatin1(names::kGreyLabel)),
                                metrics.horizontalAdvance(QString::fromLatin1(names::kRedLabel)));
    // QLabel's own margin applies on both sides, hence the factor 2. With a widest text of 34
    // pixels, a margin of 2 and contents margins of 1 left and right, the minimum is 34 + 4 + 2 =
    // 40.
    first->setMinimumWidth(widest + 2 * first->margin() + margins.left() + margins.right());
}

MousePositionWidget::~MousePositionWidget() = default;

void MousePositionWidget::setPixelInfo(const MousePixelInfo& info) {
    // The order matches info.values: value i goes into field i. A grey pixel has a single value
    // and therefore uses the red field.
    QLineEdit* const valueFields[] = {m_ui->lineEditRVal, m_ui->lineEditGVal, m_ui->lineEditBVal, m_ui->lineEditAVal};
    // No values means there is no pixel to show, so the coordinates are blanked too instead of
    // keeping the last position.
    if (info.values.empty()) {
        m_ui->lineEditXCoord->clear();
        m_ui->lineEditYCoord->clear();
        for (QLineEdit* field : valueFields) field->clear();
        return;
    }
    m_ui->lineEditXCoord->setText(QString::number(info.x));
    m_ui->lineEditYCoord->setText(QString::number(info.y));
    const std::size_t count = info.values.size();
    // There are only four fields, so this check also keeps the loop below inside the array; five
    // values would run past its end.
    if (count != 1 && count != 3 && count != 4) return;
    for (std::size_t i = 0; i < count; ++i) valueFields[i]->setText(QString::number(info.values[i]));
}

void MousePositionWidget::onNumChannelsChanged(int numChannels) {
    QWidget* const colourWidgets[] = {m_ui->labelFrameNr_4, m_ui->lineEditGVal, m_ui->labelFrameNr_5,
                                      m_ui->lineEditBVal};
    QWidget* const alphaWidgets[] = {m_ui->labelFrameNr_6, m_ui->lineEditAVal};
    switch (numChannels) {
        case 1:
            m_ui->labelFrameNr_3->setText(names::kGreyLabel);
            for (QWidget* w : colourWidgets) Utils::hideWidget(w);
            for (QWidget* w : alphaWidgets) Utils::hideWidget(w);
            break;
        case 3:
        case 4:
            m_ui->labelFrameNr_3->setText(names::kRedLabel);
            for (QWidget* w : colourWidgets) w->show();
            // The alpha widgets are set in both cases, so a change from 4 to 3 channels hides them
            // again.
            for (QWidget* w : alphaWidgets) w->setVisible(numChannels == 4);
            break;
        // Any other count leaves the labels and fields as they were.
        default: break;
    }
}
