/*
 * Builds the camera settings form and keeps it in step with a shared ConfigData. The constructor
 * lays out the form, connects its signals, copies the stored settings into the widgets and last
 * adds a buffer row per data stream. From then on the check boxes, radio buttons and draw count
 * write to the configuration as the user changes them. The two timeouts wait for the Set button,
 * whose set_channel sends the heartbeat to the device and the image wait time to the
 * configuration. Without a camera the form still opens, with Set unconnected and one default
 * buffer row.
 */
#include "panels/CameraOptions.h"

#include <algorithm>
#include <limits>

#include <QCoreApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <brindle/log/log.h>

#include "model/VyxCalls.h"
#include "model/qt/ConfigData.h"
#include "model/qt/DataStreamQt.h"
#include "model/qt/IDevice.h"
#include "panels/BufferConfigWidget.h"
#include "panels/ObjectNames.h"

namespace Ui {

// The form, built in code with the names the options dialog and the tests look for.
class CameraOptions {
public:
    // The widgets and layouts belong to their Qt parents, so these are plain pointers that the
    // class never deletes. They can be used only after setupUi has run.
    QLineEdit* sc_image_timeoutEdit;
    QLineEdit* cc_heartbeat_rateEdit;
    QPushButton* setChannelButton;
    QCheckBox* xmlCachingCB;
    QWidget* buffer_config_contentsWidget;
    QVBoxLayout* buffer_config_contents;
    QCheckBox* ignoreImageTimeoutCheckBox;
    QCheckBox* corruptImagesCheckBox;
    QCheckBox* stopsOnErrorCheckBox;
    QRadioButton* drawAllRadioButton;
    QRadioButton* drawEveryRadioButton;
    QLineEdit* drawCountEdit;
    QRadioButton* drawNoRadioButton;

    void setupUi(QWidget* form) {
        form->setObjectName("CameraOptions");
        form->setWindowTitle(tr("Form"));
        form->resize(634, 493);
        auto* columns = new QHBoxLayout(form);
        columns->setObjectName("horizontalLayout");

        auto* left = named(new QFrame(form), "verticalFrame_2");
        auto* gridLayout_2 = named(new QGridLayout(left), "gridLayout_2");
        gridLayout_2->setContentsMargins(1, 1, 1, 1);
        auto* groupBox_3 = named(new QGroupBox(tr("Channel Parameters"), left), "groupBox_3");
        auto* channel = new QGridLayout(groupBox_3);
        // Both timeouts stay as typed text until Set is clicked; no textChanged handler is
        // connected to them.
        sc_image_timeoutEdit =
            timeoutRow(groupBox_3, channel, 0, "label_5", "Wait for image timeout [ms]", "sc_image_timeoutEdit");
        cc_heartbeat_rateEdit =
            timeoutRow(groupBox_3, channel, 1, "label_3", "Heartbeat timeout [ms]", "cc_heartbeat_rateEdit");
        channel->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 2, 0, 1, 2);
        setChannelButton = named(new QPushButton(tr("Set"), groupBox_3), "setChannelButton");
        // Clicking Set leaves the keyboard focus where it was, for example in the timeout being
        // typed.
        setChannelButton->setFocusPolicy(Qt::NoFocus);
        setChannelButton->setAutoDefault(true);
        channel->addWidget(setChannelButton, 2, 2);
        gridLayout_2->addWidget(groupBox_3, 0, 0);

        auto* groupBox_2 = named(new QGroupBox(tr("XML Handling"), left), "groupBox_2");
        auto* xml = new QVBoxLayout(groupBox_2);
        xmlCachingCB = named(new QCheckBox(tr("Enable XML feature caching"), groupBox_2), "xmlCachingCB");
        xml->addWidget(xmlCachingCB);
        gridLayout_2->addWidget(groupBox_2, 1, 0);

