/*
 * Keeps a page in step with its camera while it is visible. Invalidation notices come in through
 * the observer as feature names and are merely collected in m_changedFeatures; the timer tick then
 * has updateChangedFeatures deal with them together. showEvent starts the timer and registers the
 * observer, hideEvent undoes both, and m_mutex is held during each refresh and while
 * OnFeatureChanged adds a name.
 */
#include "plugin_base/BasePluginWidget.h"

#include <string>

#include <QMutexLocker>

#include "plugin_base/PageStyle.h"
#include "plugin_base/PluginFeatureObserver.h"
#include "plugin_base/PluginLogger.h"

BasePluginWidget::BasePluginWidget(const std::vector<std::shared_ptr<VYX::Feature>>& features,
                                   PlugInHostBaseInterface& host, QWidget* parent)
    : QWidget(parent), m_updateTimer(new QTimer(this)), m_host(host) {
    PluginLogger::instance().attachPage(this, host);
    m_features = features;
    m_featureManager = std::make_unique<FeatureManager>(features);
    auto observer = std::make_shared<PluginFeatureObserver>();
    // The default connection type matters: a notice emitted on a camera thread is queued to the
    // page's thread, while one emitted on the page's own thread runs OnFeatureChanged at once.
    connect(observer.get(), &PluginFeatureObserver::setChangedFeature, this, &BasePluginWidget::OnFeatureChanged);
    m_featureObserver = observer;
    setFocusPolicy(Qt::StrongFocus);
    setStyleSheet(QString::fromLatin1(kDisabledControlStyleSheet));
    connect(m_updateTimer, &QTimer::timeout, this, &BasePluginWidget::updateTimer);
}

BasePluginWidget::~BasePluginWidget() {
    unregisterObservers();
    // A notice already on its way from a camera thread must not reach this page.
    if (auto* observer = dynamic_cast<PluginFeatureObserver*>(m_featureObserver.get())) {
        disconnect(observer, nullptr, this, nullptr);
    }
    // Comes last because unregisterObservers may still log through the sinks.
    PluginLogger::instance().detachPage(this);
}

template <typename Fn>
void BasePluginWidget::forEachWatchedFeature(const QString& emptyText, const QString& nameFailedText, Fn fn) {
    const auto features = m_features;
    PluginLogger& logger = PluginLogger::instance();
    if (features.empty()) {
        if (logger.m_logSink) logger.m_logSink(PlugInHostLogWarning, emptyText);
        return;
    }
    for (const auto& feature : features) {
        std::string name;
        // getName answers 0 on success. A feature that is null or gives no name is logged and
        // skipped, and the loop goes on with the others.
        if (!feature || feature->getName(name) != 0) {
            if (logger.m_logSink) logger.m_logSink(PlugInHostLogWarning, nameFailedText);
            continue;
        }
        const QString qname = QString::fromStdString(name);
        if (m_featureNames.contains(qname)) fn(feature, qname);
    }
}

void BasePluginWidget::registerObservers(bool markChanged) {
    forEachWatchedFeature(QStringLiteral("Could not get features! List was empty."),
                          QStringLiteral("Failed to register observer! Could not get name of feature!"),
                          [&](const std::shared_ptr<VYX::Feature>& feature, const QString& name) {
                              feature->registerObserver(m_featureObserver);
                              if (markChanged) m_changedFeatures << name;
                          });
}

void BasePluginWidget::unregisterObservers() {
    forEachWatchedFeature(QStringLiteral("Could not get features. List was empty!"),
                          QStringLiteral("Failed to unregister observer! Could not get name of feature!"),
                          [&](const std::shared_ptr<VYX::Feature>& feature, const QString&) {
                              feature->unregisterObserver(m_featureObserver);
                          });
}

bool BasePluginWidget::hasAnyFeature() {
    // A page that watches nothing cannot lack a feature, so it is not refused.
    if (m_featureNames.isEmpty()) return true;
    for (const QString& name : m_featureNames) {
        if (m_featureManager->hasFeature(name)) return true;
    }
    return false;
}

void BasePluginWidget::setEnabledIfWritable(QWidget* widget, QString featureName) {
    const bool writable = m_featureManager->isWritable(featureName);
    if (widget->isEnabled() != writable) widget->setEnabled(writable);
}

void BasePluginWidget::refresh() {
    try {
        updateChangedFeatures();
    } catch (const std::exception& e) {
        // Goes to this page's own host. PluginLogger leads to the host of the newest page, which
        // may serve another camera.
        m_host.Log(PlugInHostLogError, QStringLiteral("Failed to update page: ") + QString::fromUtf8(e.what()));
    }
}

void BasePluginWidget::showEvent(QShowEvent*) {
    m_observing = true;
    m_updateTimer->start(kUpdateIntervalMs);
    // Marks the watched features found on the camera as changed, so the refresh below covers them
    // all and not just what changed while the page was hidden.
    registerObservers(true);
    QMutexLocker locker(&m_mutex);
    refresh();
}

void BasePluginWidget::updateTimer() {
    // Unregistered for the length of the refresh, so that notices set off by the refresh itself do
    // not mark the same features again for the next tick.
    unregisterObservers();
    QMutexLocker locker(&m_mutex);
    refresh();
    registerObservers(false);
    m_changedFeatures.clear();
}

void BasePluginWidget::hideEvent(QHideEvent*) {
    m_updateTimer->stop();
    m_observing = false;
    unregisterObservers();
    QMutexLocker locker(&m_mutex);
    m_changedFeatures.clear();
}

void BasePluginWidget::OnFeatureChanged(QString name) {
    // A queued notice can still arrive after hideEvent. Dropping it loses nothing, since the next
    // showEvent marks the features again.
    if (!m_observing) return;
    QMutexLocker locker(&m_mutex);
    if (!m_changedFeatures.contains(name)) m_changedFeatures << name;
}
