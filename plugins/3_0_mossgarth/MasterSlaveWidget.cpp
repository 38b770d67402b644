/*
 * Drives the page on which a camera is made master or slave and its interfaces are switched on.
 * Choices on the page run from box signals into handlers that write features. Changes on the
 * camera come in through updateChangedFeatures, which refreshes the role, enable and interface
 * boxes with their signals blocked, so that showing a value does not write it back. The enable
 * feature has one value for each entry of the interface selector, so reading or changing enables
 * means moving that selector; RestoreOnExit puts it back afterwards.
 */
#include "MasterSlaveWidget.h"

#include <cmath>
#include <exception>

#include <QCheckBox>
#include <QComboBox>
#include <QSignalBlocker>
#include <QSvgRenderer>

#include "ObjectNames.h"
#include "plugin_base/SvgView.h"
#include "ui_MasterSlave.h"

namespace {

// Puts a feature back to the value it had when the guard was made, also when the block is
// left by an exception: probing the roles or interfaces must not leave the camera moved.
class RestoreOnExit {
public:
    // Reads the value before the block writes anything; if this read throws, there is no guard and
    // nothing to put back. The guard keeps a reference, so the feature manager has to outlive it.
    RestoreOnExit(FeatureManager& features, const QString& name)
        : m_features(features), m_name(name), m_value(features.getString(name)) {}
    ~RestoreOnExit() {
        // A destructor is noexcept by default, so an exception leaving it would end the program
        // even when no other one is under way.
        try {
            m_features.setString(m_name, m_value);
        } catch (const std::exception&) {
            // The caller reports the failure that left the block; a second one adds nothing.
        }
    }
    // A copy would write the saved value a second time, at the end of its own life.
    RestoreOnExit(const RestoreOnExit&) = delete;
    RestoreOnExit& operator=(const RestoreOnExit&) = delete;

    const QString& value() const { return m_value; }

private:
    FeatureManager& m_features;
    QString m_name;
    QString m_value;
};

}  // namespace

MasterSlaveWidget::MasterSlaveWidget(const std::vector<std::shared_ptr<VYX::Feature>>& features,
                                     PlugInHostBaseInterface& host, QWidget* parent)
    : BasePluginWidget(features, host, parent),
      m_ui(std::make_unique<Ui::MasterSlave>()),
      m_pageFeatures(features),
      m_pluginHost(host) {
    // setupUi creates the widgets that setUpMasterSlaveControls fills and connects, so it has to
    // come first.
    m_ui->setupUi(this);
    // updateChangedFeatures acts on the mode, the enable and the delay. The interface selector has
    // no branch there, because the shown interface is worked out from the enables.
    m_featureNames = {masterslave::kMode, masterslave::kInterface, masterslave::kInterfaceEnable,
                      masterslave::kDelayLines};
    setUpMasterSlaveControls();
}

// Defined here because the header only forward-declares Ui::MasterSlave, and the unique_ptr needs
// the complete type to delete it.
MasterSlaveWidget::~MasterSlaveWidget() = default;

bool MasterSlaveWidget::isSupportedSerialNumberPrefix(const std::vector<std::shared_ptr<VYX::Feature>>& features) {
    try {
        FeatureManager manager(features);
        // For "41-7" the first part is "41", which passes; "4" does not. Splitting an empty serial
        // number gives one empty string, so first() has an element to return.
        const QString first = manager.getString(masterslave::kSerialNumber).split(QLatin1Char('-')).first();
        return first.size() >= 2 && first.startsWith(QStringLiteral("41"));
    } catch (const std::exception&) {
        return false;
    }
}

void MasterSlaveWidget::logError(const QString& context, const std::exception& error) {
    m_pluginHost.Log(PlugInHostLogError, masterslave::kLogPrefix + context + QString::fromUtf8(error.what()));
}

