/*
 * Keeps registry-style keys and values in one text file, as bracketed sections followed by
 * name=data lines. Reads load and parse the whole file on each call without a lock. Writes and
 * deletions go through modify, which locks, loads, edits the Document and replaces the file by
 * rename, so a reader meets either the old or the new content. Keys pass through normalizeKey, and
 * keys and names are compared by upper-case copies. Lines that were not edited are written back
 * from their raw text, which keeps comments and values of unknown kinds.
 */
#include "brindle/os/registry.h"

#include "brindle/os/folders.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace brindle::os {
namespace {

// Changes a to z and nothing else, so two names that differ in the case of an accented letter stay
// different.
std::string upper(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

// Corrupt means the name was readable but the data was not. Other is a well-formed type tag
// besides dword, which is kept in the file but not decoded.
enum class Kind { Sz, Dword, Other, Corrupt };

// kind tells which of text and dword holds the data. Code that sets name must set key with it,
// since matching uses key alone.
struct Value {
    std::string name;
    std::string key;  // upper-case name
    Kind kind = Kind::Corrupt;
    std::string text;
    std::uint32_t dword = 0;
};

// serialize writes raw and ignores value, so an edit to value has to come with a new raw.
struct Line {
    std::string raw;             // as read, or as generated for a new value
    std::optional<Value> value;  // empty for comments and blank lines
};

// A file may hold several sections with the same key. They are not merged, so searches have to go
// through all of them.
struct Section {
    std::string key;    // normalised, case as written
    std::string upper;  // for comparison
    std::vector<Line> lines;
};

// preamble takes the comments and blank lines before the first section. Damaged lines are
// remembered by number, not by text.
struct Document {
    std::vector<std::string> preamble;
    std::vector<Section> sections;
    std::vector<std::size_t> damaged;  // 1-based line numbers
};

// Inverse of parseQuoted. Escaping line breaks keeps a value on one line, which the line-based
// parser depends on; C:\new is stored as C:\\new and so does not read back with a line break.
std::string escape(std::string_view s) {
    std::string r;
    r.reserve(s.size() + 2);
    for (char c : s) {
        switch (c) {
            case '\\': r += "\\\\"; break;
            case '"': r += "\\\""; break;
            case '\n': r += "\\n"; break;
            case '\r': r += "\\r"; break;
            case '\t': r += "\\t"; break;
            case '\0': r += "\\0"; break;
            default: r += c;
        }
    }
    return r;
}

// Parses a quoted text starting at s[pos] == '"'; leaves pos after the closing quote.
bool parseQuoted(std::string_view s, std::size_t& pos, std::string& out) {
    if (pos >= s.size() || s[pos] != '"') return false;
    ++pos;
    out.clear();
    while (pos < s.size()) {
        char c = s[pos++];
        if (c == '"') return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (pos >= s.size()) return false;
        switch (s[pos++]) {
            case '\\': out += '\\'; break;
            case '"': out += '"'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case '0': out += '\0'; break;
            // An unknown escape fails the whole text. In a name this makes the line damaged, in
            // the data it makes the value Corrupt.
            default: return false;
        }
    }
    return false;
}

// Takes one to eight digits in either case, so the shift cannot push bits out. "1F" goes from 1 to
// 1 * 16 + 15 = 31. out is left alone on failure.
bool parseHex32(std::string_view s, std::uint32_t& out) {
    if (s.empty() || s.size() > 8) return false;
    std::uint32_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        v = (v << 4) | static_cast<std::uint32_t>(d);
    }
    out = v;
    return true;
}

// Returns false when not even the value's name can be read.
bool parseValueLine(std::string_view line, Value& v) {
    std::size_t pos = 0;
    if (line.empty()) return false;
    // @ stands for the value with the empty name.
    if (line[0] == '@') {
        v.name.clear();
        pos = 1;
    } else if (!parseQuoted(line, pos, v.name)) {
        return false;
    }
    if (pos >= line.size() || line[pos] != '=') return false;
    ++pos;
    v.key = upper(v.name);
    std::string_view data = line.substr(pos);
    v.kind = Kind::Corrupt;
    if (!data.empty() && data[0] == '"') {
        std::size_t p = 0;
        std::string text;
        // Nothing may follow the closing quote, not even a space; otherwise the value stays
        // Corrupt.
        if (parseQuoted(data, p, text) && p == data.size()) {
            v.kind = Kind::Sz;
            v.text = std::move(text);
        }
        // True even for bad data: the name is known, so a read can report Unreadable rather than
        // Missing, and the line survives a rewrite.
        return true;
    }
    const std::size_t colon = data.find(':');
    if (colon == std::string_view::npos || colon == 0) return true;
    const std::string tag = upper(data.substr(0, colon));
    if (tag == "DWORD") {
        if (parseHex32(data.substr(colon + 1), v.dword)) v.kind = Kind::Dword;
        return true;
    }
    // Letters, digits and parentheses are accepted: hex(2) becomes HEX(2) and gives Other, while a
    // tag with a hyphen leaves the value Corrupt.
    bool plainTag = true;
    for (char c : tag)
        plainTag = plainTag && ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '(' || c == ')');
    if (plainTag) v.kind = Kind::Other;
    return true;
}

