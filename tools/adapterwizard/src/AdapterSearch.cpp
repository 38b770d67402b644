#include "AdapterSearch.h"

#include "adapterlist/adapterlist.h"

#include <brindle/log/log.h>

#include <regex>

namespace ivelton {

namespace {

QString fromBytes(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

AdapterRow rowOf(const AdapterRecord& r) {
    return {fromBytes(r.description), fromBytes(r.deviceName), fromBytes(r.deviceText)};
}

void appendError(std::string& to, const std::string& text) {
    if (text.empty()) return;
    if (!to.empty()) to += '\n';
    to += text;
}

}  // namespace

SystemContext SystemContext::builtIn() {
    SystemContext ctx;
    ctx.system = std::make_shared<GevSystemAdapters>();
    ctx.backend = &makeBuiltInKitBackend;
    // The registry names an installed kit driver; a kit whose driver opens without one counts too.
    ctx.kitInstalled = [] { return registryNamesKitDriver() || kitDriverOpens(); };
    return ctx;
}

std::filesystem::path adapterListFilePath() { return brindle::adapterlist::filePath(); }

brindle::adapterlist::ReadResult readAdapterListFile() { return brindle::adapterlist::readFile(); }

SavedLinks readSavedLinks() {
    const brindle::adapterlist::ReadResult read = readAdapterListFile();
    return {brindle::adapterlist::savedEntries(read.lines), read.error};
}

bool parsePciLocation(const std::string& locationText, int index, int& value) {
    if (locationText.empty()) return false;
    static const std::regex digits(R"(\d+)");
    std::vector<std::string> runs;
    for (auto it = std::sregex_iterator(locationText.begin(), locationText.end(), digits); it != std::sregex_iterator();
         ++it)
        runs.push_back(it->str());
    if (runs.size() != 3 || index < 0 || index > 2) return false;
    try {
        value = std::stoi(runs[static_cast<size_t>(index)]);
    } catch (const std::exception&) {
        return false;  // more digits than an int holds
    }
    return true;
}

void findPciLocation(SystemAdapters& system, const std::string& friendlyName, int& slot, int& port) {
    const std::string text = system.locationText(friendlyName);
    if (text.empty()) return;
    parsePciLocation(text, 0, slot);
    parsePciLocation(text, 2, port);
}

void addPciLocation(SystemAdapters& system, AdapterRecord& record) {
    int slot = -1;
    int port = -1;
    findPciLocation(system, record.description, slot, port);
    if (slot == -1 || port == -1) return;
    record.description += ". PCI Slot: " + std::to_string(slot) + ", Port: " + std::to_string(port);
    record.pciSlot = slot;
    record.pciPort = port;
}

bool isKitharaInstalled(const SystemContext& ctx) {
    if (ctx.kitInstalled && ctx.kitInstalled()) return true;
    BLOG_DEBUG_TAG("Ivelton::isKitharaInstalled") << "Kithara driver not found.";
    return false;
}

int collectLocalAdapters(SystemAdapters& system, QStringList& list) {
    std::vector<OsAdapter> adapters;
    if (const int code = system.ipv4Adapters(adapters); code != 0) return code;
    for (const OsAdapter& a : adapters) {
        if (!a.ethernet || !a.up || a.speedBitsPerSecond >= 10'000'000'000ull) continue;
        AdapterRecord r;
        r.description = a.description;
        addPciLocation(system, r);
        list.append(fromBytes(r.description));
    }
    return 0;
}

int localAdapterState(SystemAdapters& system, const QString& description) {
    std::vector<OsAdapter> adapters;
    if (system.ipv4Adapters(adapters) != 0) return -1;
    const std::string wanted = description.toStdString();
    for (const OsAdapter& a : adapters) {
        if (a.ethernet && a.description == wanted) return a.up ? 1 : 0;
    }
    return -1;
}

void enumerateKitharaAdapters(const SystemContext& ctx, const std::vector<std::vector<std::string>>& saved,
                              std::vector<AdapterRecord>& available, std::vector<std::vector<AdapterRecord>>& linked,
                              std::string& error) {
    std::unique_ptr<KitBackend> backend = ctx.backend ? ctx.backend() : makeBuiltInKitBackend();
    try {
        backend->open();
        backend->enumerateAdapters();
        for (AdapterRecord r : backend->adapters()) {
            addPciLocation(*ctx.system, r);
            available.push_back(std::move(r));
        }
    } catch (const std::exception& e) {
        error = std::string("[ERROR]: ") + e.what();
    }
    for (const std::vector<std::string>& entry : saved) {
        std::vector<AdapterRecord> records;
        for (const std::string& name : entry) {
            AdapterRecord r;
            r.deviceName = name;
            r.description = backend->getAdapterDescription(name);
            r.deviceText = backend->getAdapterDeviceText(name);
            addPciLocation(*ctx.system, r);
            records.push_back(std::move(r));
        }
        linked.push_back(std::move(records));
    }
}

KitharaSearchResults searchKitharaAdapters(const SystemContext& ctx) {
    KitharaSearchResults results;
    const SavedLinks saved = readSavedLinks();
    std::vector<AdapterRecord> available;
    std::vector<std::vector<AdapterRecord>> linked;
    std::string error;
    if (isKitharaInstalled(ctx))
        enumerateKitharaAdapters(ctx, saved.entries, available, linked, error);
    else
        error = "Kithara not found. Please install the Kithara drivers.";
    appendError(error, saved.error);
    results.errorText = fromBytes(error);

    for (const std::vector<AdapterRecord>& entry : linked) {
        if (entry.size() == 1) {
            results.singleLinks.append(rowOf(entry[0]));
        } else if (entry.size() == 2) {
            DualLinkRow row;
            row.text = fromBytes(entry[0].description) + " + " + fromBytes(entry[1].description);
            for (const AdapterRecord& r : entry) {
                row.deviceNames.append(fromBytes(r.deviceName));
                row.deviceTexts.append(fromBytes(r.deviceText));
            }
            results.dualLinks.append(row);
        }
        available.insert(available.end(), entry.begin(), entry.end());
    }
    for (const AdapterRecord& r : available) results.availableAdapters.append(rowOf(r));
    return results;
}

}  // namespace ivelton