// The order matters: the interface lists are built before the box that is filled from them. Both
// steps catch their own failures, so the signals are still connected after a failed probe. An
// exception that reaches this method's handler can leave roleView or delayLinesView null, which is
// why updateChangedFeatures tests them.
void MasterSlaveWidget::setUpMasterSlaveControls() {
    try {
        diagramView = new SvgView(this);
        m_ui->verticalLayout_3->addWidget(diagramView);
        m_ui->te_InterfaceInfo->setReadOnly(true);
        diagramView->loadSvg(masterslave::kDiagram, diagramWidth);
        diagramView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        diagramView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        const QSize drawn = QSvgRenderer(masterslave::kDiagram).defaultSize();
        // Keeps the drawing's proportions at the fixed width: a drawing of 1200 x 800 gets 800 *
        // 600 / 1200 = 400 pixels of height. Multiplying first matters, since 600 / 1200 alone
        // would be 0 in integers. Without a positive width no size is fixed, which also avoids
        // dividing by zero.
        if (drawn.width() > 0) {
            diagramView->setFixedSize(diagramWidth, drawn.height() * diagramWidth / drawn.width());
        }
        roleView = std::make_unique<ComboBox>(m_ui->cb_cameraRole, m_pageFeatures, masterslave::kMode,
                                              std::vector<QWidget*>{m_ui->label}, false);
        delayLinesView = std::make_unique<SpinBox>(m_ui->sb_frameTriggerLines, m_pageFeatures, masterslave::kDelayLines,
                                                   std::vector<QWidget*>{m_ui->gb_slaveSettings}, false, true);
        buildInterfaceLists();
        fillInterfaceCombo();
        connect(m_ui->chk_EnableSettings, &QCheckBox::stateChanged, this,
                [this](int state) { onEnableSettingsChanged(state); });
        // The role view connected first: the chosen role is written when this handler runs.
        connect(m_ui->cb_cameraRole, &QComboBox::currentTextChanged, this,
                [this](const QString& text) { applyCameraRole(text); });
        // fillInterfaceCombo and showInterfaceSelection block this box's signals, so their
        // refreshes do not run the handler and write enables.
        connect(m_ui->cb_interface, &QComboBox::currentTextChanged, this,
                [this](const QString& text) { onInterfaceChosen(text); });
    } catch (const std::exception& e) {
        logError(masterslave::kSetupFailed, e);
    }
}

// Gathers the interfaces over all available roles, because the entries on offer depend on the
// role, and makes the box's labels from them. This moves the camera through its roles and, for a
// master, through the interfaces; the two guards undo that. If the role probe fails,
// interfaceLabels stays empty and the box gets no items.
void MasterSlaveWidget::buildInterfaceLists() {
    try {
        QStringList offered{masterslave::kNone};
        QString role;
        {
            // The inner block ends before the interface pass below, so that pass runs under the
            // camera's own role and not the last one probed. The role is taken from the guard
            // because the loop changes it on the camera.
            const RestoreOnExit savedRole(m_pageFeatures, masterslave::kMode);
            role = savedRole.value();
            for (const QString& entry : m_pageFeatures.getAvailableEnumEntries(masterslave::kMode)) {
                m_pageFeatures.setString(masterslave::kMode, entry);
                offered += m_pageFeatures.getAvailableEnumEntries(masterslave::kInterface);
            }
        }
        offered.removeDuplicates();

        // The order is fixed here and not taken from the camera. Cascade gets no label of its own
        // and shows up only in the combined ones. If the roles together offer all interfaces, the
        // labels are None, Internal, External, External & Cascade, and the one for all three.
        interfaceEntries = {masterslave::kNone};
        for (const QString& name : {masterslave::kInternal, masterslave::kExternal}) {
            if (offered.contains(name)) interfaceEntries += name;
        }
        interfaceLabels = interfaceEntries;
        const bool external = offered.contains(masterslave::kExternal);
        const bool cascade = offered.contains(masterslave::kCascade);
        if (external && cascade) interfaceLabels += masterslave::kExternalCascade;
        if (external && cascade && offered.contains(masterslave::kInternal)) interfaceLabels += masterslave::kAllThree;

        // On a master, the enable of each listed entry is written back with the value just read,
        // so the settings stay as they were. The selector has to move first, since it decides
        // which enable is meant.
        if (role == masterslave::kMaster) {
            const RestoreOnExit savedInterface(m_pageFeatures, masterslave::kInterface);
            for (const QString& entry : interfaceEntries) {
                m_pageFeatures.setString(masterslave::kInterface, entry);
                m_pageFeatures.setValue(masterslave::kInterfaceEnable,
                                        m_pageFeatures.getValueAsDouble(masterslave::kInterfaceEnable));
            }
        }
    } catch (const std::exception& e) {
        logError(masterslave::kListsFailed, e);
    }
}

