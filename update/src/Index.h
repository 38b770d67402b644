#pragma once
// The software index "QD-SoftwareIndex.xml" and the readers built on it.
#include <pendlecroft/QDSoftwareManager.h>

#include <cstdint>
#include <string>

namespace pendlecroft {

// Everything the download and install steps need from one entry.
struct SoftwareEntryRecord {
    std::string name;
    std::string releaseDate;
    std::string entryVer;
    std::string description;
    std::int64_t packageSize = 0;
    std::string installedVersion;
    std::string downloadURL;
    bool useGui = false;
    std::string guiTitle;
    std::string exeName;
    std::string checksumMD5;
    bool needClose = false;
    bool needUninstall = false;
    std::string regPath;
    std::string regEntryVer;
    std::string regEntryUninst;
    std::string uninstallCommand;
};

// Fills `record` from entry `entry`: 0, -6 (index cannot be loaded) or -14
// (no such entry; the record is left as it was).
int readSoftwareEntry(SoftwareEntryRecord& record, const char* indexPath, int entry);

int getNumbersOfSoftwareEntries(int& count, const char* indexPath, const char* softwareName);
int getSoftwareInfoFromEntry(QD_SoftwareManager::QDSoftwareInfo& info, const char* indexPath, int entry);
int checkSoftwareUpdate(int& entry, bool& updateAvailable, bool& installed, const char* indexPath,
                        const char* softwareName);

}  // namespace pendlecroft
