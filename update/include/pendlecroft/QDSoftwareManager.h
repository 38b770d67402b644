/*
 * Gives callers the update library's public surface twice: as static C++ methods taking
 * references, and as plain C functions taking pointers in their place. Both hand results back
 * through those parameters and keep the int return value for the outcome, which errorText turns
 * into display text. The index file ties the calls together, so it has to be downloaded first: its
 * path goes into the lookups, and an entry number within it then selects the package for details,
 * download and installation.
 */
#pragma once
// Update library: reads the software index, tells whether an update is
// offered, downloads packages with an MD5 check and runs their installers.
// Every operation is stateless and returns a SoftwareManagerError code.
#include <cstdint>

// Exports a symbol even when the library is built with hidden visibility; a new public function
// without it would then be unreachable for programs linking the library.
#define PENDLECROFT_API __attribute__((visibility("default")))

namespace QD_SoftwareManager {

// Texts are NUL-terminated UTF-8 of at most 1023 bytes; longer texts are cut
// at a character boundary.
struct QDSoftwareInfo {
    // Fixed arrays keep the struct free of pointers, so nothing inside it has to be freed by
    // either side. Callers compile this layout in: changing an array size or the field order
    // breaks programs that are not rebuilt.
    char name[1024];
    char releaseDate[1024];
    char entryVer[1024];
    char description[1024];
    // Starts at offset 4 * 1024 = 4096, already a multiple of 8, so no padding precedes it.
    std::int64_t packageSize;
    char installedVersion[1024];
    char downloadURL[1024];
};

// The numbers are part of the interface: the download code returns them as bare literals and
// errorText switches on the same literals, so a changed or added code must be carried through by
// hand.
enum SoftwareManagerError : int {
    SM_OK = 0,
    SM_REGISTRY_PATH_NOT_FOUND = -1,
    SM_REGISTRY_ENTRY_NOT_FOUND = -2,
    SM_REGISTRY_WRONG_TYPE = -3,
    SM_REGISTRY_VALUE_INVALID = -4,
    SM_DELETE_FILE_FAILED = -5,
    SM_FILE_NOT_FOUND = -6,
    SM_CREATE_PROCESS_FAILED = -7,
    SM_GET_DISK_SPACE_FAILED = -8,
    SM_NOT_ENOUGH_LOCAL_SPACE = -9,
    SM_ENTRY_NOT_FOUND = -10,
    SM_NOT_ENOUGH_ARRAY_SPACE = -11,
    SM_UNKNOWN_OS = -12,
    SM_ARRAY_SPACE_TOO_SMALL = -13,
    SM_ENTRY_ID_NOT_FOUND = -14,
    SM_HOST_NOT_RESOLVED = -15,
    SM_HTTP_ERROR = -16,
    SM_MD5_MISMATCH = -17,
    SM_CANCELLED = -18,
    SM_CERTIFICATE_ERROR = -19,
    SM_RECEIVE_ERROR = -20,
    // Also covers refused addresses or destinations and local file errors, not just network
    // trouble.
    SM_OTHER_DOWNLOAD_ERROR = -21,
    SM_CURL_INIT_FAILED = -22,
    SM_NO_OBJECT = -98,
    SM_UNKNOWN_ERROR = -99,
    // Negative like the failures, yet downloadSoftware sets succeeded to true with it, so a caller
    // testing only for values below zero would reject a package that is ready.
    SM_WARNING_FILE_EXISTS = -1001,
};

// libcurl's progress callback shape. clientData is always null; a non-zero
// return stops the transfer (result -18).
using ProgressCallback = int (*)(void* clientData, double downloadTotal, double downloadNow, double uploadTotal,
                                 double uploadNow);

class PENDLECROFT_API IQDSoftwareManager {
public:
    static int downloadSoftwareIndexFile(char* destPath);
    static int getNumbersOfSoftwareEntries(int& count, char* indexPath, char* softwareName);
    static int getSoftwareInfoFromEntry(QDSoftwareInfo& info, char* indexPath, int entry);
    static int checkSoftwareUpdate(int& entry, bool& updateAvailable, bool& installed, char* indexPath,
                                   char* softwareName);
    static int downloadSoftware(bool& succeeded, int entry, char* indexPath, char* destPath, ProgressCallback progress);
    static int installSoftware(bool& succeeded, int entry, char* indexPath, char* installerPath, int timeoutMs);
};

// The text the application shows for a code; empty for codes not listed.
inline const char* errorText(int code) {
    // Unlisted codes yield an empty literal, not null, so the result can be printed directly; it
    // is static text and must not be freed.
    switch (code) {
        case 0: return "OK";
        case -1: return "Registry path not found";
        case -2: return "Registry entry not found";
        case -3: return "Registry entry has wrong type";
        case -4: return "Registry entry value invalid";
        case -5: return "Delete file failed";
        case -6: return "File not found";
        case -7: return "Create process failed";
        case -8: return "Get disk space failed";
        case -9: return "Not enough local space";
        case -10: return "Entry not found in software manager xml file";
        case -11: return "Not enough array space";
        case -12: return "Unknown operating system";
        case -13: return "Array space too small";
        case -14: return "Entry ID not found in software manager XML";
        case -15: return "Web connection not found. Please check cable/wifi connection";
        case -16: return "Remote file not found (Download-URL invalid). Please contact QD-Support";
        case -17: return "Downloaded file failed on MD5-checksum";
        case -18: return "Download process is cancelled";
        case -19: return "Server certificate not found";
        case -20: return "Receive network data error";
        case -21: return "Other unspecified download error";
        case -22: return "CURL initialization failed";
        case -98: return "No object found";
        case -99: return "Unknown error";
        case -1001: return "Only Warning. Local file already exists and ready";
        default: return "";
    }
}

// Settings of the library: values under this registry key.
inline constexpr const char* kSettingsKey = "SOFTWARE\\Brindlemar\\SoftwareManager";

}  // namespace QD_SoftwareManager

extern "C" {
// C linkage leaves these names unmangled, so they can be looked up by plain name at run time; such
// callers get no compile error when a parameter list changes.
PENDLECROFT_API int getNumbersOfSoftwareEntriesC(int* count, char* indexPath, char* softwareName);
PENDLECROFT_API int checkSoftwareUpdateC(int* entry, bool* updateAvailable, bool* installed, char* indexPath,
                                         char* softwareName);
PENDLECROFT_API int getSoftwareInfoFromEntryC(QD_SoftwareManager::QDSoftwareInfo* info, char* indexPath, int entry);
PENDLECROFT_API int downloadSoftwareC(bool* succeeded, int entry, char* indexPath, char* destPath,
                                      QD_SoftwareManager::ProgressCallback progress);
PENDLECROFT_API int installSoftwareC(bool* succeeded, int entry, char* indexPath, char* installerPath, int timeoutMs);
PENDLECROFT_API int downloadSoftwareIndexFileC(char* destPath);
}
