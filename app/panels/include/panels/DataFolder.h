// Where the panels keep their files (featureTreeState.ini and later lists).
#pragma once

#include <QString>

namespace brindle::panels {

// The application's data folder, without a trailing separator; not created here.
QString dataFolderPath();

}  // namespace brindle::panels
