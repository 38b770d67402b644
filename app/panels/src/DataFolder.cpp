/*
 * Hands the panels the data folder path that ConfigData determines.
 */
#include "panels/DataFolder.h"

#include "model/qt/ConfigData.h"

namespace brindle::panels {

QString dataFolderPath() { return ConfigData::getDataFolderPath(); }

}  // namespace brindle::panels
