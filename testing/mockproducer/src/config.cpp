// Reads MOCKPRODUCER_CONFIG's "key=value;..." text into a Config: one row a key
// in kKeys, each saying what its value must be when it is not.
#include "config.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace mock {
namespace {

bool parseUnsigned(const std::string& s, uint64_t max, uint64_t& out) {
    // 20 characters is the length of the largest 64-bit number, 18446744073709551615. Leading
    // zeros count towards that limit.
    if (s.empty() || s.size() > 20) return false;
    uint64_t v = 0;
    for (char c : s) {
        // Digits only, so signs, blanks inside the number and a 0x prefix are refused.
        if (c < '0' || c > '9') return false;
        uint64_t d = static_cast<uint64_t>(c - '0');
        if (v > (max - d) / 10) return false;
        v = v * 10 + d;
    }
    // The output is written only on success, so a refused text leaves the caller's value as it
    // was.
    out = v;
    return true;
}

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    // A text of blanks only has no first character to keep and becomes empty.
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// Every piece between separators, empty ones too ("" is one empty piece).
std::vector<std::string> splitOn(const std::string& s, char sep) {
    std::vector<std::string> pieces;
    size_t from = 0;
    // The comparison includes size() so that a separator at the end yields a last empty piece:
    // "a+" gives "a" and "". When no separator is left, from becomes size() + 1 and the loop ends.
    while (from <= s.size()) {
        size_t to = s.find(sep, from);
        if (to == std::string::npos) to = s.size();
        pieces.push_back(s.substr(from, to - from));
        from = to + 1;
    }
    return pieces;
}

// One key=value pair of the text.
struct Setting {
    // The references point at locals of applyConfig(), so a Setting is good only during the call
    // of the key's function and must not be stored.
    const std::string& key;
    const std::string& val;
    const char* source;
    std::string bad(const char* want) const {
        return std::string(source) + ": " + key + "='" + val + "' must be " + want;
    }
};

// A whole number in lo..hi into out; otherwise the reason, saying it must be want.
template <class T>
std::string number(const Setting& s, uint64_t lo, uint64_t hi, const char* want, T& out) {
    uint64_t n = 0;
    if (!parseUnsigned(s.val, hi, n) || n < lo) return s.bad(want);
    // The setting is assigned only after the tests, so on an error the earlier value or the
    // default stays.
    out = static_cast<T>(n);
    return {};
}

std::string flag(const Setting& s, bool& out) {
    // The text itself is compared, so "true", "01" and an empty value are refused.
    if (s.val != "0" && s.val != "1") return s.bad("0 or 1");
    out = s.val == "1";
    return {};
}

std::string text(const Setting& s, size_t max, const char* want, std::string& out) {
    // Passing npos as max means no limit, in which case the want text is not used.
    if (s.val.size() > max) return s.bad(want);
    out = s.val;
    return {};
}

std::string setUrls(Config& c, const Setting& s) {
    static const std::pair<const char*, UrlKind> kinds[] = {{"local", UrlKind::Local},   {"zip", UrlKind::Zip},
                                                            {"file", UrlKind::File},     {"other", UrlKind::Other},
                                                            {"badzip", UrlKind::BadZip}, {"huge", UrlKind::Huge}};
    // The list is built aside and assigned at the end, so a bad name leaves the earlier list
    // whole.
    std::vector<UrlKind> urls;
    // "none" counts only when it stands alone and gives an empty list. In "local+none" it is
    // looked up like a kind and refused.
    if (s.val != "none") {
        for (const std::string& k : splitOn(s.val, '+')) {
            auto it = std::find_if(std::begin(kinds), std::end(kinds), [&](const auto& e) { return k == e.first; });
            // Empty pieces match no kind either, so "zip+" is an error.
            if (it == std::end(kinds)) return s.bad("none, or local, zip, file, other, badzip or huge, joined by +");
            urls.push_back(it->second);
        }
    }
    c.urls = urls;
    return {};
}

std::string setWithout(Config& c, const Setting& s) {
    // Clearing first makes a repeated key replace the earlier names and not add to them.
    c.withoutFeatures.clear();
    for (const std::string& name : splitOn(s.val, '+')) {
        bool plain = !name.empty();
        // The cast matters because isalnum() is undefined for negative values, which a plain char
        // can hold for bytes above 127.
        for (char ch : name) plain = plain && (std::isalnum(static_cast<unsigned char>(ch)) != 0 || ch == '_');
        if (!plain) return s.bad("feature names joined by '+'");
        c.withoutFeatures.push_back(name);
    }
    return {};
}

std::string setFirmware(Config& c, const Setting& s) {
    std::vector<std::string> texts = splitOn(s.val, '+');
    for (const std::string& t : texts)
        if (t.empty() || t.size() > 31) return s.bad("firmware texts of 1..31 characters joined by '+'");
    c.firmware = texts;
    return {};
}

std::string setInfoBlock(Config& c, const Setting& s) {
    if (s.val == "none")
        c.infoBlock = InfoBlock::None;
    else if (s.val == "first")
        c.infoBlock = InfoBlock::First;
    else if (s.val == "line")
        c.infoBlock = InfoBlock::Line;
    else
        return s.bad("none, first or line");
    return {};
}

std::string setWidth(Config& c, const Setting& s) {
    uint64_t n = 0;
    // These are the limits checkSetting() puts on the Width register, and the two must stay in
    // step. 104 passes; 100 leaves a remainder of 4 and is refused.
    if (!parseUnsigned(s.val, 4096, n) || n < 8 || n % 8 != 0) return s.bad("8..4096 in steps of 8");
    c.width = static_cast<uint32_t>(n);
    return {};
}

std::string setMaintenancePassword(Config& c, const Setting& s) {
    char* end = nullptr;
    // strtoull() sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would look like a failure.
    errno = 0;
    unsigned long long pw = std::strtoull(s.val.c_str(), &end, 16);
    // A parse that stops early leaves end on the offending character, as at the g of "12g". 0 and
    // 1 are refused because writeMaintenance() gives a written 1 its own meaning.
    if (s.val.empty() || s.val.size() > 8 || *end != '\0' || errno != 0 || pw <= 1)
        return s.bad("1..8 hexadecimal digits above 1");
    // Setting a password is also what turns the rule on; there is no separate key for it.
    c.maintenanceRule = true;
    c.maintenancePassword = static_cast<uint32_t>(pw);
    return {};
}

using Apply = std::string (*)(Config&, const Setting&);
// apply returns an empty string on success and otherwise the reason, which applyConfig() hands on
// as it is.
struct Key {
    const char* name;
    Apply apply;
};

// applyConfig() takes the first row whose name matches, so names must be unique. The lambdas may
// not capture anything, since they are stored as plain function pointers.
const Key kKeys[] = {
    {"id",
     [](Config& c, const Setting& s) -> std::string {
         if (s.val.empty()) return s.bad("a non-empty text");
         c.id = s.val;
         return {};
     }},
    {"interfaces", [](Config& c, const Setting& s) { return number(s, 0, 4, "0..4", c.interfaces); }},
    {"devices", [](Config& c, const Setting& s) { return number(s, 0, 20, "0..20", c.devices); }},
    {"endian",
     [](Config& c, const Setting& s) -> std::string {
         if (s.val != "big" && s.val != "little") return s.bad("big or little");
         c.bigEndian = s.val == "big";
         return {};
     }},
    {"url", setUrls},
    {"vendor", [](Config& c, const Setting& s) { return text(s, std::string::npos, "", c.vendor); }},
    {"model", [](Config& c, const Setting& s) { return text(s, std::string::npos, "", c.model); }},
    {"serial", [](Config& c, const Setting& s) { return text(s, 10, "at most 10 characters", c.serial); }},
    {"access", [](Config& c, const Setting& s) { return number(s, 0, 1000, "0..1000", c.accessStatus); }},
    {"reopen", [](Config& c, const Setting& s) { return flag(s, c.reopen); }},
    {"camstart", [](Config& c, const Setting& s) { return flag(s, c.cameraStart); }},
    {"period_us", [](Config& c, const Setting& s) { return number(s, 0, 10000000, "0..10000000", c.periodUs); }},
    {"stop_polls",
     [](Config& c, const Setting& s) -> std::string {
         // -1 is handled by itself because parseUnsigned() accepts digits only. It makes
         // StopStatus read busy without end after a stop.
         if (s.val == "-1") {
             c.stopPolls = -1;
             return {};
         }
         return number(s, 0, 1000000, "-1 or 0..1000000", c.stopPolls);
     }},
    {"filebuf", [](Config& c, const Setting& s) { return number(s, 1, 1048576, "1..1048576", c.fileBuf); }},
    {"width", setWidth},
    {"height", [](Config& c, const Setting& s) { return number(s, 1, 1024, "1..1024", c.height); }},
    {"infoblock", setInfoBlock},
    {"streams", [](Config& c, const Setting& s) { return number(s, 1, 4, "1..4", c.streams); }},
    {"buffersize",
     [](Config& c, const Setting& s) { return number(s, 0, 0xFFFFFFFFull, "a 32-bit number", c.bufferSize); }},
    {"definespayload", [](Config& c, const Setting& s) { return flag(s, c.definesPayload); }},
    {"cmd_busy_reads", [](Config& c, const Setting& s) { return number(s, 0, 1000000, "0..1000000", c.cmdBusyReads); }},
    {"zipaddr",
     [](Config& c, const Setting& s) {
         // The limits are written in hexadecimal, but the value is parsed as decimal: 65536 up to
         // 268369920.
         return number(s, 0x10000, 0x0FFF0000, "0x10000..0xFFF0000, in decimal", c.zipAddress);
     }},
    {"without", setWithout},
    {"firmware", setFirmware},
    {"manifest", [](Config& c, const Setting& s) { return text(s, 63, "at most 63 characters", c.manifest); }},
    {"maintpw", setMaintenancePassword},
    {"tsfreq", [](Config& c, const Setting& s) { return number(s, 1000, UINT64_MAX, "at least 1000", c.tsFreq); }},
};

}  // namespace

std::string applyConfig(Config& cfg, const std::string& text, const char* source) {
    for (const std::string& piece : splitOn(text, ';')) {
        std::string item = trim(piece);
        // Blank pieces are skipped, so doubled or trailing semicolons do no harm.
        if (item.empty()) continue;
        // The first equals sign splits the pair, so the value may hold more of them:
        // "manifest=a=b" sets "a=b".
        size_t eq = item.find('=');
        if (eq == std::string::npos) return std::string(source) + ": '" + item + "' is not key=value";
        std::string key = trim(item.substr(0, eq));
        std::string val = trim(item.substr(eq + 1));
        auto rule = std::find_if(std::begin(kKeys), std::end(kKeys), [&](const Key& k) { return key == k.name; });
        if (rule == std::end(kKeys)) return std::string(source) + ": unknown key '" + key + "'";
        // Each pair takes effect at once, so a later pair with the same key wins, and after an
        // error the pairs before it stay applied. A caller that wants all or nothing has to pass a
        // copy.
        std::string err = rule->apply(cfg, Setting{key, val, source});
        if (!err.empty()) return err;
    }
    return {};
}

}  // namespace mock
