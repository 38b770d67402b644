// Base of every camera page: a copy of the camera's features and a FeatureManager over
// them, the watched names, the names reported changed since the last refresh, and an
// observer registered with the watched features only while the page is shown. A shown
// page refreshes at once and then once a second through updateChangedFeatures.
#pragma once

#include <memory>
#include <vector>

#include <QRecursiveMutex>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "model/Feature.h"
#include "model/FeatureObserverInterface.h"
#include "plugin_api/PlugInHostBaseInterface.h"
#include "plugin_base/FeatureManager.h"

class QHideEvent;
class QShowEvent;

class BasePluginWidget : public QWidget {
    Q_OBJECT

public:
    static constexpr int kUpdateIntervalMs = 1000;

    BasePluginWidget(const std::vector<std::shared_ptr<VYX::Feature>>& features, PlugInHostBaseInterface& host,
                     QWidget* parent);
    ~BasePluginWidget() override;

    // Registers the observer with every watched feature; markChanged also marks them pending.
    void registerObservers(bool markChanged);
    void unregisterObservers();
    // True when no name is watched or one of the watched names exists in the camera.
    bool hasAnyFeature();
    // Enables or disables the widget after the feature's writability; a missing name raises.
    void setEnabledIfWritable(QWidget* widget, QString featureName);

signals:
    void resetFPS();

public slots:
    void updateTimer();
    void OnFeatureChanged(QString name);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // The page's refresh for the names in m_changedFeatures; called with m_mutex held.
    virtual void updateChangedFeatures() = 0;

    std::unique_ptr<FeatureManager> m_featureManager;
    QStringList m_changedFeatures;
    QStringList m_featureNames;
    std::vector<std::shared_ptr<VYX::Feature>> m_features;
    QTimer* m_updateTimer;
    QRecursiveMutex m_mutex;
    std::shared_ptr<VYX::FeatureObserverInterface> m_featureObserver;
    PlugInHostBaseInterface& m_host;

private:
    // Shown and observing: a notice another thread queued before the page hid arrives
    // after the hide and must leave nothing pending.
    bool m_observing = false;
    // Exceptions must not cross the event loop: a failed refresh is logged.
    void refresh();
    template <typename Fn>
    void forEachWatchedFeature(const QString& emptyText, const QString& nameFailedText, Fn fn);
};