Document parse(const std::string& content) {
    Document doc;
    std::size_t lineNo = 0;
    std::size_t start = 0;
    bool inSection = false;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        std::string line = content.substr(start, end - start);
        start = end + 1;
        ++lineNo;
        // serialize ends lines with \n alone, so a file with \r\n line ends loses the \r at its
        // first change.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t first = line.find_first_not_of(" \t");
        const bool blankOrComment = first == std::string::npos || line[first] == ';' || line[first] == '#';
        if (blankOrComment) {
            if (doc.sections.empty())
                doc.preamble.push_back(line);
            else
                doc.sections.back().lines.push_back({line, std::nullopt});
            continue;
        }
        // Tests the first column: an indented header is taken for a value line, cannot be read as
        // one and counts as damaged.
        if (line[0] == '[') {
            // Searching from the end lets a key contain a bracket: [A]B] gives A]B. Only blanks
            // may follow the closing bracket.
            const std::size_t close = line.rfind(']');
            if (close == std::string::npos || close != line.find_last_not_of(" \t")) {
                doc.damaged.push_back(lineNo);
                // Values below an unreadable header must not fall to the section before it, so
                // they count as damaged until the next good header.
                inSection = false;
                continue;
            }
            Section s;
            s.key = RegistryStore::normalizeKey(std::string_view(line).substr(1, close - 1));
            s.upper = upper(s.key);
            doc.sections.push_back(std::move(s));
            inSection = true;
            continue;
        }
        Value v;
        if (!inSection || !parseValueLine(line, v)) {
            doc.damaged.push_back(lineNo);
            continue;
        }
        doc.sections.back().lines.push_back({line, std::move(v)});
    }
    return doc;
}

// Missing lets modify start from an empty document. Unreadable must stay separate from it, or a
// file that merely failed to open would be replaced by a nearly empty one.
enum class LoadResult { Ok, Missing, Unreadable };

LoadResult loadFile(const fs::path& file, std::string& content, int& err) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return errno == ENOENT ? LoadResult::Missing : LoadResult::Unreadable;
    }
    content.clear();
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            err = errno;
            ::close(fd);
            return LoadResult::Unreadable;
        }
        if (n == 0) break;
        content.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return LoadResult::Ok;
}