void MasterSlaveWidget::fillInterfaceCombo() {
    try {
        // Clearing and filling change the current text; unblocked, that would reach
        // onInterfaceChosen and rewrite the enables.
        const QSignalBlocker blocked(m_ui->cb_interface);
        const QString role = m_pageFeatures.getString(masterslave::kMode);
        // Read before clear() drops it. The position stays meaningful because the labels do not
        // change after construction. A box that was empty gives -1, and setting -1 below undoes
        // the first item, which Qt selects by itself when an empty box is filled.
        const int index = m_ui->cb_interface->currentIndex();
        m_ui->cb_interface->clear();
        // With the role off the box stays empty, so the former position is lost and the next fill
        // starts without a selection.
        if (!role.contains(masterslave::kOff, Qt::CaseInsensitive)) {
            m_ui->cb_interface->addItems(interfaceLabels);
            m_ui->cb_interface->setCurrentIndex(index);
        }
    } catch (const std::exception& e) {
        logError(masterslave::kComboFailed, e);
    }
}

// Serves both a choice in the role box and, through showEnableState, a role read from the camera.
// It sets the panels and the interface list but does not write the role.
void MasterSlaveWidget::applyCameraRole(const QString& text) {
    try {
        if (text == masterslave::kMaster) {
            m_ui->gb_slaveSettings->setEnabled(false);
        } else if (text == masterslave::kSlave) {
            m_ui->gb_slaveSettings->setEnabled(true);
        } else if (text.contains(masterslave::kAutoSelect)) {
            // An automatic mode leaves the decision to the camera, so the role is read back
            // instead of taken from the text. This relies on the role view having written the mode
            // already.
            const QString role = m_pageFeatures.getString(masterslave::kMode);
            if (role.contains(masterslave::kMaster)) {
                m_ui->gb_slaveSettings->setEnabled(false);
            } else if (role.contains(masterslave::kSlave)) {
                m_ui->gb_slaveSettings->setEnabled(true);
            }
        } else if (text == masterslave::kOff) {
            m_ui->gb_settings->setEnabled(false);
            m_ui->gb_slaveSettings->setEnabled(false);
            m_ui->masterSlaveImage->setEnabled(false);
            // Unblocked, unchecking would run onEnableSettingsChanged, which writes the role "Off"
            // to the camera once more.
            const QSignalBlocker blocked(m_ui->chk_EnableSettings);
            m_ui->chk_EnableSettings->setChecked(false);
        }
        fillInterfaceCombo();
    } catch (const std::exception& e) {
        logError(masterslave::kRoleFailed, e);
    }
}

// Checking the box opens the settings but writes no role; that takes a choice in the role box.
// Unchecking writes "Off". The role and interface boxes are not touched here and follow once
// updateChangedFeatures handles the changed mode.
void MasterSlaveWidget::onEnableSettingsChanged(int state) {
    try {
        m_ui->gb_settings->setEnabled(state != 0);
        m_ui->masterSlaveImage->setEnabled(state != 0);
        if (state == 0) {
            m_ui->gb_slaveSettings->setEnabled(false);
            m_pageFeatures.setString(masterslave::kMode, masterslave::kOff);
        }
    } catch (const std::exception& e) {
        logError(masterslave::kEnableFailed, e);
    }
}