        auto* groupBox = named(new QGroupBox(tr("Data Stream Buffer Count"), left), "groupBox");
        auto* buffers = new QVBoxLayout(groupBox);
        auto* scrollArea = named(new QScrollArea(groupBox), "buffer_config_scrollArea");
        scrollArea->setFrameShape(QFrame::NoFrame);
        scrollArea->setWidgetResizable(true);
        // Created without a parent because setWidget below hands it to the scroll area, which then
        // owns it. The buffer rows are added to its layout later, by addBufferRows.
        buffer_config_contentsWidget = named(new QWidget(), "buffer_config_contentsWidget");
        buffer_config_contents = named(new QVBoxLayout(buffer_config_contentsWidget), "buffer_config_contents");
        buffer_config_contents->setContentsMargins(0, 0, 0, 0);
        scrollArea->setWidget(buffer_config_contentsWidget);
        buffers->addWidget(scrollArea);
        gridLayout_2->addWidget(groupBox, 2, 0);
        gridLayout_2->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 3, 0);
        columns->addWidget(left);

        auto* right = named(new QFrame(form), "horizontalFrame");
        auto* verticalLayout_6 = named(new QVBoxLayout(right), "verticalLayout_6");
        verticalLayout_6->setContentsMargins(1, 1, 1, 1);
        auto* groupBox_11 = named(new QGroupBox(tr("Image"), right), "groupBox_11");
        auto* image = new QVBoxLayout(groupBox_11);
        ignoreImageTimeoutCheckBox =
            named(new QCheckBox(tr("Ignore Image Timeout"), groupBox_11), "ignoreImageTimeoutCheckBox");
        corruptImagesCheckBox =
            named(new QCheckBox(tr("Display Corrupt Images"), groupBox_11), "corruptImagesCheckBox");
        stopsOnErrorCheckBox =
            named(new QCheckBox(tr("Stops When an Error Occurs"), groupBox_11), "stopsOnErrorCheckBox");
        image->addWidget(ignoreImageTimeoutCheckBox);
        image->addWidget(corruptImagesCheckBox);
        image->addWidget(stopsOnErrorCheckBox);
        verticalLayout_6->addWidget(groupBox_11);

        auto* groupBox_13 = named(new QGroupBox(tr("Draw"), right), "groupBox_13");
        auto* draw = new QHBoxLayout(groupBox_13);
        // The three radio buttons share groupBox_13 as parent, and Qt makes such siblings
        // exclusive, so checking one unchecks the others without a button group.
        drawAllRadioButton = named(new QRadioButton(tr("All"), groupBox_13), "drawAllRadioButton");
        drawEveryRadioButton = named(new QRadioButton(tr("Every"), groupBox_13), "drawEveryRadioButton");
        drawCountEdit = named(new QLineEdit(groupBox_13), "drawCountEdit");
        drawNoRadioButton = named(new QRadioButton(tr("No"), groupBox_13), "drawNoRadioButton");
        draw->addWidget(drawAllRadioButton);
        draw->addWidget(drawEveryRadioButton);
        draw->addWidget(drawCountEdit);
        draw->addWidget(drawNoRadioButton);
        verticalLayout_6->addWidget(groupBox_13);
        // The expanding spacer takes up the spare height, which keeps the Image and Draw boxes at
        // the top of the column.
        verticalLayout_6->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
        columns->addWidget(right);
    }

private:
    static QString tr(const char* text) { return QCoreApplication::translate("CameraOptions", text); }
    // Sets the object name and hands the same pointer back, so that a widget can be created, named
    // and stored in one expression.
    template <class T>
    static T* named(T* object, const char* name) {
        object->setObjectName(QString::fromLatin1(name));
        return object;
    }
    // Fills one grid row with a label in column 0, an expanding spacer in column 1 and a 75 pixel
    // edit in column 2. The spacer pushes the edits to the right, so they line up with each other
    // and with the Set button in the same column.
    static QLineEdit* timeoutRow(QWidget* box, QGridLayout* grid, int row, const char* labelName, const char* text,
                                 const char* editName) {
        grid->addWidget(named(new QLabel(tr(text), box), labelName), row, 0);
        grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), row, 1);
        auto* edit = named(new QLineEdit(box), editName);
        edit->setFixedWidth(75);
        grid->addWidget(edit, row, 2);
        return edit;
    }
};

}  // namespace Ui

