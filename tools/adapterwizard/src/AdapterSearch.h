#pragma once
// The adapter search: the network adapters the real-time kit can drive, each
// with its PCI slot and port, and the links saved in the adapter list file.
#include "KitBackend.h"
#include "SystemAdapters.h"
#include "adapterlist/adapterlist.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ivelton {

struct AdapterRow {
    QString text;        // description with ". PCI Slot: s, Port: p" when known
    QString deviceName;  // kit device name
    QString deviceText;
};

struct DualLinkRow {
    QString text;  // the two row texts joined by " + "
    QStringList deviceNames;
    QStringList deviceTexts;
};

struct KitharaSearchResults {
    QList<AdapterRow> availableAdapters;
    QList<AdapterRow> singleLinks;
    QList<DualLinkRow> dualLinks;
    QString errorText;
};

// Everything the search and the page ask of the system, injectable for tests.
// The search runs on a worker thread while the page calls the same objects on
// the GUI thread: implementations must be safe for that.
struct SystemContext {
    std::shared_ptr<SystemAdapters> system;
    KitBackendFactory backend;
    std::function<bool()> kitInstalled;

    static SystemContext builtIn();
};

struct SavedLinks {
    std::vector<std::vector<std::string>> entries;
    std::string error;  // why the adapter list could not be read
};
// Where the wizard writes the adapter list.
std::filesystem::path adapterListFilePath();
// Every line of the adapter list, or why it could not be read.
brindle::adapterlist::ReadResult readAdapterListFile();
SavedLinks readSavedLinks();

KitharaSearchResults searchKitharaAdapters(const SystemContext& ctx);
void enumerateKitharaAdapters(const SystemContext& ctx, const std::vector<std::vector<std::string>>& saved,
                              std::vector<AdapterRecord>& available, std::vector<std::vector<AdapterRecord>>& linked,
                              std::string& error);

void addPciLocation(SystemAdapters& system, AdapterRecord& record);
void findPciLocation(SystemAdapters& system, const std::string& friendlyName, int& slot, int& port);
bool parsePciLocation(const std::string& locationText, int index, int& value);
bool isKitharaInstalled(const SystemContext& ctx);
int collectLocalAdapters(SystemAdapters& system, QStringList& list);
int localAdapterState(SystemAdapters& system, const QString& description);

}  // namespace ivelton

Q_DECLARE_METATYPE(ivelton::KitharaSearchResults)
