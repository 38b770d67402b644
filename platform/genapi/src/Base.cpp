/*
 * Provides the GenICam exception classes, expansion of environment variables in text, and the
 * loading of a GenICam description into a node map. A CNodeMapFactory settles its text while it is
 * constructed: given text is kept as it is, while a file or memory buffer passes through
 * fromContent, which unpacks an archive when the content type or the leading bytes call for it.
 * The result rests in m_xml until CreateNodeMap parses it, so an unreadable file or a damaged
 * archive already throws from the constructor.
 */
#include "Impl.h"

#include <genapi/GCBase.h>
#include <genapi/GenApi.h>

#include <zip.h>
#include <zlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

namespace GenICam {

// A null file name becomes an empty string, since std::string must not be built from null. The
// texts are held by the exception, so the pointers its getters return end with it.
GenericException::GenericException(std::string description, const char* sourceFile, unsigned sourceLine)
    : m_description(std::move(description)), m_sourceFile(sourceFile ? sourceFile : ""), m_sourceLine(sourceLine) {}
GenericException::~GenericException() = default;
const char* GenericException::what() const noexcept { return m_description.c_str(); }
const char* GenericException::GetDescription() const noexcept { return m_description.c_str(); }
const char* GenericException::GetSourceFileName() const noexcept { return m_sourceFile.c_str(); }
unsigned GenericException::GetSourceLine() const noexcept { return m_sourceLine; }
const char* GenericException::GetExceptionType() const noexcept { return "GenericException"; }

// The # operator turns the class name into the returned text, so the line for TimeoutException
// makes GetExceptionType return "TimeoutException".
#define BRINDLE_DEFINE_EXCEPTION(Name) \
    Name::~Name() = default;           \
    const char* Name::GetExceptionType() const noexcept { return #Name; }

BRINDLE_DEFINE_EXCEPTION(BadAllocException)
BRINDLE_DEFINE_EXCEPTION(InvalidArgumentException)
BRINDLE_DEFINE_EXCEPTION(OutOfRangeException)
BRINDLE_DEFINE_EXCEPTION(PropertyException)
BRINDLE_DEFINE_EXCEPTION(RuntimeException)
BRINDLE_DEFINE_EXCEPTION(LogicalErrorException)
BRINDLE_DEFINE_EXCEPTION(AccessException)
BRINDLE_DEFINE_EXCEPTION(TimeoutException)
BRINDLE_DEFINE_EXCEPTION(DynamicCastException)

#undef BRINDLE_DEFINE_EXCEPTION

bool ReplaceEnvironmentVariables(gcstring& buffer, bool replaceBlankBy20) {
    // Replaces each $(NAME) by its value, and an unset or empty name by nothing. The first missing
    // name is only remembered, so the rest of the text is still expanded before the throw at the
    // end.
    std::string out;
    std::string firstMissing;
    size_t pos = 0;
    while (pos < buffer.size()) {
        size_t start = buffer.find("$(", pos);
        if (start == std::string::npos) {
            out.append(buffer, pos, std::string::npos);
            break;
        }
        // An opening without a closing parenthesis is no reference: the rest of the text is copied
        // unchanged.
        size_t end = buffer.find(')', start + 2);
        if (end == std::string::npos) {
            out.append(buffer, pos, std::string::npos);
            break;
        }
        out.append(buffer, pos, start - pos);
        // For "a$(X)b", start is 1 and end is 4, which gives the name "X" and goes on at 5. The
        // search continues in buffer and not in out, so a reference inside a value is not expanded
        // again.
        std::string name = buffer.substr(start + 2, end - start - 2);
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        if (value)
            out += value;
        else if (firstMissing.empty())
            firstMissing = name.empty() ? std::string("(empty name)") : name;
        pos = end + 1;
    }
    // Runs after the expansion, so blanks that came in with a variable's value are encoded too.
    if (replaceBlankBy20) {
        std::string spaced;
        for (char c : out) {
            if (c == ' ')
                spaced += "%20";
            else
                spaced += c;
        }
        out = std::move(spaced);
    }
    // Must be compared before the move overwrites buffer. As buffer is assigned before the throw,
    // a caller that catches the exception finds the expanded text there, without the missing
    // values.
    bool changed = out != buffer;
    buffer = std::move(out);
    if (!firstMissing.empty()) throw InvalidArgumentException("environment variable " + firstMissing + " is not set");
    return changed;
}

}  // namespace GenICam

namespace GenApi {

IBase::~IBase() = default;
INodeMap::~INodeMap() = default;

void ThrowNullPointerDereferenced() { throw GenICam::LogicalErrorException("NULL pointer dereferenced"); }

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw GenICam::RuntimeException("cannot open the GenICam description file '" + path + "'");
    std::ostringstream s;
    s << in.rdbuf();
    if (!in.good() && !in.eof())
        throw GenICam::RuntimeException("cannot read the GenICam description file '" + path + "'");
    return s.str();
}

// libzip, not Aravis's zip reader: that one reads out of bounds on a damaged
// archive, takes an entry's stated size on trust and checks no CRC.
std::string unzipFirst(const void* data, size_t size) {
    // Returns the first entry of the archive as text; further entries are ignored.
    zip_error_t err;
    zip_error_init(&err);
    // The 0 leaves data in the caller's hands: libzip neither copies nor frees it, so it must
    // outlive the open archive.
    zip_source_t* src = zip_source_buffer_create(data, size, 0, &err);
    zip_t* zip = src ? zip_open_from_source(src, ZIP_RDONLY, &err) : nullptr;
    if (!zip) {
        // A failed open does not take over the source, so it has to be freed here; after a
        // successful open it belongs to the archive.
        if (src) zip_source_free(src);
        // The message belongs to err and must be copied before zip_error_fini releases it.
        const std::string why = zip_error_strerror(&err);
        zip_error_fini(&err);
        throw GenICam::RuntimeException("the GenICam description archive cannot be opened: " + why);
    }
    zip_error_fini(&err);
    // Closes the archive on every way out, including the throws below. Discarding fits because
    // nothing is written.
    std::unique_ptr<zip_t, void (*)(zip_t*)> guard(zip, zip_discard);
    zip_stat_t st;
    if (zip_get_num_entries(zip, 0) < 1 || zip_stat_index(zip, 0, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
        !(st.valid & ZIP_STAT_NAME))
        throw GenICam::RuntimeException("the GenICam description archive is empty");
    const std::string name = st.name;
    // Checked before the buffer is allocated, so that a huge stated size cannot demand the memory.
    // The shift by 20 turns bytes into MiB for the message.
    if (st.size > brindle::genapi::kMaxDescriptionBytes)
        throw GenICam::RuntimeException("the GenICam description archive entry '" + name + "' is larger than " +
                                        std::to_string(brindle::genapi::kMaxDescriptionBytes >> 20) + " MiB");
    zip_file_t* file = zip_fopen_index(zip, 0, 0);
    if (!file)
        throw GenICam::RuntimeException("the GenICam description archive entry '" + name + "' cannot be unpacked");
    // One byte more than stated: an entry holding more than it claims is
    // refused, and reading to its end lets libzip check the CRC; so do we.
    std::string text(size_t(st.size) + 1, '\0');
    // With a stated size of 10 the loop asks for up to 11 bytes. A correct entry gives 10 and then
    // 0, leaving got at 10; a longer one brings got to 11 and a read error sets it to -1, and both
    // are refused below.
    zip_int64_t got = 0;
    while (zip_uint64_t(got) < st.size + 1) {
        const zip_int64_t n = zip_fread(file, text.data() + got, st.size + 1 - zip_uint64_t(got));
        if (n <= 0) {
            got = n < 0 ? -1 : got;
            break;
        }
        got += n;
    }
    zip_fclose(file);
    text.resize(size_t(st.size));
    if (got < 0 || zip_uint64_t(got) != st.size ||
        ((st.valid & ZIP_STAT_CRC) &&
         crc32(0, reinterpret_cast<const Bytef*>(text.data()), uInt(text.size())) != st.crc))
        throw GenICam::RuntimeException("the GenICam description archive entry '" + name +
                                        "' fails its CRC check or is not the size it states");
    return text;
}

// Tests for the signature of a zip local file header, with which an ordinary archive starts.
// Shorter content counts as not zipped.
bool looksZipped(const std::string& bytes) {
    return bytes.size() >= 4 && bytes[0] == 'P' && bytes[1] == 'K' && bytes[2] == 3 && bytes[3] == 4;
}

std::string fromContent(EContentType type, const void* data, size_t size) {
    // A null pointer is accepted only together with a size of zero.
    if (!data && size > 0) throw GenICam::InvalidArgumentException("CNodeMapFactory: null description buffer");
    std::string bytes(static_cast<const char*>(data), size);
    // An explicit type is obeyed without looking at the bytes; only ContentType_Auto lets the
    // signature decide.
    if (type == ContentType_ZippedXml || (type == ContentType_Auto && looksZipped(bytes)))
        return unzipFirst(bytes.data(), bytes.size());
    return bytes;
}

}  // namespace

// Takes the text as XML, with no check for an archive. The cache usage and the flag have no effect
// in any of the constructors.
CNodeMapFactory::CNodeMapFactory(const gcstring& xmlText, ECacheUsage, bool) : m_xml(xmlText) {}

CNodeMapFactory::CNodeMapFactory(EContentType contentType, const gcstring& fileName, ECacheUsage, bool) {
    std::string bytes = readFile(fileName);
    if (contentType == ContentType_Auto) {
        // For files the name decides, not the signature: only the endings ".zip" and ".ZIP" select
        // unpacking. The type is then explicit, so fromContent does not guess again.
        bool zipName = fileName.size() >= 4 && (fileName.compare(fileName.size() - 4, 4, ".zip") == 0 ||
                                                fileName.compare(fileName.size() - 4, 4, ".ZIP") == 0);
        contentType = zipName ? ContentType_ZippedXml : ContentType_Xml;
    }
    m_xml = fromContent(contentType, bytes.data(), bytes.size());
}

CNodeMapFactory::CNodeMapFactory(EContentType contentType, const void* pData, size_t dataSize, ECacheUsage, bool)
    : m_xml(fromContent(contentType, pData, dataSize)) {}

CNodeMapFactory::~CNodeMapFactory() = default;

INodeMap* CNodeMapFactory::CreateNodeMap(const gcstring& DeviceName, bool) {
    // Aravis reads up to the terminating zero; cut the text there as well.
    std::string xml = m_xml.substr(0, m_xml.find('\0'));
    // m_xml stays untouched, so each call parses anew and returns a separate map, allocated with
    // new and not kept by the factory.
    auto model = brindle::genapi::XmlModel::parse(xml);
    return new brindle::genapi::NodeMapImpl(std::move(model), xml, DeviceName);
}

}  // namespace GenApi
