// Feature names, upload targets and log lines of the DSNU/PRNU page, shared by the page
// and its tests.
#pragma once

#include <QString>

namespace dsnuprnu {

// LUTEnable and LUTDatasetNameReg below act on the table that this selector holds, so the
// selection has to be written before either of them.
inline const QString kLutSelector = QStringLiteral("LUTSelector");
inline const QString kLutEnable = QStringLiteral("LUTEnable");
inline const QString kDatasetName = QStringLiteral("LUTDatasetNameReg");
inline const QString kDsnuSelector = QStringLiteral("DarkSignalNonUniformitySelector");
inline const QString kPrnuSelector = QStringLiteral("PhotoResponseNonUniformitySelector");
// lutMap searches for this inside the LUT entries, so it must stay a substring of them:
// "DarkSignalNonUniformity" is found in "DarkSignalNonUniformityLUT1".
inline const QString kDsnu = QStringLiteral("DarkSignalNonUniformity");
inline const QString kPrnu = QStringLiteral("PhotoResponseNonUniformity");
// Spelled like the selector entries that become the keys of lutMap's result, so a lookup with it
// in the DSNU map gives "DarkSignalNonUniformityLUT1".
inline const QString kTable1 = QStringLiteral("LUT1");
inline const QString kTable2 = QStringLiteral("LUT2");

// Ends in a space so that a reason can be appended directly; the texts below that end in "Error:"
// bring no gap of their own.
inline const QString kReadSelectorError = QStringLiteral("Error in reading the \"LUTSelector\" feature value. Error: ");
inline const QString kRestoreSelectorError =
    QStringLiteral("Error in restoring the \"LUTSelector\" feature value. Error: ");
// Two places to fill with QString::arg: %1 takes the table asked for, %2 the entry that the
// selector still holds.
inline const QString kRefusedEntry =
    QStringLiteral("Error in selecting the look-up table %1: \"LUTSelector\" kept \"%2\"");
inline const QString kMapsError = QStringLiteral("Error in getting all LUT list or DSNU LUT list. Error: ");
inline const QString kLoadStatesError =
    QStringLiteral("Error in reading DSNU and PRNU features and activating the Panels. Error: ");
// Joined with kInconsistent when, for example, both DSNU tables are on; the log line then ends in
// "Error: Inconsistent LUTs States".
inline const QString kReadStatesError =
    QStringLiteral("Error in reading DSNU and PRNU features and configuring the Panels. Error: ");
inline const QString kInconsistent = QStringLiteral("Inconsistent LUTs States");
inline const QString kPrnuSelectError = QStringLiteral("Error in enabling the selected PRNU LUT. Error:");
inline const QString kDsnuNameError = QStringLiteral("Error in getting Dataset name for the DSNU-LUT. Error: ");
inline const QString kPrnuNameError = QStringLiteral("Error in getting Dataset name for the PRNU-LUT. Error: ");
inline const QString kDsnuNameRefreshError = QStringLiteral("Error in updating the DSNU dataset name. Error: ");
inline const QString kPrnuNameRefreshError = QStringLiteral("Error in updating the PRNU dataset name. Error: ");
inline const QString kDsnuReferenceError =
    QStringLiteral("Feature: Error in applying DSNU LUT dataset on the output image. Error:");
inline const QString kPrnuReferenceError =
    QStringLiteral("Feature: Error in applying PRNU LUT dataset on the output image. Error:");
// Complete as it stands, with no trailing "Error:" for a reason to follow.
inline const QString kConnectError = QStringLiteral("Error in initializing the \"DSNU/PRNU\" plugin widget");

}  // namespace dsnuprnu
