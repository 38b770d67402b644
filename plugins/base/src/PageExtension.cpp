/*
 * Adds a plug-in page to a host as a tab and takes it away again, driven by one row of settings
 * and callbacks. initialize checks the host, then addPage runs the row's gates over the camera's
 * features, makes the page and hands it to the group's tab widget. m_widgets ties pages to hosts
 * through guarded pointers, so a page that Qt has already deleted reads as null. A page that was
 * made and then refused is deleted before initialize returns false.
 */
#include "plugin_base/PageExtension.h"

#include <algorithm>
#include <exception>

#include <QTabWidget>

#include "plugin_base/BasePluginWidget.h"
#include "plugin_base/FeatureManager.h"
#include "plugin_base/PageGates.h"

namespace {

constexpr unsigned kRequiredHostVersion = 2;
constexpr int kCameraModule = 3;

// An empty text means that the row wants the refusal to stay silent.
void warn(PlugInHostBaseInterface& host, const QString& text) {
    if (!text.isEmpty()) host.Log(PlugInHostLogWarning, text);
}

}  // namespace

// Catches nothing itself: used as a row's extraCheck, an exception from it ends in the catch of
// initialize.
std::function<bool(const FeatureVector&, PlugInHostBaseInterface&)> PageExtensionRow::featurePresent(
    const QString& name) {
    return [name](const FeatureVector& features, PlugInHostBaseInterface&) {
        return FeatureManager(features).hasFeature(name);
    };
}

std::function<bool(const FeatureVector&, PlugInHostBaseInterface&)> PageExtensionRow::featureAvailable(
    const QString& name) {
    return [name](const FeatureVector& features, PlugInHostBaseInterface& host) {
        try {
            FeatureManager manager(features);
            // A camera without the feature is no error: it just gets no page.
            if (!manager.hasFeature(name)) return false;
            return manager.isAvailable(name);
        } catch (const std::exception& e) {
            host.Log(PlugInHostLogError, QString::fromUtf8(e.what()));
            return false;
        }
    };
}

PageExtension::PageExtension(PageExtensionRow row) : m_row(std::move(row)) {}

PageExtension::~PageExtension() {
    for (auto& entry : m_widgets) delete entry.page.data();
}

// Entries whose page has been deleted elsewhere are left out, so the result holds no null
// pointers.
std::vector<QWidget*> PageExtension::pagesOf(const PlugInHostBaseInterface* host) const {
    std::vector<QWidget*> pages;
    for (const auto& entry : m_widgets) {
        if (entry.host == host && entry.page) pages.push_back(entry.page.data());
    }
    return pages;
}

bool PageExtension::initialize(PlugInHostBaseInterface* host) {
    if (!host) return false;
    QWidget* made = nullptr;
    try {
        auto* host2 = dynamic_cast<PlugInHostInterface2*>(host);
        // Both conditions must hold: a host that reports version 2 but lacks the second interface
        // is refused too.
        if (static_cast<unsigned>(host->version()) < kRequiredHostVersion || !host2) {
            host->Log(PlugInHostLogWarning, QStringLiteral("Host-Interface version mismatched."));
            return false;
        }
        m_host = host2;
        return addPage(host, *host2, made);
    } catch (const std::exception& e) {
        // A failing host or page must not leave a half-made page behind.
        host->Log(PlugInHostLogError, QStringLiteral("Failed to initialize page: ") + QString::fromUtf8(e.what()));
        deletePage(made);
        return false;
    }
}

// Hands the new page out through made, so that initialize can delete it if a later step throws.
// Each path that deletes the page or gives it to the tab widget must set made back to null.
bool PageExtension::addPage(PlugInHostBaseInterface* host, PlugInHostInterface2& host2, QWidget*& made) {
    const QList<std::shared_ptr<VYX::Feature>> list = host2.getModuleFeatures(kCameraModule);
    if (list.isEmpty()) return false;
    const FeatureVector features(list.begin(), list.end());
    if (isExcludedProductNumber(features)) return false;
    if (m_row.checkSerialNumber && !isSupportedSerialNumber(features)) return false;
    if (m_row.extraCheck && !m_row.extraCheck(features, *host)) return false;
    // One key feature is enough, and an empty list skips this gate.
    if (!m_row.keyFeatures.isEmpty()) {
        FeatureManager manager(features);
        const bool any = std::any_of(m_row.keyFeatures.begin(), m_row.keyFeatures.end(),
                                     [&manager](const QString& name) { return manager.hasFeature(name); });
        if (!any) return false;
    }

    QWidget* parent = host2.getWidget(QString());
    BasePluginWidget* page = m_row.makePage(features, *host, parent);
    made = page;
    m_widgets.push_back({host, page});
    // Read before unload, which deletes the page; the warning below still needs the answer.
    const bool noFeature = !page->hasAnyFeature();
    if (m_row.requireAnyFeature && (noFeature || (m_row.pageReady && !m_row.pageReady(*page)))) {
        // Drops all pages held for this host, the new one among them.
        unload(host);
        made = nullptr;
        if (noFeature) warn(*host, m_row.noFeatureWarning);
        return false;
    }
    // Asked only now: the host makes the group's tab on the first request.
    QTabWidget* group = host2.getWidget(m_row.groupTitle);
    if (!group) {
        deletePage(page);
        made = nullptr;
        warn(*host, m_row.noGroupWarning);
        return false;
    }
    // addTab makes the tab widget the page's parent, so the page may die with it; the guarded
    // entry then turns null.
    group->addTab(page, m_row.tabTitle);
    made = nullptr;
    return true;
}

void PageExtension::deletePage(QWidget* page) {
    if (!page) return;
    // Must come before the delete, after which the guarded pointer would be null and no longer
    // match.
    std::erase_if(m_widgets, [page](const HostPage& entry) { return entry.page == page; });
    delete page;
}

// The entries leave m_widgets before the first delete, so page destructors run against a list that
// no longer names them. Returns true even if the host had no page.
bool PageExtension::unload(PlugInHostBaseInterface* host) {
    std::vector<QPointer<QWidget>> doomed;
    for (const auto& entry : m_widgets) {
        if (entry.host == host) doomed.push_back(entry.page);
    }
    std::erase_if(m_widgets, [host](const HostPage& entry) { return entry.host == host; });
    // A page deleting itself may delete a sibling; the guarded pointers tell.
    for (auto& page : doomed) delete page.data();
    return true;
}
