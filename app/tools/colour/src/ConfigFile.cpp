// JSON configuration file: loading, key paths, value conversion and saving.
#include "colour/ConfigFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <brindle/os/inputfile.h>
#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "Impl.h"

namespace fs = std::filesystem;

namespace QD::Utils {

namespace {

constexpr const char* kUnsupportedType = "Unsupported value type!";

// Integers are tested before doubles, and the way a number is written decides: 1 comes back as an
// integer, 1.0 as a double. An integer beyond 32 bits, such as 3000000000, matches neither test
// and throws, as do null, arrays and objects.
ConfigValue toConfigValue(const rapidjson::Value& value) {
    if (value.IsString()) return std::string(value.GetString(), value.GetStringLength());
    if (value.IsInt()) return static_cast<std::int32_t>(value.GetInt());
    if (value.IsBool()) return value.GetBool();
    if (value.IsDouble()) return value.GetDouble();
    throw std::runtime_error(kUnsupportedType);
}

[[noreturn]] void throwWriteError(const std::string& path, int error) {
    throw std::runtime_error("Failed to write file: " + path + " (" + std::strerror(error) + ")");
}

// Writes `text` to a temporary file beside `path` and renames it over `path`,
// so readers and a failed write never see a half-written file.
void replaceFile(const std::string& path, const std::string& text) {
    const fs::path target(path);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // conf/a.json gives conf/.a.json.XXXXXX. rename needs both names on one file system, hence the
    // same folder; mkstemp overwrites the X characters in place, so the string has to be writable.
    std::string tmpName = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(tmpName.data());
    if (fd < 0) throw std::runtime_error("Failed to open file: " + path);

    // mkstemp opens the file to its owner alone. The mask takes the permission bits of the file
    // being replaced without its type bits; a new file gets 0644.
    struct stat old {};
    ::fchmod(fd, ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);

    const char* data = text.data();
    std::size_t left = text.size();
    int error = 0;
    // write may take part of the data: 60 of 100 bytes move data on by 60 and leave 40. An
    // interrupted call is repeated.
    while (left > 0 && error == 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno != EINTR)
            error = errno;
        else if (n > 0) {
            data += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    // Flushed before the rename, so that the final name does not come to refer to content that has
    // not reached the disk. The first error is kept, and close runs even after a failure.
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(tmpName.c_str(), path.c_str()) != 0) error = errno;
    // The code was saved in error because unlink may overwrite errno.
    if (error != 0) {
        ::unlink(tmpName.c_str());
        throwWriteError(path, error);
    }
}

// Printing (and comparing) values recurses once per level, so a document that
// parses must still be shallow enough to print without overflowing the stack.
std::size_t nestingDepth(const rapidjson::Value& root) {
    // The root counts as level 1 and plain values count too: an object holding an object holding a
    // number has depth 3.
    std::size_t deepest = 0;
    std::vector<std::pair<const rapidjson::Value*, std::size_t>> open{{&root, 1}};
    while (!open.empty()) {
        // A copy, as pop_back destroys the entry it came from.
        const auto [value, depth] = open.back();
        open.pop_back();
        deepest = std::max(deepest, depth);
        if (value->IsObject()) {
            for (const auto& member : value->GetObject()) open.emplace_back(&member.value, depth + 1);
        } else if (value->IsArray()) {
            for (const auto& element : value->GetArray()) open.emplace_back(&element, depth + 1);
        }
    }
    return deepest;
}

}  // namespace

// Returns the reason for a failure, or an empty string on success. The depth check comes last
// because it walks the finished tree.
std::string Impl::parse(const std::string& text) {
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return "the file is empty";
    // The iterative parser accepts the same grammar as the default one but keeps
    // its own stack, so deeply nested input cannot overflow the thread's stack.
    m_document.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    if (m_document.HasParseError())
        return std::string(rapidjson::GetParseError_En(m_document.GetParseError())) + " (at byte " +
               std::to_string(m_document.GetErrorOffset()) + ")";
    if (!m_document.IsObject()) return "the top level is not an object";
    if (nestingDepth(m_document) > kMaxNesting) return "nested deeper than " + std::to_string(kMaxNesting) + " levels";
    return {};
}

// Goes down one object level per name and returns a reference into the document, so setValue can
// change the value in place. An empty path yields the root. A step into an array or plain value
// fails as an invalid key, an absent member as not found.
rapidjson::Value& Impl::findValue(const std::vector<std::string>& path) {
    rapidjson::Value* current = &m_document;
    for (const std::string& name : path) {
        if (!current->IsObject()) throw std::runtime_error("Invalid key: " + name);
        // Refers to the name without copying it, and carries its length, so a zero byte inside
        // does not end the comparison.
        const auto key = rapidjson::StringRef(name.data(), name.size());
        const auto member = current->FindMember(key);
        if (member == current->MemberEnd()) throw std::runtime_error("Key not found: " + name);
        current = &member->value;
    }
    return *current;
}

std::string Impl::print() const {
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.SetIndent(' ', 4);
    // The writer refuses NaN and infinity; a refused value would leave a cut-off text.
    if (!m_document.Accept(writer)) throw std::runtime_error("Config file cannot be printed as JSON");
    return std::string(buffer.GetString(), buffer.GetSize());
}

ConfigFile::ConfigFile() = default;
ConfigFile::~ConfigFile() = default;
ConfigFile::ConfigFile(const ConfigFile&) = default;
ConfigFile& ConfigFile::operator=(const ConfigFile&) = default;
// The handle moved from is left without a document.
ConfigFile::ConfigFile(ConfigFile&&) noexcept = default;
ConfigFile& ConfigFile::operator=(ConfigFile&&) noexcept = default;

ConfigFile::ConfigFile(const std::string& path) {
    const auto invalid = [&](const std::string& why) {
        return std::runtime_error("Config file is invalid: " + path + ": " + why);
    };
    const auto read = brindle::os::readInputFile(path, Impl::kMaxFileBytes);
    // An absent file has its own exception type, which a handler for std::runtime_error does not
    // catch.
    if (read.missing) throw std::invalid_argument("File not found : " + path);
    if (!read.ok()) throw invalid(read.reason);
    const std::string& text = read.bytes;

    auto impl = std::make_shared<Impl>();
    if (const std::string why = impl->parse(text); !why.empty()) throw invalid(why);
    m_impl = std::move(impl);
}

// Const members get a changeable document here, as the constness of a shared_ptr does not extend
// to what it points to.
Impl& ConfigFile::document() const {
    if (!m_impl) throw std::runtime_error("No config file loaded");
    return *m_impl;
}

ConfigValue ConfigFile::getValue(const KeyPath& path) const { return toConfigValue(document().findValue(path)); }

std::string ConfigFile::getText(const KeyPath& path) const {
    const rapidjson::Value& value = document().findValue(path);
    if (value.IsString()) return std::string(value.GetString(), value.GetStringLength());
    std::string key;
    // Joins the names for the message: a and b give a/b.
    for (const std::string& name : path) key += (key.empty() ? "" : "/") + name;
    const char* kind = value.IsNull()     ? "null"
                       : value.IsBool()   ? "a boolean"
                       : value.IsNumber() ? "a number"
                       : value.IsArray()  ? "an array"
                                          : "an object";
    throw std::runtime_error("Key " + key + " is " + kind + ", expected text");
}

// The old value's type is not compared, so text may replace a number. The change shows through the
// other copies of the handle too and reaches the file with save.
void ConfigFile::setValue(const KeyPath& path, const ConfigValue& value) {
    Impl& impl = document();
    rapidjson::Value& target = impl.findValue(path);
    auto& allocator = impl.document().GetAllocator();
    // The case numbers follow the order of the alternatives in ConfigValue.
    switch (value.index()) {
        case 0: {
            const std::int32_t v = std::get<0>(value);
            if (v < 0)
                target.SetInt(v);
            else
                target.SetUint(static_cast<unsigned>(v));
            break;
        }
        case 1: {
            const std::string& text = std::get<1>(value);
            // Passing the allocator makes the document keep its own copy, since value may be gone
            // before the document is.
            target.SetString(text.data(), static_cast<rapidjson::SizeType>(text.size()), allocator);
            break;
        }
        case 2: target.SetBool(std::get<2>(value)); break;
        // NaN and infinity are accepted here and make print throw later.
        case 3: target.SetDouble(std::get<3>(value)); break;
        default: throw std::runtime_error(kUnsupportedType);
    }
}

// print finishes before replaceFile starts, so a document that cannot be printed leaves the file
// untouched.
void ConfigFile::save(const std::string& path) const { replaceFile(path, document().print()); }

}  // namespace QD::Utils
