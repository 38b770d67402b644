// Where the panels keep their files (featureTreeState.ini and later lists).
#pragma once

#include <QString>

namespace brindle::panels {

// The application's data folder (the settings' own), without a trailing separator;
// empty when there is none.
QString dataFolderPath();

}  // namespace brindle::panels
