// The exported operations. Exceptions never leave the library: anything that
// escapes an operation becomes -99.
#include <pendlecroft/QDSoftwareManager.h>

#include "Download.h"
#include "Index.h"
#include "Installer.h"

namespace QD_SoftwareManager {
namespace {

// The noexcept holds because every exception is caught here, which also keeps them from crossing
// the extern "C" functions below. The lambdas capture by reference, which is fine since they run
// before the call returns.
template <typename F>
int guarded(F&& f) noexcept {
    try {
        return f();
    } catch (...) {
        return -99;
    }
}

}  // namespace

int IQDSoftwareManager::downloadSoftwareIndexFile(char* destPath) {
    return guarded([&] { return pendlecroft::downloadSoftwareIndexFile(destPath); });
}

// A null softwareName is refused here, while an empty one goes through and counts the entries of
// all software.
int IQDSoftwareManager::getNumbersOfSoftwareEntries(int& count, char* indexPath, char* softwareName) {
    return guarded(
        [&] { return softwareName ? pendlecroft::getNumbersOfSoftwareEntries(count, indexPath, softwareName) : -98; });
}

// A negative result may still come with usable data: -2, -3 and -4 describe the registry read,
// made after the index entry was found.
int IQDSoftwareManager::getSoftwareInfoFromEntry(QDSoftwareInfo& info, char* indexPath, int entry) {
    return guarded([&] { return pendlecroft::getSoftwareInfoFromEntry(info, indexPath, entry); });
}

int IQDSoftwareManager::checkSoftwareUpdate(int& entry, bool& updateAvailable, bool& installed, char* indexPath,
                                            char* softwareName) {
    // The name has to be checked before the call, since it is compared as a string_view, which
    // must not be built from a null pointer. A null indexPath needs no check, as loading the index
    // then fails with -6.
    return guarded([&] {
        return softwareName
                   ? pendlecroft::checkSoftwareUpdate(entry, updateAvailable, installed, indexPath, softwareName)
                   : -98;
    });
}

int IQDSoftwareManager::downloadSoftware(bool& succeeded, int entry, char* indexPath, char* destPath,
                                         ProgressCallback progress) {
    return guarded([&] { return pendlecroft::downloadSoftware(succeeded, entry, indexPath, destPath, progress); });
}

// The inner call sets succeeded as its last step, so with -99 it still holds the caller's value.
int IQDSoftwareManager::installSoftware(bool& succeeded, int entry, char* indexPath, char* installerPath,
                                        int timeoutMs) {
    return guarded([&] { return pendlecroft::installSoftware(succeeded, entry, indexPath, installerPath, timeoutMs); });
}

}  // namespace QD_SoftwareManager

using QD_SoftwareManager::IQDSoftwareManager;

// A null out-pointer is refused with -98 ("No object found").
extern "C" int getNumbersOfSoftwareEntriesC(int* count, char* indexPath, char* softwareName) {
    // The test must come before the dereference, because a reference cannot be bound to a null
    // pointer. The C++ overload then checks softwareName itself, with the same -98.
    return count ? IQDSoftwareManager::getNumbersOfSoftwareEntries(*count, indexPath, softwareName) : -98;
}

extern "C" int checkSoftwareUpdateC(int* entry, bool* updateAvailable, bool* installed, char* indexPath,
                                    char* softwareName) {
    // All three are required, even if the caller wants only one of the answers; nothing is written
    // when one is null.
    if (!entry || !updateAvailable || !installed) return -98;
    return IQDSoftwareManager::checkSoftwareUpdate(*entry, *updateAvailable, *installed, indexPath, softwareName);
}

extern "C" int getSoftwareInfoFromEntryC(QD_SoftwareManager::QDSoftwareInfo* info, char* indexPath, int entry) {
    // Codes of the inner call pass through unchanged, so -98 here means that info was null.
    return info ? IQDSoftwareManager::getSoftwareInfoFromEntry(*info, indexPath, entry) : -98;
}

extern "C" int downloadSoftwareC(bool* succeeded, int entry, char* indexPath, char* destPath,
                                 QD_SoftwareManager::ProgressCallback progress) {
    return succeeded ? IQDSoftwareManager::downloadSoftware(*succeeded, entry, indexPath, destPath, progress) : -98;
}

extern "C" int installSoftwareC(bool* succeeded, int entry, char* indexPath, char* installerPath, int timeoutMs) {
    return succeeded ? IQDSoftwareManager::installSoftware(*succeeded, entry, indexPath, installerPath, timeoutMs)
                     : -98;
}

// Has no out-pointer to test, so the result code is the whole answer.
extern "C" int downloadSoftwareIndexFileC(char* destPath) {
    return IQDSoftwareManager::downloadSoftwareIndexFile(destPath);
}
