// The Qt face of a module's feature manager for the feature tree.
#pragma once

#include <memory>
#include <mutex>

#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>

#include "model/qt/FeatureParameterQt.h"
#include "model/qt/SimpleFeatureObserver.h"
#include "vyx/vyxTypes.h"

namespace VYX {
class FeatureManagerInterface;
class FeatureTreeNode;
}  // namespace VYX

class FeatureManagerQt : public QObject {
    Q_OBJECT

public:
    // The trigger delay (in lines) that still goes with an enabled LED flash.
    static constexpr std::int64_t kMaxTriggerDelayWithFlash = 16382;
    static constexpr int kPumpIntervalMs = 333;
    static constexpr int kPumpBudgetMs = 75;

    FeatureManagerQt(std::shared_ptr<VYX::FeatureManagerInterface> manager, QObject* parent = nullptr);
    ~FeatureManagerQt() override;

    bool readFeature(const char* name, FeatureParameterQt& out);
    VYX::vyxErr writeFeature(const FeatureParameterQt& feature, const QVariant& value);
    void observeFeature(const QString& name);
    void unobserveFeature(const QString& name);
    std::shared_ptr<VYX::FeatureTreeNode> featureTree();
    bool isFeatureWritable(const QString& name);

    // One tick of the invalidation pump; the timer calls it every 333 ms.
    void pumpInvalidations();

signals:
    void featureInvalidated(QString featureName);
    void userSetLoadResultSent(VYX::vyxErr error);
    void userSetSaveResultSent(VYX::vyxErr error);
    void triggerDelayLinesResultSent(VYX::vyxErr error, QString msg);
    void ledFlashEnableResultSent(VYX::vyxErr error, QString msg);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    std::shared_ptr<VYX::FeatureManagerInterface> m_featureManager;
    // Shared with the observer's callable: a feature that still reports after the
    // manager is gone writes into a set nobody reads instead of a freed object.
    struct Pending {
        std::mutex mutex;
        QSet<QString> names;
    };
    std::shared_ptr<Pending> m_invalidatedFeatures;
    std::shared_ptr<SimpleFeatureObserver> m_observer;
    int m_timerId = 0;
};
