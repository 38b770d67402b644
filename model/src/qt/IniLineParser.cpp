/*
 * Looks up a value in one pass over the lines: first for the section header, then for the key with
 * a value that is not empty.
 */
#include "IniLineParser.h"

namespace brindle::settings {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

QByteArray stripped(const QByteArray& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

}  // namespace

IniLookup lookupIniValue(const QByteArray& text, const QByteArray& section, const QByteArray& key) {
    // Only the key is stripped, so the section must be passed without blanks around it.
    const QByteArray header = "[" + section.toLower() + "]";
    const QByteArray wanted = stripped(key.toLower());

    bool inSection = false;
    for (qsizetype begin = 0; begin < text.size();) {
        qsizetype end = text.indexOf('\n', begin);
        // Steps past the newline, or to the end for a last line without one, so the loop advances
        // even on empty lines.
        end = end < 0 ? text.size() : end + 1;
        const QByteArray line = stripped(text.mid(begin, end - begin));
        begin = end;
        if (!inSection) {
            inSection = line.toLower() == header;
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (eq < 0) continue;
        if (stripped(line.left(eq)).toLower() != wanted) continue;
        // Cut at the first '=': "a = b=c" gives "b=c".
        QByteArray value = line.mid(eq + 1);
        qsizetype lead = 0;
        while (lead < value.size() && isBlank(value[lead])) ++lead;
        value.remove(0, lead);
        // An empty value does not end the search: "k=" followed by "k=5" gives "5".
        if (!value.isEmpty()) return {IniLookupResult::Found, value};
    }
    return {inSection ? IniLookupResult::KeyNotFound : IniLookupResult::SectionNotFound, {}};
}

}  // namespace brindle::settings
