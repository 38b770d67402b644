// The settings file's own key lookup: one key of one section, over the file's text read once.
//
// Deliberately simpler than QSettings: names are compared without regard to case,
// blanks around names and before the value are ignored, nothing else is interpreted
// (no comments, quoting or escapes), and a later section header does not end the search.
#pragma once

#include <QByteArray>
#include <QString>

namespace brindle::settings {

enum class IniLookupResult { Found = 0, FileNotOpened = 1, SectionNotFound = 2, KeyNotFound = 3 };

struct IniLookup {
    IniLookupResult result = IniLookupResult::FileNotOpened;
    QByteArray value;  // set when found: the text after '=', never empty
};

// `text` is the whole file; a file that could not be read gives FileNotOpened to its caller.
IniLookup lookupIniValue(const QByteArray& text, const QByteArray& section, const QByteArray& key);

}  // namespace brindle::settings