namespace {

// The draw interval of a text: a decimal unsigned number, 1 for "0", empty or not a number.
std::int32_t drawIntervalOf(const QString& text) {
    // toUInt reports failure for empty, negative or too large text, and those all end up as 1.
    // "12" gives 12 and "5000000000" gives 1, as it does not fit 32 bits.
    bool ok = false;
    const uint value = text.toUInt(&ok, 10);
    if (!ok || value == 0) return 1;
    // A value may fit uint but not int32, so it is capped before the cast: "3000000000" becomes
    // 2147483647 rather than a negative interval.
    return static_cast<std::int32_t>(std::min<uint>(value, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

CameraOptions::CameraOptions(Marlo::IDevice* camera, std::shared_ptr<ConfigData> config, QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::CameraOptions>()), m_config(std::move(config)), m_camera(camera) {
    m_ui->setupUi(this);
    // Connecting before showSettings is harmless for the buttons, since setChecked does not emit
    // clicked. The draw count is different: its textChanged fires while the settings are loaded
    // and writes the interval back, so a stored 0 becomes 1.
    makeConnections();
    // The spacer must be in the layout before addBufferRows runs, because the rows are inserted at
    // count() - 1, just ahead of it.
    m_ui->buffer_config_contents->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));
    showSettings();
    if (m_camera) {
        // Queued, so the form closes from its own event loop and not in the middle of the code
        // that emits onClosing.
        connect(m_camera, &ModuleQt::onClosing, this, &QWidget::close, Qt::QueuedConnection);
        connect(m_ui->setChannelButton, &QPushButton::clicked, this, [this] { set_channel(m_camera); });
        showHeartbeatTimeout();
    }
    addBufferRows();
}

// Defined here because unique_ptr needs the complete Ui::CameraOptions to delete it, and that
// class exists only in this source file.
CameraOptions::~CameraOptions() = default;

void CameraOptions::makeConnections() {
    Ui::CameraOptions& ui = *m_ui;
    connect(ui.xmlCachingCB, &QCheckBox::clicked, this,
            [this](bool checked) { m_config->setXmlCachingEnabled(checked); });
    connect(ui.corruptImagesCheckBox, &QCheckBox::clicked, this, &CameraOptions::set_corrupt_images);
    connect(ui.ignoreImageTimeoutCheckBox, &QCheckBox::clicked, this, &CameraOptions::set_ignore_image_timeout);
    connect(ui.stopsOnErrorCheckBox, &QCheckBox::clicked, this, &CameraOptions::stops_on_error);
    connect(ui.drawAllRadioButton, &QRadioButton::clicked, this, &CameraOptions::draw_all);
    connect(ui.drawEveryRadioButton, &QRadioButton::clicked, this, &CameraOptions::draw_every);
    connect(ui.drawNoRadioButton, &QRadioButton::clicked, this, &CameraOptions::draw_no);
    connect(ui.drawCountEdit, &QLineEdit::returnPressed, this, &CameraOptions::drawCountValue);
    connect(ui.drawCountEdit, &QLineEdit::textChanged, this, &CameraOptions::drawCountValueChanged);
}

void CameraOptions::showSettings() {
    const ConfigValues values = m_config->getConfiguration();
    Ui::CameraOptions& ui = *m_ui;
    ui.sc_image_timeoutEdit->setText(QString::number(m_config->getImageWaitTimeout()));
    ui.corruptImagesCheckBox->setChecked(m_config->getDisplayCorruptFrames());
    ui.ignoreImageTimeoutCheckBox->setChecked(m_config->getIgnoreImageTimeout());
    // The draw mode is 0 for no images, 1 for all and 2 for every n-th. The count can be edited
    // only in mode 2. An unknown mode is logged and selects no button.
    switch (m_config->getDrawImages()) {
        case 0:
            ui.drawNoRadioButton->setChecked(true);
            ui.drawCountEdit->setEnabled(false);
            break;
        case 1:
            ui.drawAllRadioButton->setChecked(true);
            ui.drawCountEdit->setEnabled(false);
            break;
        case 2:
            ui.drawEveryRadioButton->setChecked(true);
            ui.drawCountEdit->setEnabled(true);
            break;
        default: BLOG_ERROR_TAG("CameraOptions::CameraOptions") << "Draw image values looks incorrect!"; break;
    }
    // Filled in whatever the mode, so a stored interval is already in the field when the user
    // switches to "Every".
    ui.drawCountEdit->setText(QStringLiteral("%1").arg(m_config->getDrawImageInterval()));
    ui.stopsOnErrorCheckBox->setChecked(m_config->getStopsOnError());
    ui.xmlCachingCB->setChecked(values.m_xmlCachingEnabled);
}

void CameraOptions::showHeartbeatTimeout() {
    std::int64_t value = 0;
    const VYX::vyxErr result = VYX::vyx().getFeatureInt(
        m_camera->nativeHandle(), brindle::panels::names::kHeartbeatFeature.data(), &value, VYX::VYX_DEVICE_MODULE);
    // If the device does not deliver the feature, the field stays empty, and set_channel later
    // skips an empty heartbeat instead of writing a made-up one.
    if (result == 0) m_ui->cc_heartbeat_rateEdit->setText(QString::number(value));
}

void CameraOptions::addBufferRows() {
    QStringList names;
    if (m_camera) {
        for (DataStreamQt* stream : m_camera->getDataStreams()) names.append(QString::fromStdString(stream->getName()));
    }
    // With no camera, or a camera without streams, one row with the default name still lets the
    // buffer count be edited.
    if (names.isEmpty()) names.append(QString(brindle::panels::names::kDefaultStreamName));
    for (const QString& name : names) {
        auto* row = new BufferConfigWidget(name, m_config, m_ui->buffer_config_contentsWidget);
        // Above the spacer, so the rows start at the top.
        m_ui->buffer_config_contents->insertWidget(m_ui->buffer_config_contents->count() - 1, row);
    }
}

// Applies the two timeouts independently: a heartbeat that is empty, not a number or without a
// device handle is skipped, and the image wait time is still stored if it parses. Skipped text
// stays in its field.
void CameraOptions::set_channel(Marlo::IDevice* device) {
    if (!device) {
        BLOG_ERROR_TAG("CameraOptions::set_channel") << "To set the channel, the device cannot be empty!";
        return;
    }
    const QString heartbeat = m_ui->cc_heartbeat_rateEdit->text();
    bool ok = false;
    const int timeout = heartbeat.toInt(&ok, 10);
    const vyxHandle handle = device->nativeHandle();
    if (!heartbeat.isEmpty() && ok && handle != 0) {
        VYX::vyx().setFeatureInt(handle, brindle::panels::names::kHeartbeatFeature.data(), timeout,
                                 VYX::VYX_DEVICE_MODULE);
    }
    const QString wait = m_ui->sc_image_timeoutEdit->text();
    const qulonglong milliseconds = wait.toULongLong(&ok, 10);
    if (!wait.isEmpty() && ok) m_config->setImageWaitTimeout(milliseconds);
}

void CameraOptions::set_corrupt_images() {
    m_config->setDisplayCorruptFrames(m_ui->corruptImagesCheckBox->isChecked());
}

void CameraOptions::set_ignore_image_timeout() {
    m_config->setIgnoreImageTimeout(m_ui->ignoreImageTimeoutCheckBox->isChecked());
}

void CameraOptions::draw_all() {
    m_config->setDrawImages(1);
    m_ui->drawCountEdit->setEnabled(false);
}

// The interval is stored before the mode, so by the time mode 2 is set the configuration already
// holds the count shown in the field.
void CameraOptions::draw_every() {
    m_ui->drawCountEdit->setEnabled(true);
    m_config->setDrawImageInterval(drawIntervalOf(m_ui->drawCountEdit->text()));
    m_config->setDrawImages(2);
}

void CameraOptions::draw_no() {
    m_config->setDrawImages(0);
    m_ui->drawCountEdit->setEnabled(false);
}

// Enter stores the same text that textChanged has stored already, so pressing it is never
// required.
void CameraOptions::drawCountValue() { drawCountValueChanged(m_ui->drawCountEdit->text()); }

// Runs on each change of the text: typing "12" stores 1 and then 12. Clearing the field stores 1
// while the field itself stays empty.
void CameraOptions::drawCountValueChanged(const QString& text) { m_config->setDrawImageInterval(drawIntervalOf(text)); }

void CameraOptions::stops_on_error() { m_config->setStopsOnError(m_ui->stopsOnErrorCheckBox->isChecked()); }
