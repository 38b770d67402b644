/*
 * Compares the compiled-in mode string first in the constructor and then in initialize, so a mode
 * matching neither set gives a probe that behaves well. initialize puts a labelled page into the
 * host's tab group and remembers it by host; unload looks the page up by the same host pointer and
 * deletes it.
 */
#include "LoaderProbe.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

#include "plugin_api/PlugInHostInterface2.h"

namespace {

const QString kName = QStringLiteral(PROBE_NAME);
// Both the pointer and its target are volatile, so the compiler must perform the null write
// instead of dropping it.
volatile int* volatile g_nowhere = nullptr;
std::atomic<bool> g_forever{true};

// Address space taken block by block, never touched (no real memory used): 64 GiB, far past
// any limit the check sets, is "without bound" for these tests.
void allocateWithoutBound() {
    // Static, so the blocks stay held after new throws std::bad_alloc, which leaves through the
    // constructor.
    static std::vector<std::unique_ptr<char[]>> kept;
    for (int i = 0; i < 256; ++i) kept.emplace_back(new char[std::size_t{256} << 20]);
}

void spin() {
    while (g_forever.load()) {}
}

}  // namespace

#ifdef PROBE_UNRESOLVED
// Defined nowhere: the file does not load at all.
extern "C" void loader_probe_defined_nowhere();
#endif

LoaderProbe::LoaderProbe() {
    if (QStringLiteral(PROBE_MODE) == QStringLiteral("construct-throw"))
        throw std::runtime_error("probe cannot be made");
    if (QStringLiteral(PROBE_MODE) == QStringLiteral("construct-abort")) std::abort();
    if (QStringLiteral(PROBE_MODE) == QStringLiteral("construct-eat")) allocateWithoutBound();
    if (QStringLiteral(PROBE_MODE) == QStringLiteral("construct-spin")) spin();
#ifdef PROBE_UNRESOLVED
    loader_probe_defined_nowhere();
#endif
}

bool LoaderProbe::initialize(PlugInHostBaseInterface* host) {
    host->Log(PlugInHostLogInfo, QStringLiteral("initialize ") + kName);
    if (QStringLiteral(PROBE_MODE) == QStringLiteral("refuse")) return false;
    if (QStringLiteral(PROBE_MODE) == QStringLiteral("throw")) throw std::runtime_error("probe failed to start");
    if (QStringLiteral(PROBE_MODE) == QStringLiteral("init-crash")) *g_nowhere = 1;
    if (QStringLiteral(PROBE_MODE) == QStringLiteral("init-spin")) spin();
    // A host offering just the base interface still gets a successful start, without a page.
    auto* today = dynamic_cast<PlugInHostInterface2*>(host);
    if (today == nullptr) return true;
    QTabWidget* group = today->getWidget(QStringLiteral(PROBE_GROUP));
    if (group == nullptr) return true;
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(QStringLiteral("Page of probe ") + kName, page));
    layout->addStretch();
    group->addTab(page, kName);
    // On a repeated initialize this removes the host's earlier page; the QPointer is null if there
    // was none or Qt already destroyed it, and deleting null does nothing.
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
    // Thrown after the page is gone, so a failed unload leaves no tab behind.
    if (qEnvironmentVariable("LOADER_PROBE_FAIL_UNLOAD") == kName) throw std::runtime_error("probe failed to stop");
    return true;
}
