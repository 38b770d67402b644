// A page's access to the camera's features by name: typed reads, writes put on the
// feature's increment grid and clamped to its range, texts, availability and help texts.
// Not the object model's VYX::FeatureManager (a module's feature list and tree); every
// query reads the camera.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <QMap>
#include <QString>
#include <QStringList>

#include "model/Feature.h"
#include "plugin_api/PlugInHostLogLevel.h"

class FeatureManager {
public:
    using ErrorSink = std::function<void(PlugInHostLogLevel, const QString&)>;

    // Feature type codes the manager tells apart.
    static constexpr int kBoolean = 1;
    static constexpr int kInteger = 2;
    static constexpr int kFloat = 3;
    static constexpr int kString = 4;
    static constexpr int kEnumeration = 5;

    explicit FeatureManager(const std::vector<std::shared_ptr<VYX::Feature>>& features);
    FeatureManager(const std::vector<std::shared_ptr<VYX::Feature>>& features, ErrorSink errorSink);

    // Lookup. A later feature of the same name replaces an earlier one.
    bool hasFeature(const QString& name) const;
    std::shared_ptr<VYX::Feature> getFeature(const std::string& name) const;
    std::shared_ptr<VYX::Feature> getFeature(const QString& name) const;
    // Literal names would be ambiguous between the two forms above.
    std::shared_ptr<VYX::Feature> getFeature(const char* name) const { return getFeature(std::string(name)); }
    // The first of the names that exists (empty alternatives skipped); none: the
    // not-found error of the last name tried.
    std::shared_ptr<VYX::Feature> getFeature(const QString& name, const QString& alternativeName) const;
    std::shared_ptr<VYX::Feature> getFeature(const QString& name, const QString& alternativeName1,
                                             const QString& alternativeName2) const;

    int getType(std::shared_ptr<VYX::Feature> feature);
    int getType(const QString& name);
    QStringList getEnumEntries(std::shared_ptr<VYX::Feature> feature);
    QStringList getAvailableEnumEntries(const QString& name, const QString& alternativeName);
    QStringList getAvailableEnumEntries(const QString& name);
    bool isEnumEntryAvailable(std::shared_ptr<VYX::Feature> feature, QString entry);
    // A camera error answers false; a missing name still raises.
    bool isAvailable(const QString& name);
    bool isWritable(const QString& name);
    bool isWritable(std::shared_ptr<VYX::Feature> feature);
    // Raises on a camera error too.
    bool isFeatureWritable(const QString& name);

    QString getString(std::shared_ptr<VYX::Feature> feature);
    QString getString(const QString& name);
    QString getStringIfWritable(const QString& name);
    // Never raises: an error gives an empty text.
    QString getToolTip(const QString& name);
    // The first non-empty display name of the names (of an enumeration: its current entry's);
    // never raises, each failure goes to the error sink. The one-name form tries the name
    // and then an empty name.
    QString getDisplayName(const QString& name);
    QString getDisplayName(const QStringList& names);
    vyxFeatureParameter getFeatureParameter(const std::shared_ptr<VYX::Feature>& feature);
    vyxFeatureParameter getFeatureParameter(const QString& name);
    vyxFeatureParameter getFeatureParameter(const QString& name, const QString& alternativeName1,
                                            const QString& alternativeName2);
    // The record of the enumeration's current entry. Its five text fields start as 512
    // blanks: a field beginning with a blank was not supplied by the camera.
    vyxFeatureParameter getCurrentEnumEntryParameter(const std::shared_ptr<VYX::Feature>& feature);
    vyxFeatureParameter getCurrentEnumEntryParameter(const QString& name);
    // Symbolic name to display name of the visible, available entries, ordered by symbolic
    // name; a failed entry read gives what was read, unreported.
    QMap<QString, QString> getEnumEntryMap(const QString& name);

    double getValueAsDouble(const QString& name, const QString& alternativeName1, const QString& alternativeName2);
    double getValueAsDouble(const QString& name);
    // Fills minimum, maximum aligned onto the increment grid and increment; returns the value.
    double getRange(const QString& name, const QString& alternativeName1, const QString& alternativeName2,
                    bool* writable, double* min, double* max, double* increment);
    double getRange(const QString& name, double* min, double* max, double* increment);
    double getRange(const QString& name, double* min, double* max);

    // Writes a boolean, integer or floating-point feature and returns the value read back.
    double setValue(const QString& name, const QString& alternativeName1, const QString& alternativeName2,
                    double value);
    double setValue(const QString& name, double value);
    bool execute(const QString& name);
    // The write's own result is not examined: the value read back tells.
    QString setString(const QString& name, const QString& value);

private:
    std::vector<std::shared_ptr<VYX::Feature>> m_features;
    std::unordered_map<std::string, std::shared_ptr<VYX::Feature>> m_index;
    ErrorSink m_errorSink;
};