// Finds the last definition of a value, the one that counts.
RegStatus lookup(const fs::path& file, std::string_view key, std::string_view name, Value& found) {
    std::string content;
    int err = 0;
    switch (loadFile(file, content, err)) {
        case LoadResult::Missing: return RegStatus::Missing;
        case LoadResult::Unreadable: return RegStatus::Unreadable;
        case LoadResult::Ok: break;
    }
    const Document doc = parse(content);
    const std::string k = upper(RegistryStore::normalizeKey(key));
    const std::string n = upper(name);
    const Value* hit = nullptr;
    for (const auto& s : doc.sections) {
        if (s.upper != k) continue;
        // No stop at the first hit, neither here nor across sections, so the last definition wins.
        for (const auto& l : s.lines)
            if (l.value && l.value->key == n) hit = &*l.value;
    }
    if (!hit) return RegStatus::Missing;
    // hit points into doc, which ends with this function, hence the copy.
    found = *hit;
    return RegStatus::Ok;
}

std::string serialize(const Document& doc) {
    std::string out;
    for (const auto& l : doc.preamble) out += l + "\n";
    for (const auto& s : doc.sections) {
        out += "[" + s.key + "]\n";
        for (const auto& l : s.lines) out += l.raw + "\n";
    }
    return out;
}

// Exclusive lock held for the object's lifetime; closing the descriptor releases it. Each object
// opens the file itself, so two threads of one process exclude each other as well, and a modify
// nested inside another on the same store would wait forever.
class FileLock {
public:
    explicit FileLock(const fs::path& lockFile) {
        m_fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0) throw RegistryError("cannot open lock file " + lockFile.string() + ": " + std::strerror(errno));
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                // Saved first because close may change errno.
                const int e = errno;
                ::close(m_fd);
                throw RegistryError("cannot lock " + lockFile.string() + ": " + std::strerror(e));
            }
        }
    }
    ~FileLock() { ::close(m_fd); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int m_fd = -1;
};

// Loads, lets `change` edit and writes back atomically. `change` returns
// whether anything changed.
template <typename F>
bool modify(const fs::path& file, F&& change) {
    // A bare file name has an empty parent, which createMissingDirectories rejects as invalid, so
    // the current folder is named instead.
    const fs::path parent = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    if (const std::error_code ec = createMissingDirectories(parent, 0700))
        throw RegistryError("cannot create folder " + parent.string() + ": " + ec.message());
    // The lock sits on a file of its own because the rename below replaces the store, and a lock
    // on the store would stay with the old file. It is taken before loading, so that two writers
    // cannot both start from the same content and lose one change.
    FileLock lock(fs::path(file.string() + ".lock"));

    std::string content;
    int err = 0;
    mode_t mode = 0600;
    switch (loadFile(file, content, err)) {
        case LoadResult::Unreadable: throw RegistryError("cannot read " + file.string() + ": " + std::strerror(err));
        case LoadResult::Missing: content.clear(); break;
        case LoadResult::Ok: {
            struct stat st {};
            // The replacement is a new file; carrying the mode over keeps permissions that were
            // set on the old one.
            if (::stat(file.c_str(), &st) == 0) mode = st.st_mode & 07777;
            break;
        }
    }
    Document doc = parse(content);
    // The parsed document does not contain the damaged lines, so writing it back would delete
    // them. Reads simply pass over them.
    if (!doc.damaged.empty()) {
        std::string lines;
        for (auto n : doc.damaged) lines += (lines.empty() ? "" : ", ") + std::to_string(n);
        throw RegistryError("registry store " + file.string() + " has lines that cannot be read (" + lines +
                            "); it is left unchanged");
    }
    if (!change(doc)) return false;

    const std::string data = serialize(doc);
    // In the same folder, and so on the same file system, which rename needs. mkstemp fills in the
    // X characters in place, so tmpl then holds the real name.
    std::string tmpl = file.string() + ".XXXXXX";
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0)
        throw RegistryError("cannot create a temporary file beside " + file.string() + ": " + std::strerror(errno));
    bool ok = ::fchmod(fd, mode) == 0;
    std::size_t done = 0;
    // write may take less than it was offered; done marks where to go on.
    while (ok && done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    // The data is flushed before the rename, so that a crash does not leave the store's name on a
    // file whose content never reached the disk.
    ok = ok && ::fsync(fd) == 0;
    const int e = errno;
    ::close(fd);
    if (!ok || ::rename(tmpl.c_str(), file.c_str()) != 0) {
        // e belongs to the failed chmod, write or fsync; if those went well, errno comes from
        // rename.
        const int e2 = ok ? errno : e;
        ::unlink(tmpl.c_str());
        throw RegistryError("cannot write " + file.string() + ": " + std::strerror(e2));
    }
    return true;
}

