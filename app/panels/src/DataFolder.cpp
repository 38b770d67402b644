#include "panels/DataFolder.h"

#include <brindle/os/folders.h>

namespace brindle::panels {

// Stands in for the settings' data folder until the application settings provide it.
QString dataFolderPath() {
    return QString::fromStdString((brindle::os::userDataDir() / "Brindlemar" / "Marlo2").string());
}

}  // namespace brindle::panels
