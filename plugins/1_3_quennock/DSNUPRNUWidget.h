// The "DSNU/PRNU" page: for each flat-field correction which of the camera's two tables
// is active (or none), the data-set names of the tables, uploads of coefficient files and
// the reference wizard. Tables are addressed through "LUTSelector", which every
// operation puts back, so other pages using it find their own entry again.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QMap>
#include <QString>
#include <QStringList>

#include "plugin_base/BasePluginWidget.h"
#include "plugin_base/FeatureManager.h"
#include "plugin_base/ScopedFeatureValue.h"

class QAbstractButton;
class QButtonGroup;
class QGroupBox;
class QLineEdit;
class QRadioButton;
namespace Ui {
class DSNUPRNU;
}

class DSNUPRNUWidget : public BasePluginWidget {
public:
    DSNUPRNUWidget(const std::vector<std::shared_ptr<VYX::Feature>>& features, PlugInHostBaseInterface& host,
                   QWidget* parent);
    ~DSNUPRNUWidget() override;

protected:
    void updateChangedFeatures() override;

private:
    struct SetValueResult {
        std::string message;
        bool ok = false;
    };
    // One correction's widgets, map and texts; the two corrections share every operation.
    struct Correction {
        QString name;    // "DSNU" or "PRNU"
        QString marker;  // what its LUT entries contain
        QButtonGroup* buttons;
        QRadioButton* off;
        QRadioButton* table1;
        QRadioButton* table2;
        QLineEdit* name1;
        QLineEdit* name2;
        QMap<QString, QString>& lutMap;
        QString nameError;
        QString nameRefreshError;
    };
    Correction dsnu();
    Correction prnu();

    void connectControls();
    void buildLutMaps();
    void loadLutStates();
    void readLutStates();
    void onLutSelected(const Correction& correction);
    void onDsnuLutSelected();
    void onPrnuLutSelected();
    void writeLutEnable(const Correction& correction, const QString& table, bool on);
    void onDatasetNameEdited(const Correction& correction, const QString& table, QLineEdit* edit);
    void refreshDatasetNames(const Correction& correction);
    void refreshDsnuDatasetNames();
    void refreshPrnuDatasetNames();
    bool isDatasetNameEditFocused();
    void uploadFile(const QString& target, const QString& filter);
    void uploadDsnuFile(const QString& target);
    void uploadPrnuFile(const QString& target);
    void showUploadedDatasetName(const QString& target);
    void generateReference(int type, const QString& errorContext);
    void generateDsnuReference();
    void generatePrnuReference();

    // Keeps "LUTSelector" to put back when the guard goes; a failed read or put-back is logged.
    ScopedFeatureValue keepLutSelector();
    // Selects a LUT entry; false when none is known, or, logged, when the camera keeps another.
    bool selectLut(const QString& entry);
    static SetValueResult trySetValue(FeatureManager& manager, const QString& name, double value);
    void log(PlugInHostLogLevel level, const QString& text);

    std::unique_ptr<Ui::DSNUPRNU> m_ui;
    FeatureManager m_pageFeatures;
    PlugInHostBaseInterface& m_pluginHost;
    QButtonGroup* dsnuButtons = nullptr;
    QButtonGroup* prnuButtons = nullptr;
    QMap<QString, QString> dsnuLutMap;
    QMap<QString, QString> prnuLutMap;
    QStringList lutSelectorEntries;
    QStringList dsnuSelectorEntries;
    QStringList prnuSelectorEntries;
};