// Makes the enables match the chosen label in two passes: all available interfaces off, then those
// named in the label on. "External & Cascade" contains two of the names, so two enables are set;
// "None" contains none of them, so everything stays off. Without the first pass an interface from
// the former choice would stay on.
void MasterSlaveWidget::onInterfaceChosen(const QString& text) {
    if (text.isEmpty()) return;
    try {
        {
            const RestoreOnExit savedInterface(m_pageFeatures, masterslave::kInterface);
            for (const QString& entry : m_pageFeatures.getAvailableEnumEntries(masterslave::kInterface)) {
                m_pageFeatures.setString(masterslave::kInterface, entry);
                m_pageFeatures.setValue(masterslave::kInterfaceEnable, 0);
            }
            for (const QString& name : {masterslave::kInternal, masterslave::kExternal, masterslave::kCascade}) {
                if (!text.contains(name, Qt::CaseInsensitive)) continue;
                m_pageFeatures.setString(masterslave::kInterface, name);
                m_pageFeatures.setValue(masterslave::kInterfaceEnable, 1);
            }
        }
        showConnectorInfo(text);
    } catch (const std::exception& e) {
        logError(masterslave::kInterfaceFailed, e);
    }
}

// Works back from the enables on the camera to a label of the box. A combination without a label,
// such as Internal with External, leaves chosen empty, and then both the selection and the
// connector text stay as they were.
void MasterSlaveWidget::showInterfaceSelection() {
    try {
        const QSignalBlocker blocked(m_ui->cb_interface);
        QString chosen;
        {
            const RestoreOnExit savedInterface(m_pageFeatures, masterslave::kInterface);
            QStringList enabled;
            for (const QString& entry : m_pageFeatures.getAvailableEnumEntries(masterslave::kInterface)) {
                if (enabled.contains(entry)) continue;
                m_pageFeatures.setString(masterslave::kInterface, entry);
                const double on = m_pageFeatures.getValueAsDouble(masterslave::kInterfaceEnable);
                // A value that reads as NaN counts as enabled.
                if (on != 0.0 || std::isnan(on)) enabled += entry;
            }
            const auto has = [&enabled](const QString& name) { return enabled.contains(name); };
            switch (enabled.size()) {
                case 0:
                    // The guard's value is the selector's text from before the loop. If it names
                    // an interface, no label is chosen although no enable is set.
                    if (savedInterface.value().isEmpty()) chosen = masterslave::kNone;
                    break;
                case 1:
                    if (has(masterslave::kInternal) || has(masterslave::kExternal) || has(masterslave::kCascade)) {
                        chosen = enabled.first();
                    }
                    break;
                case 2:
                    if (has(masterslave::kExternal) && has(masterslave::kCascade))
                        chosen = masterslave::kExternalCascade;
                    break;
                case 3:
                    // Three enables other than this trio, for example Internal, External and None,
                    // are shown as External.
                    chosen = has(masterslave::kExternal) && has(masterslave::kCascade) && has(masterslave::kInternal)
                                 ? masterslave::kAllThree
                                 : masterslave::kExternal;
                    break;
                default: break;
            }
            // A lone Cascade is chosen above but has no item; a box that cannot be edited ignores
            // a text it does not hold and keeps its selection.
            if (!chosen.isEmpty()) m_ui->cb_interface->setCurrentText(chosen);
        }
        showConnectorInfo(chosen);
    } catch (const std::exception& e) {
        logError(masterslave::kSelectionFailed, e);
    }
}

