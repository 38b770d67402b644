// The program's version and build information, for the main window and the About box.
#pragma once

#include <QString>

namespace brindle::dialogs {

inline constexpr const char* kBaseVersion = "3.2.0";
inline constexpr const char* kRevisionFileName = "revisionHeaderGen.txt";

// The version text from <programFolder>/revisionHeaderGen.txt: "3.2.0-<word>-<number>"
// from its first `MyAppVersion "x.y.z-<word>-<number>"`, "3.2.0" for a file without any
// hyphen, "3.2.0--" when nothing matches and "3.2.0 Beta-x" without a readable file.
QString readVersion(const QString& programFolder);
// The same for the running program's folder.
QString readVersion();

// The compiler's build date ("Jul 15 2025").
QString buildDate();
// The short source revision when the build was configured; "unknown" outside a checkout.
QString buildId();

}  // namespace brindle::dialogs
