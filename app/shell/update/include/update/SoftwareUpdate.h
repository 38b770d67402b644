// The free functions of the application's software update: where the index and the
// installers go, the preparation and check before a download, the texts of the update
// library's result codes and the progress callback handed to the library.
#pragma once

#include <string>

namespace brindle::update {

// The text the application shows for an update library result; empty for unknown codes.
std::string softwareManagerErrorText(int code);

// <data folder>/marloDownload, and the index file in it. Empty without a data folder.
std::string downloadFolderPath();
std::string softwareIndexFilePath();

// Creates the download folder (private to the user) and fetches the index into it.
// 1 when the folder cannot be made, else the library's result.
int swDownloadPreparation(std::string& folder, std::string& indexPath);

// Asks the library whether a newer Marlo is offered (the index must be in place).
int checkForMarloUpdate(bool& updateAvailable, bool& installed, int& entry);

// What the search finds before it asks the user.
struct UpdateCheck {
    int result = 0;  // of the preparation, else of the check
    bool updateAvailable = false;
    bool installed = true;
    int entry = -1;
    std::string folder;
    std::string indexPath;
};
// Preparation and check in one go; blocks for the index download, so it runs off the GUI thread.
UpdateCheck runUpdateCheck();

// Progress of a package download: drives the current worker, -18 once it was cancelled.
int downloadProgressCallback(void* clientData, double downloadTotal, double downloadNow, double uploadTotal,
                             double uploadNow);

}  // namespace brindle::update
