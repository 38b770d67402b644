// One row of the camera options page: the buffer count of one data stream.
#pragma once

#include <memory>

#include <QFrame>
#include <QString>

class ConfigData;
class QSpinBox;

class BufferConfigWidget : public QFrame {
    Q_OBJECT

public:
    BufferConfigWidget(const QString& streamName, std::shared_ptr<ConfigData> config, QWidget* parent = nullptr);

    QSpinBox* spinBox() const { return m_spinBox; }

private:
    QSpinBox* m_spinBox = nullptr;
};
