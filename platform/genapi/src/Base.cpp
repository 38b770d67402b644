#include "Impl.h"

#include <genapi/GCBase.h>
#include <genapi/GenApi.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

namespace GenICam {

GenericException::GenericException(std::string description, const char* sourceFile, unsigned sourceLine)
    : m_description(std::move(description)), m_sourceFile(sourceFile ? sourceFile : ""), m_sourceLine(sourceLine)
{
}
GenericException::~GenericException() = default;
const char* GenericException::what() const noexcept { return m_description.c_str(); }
const char* GenericException::GetDescription() const noexcept { return m_description.c_str(); }
const char* GenericException::GetSourceFileName() const noexcept { return m_sourceFile.c_str(); }
unsigned GenericException::GetSourceLine() const noexcept { return m_sourceLine; }
const char* GenericException::GetExceptionType() const noexcept { return "GenericException"; }

#define BRINDLE_DEFINE_EXCEPTION(Name)                                              \
    Name::~Name() = default;                                                        \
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

bool ReplaceEnvironmentVariables(gcstring& buffer, bool replaceBlankBy20)
{
    std::string out;
    std::string firstMissing;
    size_t pos = 0;
    while (pos < buffer.size()) {
        size_t start = buffer.find("$(", pos);
        if (start == std::string::npos) {
            out.append(buffer, pos, std::string::npos);
            break;
        }
        size_t end = buffer.find(')', start + 2);
        if (end == std::string::npos) {
            out.append(buffer, pos, std::string::npos);
            break;
        }
        out.append(buffer, pos, start - pos);
        std::string name = buffer.substr(start + 2, end - start - 2);
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        if (value)
            out += value;
        else if (firstMissing.empty())
            firstMissing = name.empty() ? std::string("(empty name)") : name;
        pos = end + 1;
    }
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
    bool changed = out != buffer;
    buffer = std::move(out);
    if (!firstMissing.empty())
        throw InvalidArgumentException("environment variable " + firstMissing + " is not set");
    return changed;
}

} // namespace GenICam

namespace GenApi {

IBase::~IBase() = default;
INodeMap::~INodeMap() = default;

void ThrowNullPointerDereferenced()
{
    throw GenICam::LogicalErrorException("NULL pointer dereferenced");
}

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw GenICam::RuntimeException("cannot open the GenICam description file '" + path + "'");
    std::ostringstream s;
    s << in.rdbuf();
    if (!in.good() && !in.eof())
        throw GenICam::RuntimeException("cannot read the GenICam description file '" + path + "'");
    return s.str();
}

std::string unzipFirst(const void* data, size_t size)
{
    ArvZip* zip = arv_zip_new(data, size);
    if (!zip)
        throw GenICam::RuntimeException("the GenICam description archive cannot be opened");
    std::unique_ptr<ArvZip, void (*)(ArvZip*)> guard(zip, arv_zip_free);
    const GSList* files = arv_zip_get_file_list(zip);
    if (!files)
        throw GenICam::RuntimeException("the GenICam description archive is empty");
    const char* name = arv_zip_file_get_name(static_cast<ArvZipFile*>(files->data));
    size_t outSize = 0;
    void* out = arv_zip_get_file(zip, name, &outSize);
    if (!out)
        throw GenICam::RuntimeException(std::string("the GenICam description archive entry '") + name +
                                        "' cannot be unpacked");
    std::string text(static_cast<const char*>(out), outSize);
    g_free(out);
    return text;
}

bool looksZipped(const std::string& bytes)
{
    return bytes.size() >= 4 && bytes[0] == 'P' && bytes[1] == 'K' && bytes[2] == 3 && bytes[3] == 4;
}

std::string fromContent(EContentType type, const void* data, size_t size)
{
    if (!data && size > 0)
        throw GenICam::InvalidArgumentException("CNodeMapFactory: null description buffer");
    std::string bytes(static_cast<const char*>(data), size);
    if (type == ContentType_ZippedXml || (type == ContentType_Auto && looksZipped(bytes)))
        return unzipFirst(bytes.data(), bytes.size());
    return bytes;
}

} // namespace

CNodeMapFactory::CNodeMapFactory(const gcstring& xmlText, ECacheUsage, bool) : m_xml(xmlText) {}

CNodeMapFactory::CNodeMapFactory(EContentType contentType, const gcstring& fileName, ECacheUsage, bool)
{
    std::string bytes = readFile(fileName);
    if (contentType == ContentType_Auto) {
        bool zipName = fileName.size() >= 4 && (fileName.compare(fileName.size() - 4, 4, ".zip") == 0 ||
                                                fileName.compare(fileName.size() - 4, 4, ".ZIP") == 0);
        contentType = zipName ? ContentType_ZippedXml : ContentType_Xml;
    }
    m_xml = fromContent(contentType, bytes.data(), bytes.size());
}

CNodeMapFactory::CNodeMapFactory(EContentType contentType, const void* pData, size_t dataSize, ECacheUsage, bool)
    : m_xml(fromContent(contentType, pData, dataSize))
{
}

CNodeMapFactory::~CNodeMapFactory() = default;

INodeMap* CNodeMapFactory::CreateNodeMap(const gcstring& DeviceName, bool)
{
    // Aravis reads up to the terminating zero; cut the text there as well.
    std::string xml = m_xml.substr(0, m_xml.find('\0'));
    auto model = brindle::genapi::XmlModel::parse(xml);
    return new brindle::genapi::NodeMapImpl(std::move(model), xml, DeviceName);
}

} // namespace GenApi
