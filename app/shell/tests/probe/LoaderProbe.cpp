#include "LoaderProbe.h"

#include <cstdlib>
#include <stdexcept>

#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

#include "plugin_api/PlugInHostInterface2.h"

namespace {

const QString kName = QStringLiteral(PROBE_NAME);

}  // namespace

LoaderProbe::LoaderProbe() {
    if (QStringLiteral(PROBE_MODE) == QStringLiteral("construct-throw"))
        throw std::runtime_error("probe cannot be made");
    if (QStringLiteral(PROBE_MODE) == QStringLiteral("construct-abort")) std::abort();
}

bool LoaderProbe::initialize(PlugInHostBaseInterface* host) {
    host->Log(PlugInHostLogInfo, QStringLiteral("initialize ") + kName);
    if (QStringLiteral(PROBE_MODE) == QStringLiteral("refuse")) return false;
    if (QStringLiteral(PROBE_MODE) == QStringLiteral("throw")) throw std::runtime_error("probe failed to start");
    auto* today = dynamic_cast<PlugInHostInterface2*>(host);
    if (today == nullptr) return true;
    QTabWidget* group = today->getWidget(QStringLiteral(PROBE_GROUP));
    if (group == nullptr) return true;
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(QStringLiteral("Page of probe ") + kName, page));
    layout->addStretch();
    group->addTab(page, kName);
    delete m_pages[host].data();
    m_pages[host] = page;
    return true;
}

bool LoaderProbe::unload(PlugInHostBaseInterface* host) {
    host->Log(PlugInHostLogInfo, QStringLiteral("unload ") + kName);
    const auto found = m_pages.find(host);
    if (found != m_pages.end()) {
        delete found->second.data();
        m_pages.erase(found);
    }
    if (qEnvironmentVariable("LOADER_PROBE_FAIL_UNLOAD") == kName) throw std::runtime_error("probe failed to stop");
    return true;
}