// v must be Sz or Dword with its key filled in; any other kind would be written as a dword.
void setValue(Document& doc, std::string_view key, Value v) {
    const std::string nk = RegistryStore::normalizeKey(key);
    const std::string uk = upper(nk);
    std::string raw = (v.name.empty() ? std::string("@") : "\"" + escape(v.name) + "\"") + "=";
    if (v.kind == Kind::Sz) {
        raw += "\"" + escape(v.text) + "\"";
    } else {
        char hex[16];
        std::snprintf(hex, sizeof hex, "dword:%08x", v.dword);
        raw += hex;
    }
    // Remove every definition (earlier ones were shadowed anyway) and put the
    // new one where the last of them stood.
    Section* target = nullptr;
    // Index of the last removed line, counted after the removals before it. With lines A, X, B, X
    // the first X goes at 1 and the second at 2, so the new one is inserted at 2: A, B, X.
    std::size_t pos = 0;
    for (auto& s : doc.sections) {
        if (s.upper != uk) continue;
        for (std::size_t i = 0; i < s.lines.size();) {
            if (s.lines[i].value && s.lines[i].value->key == v.key) {
                target = &s;
                pos = i;
                // i stays put, because the next line has moved into this index.
                s.lines.erase(s.lines.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    }
    if (target) {
        target->lines.insert(target->lines.begin() + static_cast<std::ptrdiff_t>(pos), Line{raw, std::move(v)});
        return;
    }
    // No definition yet: search from the end, so the value joins the last section that has this
    // key.
    for (auto it = doc.sections.rbegin(); it != doc.sections.rend(); ++it) {
        if (it->upper != uk) continue;
        // After the last value, so that blank lines stay between sections.
        auto& lines = it->lines;
        // With two values and a trailing blank line, at steps back from 3 to 2 and the blank line
        // stays last. In a section without values it ends up right below the header.
        auto at = lines.end();
        while (at != lines.begin() && !std::prev(at)->value) --at;
        lines.insert(at, Line{raw, std::move(v)});
        return;
    }
    // The key is new; the empty line sets its section off from the previous one.
    if (!doc.sections.empty()) doc.sections.back().lines.push_back({std::string(), std::nullopt});
    Section s;
    s.key = nk;
    s.upper = uk;
    s.lines.push_back(Line{raw, std::move(v)});
    doc.sections.push_back(std::move(s));
}

}  // namespace

const char* toString(RegStatus s) {
    switch (s) {
        case RegStatus::Ok: return "ok";
        case RegStatus::Missing: return "missing";
        case RegStatus::WrongType: return "wrong type";
        case RegStatus::Unreadable: return "unreadable";
    }
    return "?";
}

RegistryStore::RegistryStore(fs::path file) : m_file(std::move(file)) {}

fs::path RegistryStore::defaultFile() {
    // An empty variable counts as unset. Any other text is used as it stands, including a relative
    // path.
    if (const char* v = std::getenv(kRegistryFileEnv); v && *v) return v;
    return userConfigDir() / kSuiteFolderName / "registry.reg";
}

std::string RegistryStore::normalizeKey(std::string_view key) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= key.size()) {
        std::size_t end = key.find('\\', start);
        if (end == std::string_view::npos) end = key.size();
        if (end > start) parts.push_back(key.substr(start, end - start));
        start = end + 1;
    }
    std::string root = "HKLM";
    std::size_t first = 0;
    if (!parts.empty()) {
        static const std::pair<const char*, const char*> roots[] = {
            {"HKEY_LOCAL_MACHINE", "HKLM"},  {"HKLM", "HKLM"}, {"HKEY_CURRENT_USER", "HKCU"}, {"HKCU", "HKCU"},
            {"HKEY_USERS", "HKU"},           {"HKU", "HKU"},   {"HKEY_CLASSES_ROOT", "HKCR"}, {"HKCR", "HKCR"},
            {"HKEY_CURRENT_CONFIG", "HKCC"}, {"HKCC", "HKCC"}};
        const std::string head = upper(parts[0]);
        for (const auto& [longName, shortName] : roots)
            if (head == longName) {
                root = shortName;
                first = 1;
                break;
            }
    }
    std::string out = root;
    for (std::size_t i = first; i < parts.size(); ++i) {
        out += '\\';
        out += parts[i];
    }
    return out;
}