void MasterSlaveWidget::showEnableState() {
    try {
        const QString role = m_pageFeatures.getString(masterslave::kMode);
        {
            // Unblocked, clearing the check for a camera that is off would make
            // onEnableSettingsChanged write "Off" back to it.
            const QSignalBlocker blocked(m_ui->chk_EnableSettings);
            const bool on = !role.contains(masterslave::kOff, Qt::CaseInsensitive);
            m_ui->chk_EnableSettings->setChecked(on);
            m_ui->gb_settings->setEnabled(on);
            m_ui->masterSlaveImage->setEnabled(on);
        }
        applyCameraRole(role);
    } catch (const std::exception& e) {
        logError(masterslave::kEnableStateFailed, e);
    }
}

// Picks the wiring notes by label and role. A mode like "AutoSelect (Master)" is first reduced to
// "Master". An empty text leaves the old notes standing, whereas a label without notes, such as
// "None", clears them because no pieces are joined.
void MasterSlaveWidget::showConnectorInfo(const QString& text) {
    if (text.isEmpty()) return;
    try {
        const QString mode = m_pageFeatures.getString(masterslave::kMode);
        const QString role = mode.contains(masterslave::kMaster)  ? masterslave::kMaster
                             : mode.contains(masterslave::kSlave) ? masterslave::kSlave
                                                                  : QString();
        const bool master = role.contains(masterslave::kMaster, Qt::CaseInsensitive);
        const bool slave = role.contains(masterslave::kSlave, Qt::CaseInsensitive);
        QStringList pieces;
        bool bullets = true;
        if (text == masterslave::kInternal) {
            pieces = {QStringLiteral("For Duomera dual and OEM cameras only!")};
            bullets = false;
        } else if ((text == masterslave::kExternal || text == masterslave::kExternalCascade) && master) {
            pieces = {QStringLiteral(" Output on GeniCam line 9 / digital output pin 14 \n"),
                      QStringLiteral(" GND on pin 11 or pin13 \n")};
        } else if (text == masterslave::kExternal && slave) {
            pieces = {QStringLiteral(" Input on GeniCam line 4 / digital input pin 8 \n"),
                      QStringLiteral(" GND on pin13 ")};
        } else if (text == masterslave::kExternalCascade && slave) {
            pieces = {QStringLiteral(" Input on GeniCam line 4 / digital Input pin 8 \n"),
                      QStringLiteral(" Output on GeniCam line 9 / digital output pin 14 \n"),
                      QStringLiteral(" GND on pin 11 or pin13\n")};
        } else if (text == masterslave::kAllThree) {
            pieces = {QStringLiteral(" For Duomera dual and OEM cameras only!\n"),
                      QStringLiteral(" Input on GeniCam line 4 / digital Input pin 8\n"),
                      QStringLiteral(" Output on GeniCam line 9 / digital output pin 14\n"),
                      QStringLiteral(" GND on pin 11 or pin13 \n")};
        }
        QString info;
        for (const QString& piece : pieces) info += (bullets ? QString(QChar(0x2022)) : QString()) + piece;
        m_ui->te_InterfaceInfo->setText(info);
    } catch (const std::exception& e) {
        logError(masterslave::kConnectorFailed, e);
    }
}

void MasterSlaveWidget::updateChangedFeatures() {
    try {
        // The role goes first: showEnableState refills the interface box through applyCameraRole,
        // and showInterfaceSelection can select only an item that is already there.
        if (m_changedFeatures.contains(masterslave::kMode)) {
            showEnableState();
            if (roleView) {
                // The view selects the camera's role with live signals; its own handler would
                // write the role back, and the role's panels were just set above.
                const QSignalBlocker blocked(m_ui->cb_cameraRole);
                roleView->update();
            }
        }
        if (m_changedFeatures.contains(masterslave::kInterfaceEnable)) showInterfaceSelection();
        if (m_changedFeatures.contains(masterslave::kDelayLines) && delayLinesView) delayLinesView->update();
    } catch (const std::exception& e) {
        logError(masterslave::kRefreshFailed, e);
    }
}
