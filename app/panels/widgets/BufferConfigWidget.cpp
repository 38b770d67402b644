/*
 * Lets the user set the buffer count of one stream with a labelled spin box. The start value comes
 * from the shared ConfigData, and each later change is written back at once under the stream's
 * name.
 */
#include "panels/BufferConfigWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>

#include "model/qt/ConfigData.h"

namespace {

// A stream cannot acquire without a buffer, and ConfigData refuses a count below 1.
constexpr int kMinimumBuffers = 1;
constexpr int kMaximumBuffers = 99;

}  // namespace

BufferConfigWidget::BufferConfigWidget(const QString& streamName, std::shared_ptr<ConfigData> config, QWidget* parent)
    : QFrame(parent) {
    // The stream name ends each object name, which keeps the widgets of several streams apart.
    setObjectName("bufferconfigwidget" + streamName);
    auto* layout = new QHBoxLayout(this);
    layout->setObjectName("horizontalLayout" + streamName);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->setAlignment(Qt::AlignTop);
    auto* label = new QLabel(streamName + ":", this);
    label->setObjectName("label" + streamName);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(label, 0, Qt::AlignTop);
    m_spinBox = new QSpinBox(this);
    m_spinBox->setObjectName("buffer_count_stream" + streamName);
    // Set before the value, which QSpinBox clamps to its range: a stored 150 shows as 99.
    m_spinBox->setRange(kMinimumBuffers, kMaximumBuffers);
    m_spinBox->setAlignment(Qt::AlignRight | Qt::AlignTop);
    // Shown before connecting: a stored count above the range stays stored until edited.
    m_spinBox->setValue(config->getNumBuffersForStream(streamName));
    layout->addWidget(m_spinBox, 0, Qt::AlignRight | Qt::AlignTop);
    // The lambda's own shared_ptr copy keeps the configuration alive as long as the connection.
    connect(m_spinBox, &QSpinBox::valueChanged, this, [streamName, config](int value) {
        config->setNumBuffersForStream(streamName.toUtf8().constData(), value);
    });
}
