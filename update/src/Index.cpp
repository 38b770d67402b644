/*
 * Reads the software index, an XML document, and joins its entries with the versions that the
 * registry reports as installed. Each public reader loads the document anew, so nothing is kept
 * between calls and an entry number is good only for as long as the index stays the same. That
 * number is a running count in document order, assigned by forEachEntry, and findEntry turns it
 * back into nodes. An index that cannot be loaded gives -6, a number without an entry -14.
 */
#include "Index.h"

#include "Registry.h"
#include "Text.h"

#include <functional>
#include <pugixml.hpp>

namespace pendlecroft {
namespace {

// Nodes are handles into doc, so root and whatever is found through it are valid only while this
// struct lives.
struct LoadedIndex {
    pugi::xml_document doc;
    pugi::xml_node root;
};

// A well-formed document without the expected root element still loads: root is then a null node,
// iteration finds nothing, and callers end with -14 or a count of 0 instead of -6.
bool load(LoadedIndex& index, const char* path) {
    if (!path || !index.doc.load_file(path)) return false;
    index.root = index.doc.child("qdSoftwareManagerXml");
    return true;
}

// Calls f(software, entry, number) for every entry in numbering order until f
// returns false.
void forEachEntry(const pugi::xml_node& root,
                  const std::function<bool(const pugi::xml_node&, const pugi::xml_node&, int)>& f) {
    // Numbers start at 0 and run on across software elements: after a software with two entries,
    // the first entry of the next one is number 2.
    int number = 0;
    for (const auto& software : root.children("software"))
        for (const auto& entry : software.children("packageProperties"))
            if (!f(software, entry, number++)) return;
}

// On a miss, such as a negative number or one past the end, the result is false and both nodes
// stay as they were.
bool findEntry(const pugi::xml_node& root, int wanted, pugi::xml_node& software, pugi::xml_node& entry) {
    bool found = false;
    forEachEntry(root, [&](const pugi::xml_node& s, const pugi::xml_node& e, int n) {
        if (n != wanted) return true;
        software = s;
        entry = e;
        found = true;
        return false;
    });
    return found;
}

// The text of the entry's element `elementName`; empty when the entry lacks it.
std::string readEntryElement(const pugi::xml_node& entry, const char* elementName) {
    // For an absent child pugixml returns a null node whose value is an empty string, so no check
    // is needed.
    return entry.child(elementName).child_value();
}

// The name of the software that holds the entry.
std::string readEntrySoftwareName(const pugi::xml_node& software) { return software.attribute("name").value(); }

// Set only by the exact text 1; an absent element or the text "true" reads as false.
bool flag(const pugi::xml_node& entry, const char* element) { return readEntryElement(entry, element) == "1"; }

std::int64_t packageSize(const pugi::xml_node& entry) { return parseInt32(readEntryElement(entry, "packageSize")); }

// 0 with the newest entry's version (empty when none qualifies), -6.
int findNewestEntryVersion(const char* indexPath, const char* softwareName, std::string& newest) {
    LoadedIndex index;
    if (!load(index, indexPath)) return -6;
    newest.clear();
    // Because best starts at 1 and the comparison is strict, dates 0 and 1 do not qualify, and of
    // several entries with the same date the first wins. With 20240105 followed by 20240212,
    // newest ends as the version of the second.
    unsigned long long best = 1;
    forEachEntry(index.root, [&](const pugi::xml_node& software, const pugi::xml_node& entry, int) {
        if (!equalsIgnoringAsciiCase(readEntrySoftwareName(software), softwareName)) return true;
        const pugi::xml_text date = entry.child("releaseDate").text();
        if (!date) return true;
        const unsigned long long v = date.as_ullong(0);
        if (v > best) {
            best = v;
            newest = readEntryElement(entry, "entryVer");
        }
        return true;
    });
    return 0;
}

}  // namespace

int readSoftwareEntry(SoftwareEntryRecord& record, const char* indexPath, int entryNumber) {
    LoadedIndex index;
    if (!load(index, indexPath)) return -6;
    pugi::xml_node software, entry;
    if (!findEntry(index.root, entryNumber, software, entry)) return -14;
    record.name = readEntrySoftwareName(software);
    record.entryVer = readEntryElement(entry, "entryVer");
    record.releaseDate = readEntryElement(entry, "releaseDate");
    record.description = readEntryElement(entry, "description");
    record.regPath = readEntryElement(entry, "regPath");
    record.regEntryVer = readEntryElement(entry, "regEntryVer");
    record.regEntryUninst = readEntryElement(entry, "regEntryUninst");
    record.downloadURL = readEntryElement(entry, "downloadURL");
    record.exeName = readEntryElement(entry, "exeName");
    record.guiTitle = readEntryElement(entry, "guiTitle");
    record.checksumMD5 = readEntryElement(entry, "checksumMD5");
    record.useGui = flag(entry, "useGui");
    record.needClose = flag(entry, "needClose");
    record.needUninstall = flag(entry, "needUninstall");
    record.packageSize = packageSize(entry);

    std::string installed;
    // Any failed read counts as not installed, written as "0", which installSoftware tests for
    // before it uninstalls. If a different version is installed, installedVersion and
    // uninstallCommand keep what the record already held.
    if (readRegistryString(record.regPath, record.regEntryVer, installed) != 0) {
        record.installedVersion = "0";
    } else if (installed == record.entryVer) {
        record.installedVersion = installed;
        // The command to run is taken only from the suite's own keys: the
        // index must not be able to pick any program named in the registry.
        std::string command;
        if (isSuiteRegistryKey(record.regPath) &&
            readRegistryString(record.regPath, record.regEntryUninst, command) == 0) {
            // The command is later used as a plain file path without a shell, so surrounding
            // quotes would become part of the name. The size test leaves a bare pair of quotes
            // alone, as nothing would remain between them.
            if (command.size() > 2 && command.front() == '"' && command.back() == '"')
                command = command.substr(1, command.size() - 2);
            record.uninstallCommand = command;
        }
    }
    return 0;
}

int getNumbersOfSoftwareEntries(int& count, const char* indexPath, const char* softwareName) {
    LoadedIndex index;
    if (!load(index, indexPath)) return -6;
    // A null or empty name selects every software.
    const std::string_view name = softwareName ? softwareName : "";
    int n = 0;
    for (const auto& software : index.root.children("software")) {
        if (!name.empty() && !equalsIgnoringAsciiCase(readEntrySoftwareName(software), name)) continue;
        for ([[maybe_unused]] const auto& e : software.children("packageProperties")) ++n;
    }
    count = n;
    return 0;
}

int getSoftwareInfoFromEntry(QD_SoftwareManager::QDSoftwareInfo& info, const char* indexPath, int entryNumber) {
    LoadedIndex index;
    if (!load(index, indexPath)) return -6;
    if (!index.root || !index.root.child("software")) return -14;
    pugi::xml_node software, entry;
    if (!findEntry(index.root, entryNumber, software, entry)) return -14;
    copyField(info.entryVer, sizeof info.entryVer, readEntryElement(entry, "entryVer"));
    copyField(info.name, sizeof info.name, readEntrySoftwareName(software));
    copyField(info.releaseDate, sizeof info.releaseDate, readEntryElement(entry, "releaseDate"));
    copyField(info.description, sizeof info.description, readEntryElement(entry, "description"));
    copyField(info.downloadURL, sizeof info.downloadURL, readEntryElement(entry, "downloadURL"));
    std::string installed;
    const int registryResult =
        readRegistryString(readEntryElement(entry, "regPath"), readEntryElement(entry, "regEntryVer"), installed);
    // The registry result is kept apart from the lookup result: a product that is not installed
    // still gets all its index fields, with "0" as the installed version.
    copyField(info.installedVersion, sizeof info.installedVersion, registryResult == 0 ? installed : "0");
    info.packageSize = packageSize(entry);
    // A result of -2, -3 or -4 therefore comes with a completely filled info; only -6 and -14
    // leave it untouched.
    return registryResult;
}

int checkSoftwareUpdate(int& entryOut, bool& updateAvailable, bool& installed, const char* indexPath,
                        const char* softwareName) {
    std::string newest;
    if (const int r = findNewestEntryVersion(indexPath, softwareName, newest); r != 0) return r;
    LoadedIndex index;
    if (!load(index, indexPath)) return -6;
    // If no entry matches, the caller's own number is looked up below, and the result is -14 when
    // that does not exist either.
    int entry = entryOut;
    // The walk does not stop at a match, so if the newest version is listed twice under this name,
    // the later entry's number is returned.
    forEachEntry(index.root, [&](const pugi::xml_node& software, const pugi::xml_node& e, int n) {
        if (equalsIgnoringAsciiCase(readEntrySoftwareName(software), softwareName) &&
            equalsIgnoringAsciiCase(readEntryElement(e, "entryVer"), newest))
            entry = n;
        return true;
    });
    entryOut = entry;
    pugi::xml_node software, e;
    if (!findEntry(index.root, entry, software, e)) return -14;
    std::string version;
    // Unlike in getSoftwareInfoFromEntry, a failed registry read is not an error here: it only
    // clears installed, and the call still returns 0.
    if (readRegistryString(readEntryElement(e, "regPath"), readEntryElement(e, "regEntryVer"), version) == 0) {
        installed = true;
    } else {
        installed = false;
        version = "0";
    }
    updateAvailable = lessAsUtf16(version, newest);
    return 0;
}

}  // namespace pendlecroft