// out is set on Ok and otherwise left as it was, so a caller can preload a default. Corrupt data
// is reported as Unreadable, ahead of the type check.
RegStatus RegistryStore::readString(std::string_view key, std::string_view name, std::string& out) const {
    Value v;
    const RegStatus st = lookup(m_file, key, name, v);
    if (st != RegStatus::Ok) return st;
    if (v.kind == Kind::Corrupt) return RegStatus::Unreadable;
    if (v.kind != Kind::Sz) return RegStatus::WrongType;
    // The text ends at the first NUL, as a C string would: a stored ab\0cd is returned as ab,
    // though the file keeps the rest.
    const auto nul = v.text.find('\0');
    out = nul == std::string::npos ? v.text : v.text.substr(0, nul);
    return RegStatus::Ok;
}

RegStatus RegistryStore::readDword(std::string_view key, std::string_view name, std::uint32_t& out) const {
    Value v;
    const RegStatus st = lookup(m_file, key, name, v);
    if (st != RegStatus::Ok) return st;
    if (v.kind == Kind::Corrupt) return RegStatus::Unreadable;
    if (v.kind != Kind::Dword) return RegStatus::WrongType;
    out = v.dword;
    return RegStatus::Ok;
}

// Replaces an existing value of any kind and rewrites the file even if the text is the same.
// Failures arrive as RegistryError.
void RegistryStore::writeString(std::string_view key, std::string_view name, std::string_view value) {
    modify(m_file, [&](Document& doc) {
        Value v;
        v.name = name;
        v.key = upper(name);
        v.kind = Kind::Sz;
        v.text = value;
        setValue(doc, key, std::move(v));
        return true;
    });
}

void RegistryStore::writeDword(std::string_view key, std::string_view name, std::uint32_t value) {
    modify(m_file, [&](Document& doc) {
        Value v;
        v.name = name;
        v.key = upper(name);
        v.kind = Kind::Dword;
        v.dword = value;
        setValue(doc, key, std::move(v));
        return true;
    });
}

// Removes shadowed duplicates too; otherwise an older definition would come back to life. Without
// a match it returns false and the store is not rewritten.
bool RegistryStore::deleteValue(std::string_view key, std::string_view name) {
    const std::string uk = upper(normalizeKey(key));
    const std::string un = upper(name);
    return modify(m_file, [&](Document& doc) {
        std::size_t removed = 0;
        for (auto& s : doc.sections)
            if (s.upper == uk)
                removed += std::erase_if(s.lines, [&](const Line& l) { return l.value && l.value->key == un; });
        return removed > 0;
    });
}

bool RegistryStore::deleteKey(std::string_view key) {
    const std::string uk = upper(normalizeKey(key));
    return modify(m_file, [&](Document& doc) {
        // The added backslash limits the prefix to real subkeys: deleting HKLM\A takes HKLM\A\B
        // along but leaves HKLM\AB. Comments inside the removed sections go with them.
        return std::erase_if(doc.sections,
                             [&](const Section& s) { return s.upper == uk || s.upper.starts_with(uk + "\\"); }) > 0;
    });
}

}  // namespace brindle::os
