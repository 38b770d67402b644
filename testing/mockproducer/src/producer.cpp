// Mock GenTL producer for tests: a transport layer with interfaces, emulated
// cameras (register map, file store, test-pattern stream) and knobs for tests
// (include/mockproducer/control.h). Copies of this one source differ only in
// the MOCK_* definitions their build gives them.
#include <gentl/gentl.h>
#include <mockproducer/control.h>

#include <zip.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#ifndef MOCK_DEFAULT_ID
#define MOCK_DEFAULT_ID "mockproducer.cti"
#endif
#ifndef MOCK_TAG
#define MOCK_TAG "GENERIC"
#endif

#define MOCK_EXPORT extern "C" __attribute__((visibility("default")))

extern const char mock_xml_system[];
extern const char mock_xml_interface[];
extern const char mock_xml_localdevice[];
extern const char mock_xml_stream[];
extern const char mock_xml_camera[];

using namespace GenTL;

namespace {

// ---------------------------------------------------------------- errors

thread_local GC_ERROR t_lastError = GC_ERR_SUCCESS;
thread_local std::string t_lastText;

GC_ERROR fail(GC_ERROR code, std::string text)
{
  t_lastError = code;
  t_lastText = std::move(text);
  return code;
}

// ---------------------------------------------------------------- configuration

// BadZip: a .zip URL over the plain text; Huge: a local URL with an absurd size.
enum class UrlKind { Local, Zip, File, Other, BadZip, Huge };
enum class InfoBlock { None, First, Line };

struct Config {
  std::string id = MOCK_DEFAULT_ID;
  uint32_t interfaces = 1;
  uint32_t devices = 1;
  bool bigEndian = false;
  std::vector<UrlKind> urls{UrlKind::Local};
  std::string vendor = "Brindlemar";
  std::string model = "MockCam LS-4k";
  std::string serial = "4104";
  int32_t accessStatus = -1;
  bool reopen = false;
  bool cameraStart = false;
  uint32_t periodUs = 1000;
  int32_t stopPolls = 2;
  uint32_t fileBuf = 256;
  uint32_t width = 64;
  uint32_t height = 4;
  InfoBlock infoBlock = InfoBlock::None;
  uint32_t bufferSize = 0;
  uint32_t streams = 1;
  bool definesPayload = true;
  uint32_t cmdBusyReads = 0;
  uint64_t tsFreq = 1000000000ull;
  uint64_t zipAddress = 0x18000000;
  std::vector<std::string> withoutFeatures;
  std::vector<std::string> firmware{"1.7.3"};
  std::string manifest;
  bool maintenanceRule = false;
  uint32_t maintenancePassword = 0;
};

bool parseUnsigned(const std::string& s, uint64_t max, uint64_t& out)
{
  if (s.empty() || s.size() > 20)
    return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9')
      return false;
    uint64_t d = static_cast<uint64_t>(c - '0');
    if (v > (max - d) / 10)
      return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

std::string trim(const std::string& s)
{
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos)
    return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Applies "key=value;..." to cfg; on error returns the reason.
std::string applyConfig(Config& cfg, const std::string& text, const char* source)
{
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find(';', pos);
    if (end == std::string::npos)
      end = text.size();
    std::string item = trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (item.empty())
      continue;
    size_t eq = item.find('=');
    if (eq == std::string::npos)
      return std::string(source) + ": '" + item + "' is not key=value";
    std::string key = trim(item.substr(0, eq));
    std::string val = trim(item.substr(eq + 1));
    auto bad = [&](const char* want) {
      return std::string(source) + ": " + key + "='" + val + "' must be " + want;
    };
    uint64_t n = 0;
    auto num = [&](uint64_t lo, uint64_t hi) { return parseUnsigned(val, hi, n) && n >= lo; };
    auto flag = [&](bool& b) {
      if (val != "0" && val != "1")
        return false;
      b = val == "1";
      return true;
    };
    if (key == "id") {
      if (val.empty())
        return bad("a non-empty text");
      cfg.id = val;
    } else if (key == "interfaces") {
      if (!num(0, 4))
        return bad("0..4");
      cfg.interfaces = static_cast<uint32_t>(n);
    } else if (key == "devices") {
      if (!num(0, 20))
        return bad("0..20");
      cfg.devices = static_cast<uint32_t>(n);
    } else if (key == "endian") {
      if (val != "big" && val != "little")
        return bad("big or little");
      cfg.bigEndian = val == "big";
    } else if (key == "url") {
      std::vector<UrlKind> urls;
      size_t p = val == "none" ? val.size() + 1 : 0;
      while (p <= val.size()) {
        size_t e = val.find('+', p);
        if (e == std::string::npos)
          e = val.size();
        std::string k = val.substr(p, e - p);
        p = e + 1;
        if (k == "local")
          urls.push_back(UrlKind::Local);
        else if (k == "zip")
          urls.push_back(UrlKind::Zip);
        else if (k == "file")
          urls.push_back(UrlKind::File);
        else if (k == "other")
          urls.push_back(UrlKind::Other);
        else if (k == "badzip")
          urls.push_back(UrlKind::BadZip);
        else if (k == "huge")
          urls.push_back(UrlKind::Huge);
        else
          return bad("none, or local, zip, file, other, badzip or huge, joined by +");
      }
      cfg.urls = urls;
    } else if (key == "vendor") {
      cfg.vendor = val;
    } else if (key == "model") {
      cfg.model = val;
    } else if (key == "serial") {
      if (val.size() > 10)
        return bad("at most 10 characters");
      cfg.serial = val;
    } else if (key == "access") {
      if (!num(0, 1000))
        return bad("0..1000");
      cfg.accessStatus = static_cast<int32_t>(n);
    } else if (key == "reopen") {
      if (!flag(cfg.reopen))
        return bad("0 or 1");
    } else if (key == "camstart") {
      if (!flag(cfg.cameraStart))
        return bad("0 or 1");
    } else if (key == "period_us") {
      if (!num(0, 10000000))
        return bad("0..10000000");
      cfg.periodUs = static_cast<uint32_t>(n);
    } else if (key == "stop_polls") {
      if (val == "-1")
        cfg.stopPolls = -1;
      else if (num(0, 1000000))
        cfg.stopPolls = static_cast<int32_t>(n);
      else
        return bad("-1 or 0..1000000");
    } else if (key == "filebuf") {
      if (!num(1, 1048576))
        return bad("1..1048576");
      cfg.fileBuf = static_cast<uint32_t>(n);
    } else if (key == "width") {
      if (!num(8, 4096) || n % 8 != 0)
        return bad("8..4096 in steps of 8");
      cfg.width = static_cast<uint32_t>(n);
    } else if (key == "height") {
      if (!num(1, 1024))
        return bad("1..1024");
      cfg.height = static_cast<uint32_t>(n);
    } else if (key == "infoblock") {
      if (val == "none")
        cfg.infoBlock = InfoBlock::None;
      else if (val == "first")
        cfg.infoBlock = InfoBlock::First;
      else if (val == "line")
        cfg.infoBlock = InfoBlock::Line;
      else
        return bad("none, first or line");
    } else if (key == "streams") {
      if (!num(1, 4))
        return bad("1..4");
      cfg.streams = static_cast<uint32_t>(n);
    } else if (key == "buffersize") {
      if (!num(0, 0xFFFFFFFFull))
        return bad("a 32-bit number");
      cfg.bufferSize = static_cast<uint32_t>(n);
    } else if (key == "definespayload") {
      if (!flag(cfg.definesPayload))
        return bad("0 or 1");
    } else if (key == "cmd_busy_reads") {
      if (!num(0, 1000000))
        return bad("0..1000000");
      cfg.cmdBusyReads = static_cast<uint32_t>(n);
    } else if (key == "zipaddr") {
      if (!num(0x10000, 0x0FFF0000))
        return bad("0x10000..0xFFF0000, in decimal");
      cfg.zipAddress = n;
    } else if (key == "without") {
      cfg.withoutFeatures.clear();
      size_t from = 0;
      while (from <= val.size()) {
        size_t to = val.find('+', from);
        if (to == std::string::npos)
          to = val.size();
        std::string name = val.substr(from, to - from);
        bool plain = !name.empty();
        for (char c : name)
          plain = plain && (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_');
        if (!plain)
          return bad("feature names joined by '+'");
        cfg.withoutFeatures.push_back(name);
        from = to + 1;
      }
    } else if (key == "firmware") {
      std::vector<std::string> texts;
      size_t from = 0;
      while (true) {
        size_t plus = val.find('+', from);
        std::string text = val.substr(from, plus == std::string::npos ? std::string::npos : plus - from);
        if (text.empty() || text.size() > 31)
          return bad("firmware texts of 1..31 characters joined by '+'");
        texts.push_back(text);
        if (plus == std::string::npos)
          break;
        from = plus + 1;
      }
      cfg.firmware = texts;
    } else if (key == "manifest") {
      if (val.size() > 63)
        return bad("at most 63 characters");
      cfg.manifest = val;
    } else if (key == "maintpw") {
      char* end = nullptr;
      errno = 0;
      unsigned long long pw = std::strtoull(val.c_str(), &end, 16);
      if (val.empty() || val.size() > 8 || *end != '\0' || errno != 0 || pw <= 1)
        return bad("1..8 hexadecimal digits above 1");
      cfg.maintenanceRule = true;
      cfg.maintenancePassword = static_cast<uint32_t>(pw);
    } else if (key == "tsfreq") {
      if (!num(1000, UINT64_MAX))
        return bad("at least 1000");
      cfg.tsFreq = n;
    } else {
      return std::string(source) + ": unknown key '" + key + "'";
    }
  }
  return {};
}

// ---------------------------------------------------------------- registers and descriptions

constexpr uint64_t kXmlAddress = 0x10000000;
constexpr uint64_t kFileBufferAddress = 0x100000;
constexpr size_t kCameraRegisters = 0x10000;
constexpr size_t kLocalRegisters = 0x200;

namespace reg {
constexpr uint64_t VendorName = 0x0048, ModelName = 0x0068, Version = 0x0088, Serial = 0x00D8;
constexpr uint64_t Width = 0x0100, Height = 0x0104, PixelFormat = 0x0108, PayloadSize = 0x010C;
constexpr uint64_t RegionSelector = 0x0118, Exposure = 0x0120;
constexpr uint64_t AcqStart = 0x0130, AcqStop = 0x0134, AcqAbort = 0x0138, TLParamsLocked = 0x013C;
constexpr uint64_t PacketSize = 0x0140, UserSetSelector = 0x0144, UserSetLoad = 0x0148,
                   UserSetSave = 0x014C;
constexpr uint64_t RegionMode = 0x0150, OffsetX = 0x0160, LUTSelector = 0x0170, LUTEnable = 0x0180;
constexpr uint64_t CalibrationMode = 0x0190, HeartbeatTimeout = 0x01A0, Health = 0x01B0,
                   RegionWidth = 0x01C0;
constexpr uint64_t FileSelector = 0x0200, FileOperation = 0x0204, FileOpenMode = 0x0208,
                   FileOffset = 0x020C, FileLength = 0x0210, FileStatus = 0x0214,
                   FileResult = 0x0218, FileSize = 0x021C, FileChecksum = 0x0220,
                   FileExecute = 0x0224;
constexpr uint64_t WriteWindowAddress = 0xA184, WriteWindowData = 0xA188,
                   ReadWindowAddress = 0xA18C, ReadWindowData = 0xA190;
constexpr uint64_t PackageVersion = 0x0400, PackageDescription = 0x0420, FirmwareVersion = 0x0460,
                   ProductNumber = 0x0480, PackageConsistency = 0x04A0, GevHeartbeatTimeout = 0x0938;
constexpr uint64_t Maintenance = 0xA3E4, MaintenanceLastWrite = 0xA3E8, StopStatus = 0xAA00;
constexpr uint64_t DeviceErrorCode = 0x04C0, DeviceErrorMessage = 0x04C4, ManifestUrl = 0x04E0;
constexpr uint64_t FrameCount = 0x01E8, StartRefusal = 0x01F4;
}  // namespace reg

const char* const kFileNames[] = {"UserSet1",  "UserSet2",    "UserData",    "DSNULUT1", "DSNULUT2",
                                  "PRNULUT1",  "PRNULUT2",    "GammaLUT",    "Application",
                                  "Bitstream", "HWCalibFile", "Xml",         "ZuzaroFile",
                                  "Firmware"};
constexpr uint32_t kFileCount = sizeof(kFileNames) / sizeof(kFileNames[0]);

enum FileOp : uint32_t { OpOpen = 0, OpClose = 1, OpRead = 2, OpWrite = 3, OpDelete = 4 };
enum FileMode : uint32_t { ModeRead = 0, ModeWrite = 1, ModeReadWrite = 2 };

uint32_t wordChecksum(const uint8_t* p, size_t n)
{
  uint32_t sum = 0;
  for (size_t i = 0; i < n; i += 4) {
    uint32_t w = 0;
    for (size_t k = 0; k < 4 && i + k < n; ++k)
      w |= static_cast<uint32_t>(p[i + k]) << (8 * k);
    sum += w;
  }
  return sum;
}

uint32_t bytesPerPixel(uint32_t pf)
{
  switch (pf) {
  case 0x01100005:
  case 0x01100007: return 2;
  case 0x02180014: return 3;
  default: return 1;
  }
}

uint32_t pixelMask(uint32_t pf)
{
  switch (pf) {
  case 0x01100005: return 0xFFF;
  case 0x01100007: return 0xFFFF;
  default: return 0xFF;
  }
}

// One module description with its served forms.
struct Blob {
  std::string name;  // file name without extension
  std::string text;
  std::string zip;
  std::string path;  // written copy for file: URLs
};

std::string zipText(const std::string& entry, const std::string& text)
{
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
  if (!src)
    return {};
  zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, &err);
  if (!za) {
    zip_source_free(src);
    return {};
  }
  zip_source_keep(src);
  zip_source_t* data = zip_source_buffer(za, text.data(), text.size(), 0);
  zip_int64_t idx = data ? zip_file_add(za, entry.c_str(), data, ZIP_FL_ENC_UTF_8) : -1;
  if (idx < 0) {
    if (data)
      zip_source_free(data);
    zip_discard(za);
    zip_source_free(src);
    return {};
  }
  zip_file_set_mtime(za, static_cast<zip_uint64_t>(idx), 0, 0);
  std::string out;
  if (zip_close(za) == 0 && zip_source_open(src) == 0) {
    zip_source_seek(src, 0, SEEK_END);
    zip_int64_t size = zip_source_tell(src);
    zip_source_seek(src, 0, SEEK_SET);
    if (size > 0) {
      out.resize(static_cast<size_t>(size));
      if (zip_source_read(src, out.data(), static_cast<zip_uint64_t>(size)) != size)
        out.clear();
    }
    zip_source_close(src);
  } else {
    zip_discard(za);
  }
  zip_source_free(src);
  return out;
}

// ---------------------------------------------------------------- objects

enum class Kind : uint32_t { System, Interface, Device, RemotePort, Stream, Buffer, Event };

struct Obj {
  explicit Obj(Kind k) : kind(k) {}
  virtual ~Obj() = default;
  Kind kind;
};

struct Event;
struct Stream;
struct Device;
struct Interface;

struct Port {
  std::string portName;
  std::string moduleName;
  std::string id;
  const Blob* blob = nullptr;
  std::vector<uint8_t> mem;
  bool big = false;
};

struct Module : Obj {
  using Obj::Obj;
  Port port;
  bool open = false;
  std::map<EVENT_TYPE, Event*> events;
};

struct Buffer : Obj {
  Buffer() : Obj(Kind::Buffer) {}
  Stream* ds = nullptr;
  uint8_t* base = nullptr;
  size_t size = 0;
  bool owned = false;
  void* user = nullptr;
  bool queued = false;
  bool newData = false;
  bool incomplete = false;
  size_t filled = 0;
  uint64_t frameId = 0;
  uint64_t timestamp = 0;
  uint64_t timestampNs = 0;
  uint32_t width = 0, height = 0, pixelFormat = 0;
};

struct Event : Obj {
  Event() : Obj(Kind::Event) {}
  Module* source = nullptr;
  EVENT_TYPE type = 0;
  std::deque<MockEventData> data;
  uint32_t kills = 0;
  uint64_t fired = 0;
  bool registered = true;
  std::condition_variable cv;
};

struct Stream : Module {
  Stream() : Module(Kind::Stream) {}
  Device* dev = nullptr;
  std::vector<Buffer*> buffers;
  std::deque<Buffer*> input;
  std::deque<Buffer*> output;
  bool started = false;
  bool stopRequest = false;
  std::thread worker;
  std::condition_variable cv;
  uint64_t remaining = 0;
  uint64_t frameCounter = 0;
  uint64_t delivered = 0;
  uint64_t underruns = 0;
  uint32_t triggers = 0;
  uint32_t index = 0;  // "Stream<index>"
};

struct RemotePort : Obj {
  RemotePort() : Obj(Kind::RemotePort) {}
  Device* dev = nullptr;
};

struct Injection {
  uint64_t address = MOCKCTL_ANY_ADDRESS;
  uint32_t count = 0;
  GC_ERROR status = GC_ERR_IO;
};

struct OpenFile {
  bool active = false;
  uint32_t selector = 0;
  uint32_t mode = ModeRead;
  bool checksumWritten = false;
  std::vector<uint8_t> backup;
  bool existed = false;
};

struct Device : Module {
  Device() : Module(Kind::Device) {}
  Interface* parent = nullptr;
  uint32_t index = 0;
  std::string id;
  std::string serial;
  bool readOnly = false;
  // Camera side.
  RemotePort remote;
  Port cam;
  std::vector<uint8_t> fileBuffer;
  std::map<std::string, std::vector<uint8_t>> files;
  OpenFile openFile;
  struct {
    bool pending = false;
    uint32_t skip = 0;
    int64_t result = -1;
    uint32_t status = 0;
  } fileInjection;
  std::vector<uint8_t> userSets[3];
  bool running = false;
  int32_t stopPollsLeft = 0;
  std::map<uint64_t, uint32_t> busyReads;
  GC_ERROR unplugged = GC_ERR_SUCCESS;
  Injection failWrites, failReads;
  MockCounters counters{};
  Stream* stream = nullptr;    // Stream0
  Stream* more[3] = {};        // Stream1..Stream3 with streams=N
};

Stream*& streamSlot(Device& d, uint32_t index)
{
  return index == 0 ? d.stream : d.more[index - 1];
}

template <class F>
void forEachStream(Device& d, F&& f)
{
  for (uint32_t i = 0; i < 4; ++i)
    if (Stream* ds = streamSlot(d, i))
      f(*ds);
}

struct Interface : Module {
  Interface() : Module(Kind::Interface) {}
  uint32_t index = 0;
  std::string id;
  bool listed = false;
  bool changed = false;  // the listed count changed since the last update
  size_t visible = 0;    // cameras listed, the first ones of devices
  std::vector<Device*> devices;
};

struct System : Module {
  System() : Module(Kind::System) {}
  bool listed = false;
};

// ---------------------------------------------------------------- global state

std::mutex g_mx;
bool g_initialised = false;
Config g_cfg;
System* g_system = nullptr;
std::vector<Interface*> g_interfaces;
std::vector<Device*> g_devices;
std::unordered_set<const Obj*> g_live;
std::map<std::string, std::unique_ptr<Blob>> g_blobs;
std::string g_tmpDir;
// mockctl_refuse_close: closes still to refuse, per module kind, and with which status.
uint32_t g_refuseIfClose = 0, g_refuseDevClose = 0;
GC_ERROR g_refuseCloseStatus = GC_ERR_BUSY;

// Objects are never freed before the library unloads: a thread still
// blocked in EventGetData on a closed module must not touch freed memory.
std::vector<std::unique_ptr<Obj>> g_graveyard;

// Recording-function knobs live outside the init cycle.
std::mutex g_tavrinMx;
int32_t g_tavrinStatus = 0;
bool g_tavrinAvailable = true;
uint64_t g_tavrinRead = 0x1234;
std::string g_tavrinLog;

template <class T>
T* adopt(std::unique_ptr<T> p)
{
  T* raw = p.get();
  g_graveyard.push_back(std::move(p));
  return raw;
}

template <class T>
T* lookup(void* h, Kind k)
{
  auto* o = static_cast<Obj*>(h);
  if (!o || !g_live.count(o) || o->kind != k)
    return nullptr;
  return static_cast<T*>(o);
}

std::string producerPath()
{
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&fail), &info) && info.dli_fname)
    return info.dli_fname;
  return {};
}

// ---------------------------------------------------------------- info answers

GC_ERROR answer(INFO_DATATYPE* piType, void* pBuffer, size_t* piSize, INFO_DATATYPE type,
                const void* data, size_t n)
{
  if (!piSize)
    return fail(GC_ERR_INVALID_PARAMETER, "size pointer is null");
  if (piType)
    *piType = type;
  if (!pBuffer) {
    *piSize = n;
    return GC_ERR_SUCCESS;
  }
  if (*piSize < n) {
    size_t have = *piSize;
    *piSize = n;
    return fail(GC_ERR_BUFFER_TOO_SMALL,
                "buffer of " + std::to_string(have) + " bytes, " + std::to_string(n) + " needed");
  }
  std::memcpy(pBuffer, data, n);
  *piSize = n;
  return GC_ERR_SUCCESS;
}

GC_ERROR answerText(INFO_DATATYPE* t, void* b, size_t* s, const std::string& v)
{
  return answer(t, b, s, INFO_DATATYPE_STRING, v.c_str(), v.size() + 1);
}
template <class V>
GC_ERROR answerValue(INFO_DATATYPE* t, void* b, size_t* s, INFO_DATATYPE type, V v)
{
  return answer(t, b, s, type, &v, sizeof v);
}
GC_ERROR answerBool(INFO_DATATYPE* t, void* b, size_t* s, bool v)
{
  bool8_t x = v ? 1 : 0;
  return answer(t, b, s, INFO_DATATYPE_BOOL8, &x, 1);
}
GC_ERROR unknownCommand(int32_t cmd)
{
  return fail(GC_ERR_INVALID_PARAMETER, "unknown info command " + std::to_string(cmd));
}

GC_ERROR copyId(const std::string& id, char* out, size_t* piSize)
{
  if (!piSize)
    return fail(GC_ERR_INVALID_PARAMETER, "size pointer is null");
  return answer(nullptr, out, piSize, INFO_DATATYPE_STRING, id.c_str(), id.size() + 1);
}

// ---------------------------------------------------------------- ports

uint32_t get32(const Port& p, uint64_t a)
{
  const uint8_t* m = p.mem.data() + a;
  if (p.big)
    return (uint32_t(m[0]) << 24) | (uint32_t(m[1]) << 16) | (uint32_t(m[2]) << 8) | m[3];
  return uint32_t(m[0]) | (uint32_t(m[1]) << 8) | (uint32_t(m[2]) << 16) | (uint32_t(m[3]) << 24);
}

void put32(Port& p, uint64_t a, uint32_t v)
{
  uint8_t* m = p.mem.data() + a;
  for (int i = 0; i < 4; ++i)
    m[p.big ? 3 - i : i] = static_cast<uint8_t>(v >> (8 * i));
}

void putDouble(Port& p, uint64_t a, double d)
{
  uint64_t v;
  std::memcpy(&v, &d, 8);
  for (int i = 0; i < 8; ++i)
    p.mem[a + static_cast<uint64_t>(p.big ? 7 - i : i)] = static_cast<uint8_t>(v >> (8 * i));
}

void putText(Port& p, uint64_t a, size_t field, const std::string& s)
{
  std::memset(p.mem.data() + a, 0, field);
  std::memcpy(p.mem.data() + a, s.data(), std::min(s.size(), field - 1));
}

std::string hex(uint64_t v)
{
  char b[32];
  std::snprintf(b, sizeof b, "%llX", static_cast<unsigned long long>(v));
  return b;
}

// A path as the path part of a file: URL.
std::string percentEncoded(const std::string& path)
{
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::strchr("/-._~", c)) {
      out += static_cast<char>(c);
    } else {
      char b[4];
      std::snprintf(b, sizeof b, "%%%02X", c);
      out += b;
    }
  }
  return out;
}

std::vector<std::string> urlsOf(const Port& p)
{
  std::vector<std::string> urls;
  for (UrlKind k : g_cfg.urls) {
    switch (k) {
    case UrlKind::Local:
      urls.push_back("Local:" + p.blob->name + ".xml;" + hex(kXmlAddress) + ";" +
                     hex(p.blob->text.size()));
      break;
    case UrlKind::Zip:
      urls.push_back("Local:" + p.blob->name + ".zip;" + hex(g_cfg.zipAddress) + ";" +
                     hex(p.blob->zip.size()));
      break;
    case UrlKind::File: urls.push_back("file://" + percentEncoded(p.blob->path)); break;
    case UrlKind::Other: urls.push_back("http://mock.invalid/" + p.blob->name + ".xml"); break;
    case UrlKind::BadZip:
      urls.push_back("Local:" + p.blob->name + ".zip;" + hex(kXmlAddress) + ";" +
                     hex(p.blob->text.size()));
      break;
    case UrlKind::Huge:
      urls.push_back("Local:" + p.blob->name + ".xml;" + hex(kXmlAddress) + ";FFFFFFFFFFFFFFF0");
      break;
    }
  }
  return urls;
}

// Reads of the description areas, shared by all ports.
bool readDescription(const Port& p, uint64_t a, uint8_t* out, size_t n)
{
  const std::pair<uint64_t, const std::string*> areas[] = {{kXmlAddress, &p.blob->text},
                                                           {g_cfg.zipAddress, &p.blob->zip}};
  for (auto [base, data] : areas) {
    if (a >= base && a - base <= data->size() && n <= data->size() - (a - base)) {
      std::memcpy(out, data->data() + (a - base), n);
      return true;
    }
  }
  return false;
}

bool inDescription(const Port& p, uint64_t a)
{
  return (a >= kXmlAddress && a - kXmlAddress < p.blob->text.size() + 1) ||
         (a >= g_cfg.zipAddress && a - g_cfg.zipAddress < p.blob->zip.size() + 1);
}

GC_ERROR localRead(Port& p, uint64_t a, uint8_t* out, size_t n)
{
  if (readDescription(p, a, out, n))
    return GC_ERR_SUCCESS;
  if (a < p.mem.size() && n <= p.mem.size() - a) {
    std::memcpy(out, p.mem.data() + a, n);
    return GC_ERR_SUCCESS;
  }
  return fail(GC_ERR_INVALID_ADDRESS, p.portName + ": no register at 0x" + hex(a) + " for " +
                                          std::to_string(n) + " bytes");
}

GC_ERROR localWrite(Port& p, uint64_t a, const uint8_t* in, size_t n)
{
  if (inDescription(p, a))
    return fail(GC_ERR_ACCESS_DENIED, p.portName + ": the description is read-only");
  if (a < p.mem.size() && n <= p.mem.size() - a) {
    std::memcpy(p.mem.data() + a, in, n);
    return GC_ERR_SUCCESS;
  }
  return fail(GC_ERR_INVALID_ADDRESS, p.portName + ": no register at 0x" + hex(a) + " for " +
                                          std::to_string(n) + " bytes");
}

// ---------------------------------------------------------------- camera

uint32_t payloadOf(const Device& d)
{
  return get32(d.cam, reg::Width) * get32(d.cam, reg::Height) *
         bytesPerPixel(get32(d.cam, reg::PixelFormat));
}

void resetCameraRegisters(Device& d)
{
  Port& c = d.cam;
  std::fill(c.mem.begin(), c.mem.end(), 0);
  putText(c, reg::VendorName, 32, g_cfg.vendor);
  putText(c, reg::ModelName, 32, g_cfg.model);
  putText(c, reg::Version, 32, "1.0.0");
  putText(c, reg::Serial, 16, d.serial);
  put32(c, reg::Width, g_cfg.width);
  put32(c, reg::Height, g_cfg.height);
  put32(c, reg::PixelFormat, 0x01080001);
  putDouble(c, reg::Exposure, 100.0);
  put32(c, reg::PacketSize, 1500);
  putDouble(c, reg::HeartbeatTimeout, 3000.0);
  put32(c, reg::GevHeartbeatTimeout, 3000);
  putText(c, reg::PackageVersion, 32, "2.4.1");
  putText(c, reg::PackageDescription, 64, "Mock line-scan package");
  putText(c, reg::FirmwareVersion, 32,
          g_cfg.firmware[std::min<size_t>(d.index, g_cfg.firmware.size() - 1)]);
  putText(c, reg::ProductNumber, 32, "MC-LS-4096");
  put32(c, reg::PackageConsistency, 1);
  putText(c, reg::ManifestUrl, 64, g_cfg.manifest);
  put32(c, reg::RegionWidth, 4096);
  put32(c, reg::RegionMode, 1);
}

// Registers a user set holds.
const std::pair<uint64_t, size_t> kUserSetRanges[] = {
    {reg::Width, 12}, {reg::Exposure, 8}, {reg::PacketSize, 4}};

std::vector<uint8_t> snapshot(const Device& d)
{
  std::vector<uint8_t> s;
  for (auto [a, n] : kUserSetRanges)
    s.insert(s.end(), d.cam.mem.begin() + static_cast<long>(a),
             d.cam.mem.begin() + static_cast<long>(a + n));
  return s;
}

void restore(Device& d, const std::vector<uint8_t>& s)
{
  size_t off = 0;
  for (auto [a, n] : kUserSetRanges) {
    std::copy(s.begin() + static_cast<long>(off), s.begin() + static_cast<long>(off + n),
              d.cam.mem.begin() + static_cast<long>(a));
    off += n;
  }
}

bool injected(Injection& inj, uint64_t a, size_t n, GC_ERROR& status)
{
  if (inj.count == 0)
    return false;
  if (inj.address != MOCKCTL_ANY_ADDRESS && !(inj.address >= a && inj.address < a + n))
    return false;
  --inj.count;
  status = inj.status;
  return true;
}

void runFileOperation(Device& d)
{
  Port& c = d.cam;
  ++d.counters.fileOperations;
  uint32_t sel = get32(c, reg::FileSelector);
  uint32_t op = get32(c, reg::FileOperation);
  uint32_t status = MOCKCTL_FILE_SUCCESS;
  uint32_t result = 0;
  OpenFile& of = d.openFile;
  auto failure = [&] { status = MOCKCTL_FILE_FAILURE; };
  if (sel >= kFileCount) {
    failure();
  } else {
    std::string name = kFileNames[sel];
    auto it = d.files.find(name);
    bool exists = it != d.files.end();
    uint32_t off = get32(c, reg::FileOffset);
    uint32_t len = get32(c, reg::FileLength);
    bool sameFile = of.active && of.selector == sel;
    switch (op) {
    case OpOpen: {
      uint32_t mode = get32(c, reg::FileOpenMode);
      if (of.active || mode > ModeReadWrite || (mode == ModeRead && !exists)) {
        failure();
        break;
      }
      of = OpenFile{};
      of.active = true;
      of.selector = sel;
      of.mode = mode;
      of.existed = exists;
      if (exists)
        of.backup = it->second;
      if (mode == ModeWrite)
        d.files[name].clear();
      else if (!exists)
        d.files[name];
      break;
    }
    case OpClose:
      if (!sameFile) {
        failure();
        break;
      }
      if (of.mode != ModeRead && of.checksumWritten) {
        const auto& data = d.files[name];
        if (wordChecksum(data.data(), data.size()) != get32(c, reg::FileChecksum)) {
          // A file whose checksum does not match is not taken.
          if (of.existed)
            d.files[name] = of.backup;
          else
            d.files.erase(name);
          failure();
        }
      }
      of = OpenFile{};
      break;
    case OpRead:
      if (!sameFile || of.mode == ModeWrite || len > d.fileBuffer.size()) {
        failure();
        break;
      } else {
        const auto& data = it->second;
        size_t n = off >= data.size() ? 0 : std::min<size_t>(len, data.size() - off);
        std::memcpy(d.fileBuffer.data(), data.data() + off, n);
        result = static_cast<uint32_t>(n);
      }
      break;
    case OpWrite:
      if (!sameFile || of.mode == ModeRead || len > d.fileBuffer.size()) {
        failure();
        break;
      } else {
        auto& data = d.files[name];
        if (data.size() < size_t(off) + len)
          data.resize(size_t(off) + len);
        std::memcpy(data.data() + off, d.fileBuffer.data(), len);
        result = len;
      }
      break;
    case OpDelete:
      if (sameFile || !exists)
        failure();
      else
        d.files.erase(it);
      break;
    default: failure();
    }
    if ((op == OpRead || op == OpWrite) && d.fileInjection.pending) {
      if (d.fileInjection.skip > 0) {
        --d.fileInjection.skip;
      } else {
        d.fileInjection.pending = false;
        if (d.fileInjection.result >= 0)
          result = static_cast<uint32_t>(d.fileInjection.result);
        status = d.fileInjection.status;
      }
    }
  }
  put32(c, reg::FileStatus, status);
  put32(c, reg::FileResult, result);
}

void notifyStream(Device& d)
{
  forEachStream(d, [](Stream& ds) { ds.cv.notify_all(); });
}

GC_ERROR camWrite(Device& d, uint64_t a, const uint8_t* in, size_t n, int depth = 0);
GC_ERROR camRead(Device& d, uint64_t a, uint8_t* out, size_t n, int depth = 0);

GC_ERROR camWrite(Device& d, uint64_t a, const uint8_t* in, size_t n, int depth)
{
  Port& c = d.cam;
  if (d.unplugged != GC_ERR_SUCCESS)
    return fail(d.unplugged, d.id + " does not answer (unplugged)");
  if (d.readOnly)
    return fail(GC_ERR_ACCESS_DENIED, d.id + " is open read-only");
  GC_ERROR st;
  if (depth == 0 && injected(d.failWrites, a, n, st))
    return fail(st, "injected write failure at 0x" + hex(a));
  if (a >= kFileBufferAddress && a - kFileBufferAddress <= d.fileBuffer.size() &&
      n <= d.fileBuffer.size() - (a - kFileBufferAddress)) {
    ++d.counters.portWrites;
    std::memcpy(d.fileBuffer.data() + (a - kFileBufferAddress), in, n);
    return GC_ERR_SUCCESS;
  }
  if (inDescription(c, a))
    return fail(GC_ERR_ACCESS_DENIED, "the camera description is read-only");
  if (a >= c.mem.size() || n > c.mem.size() - a)
    return fail(GC_ERR_INVALID_ADDRESS, "no camera register at 0x" + hex(a) + " for " +
                                            std::to_string(n) + " bytes");
  ++d.counters.portWrites;
  if (n != 4) {
    if (a <= reg::StopStatus + 3 && a + n > reg::StopStatus)
      return fail(GC_ERR_ACCESS_DENIED, "0xAA00 is read-only");
    std::memcpy(c.mem.data() + a, in, n);
    return GC_ERR_SUCCESS;
  }
  Port tmp;
  tmp.big = c.big;
  tmp.mem.assign(in, in + 4);
  uint32_t v = get32(tmp, 0);
  bool locked = get32(c, reg::TLParamsLocked) != 0;
  auto lockedFail = [&](const char* what) {
    return fail(GC_ERR_ACCESS_DENIED, std::string(what) + " cannot change while TLParamsLocked is 1");
  };
  auto range = [&](const char* what, uint32_t lo, uint32_t hi, uint32_t inc) -> GC_ERROR {
    if (v < lo || v > hi || (v - lo) % inc != 0)
      return fail(GC_ERR_INVALID_VALUE, std::string(what) + " " + std::to_string(v) +
                                            " outside " + std::to_string(lo) + ".." +
                                            std::to_string(hi) + " step " + std::to_string(inc));
    return GC_ERR_SUCCESS;
  };
  GC_ERROR r = GC_ERR_SUCCESS;
  switch (a) {
  case reg::Width:
    if (locked)
      return lockedFail("Width");
    r = range("Width", 8, 4096, 8);
    break;
  case reg::Height:
    if (locked)
      return lockedFail("Height");
    r = range("Height", 1, 1024, 1);
    break;
  case reg::PixelFormat:
    if (locked)
      return lockedFail("PixelFormat");
    if (v != 0x01080001 && v != 0x01100005 && v != 0x01100007 && v != 0x02180014 && v != 0x01080009)
      return fail(GC_ERR_INVALID_VALUE, "unsupported pixel format 0x" + hex(v));
    break;
  case reg::RegionMode:
  case reg::RegionMode + 4:
    if (locked)
      return lockedFail("RegionMode");
    r = range("RegionMode", 0, 1, 1);
    break;
  case reg::OffsetX:
  case reg::OffsetX + 4:
    if (locked)
      return lockedFail("OffsetX");
    r = range("OffsetX", 0, 4088, 8);
    break;
  case reg::RegionSelector: r = range("RegionSelector", 0, 1, 1); break;
  case reg::LUTSelector: r = range("LUTSelector", 0, 3, 1); break;
  case reg::UserSetSelector: r = range("UserSetSelector", 0, 2, 1); break;
  case reg::FileSelector: r = range("FileSelector", 0, kFileCount - 1, 1); break;
  case reg::TLParamsLocked: r = range("TLParamsLocked", 0, 1, 1); break;
  case reg::PacketSize: r = range("GevSCPSPacketSize", 576, 9000, 4); break;
  case reg::PayloadSize:
  case reg::FileStatus:
  case reg::FileResult:
  case reg::FileSize:
  case reg::StopStatus: return fail(GC_ERR_ACCESS_DENIED, "register 0x" + hex(a) + " is read-only");
  case reg::FileChecksum:
    if (d.openFile.active)
      d.openFile.checksumWritten = true;
    break;
  case reg::AcqStart:
  case reg::AcqStop:
  case reg::AcqAbort:
  case reg::UserSetLoad:
  case reg::UserSetSave:
  case reg::FileExecute:
    if (v != 1)
      return GC_ERR_SUCCESS;
    if (a == reg::AcqStart) {
      if (uint32_t refusal = get32(c, reg::StartRefusal); refusal != 0) {
        // The message entries of the description carry the values of their codes.
        put32(c, reg::DeviceErrorCode, refusal);
        put32(c, reg::DeviceErrorMessage, refusal);
        return fail(GC_ERR_ERROR, "the camera refuses to start (error code " + std::to_string(refusal) + ")");
      }
      put32(c, reg::FrameCount, 0);
      d.running = true;
      d.stopPollsLeft = 0;
      notifyStream(d);
    } else if (a == reg::AcqStop) {
      d.running = false;
      d.stopPollsLeft = g_cfg.stopPolls;
    } else if (a == reg::AcqAbort) {
      d.running = false;
      d.stopPollsLeft = 0;
    } else if (a == reg::UserSetLoad) {
      if (locked)
        return lockedFail("UserSetLoad");
      restore(d, d.userSets[get32(c, reg::UserSetSelector)]);
    } else if (a == reg::UserSetSave) {
      uint32_t s = get32(c, reg::UserSetSelector);
      if (s == 0)
        return fail(GC_ERR_ACCESS_DENIED, "the Default user set cannot be overwritten");
      d.userSets[s] = snapshot(d);
    } else {
      runFileOperation(d);
    }
    if (g_cfg.cmdBusyReads > 0)
      d.busyReads[a] = g_cfg.cmdBusyReads;
    return GC_ERR_SUCCESS;
  case reg::Maintenance:
    if (!g_cfg.maintenanceRule)
      break;
    // The camera keeps only its mode; the value written is kept beside it for tests.
    put32(c, reg::MaintenanceLastWrite, v);
    if (v == g_cfg.maintenancePassword)
      put32(c, a, 1);
    else if (v == 1 && get32(c, a) == 1)
      put32(c, a, 0);
    return GC_ERR_SUCCESS;
  case reg::WriteWindowData: {
    uint32_t target = get32(c, reg::WriteWindowAddress);
    if (depth > 0 || (target >= reg::WriteWindowAddress && target < reg::ReadWindowData + 4))
      return fail(GC_ERR_INVALID_ADDRESS, "the register window cannot address itself");
    put32(c, a, v);
    return camWrite(d, target, in, 4, depth + 1);
  }
  default: break;
  }
  if (r != GC_ERR_SUCCESS)
    return r;
  std::memcpy(c.mem.data() + a, in, 4);
  return GC_ERR_SUCCESS;
}

GC_ERROR camRead(Device& d, uint64_t a, uint8_t* out, size_t n, int depth)
{
  Port& c = d.cam;
  if (d.unplugged != GC_ERR_SUCCESS)
    return fail(d.unplugged, d.id + " does not answer (unplugged)");
  GC_ERROR st;
  if (depth == 0 && injected(d.failReads, a, n, st))
    return fail(st, "injected read failure at 0x" + hex(a));
  if (readDescription(c, a, out, n))
    return GC_ERR_SUCCESS;
  if (a >= kFileBufferAddress && a - kFileBufferAddress <= d.fileBuffer.size() &&
      n <= d.fileBuffer.size() - (a - kFileBufferAddress)) {
    ++d.counters.portReads;
    std::memcpy(out, d.fileBuffer.data() + (a - kFileBufferAddress), n);
    return GC_ERR_SUCCESS;
  }
  if (a >= c.mem.size() || n > c.mem.size() - a)
    return fail(GC_ERR_INVALID_ADDRESS, "no camera register at 0x" + hex(a) + " for " +
                                            std::to_string(n) + " bytes");
  ++d.counters.portReads;
  // Registers whose value the camera computes on reading.
  switch (n == 4 ? a : ~0ull) {
  case reg::PayloadSize: put32(c, a, payloadOf(d)); break;
  case reg::StopStatus:
    put32(c, a, d.stopPollsLeft != 0 ? 1u : 0u);
    if (d.stopPollsLeft > 0)
      --d.stopPollsLeft;
    break;
  case reg::FileSize: {
    uint32_t sel = get32(c, reg::FileSelector);
    auto it = sel < kFileCount ? d.files.find(kFileNames[sel]) : d.files.end();
    put32(c, a, it == d.files.end() ? 0u : static_cast<uint32_t>(it->second.size()));
    break;
  }
  case reg::FileChecksum:
    if (!(d.openFile.active && d.openFile.mode != ModeRead)) {
      uint32_t sel = get32(c, reg::FileSelector);
      auto it = sel < kFileCount ? d.files.find(kFileNames[sel]) : d.files.end();
      put32(c, a, it == d.files.end() ? 0u : wordChecksum(it->second.data(), it->second.size()));
    }
    break;
  case reg::ReadWindowData: {
    uint32_t target = get32(c, reg::ReadWindowAddress);
    if (depth > 0 || (target >= reg::WriteWindowAddress && target < reg::ReadWindowData + 4))
      return fail(GC_ERR_INVALID_ADDRESS, "the register window cannot address itself");
    return camRead(d, target, out, 4, depth + 1);
  }
  case reg::AcqStart:
  case reg::AcqStop:
  case reg::AcqAbort:
  case reg::UserSetLoad:
  case reg::UserSetSave:
  case reg::FileExecute: {
    auto it = d.busyReads.find(a);
    bool busy = it != d.busyReads.end() && it->second > 0;
    if (busy)
      --it->second;
    put32(c, a, busy ? 1u : 0u);
    break;
  }
  default: break;
  }
  std::memcpy(out, c.mem.data() + a, n);
  return GC_ERR_SUCCESS;
}

// ---------------------------------------------------------------- stream

void fillFrame(Stream& ds, Buffer& b, uint64_t f)
{
  Device& d = *ds.dev;
  uint32_t w = get32(d.cam, reg::Width), h = get32(d.cam, reg::Height);
  uint32_t pf = get32(d.cam, reg::PixelFormat);
  uint32_t bpp = bytesPerPixel(pf), mask = pixelMask(pf);
  size_t payload = size_t(w) * h * bpp;
  size_t n = std::min(payload, b.size);
  for (size_t i = 0; i < n; ++i) {
    size_t px = i / bpp, k = i % bpp;
    uint32_t x = static_cast<uint32_t>(px % w), y = static_cast<uint32_t>(px / w);
    uint32_t v = static_cast<uint32_t>((x + y + f + 64u * ds.index) & mask);
    b.base[i] = static_cast<uint8_t>(bpp == 2 ? (v >> (8 * k)) : v);
  }
  size_t line = size_t(w) * bpp;
  auto at = [&](size_t off, uint8_t v) {
    if (off < n)
      b.base[off] = v;
  };
  if (g_cfg.infoBlock == InfoBlock::First) {
    uint32_t vals[24] = {};
    vals[2] = 1;   // major
    vals[4] = 2;   // minor
    vals[6] = static_cast<uint8_t>(f >> 8);
    vals[7] = static_cast<uint8_t>(f);
    vals[12] = 1000 >> 8;
    vals[13] = 1000 & 0xFF;
    for (int k = 0; k < 4; ++k)
      vals[14 + k] = static_cast<uint8_t>(f >> (24 - 8 * k));
    for (size_t i = 0; i < 24 && 3 * i < line; ++i)
      at(3 * i, static_cast<uint8_t>(vals[i]));
  } else if (g_cfg.infoBlock == InfoBlock::Line) {
    for (uint32_t y = 0; y < h; ++y) {
      size_t s = size_t(y) * line;
      uint64_t count = f * h + y;
      if (bpp == 3) {
        uint32_t v24[6] = {static_cast<uint32_t>(count & 0xFFFF), y & 0xFFFF, 1000,
                           static_cast<uint32_t>(f & 0xFFFFFF), 0, 0};
        for (size_t k = 0; k < 6 && 3 * k + 2 < line; ++k)
          for (int c = 0; c < 3; ++c)
            at(s + 3 * k + static_cast<size_t>(c), static_cast<uint8_t>(v24[k] >> (16 - 8 * c)));
      } else {
        uint8_t v[10] = {0,
                         static_cast<uint8_t>(count >> 8),
                         static_cast<uint8_t>(count),
                         0,
                         100,
                         static_cast<uint8_t>(f >> 16),
                         static_cast<uint8_t>(f >> 8),
                         static_cast<uint8_t>(f),
                         0,
                         0};
        for (size_t k = 0; k < 10 && k < line; ++k)
          at(s + k, v[k]);
      }
    }
  }
  b.filled = n;
  b.incomplete = n < payload;
  b.width = w;
  b.height = h;
  b.pixelFormat = pf;
  b.frameId = f;
  b.timestamp = f * (g_cfg.tsFreq / 1000);
  b.timestampNs = f * 1000000ull;
  b.newData = true;
}

void updateStreamStats(Stream& ds)
{
  put32(ds.port, 0x108, static_cast<uint32_t>(ds.underruns));
  put32(ds.port, 0x10C, static_cast<uint32_t>(ds.delivered));
}

void produceFrame(Stream& ds)
{
  Device& d = *ds.dev;
  uint64_t f = ++ds.frameCounter;
  if (ds.input.empty()) {
    ++ds.underruns;
    ++d.counters.underruns;
    updateStreamStats(ds);
    return;
  }
  Buffer* b = ds.input.front();
  ds.input.pop_front();
  b->queued = false;
  fillFrame(ds, *b, f);
  ds.output.push_back(b);
  ++ds.delivered;
  ++d.counters.framesDelivered;
  put32(d.cam, reg::FrameCount, get32(d.cam, reg::FrameCount) + 1);
  if (ds.remaining != GENTL_INFINITE)
    --ds.remaining;
  updateStreamStats(ds);
  auto it = ds.events.find(EVENT_NEW_BUFFER);
  if (it != ds.events.end()) {
    ++it->second->fired;
    it->second->cv.notify_all();
  }
}

void streamLoop(Stream* ds)
{
  std::unique_lock<std::mutex> lk(g_mx);
  auto period = std::chrono::microseconds(g_cfg.periodUs);
  auto next = std::chrono::steady_clock::now();
  while (!ds->stopRequest) {
    if (g_cfg.periodUs == 0) {
      ds->cv.wait(lk, [&] { return ds->stopRequest || ds->triggers > 0; });
      if (ds->stopRequest)
        break;
      --ds->triggers;
    } else {
      next = std::max(next + period, std::chrono::steady_clock::now());
      ds->cv.wait_until(lk, next, [&] { return ds->stopRequest; });
      if (ds->stopRequest)
        break;
    }
    Device& d = *ds->dev;
    if (d.unplugged != GC_ERR_SUCCESS || (g_cfg.cameraStart && !d.running) || ds->remaining == 0)
      continue;
    produceFrame(*ds);
  }
}

// Stops the worker; the lock is released while joining.
void stopWorker(std::unique_lock<std::mutex>& lk, Stream& ds)
{
  if (!ds.worker.joinable())
    return;
  ds.stopRequest = true;
  ds.cv.notify_all();
  std::thread t = std::move(ds.worker);
  lk.unlock();
  t.join();
  lk.lock();
  ds.started = false;
  ds.stopRequest = false;
}

void unregisterAll(Module& m)
{
  for (auto& [type, ev] : m.events) {
    ev->registered = false;
    g_live.erase(ev);
    ev->cv.notify_all();
  }
  m.events.clear();
}

void closeStream(std::unique_lock<std::mutex>& lk, Stream& ds)
{
  stopWorker(lk, ds);
  if (!ds.open)
    return;
  for (Buffer* b : ds.buffers) {
    g_live.erase(b);
    if (b->owned)
      std::free(b->base);
    b->base = nullptr;
  }
  ds.buffers.clear();
  ds.input.clear();
  ds.output.clear();
  unregisterAll(ds);
  ds.open = false;
  g_live.erase(&ds);
  if (ds.dev && streamSlot(*ds.dev, ds.index) == &ds)
    streamSlot(*ds.dev, ds.index) = nullptr;
}

void closeDevice(std::unique_lock<std::mutex>& lk, Device& d)
{
  for (uint32_t i = 0; i < 4; ++i)
    if (Stream* ds = streamSlot(d, i))
      closeStream(lk, *ds);
  if (!d.open)
    return;
  unregisterAll(d);
  d.open = false;
  d.readOnly = false;
  d.running = false;
  g_live.erase(&d);
  g_live.erase(&d.remote);
}

void closeInterface(std::unique_lock<std::mutex>& lk, Interface& i)
{
  for (Device* d : i.devices)
    closeDevice(lk, *d);
  if (!i.open)
    return;
  unregisterAll(i);
  i.open = false;
  g_live.erase(&i);
}

void closeSystem(std::unique_lock<std::mutex>& lk)
{
  for (Interface* i : g_interfaces)
    closeInterface(lk, *i);
  if (g_system && g_system->open) {
    unregisterAll(*g_system);
    g_system->open = false;
    g_live.erase(g_system);
  }
}

void removeTmpDir()
{
  if (!g_tmpDir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(g_tmpDir, ec);
    g_tmpDir.clear();
  }
}

// At unload: no stream thread may outlive the code it runs.
struct UnloadGuard {
  ~UnloadGuard()
  {
    std::unique_lock<std::mutex> lk(g_mx);
    for (Device* d : g_devices)
      for (uint32_t i = 0; i < 4; ++i)
        if (Stream* ds = streamSlot(*d, i))
          stopWorker(lk, *ds);
    removeTmpDir();
  }
} g_unloadGuard;

// ---------------------------------------------------------------- building the world

const Blob* makeBlob(const std::string& name, std::string text)
{
  auto b = std::make_unique<Blob>();
  b->name = name;
  b->text = std::move(text);
  b->zip = zipText(name + ".xml", b->text);
  b->path = g_tmpDir + "/" + name + ".xml";
  std::ofstream(b->path, std::ios::binary) << b->text;
  const Blob* raw = b.get();
  g_blobs[name] = std::move(b);
  return raw;
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to)
{
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
    s.replace(p, from.size(), to);
  return s;
}

// Drops a feature from a description: its category entries and its own element (whose
// tag must not nest), so a camera can lack a standard feature.
std::string withoutFeature(std::string xml, const std::string& name)
{
  xml = replaceAll(xml, "    <pFeature>" + name + "</pFeature>\n", "");
  size_t at = xml.find(" Name=\"" + name + "\"");
  if (at == std::string::npos)
    return xml;
  size_t start = xml.rfind('<', at);
  size_t tagEnd = xml.find_first_of(" >", start + 1);
  std::string closing = "</" + xml.substr(start + 1, tagEnd - start - 1) + ">";
  size_t end = xml.find(closing, at);
  if (end == std::string::npos)
    return xml;
  end += closing.size();
  size_t lineStart = xml.rfind('\n', start);
  lineStart = lineStart == std::string::npos ? start : lineStart + 1;
  if (end < xml.size() && xml[end] == '\n')
    ++end;
  xml.erase(lineStart, end - lineStart);
  return xml;
}

void initPort(Port& p, const Blob* blob, const char* portName, const char* module,
              const std::string& id, size_t regs)
{
  p.portName = portName;
  p.moduleName = module;
  p.id = id;
  p.blob = blob;
  p.mem.assign(regs, 0);
}

GC_ERROR buildWorld()
{
  char tmpl[] = "/tmp/mockproducer-XXXXXX";
  const char* base = std::getenv("TMPDIR");
  std::string dirTemplate = std::string(base && *base ? base : "/tmp") + "/mockproducer-XXXXXX";
  std::vector<char> buf(dirTemplate.begin(), dirTemplate.end());
  buf.push_back('\0');
  char* dir = mkdtemp(buf.data());
  if (!dir)
    dir = mkdtemp(tmpl);
  if (!dir)
    return fail(GC_ERR_IO, "cannot create a folder for the file: descriptions");
  g_tmpDir = dir;

  std::string entries;
  for (uint32_t i = 0; i < kFileCount; ++i)
    entries += std::string("    <EnumEntry Name=\"") + kFileNames[i] + "\" NameSpace=\"Custom\"><Value>" +
               std::to_string(i) + "</Value></EnumEntry>\n";
  std::string camera = mock_xml_camera;
  camera = replaceAll(camera, "@ENDIAN@", g_cfg.bigEndian ? "BigEndian" : "LittleEndian");
  camera = replaceAll(camera, "@FILEBUF_LENGTH@", std::to_string(g_cfg.fileBuf));
  camera = replaceAll(camera, "@FILE_ENTRIES@\n", entries);
  for (const std::string& name : g_cfg.withoutFeatures)
    camera = withoutFeature(camera, name);
  const Blob* camBlob = makeBlob("mock_camera", camera);
  const Blob* sysBlob = makeBlob("mock_system", mock_xml_system);
  const Blob* ifBlob = makeBlob("mock_interface", mock_xml_interface);
  const Blob* devBlob = makeBlob("mock_localdevice", mock_xml_localdevice);
  makeBlob("mock_stream", mock_xml_stream);
  for (const auto& [name, b] : g_blobs)
    if (b->zip.empty())
      return fail(GC_ERR_ERROR, "cannot zip the description " + name);

  g_system = adopt(std::make_unique<System>());
  initPort(g_system->port, sysBlob, "TLPort", "TLSystem", "TLPort", kLocalRegisters);
  putText(g_system->port, 0x00, 64, "Brindlemar");
  putText(g_system->port, 0x40, 64, "Mock producer");
  putText(g_system->port, 0x80, 64, g_cfg.id);

  for (uint32_t i = 0; i < g_cfg.interfaces; ++i) {
    auto* itf = adopt(std::make_unique<Interface>());
    itf->index = i;
    itf->id = "mockif" + std::to_string(i);
    initPort(itf->port, ifBlob, "InterfacePort", "TLInterface", itf->id, kLocalRegisters);
    putText(itf->port, 0x00, 64, itf->id);
    putText(itf->port, 0x40, 64, "Mock interface " + std::to_string(i));
    for (uint32_t j = 0; j < g_cfg.devices; ++j) {
      auto* d = adopt(std::make_unique<Device>());
      d->parent = itf;
      d->index = static_cast<uint32_t>(g_devices.size());
      char serial[32];
      std::snprintf(serial, sizeof serial, "%s%04u", g_cfg.serial.c_str(), d->index + 1);
      d->serial = serial;
      d->id = "MockDev_" + d->serial;
      d->remote.dev = d;
      initPort(d->port, devBlob, "DevicePort", "TLDevice", d->id, kLocalRegisters);
      putText(d->port, 0x00, 64, d->id);
      putText(d->port, 0x40, 64, g_cfg.vendor);
      putText(d->port, 0x80, 64, g_cfg.model);
      put32(d->port, 0x100, 500);
      put32(d->port, 0x104, 3000);
      initPort(d->cam, camBlob, "Device", "Device", d->id, kCameraRegisters);
      d->cam.big = g_cfg.bigEndian;
      d->fileBuffer.assign(g_cfg.fileBuf, 0);
      resetCameraRegisters(*d);
      for (auto& s : d->userSets)
        s = snapshot(*d);
      itf->devices.push_back(d);
      g_devices.push_back(d);
    }
    itf->visible = itf->devices.size();
    g_interfaces.push_back(itf);
  }
  return GC_ERR_SUCCESS;
}

Device* knobDevice(uint32_t dev, GC_ERROR& err)
{
  if (!g_initialised) {
    err = GC_ERR_NOT_INITIALIZED;
    return nullptr;
  }
  if (dev >= g_devices.size()) {
    err = GC_ERR_INVALID_INDEX;
    return nullptr;
  }
  err = GC_ERR_SUCCESS;
  return g_devices[dev];
}

Module* eventSource(void* h)
{
  auto* o = static_cast<Obj*>(h);
  if (!o || !g_live.count(o))
    return nullptr;
  switch (o->kind) {
  case Kind::System:
  case Kind::Interface:
  case Kind::Device:
  case Kind::Stream: return static_cast<Module*>(o);
  default: return nullptr;
  }
}

// The port behind a port handle, and its camera when it is one.
Port* portOf(void* h, Device** camera)
{
  *camera = nullptr;
  auto* o = static_cast<Obj*>(h);
  if (!o || !g_live.count(o))
    return nullptr;
  switch (o->kind) {
  case Kind::System:
  case Kind::Interface:
  case Kind::Stream: return &static_cast<Module*>(o)->port;
  case Kind::Device: {
    auto* d = static_cast<Device*>(o);
    *camera = d;  // the local device port fails with its camera when unplugged
    return &d->port;
  }
  case Kind::RemotePort: *camera = static_cast<RemotePort*>(o)->dev; return &(*camera)->cam;
  default: return nullptr;
  }
}

GC_ERROR portRead(void* h, uint64_t a, void* buf, size_t* n)
{
  Device* cam;
  Port* p = portOf(h, &cam);
  if (!p)
    return fail(GC_ERR_INVALID_HANDLE, "not a port handle");
  if (!buf || !n)
    return fail(GC_ERR_INVALID_PARAMETER, "buffer or size pointer is null");
  if (cam && p == &cam->cam)
    return camRead(*cam, a, static_cast<uint8_t*>(buf), *n);
  if (cam && cam->unplugged != GC_ERR_SUCCESS)
    return fail(cam->unplugged, cam->id + " does not answer (unplugged)");
  return localRead(*p, a, static_cast<uint8_t*>(buf), *n);
}

GC_ERROR portWrite(void* h, uint64_t a, const void* buf, size_t* n)
{
  Device* cam;
  Port* p = portOf(h, &cam);
  if (!p)
    return fail(GC_ERR_INVALID_HANDLE, "not a port handle");
  if (!buf || !n)
    return fail(GC_ERR_INVALID_PARAMETER, "buffer or size pointer is null");
  if (cam && p == &cam->cam)
    return camWrite(*cam, a, static_cast<const uint8_t*>(buf), *n);
  if (cam && cam->unplugged != GC_ERR_SUCCESS)
    return fail(cam->unplugged, cam->id + " does not answer (unplugged)");
  return localWrite(*p, a, static_cast<const uint8_t*>(buf), *n);
}

#define CHECK_INIT()                                                     \
  do {                                                                   \
    if (!g_initialised)                                                  \
      return fail(GC_ERR_NOT_INITIALIZED, "GCInitLib was not called"); \
  } while (0)

GC_ERROR deviceInfo(Device& d, DEVICE_INFO_CMD cmd, INFO_DATATYPE* t, void* b, size_t* s)
{
  switch (cmd) {
  case DEVICE_INFO_ID: return answerText(t, b, s, d.id);
  case DEVICE_INFO_VENDOR: return answerText(t, b, s, g_cfg.vendor);
  case DEVICE_INFO_MODEL: return answerText(t, b, s, g_cfg.model);
  case DEVICE_INFO_TLTYPE: return answerText(t, b, s, TLTypeGEVName);
  case DEVICE_INFO_DISPLAYNAME: return answerText(t, b, s, g_cfg.model + " (" + d.serial + ")");
  case DEVICE_INFO_ACCESS_STATUS: {
    int32_t st = g_cfg.accessStatus >= 0
                     ? g_cfg.accessStatus
                     : (d.open ? (d.readOnly ? DEVICE_ACCESS_STATUS_OPEN_READONLY
                                             : DEVICE_ACCESS_STATUS_OPEN_READWRITE)
                               : DEVICE_ACCESS_STATUS_READWRITE);
    return answerValue(t, b, s, INFO_DATATYPE_INT32, st);
  }
  case DEVICE_INFO_USER_DEFINED_NAME: return answerText(t, b, s, "cam" + std::to_string(d.index));
  case DEVICE_INFO_SERIAL_NUMBER: return answerText(t, b, s, d.serial);
  case DEVICE_INFO_VERSION: return answerText(t, b, s, "1.0.0");
  case DEVICE_INFO_TIMESTAMP_FREQUENCY:
    return answerValue(t, b, s, INFO_DATATYPE_UINT64, static_cast<uint64_t>(g_cfg.tsFreq));
  default: return unknownCommand(cmd);
  }
}

Device* findDevice(Interface& itf, const char* id)
{
  if (!id || !itf.listed)
    return nullptr;
  for (size_t k = 0; k < itf.visible; ++k)
    if (itf.devices[k]->id == id)
      return itf.devices[k];
  return nullptr;
}

Buffer* findBuffer(Stream& ds, void* h)
{
  auto* b = lookup<Buffer>(h, Kind::Buffer);
  return b && b->ds == &ds ? b : nullptr;
}

GC_ERROR announce(Stream& ds, uint8_t* base, size_t size, bool owned, void* user,
                  BUFFER_HANDLE* out)
{
  auto* b = adopt(std::make_unique<Buffer>());
  b->ds = &ds;
  b->base = base;
  b->size = size;
  b->owned = owned;
  b->user = user;
  ds.buffers.push_back(b);
  g_live.insert(b);
  ++ds.dev->counters.buffersAnnounced;
  *out = b;
  return GC_ERR_SUCCESS;
}

void removeFromQueues(Stream& ds, Buffer* b)
{
  ds.input.erase(std::remove(ds.input.begin(), ds.input.end(), b), ds.input.end());
  ds.output.erase(std::remove(ds.output.begin(), ds.output.end(), b), ds.output.end());
  b->queued = false;
}

}  // namespace

// =================================================================== GenTL functions

namespace GenTL {

GC_API GCGetInfo(TL_INFO_CMD cmd, INFO_DATATYPE* t, void* b, size_t* s)
{
  std::lock_guard<std::mutex> lk(g_mx);
  std::string path = producerPath();
  switch (cmd) {
  case TL_INFO_ID: return answerText(t, b, s, g_initialised ? g_cfg.id : std::string(MOCK_DEFAULT_ID));
  case TL_INFO_VENDOR: return answerText(t, b, s, "Brindlemar");
  case TL_INFO_MODEL: return answerText(t, b, s, "Mock producer");
  case TL_INFO_VERSION: return answerText(t, b, s, "1.0");
  case TL_INFO_TLTYPE: return answerText(t, b, s, TLTypeGEVName);
  case TL_INFO_NAME: return answerText(t, b, s, std::filesystem::path(path).filename().string());
  case TL_INFO_PATHNAME: return answerText(t, b, s, path);
  case TL_INFO_DISPLAYNAME:
    return answerText(t, b, s, "Mock GenTL producer (" + (g_initialised ? g_cfg.id : std::string(MOCK_DEFAULT_ID)) + ")");
  case TL_INFO_CHAR_ENCODING:
    return answerValue(t, b, s, INFO_DATATYPE_INT32, int32_t{TL_CHAR_ENCODING_ASCII});
  case TL_INFO_GENTL_VER_MAJOR: return answerValue(t, b, s, INFO_DATATYPE_UINT32, uint32_t{1});
  case TL_INFO_GENTL_VER_MINOR: return answerValue(t, b, s, INFO_DATATYPE_UINT32, uint32_t{5});
  default: return unknownCommand(cmd);
  }
}

GC_API GCGetLastError(GC_ERROR* piErrorCode, char* sErrText, size_t* piSize)
{
  if (!piErrorCode || !piSize)
    return GC_ERR_INVALID_PARAMETER;
  *piErrorCode = t_lastError;
  size_t need = t_lastText.size() + 1;
  if (!sErrText) {
    *piSize = need;
    return GC_ERR_SUCCESS;
  }
  if (*piSize < need) {
    *piSize = need;
    return GC_ERR_BUFFER_TOO_SMALL;
  }
  std::memcpy(sErrText, t_lastText.c_str(), need);
  *piSize = need;
  return GC_ERR_SUCCESS;
}

}  // namespace GenTL

namespace {
[[maybe_unused]] GC_ERROR initialise()
{
  std::lock_guard<std::mutex> lk(g_mx);
  if (g_initialised)
    return fail(GC_ERR_RESOURCE_IN_USE, "GCInitLib was already called");
  Config cfg;
  std::string tagged = std::string("MOCKPRODUCER_CONFIG_") + MOCK_TAG;
  for (const std::string& var : {std::string("MOCKPRODUCER_CONFIG"), tagged}) {
    const char* text = std::getenv(var.c_str());
    if (!text)
      continue;
    std::string err = applyConfig(cfg, text, var.c_str());
    if (!err.empty())
      return fail(GC_ERR_INVALID_PARAMETER, err);
  }
  g_cfg = cfg;
  g_refuseIfClose = g_refuseDevClose = 0;
  g_live.clear();
  g_interfaces.clear();
  g_devices.clear();
  g_blobs.clear();
  GC_ERROR r = buildWorld();
  if (r != GC_ERR_SUCCESS) {
    removeTmpDir();
    return r;
  }
  g_initialised = true;
  return GC_ERR_SUCCESS;
}
}  // namespace

namespace GenTL {

#ifndef MOCK_OMIT_GCINITLIB
GC_API GCInitLib(void)
{
#ifdef MOCK_THROW_IN_INIT
  // A producer whose start throws a C++ exception at its consumer.
  throw std::runtime_error("mock producer refused to start");
#endif
  return initialise();
}
#endif

GC_API GCCloseLib(void)
{
  std::unique_lock<std::mutex> lk(g_mx);
  CHECK_INIT();
  closeSystem(lk);
  removeTmpDir();
  g_live.clear();
  g_initialised = false;
  return GC_ERR_SUCCESS;
}

GC_API GCReadPort(PORT_HANDLE hPort, uint64_t iAddress, void* pBuffer, size_t* piSize)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  return portRead(hPort, iAddress, pBuffer, piSize);
}

GC_API GCWritePort(PORT_HANDLE hPort, uint64_t iAddress, const void* pBuffer, size_t* piSize)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  return portWrite(hPort, iAddress, pBuffer, piSize);
}

GC_API GCReadPortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* e, size_t* n)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  if (!e || !n)
    return fail(GC_ERR_INVALID_PARAMETER, "entries or count pointer is null");
  for (size_t i = 0; i < *n; ++i) {
    size_t sz = e[i].Size;
    GC_ERROR r = portRead(hPort, e[i].Address, e[i].pBuffer, &sz);
    if (r != GC_ERR_SUCCESS) {
      *n = i;
      return r;
    }
  }
  return GC_ERR_SUCCESS;
}

GC_API GCWritePortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* e, size_t* n)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  if (!e || !n)
    return fail(GC_ERR_INVALID_PARAMETER, "entries or count pointer is null");
  for (size_t i = 0; i < *n; ++i) {
    size_t sz = e[i].Size;
    GC_ERROR r = portWrite(hPort, e[i].Address, e[i].pBuffer, &sz);
    if (r != GC_ERR_SUCCESS) {
      *n = i;
      return r;
    }
  }
  return GC_ERR_SUCCESS;
}

GC_API GCGetNumPortURLs(PORT_HANDLE hPort, uint32_t* piNumURLs)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  Device* cam;
  Port* p = portOf(hPort, &cam);
  if (!p)
    return fail(GC_ERR_INVALID_HANDLE, "not a port handle");
  if (!piNumURLs)
    return fail(GC_ERR_INVALID_PARAMETER, "count pointer is null");
  *piNumURLs = static_cast<uint32_t>(g_cfg.urls.size());
  return GC_ERR_SUCCESS;
}

GC_API GCGetPortURL(PORT_HANDLE hPort, char* sURL, size_t* piSize)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  Device* cam;
  Port* p = portOf(hPort, &cam);
  if (!p)
    return fail(GC_ERR_INVALID_HANDLE, "not a port handle");
  auto urls = urlsOf(*p);
  if (urls.empty())
    return fail(GC_ERR_NOT_AVAILABLE, "the port has no description URL");
  return copyId(urls.front(), sURL, piSize);
}

GC_API GCGetPortURLInfo(PORT_HANDLE hPort, uint32_t idx, URL_INFO_CMD cmd, INFO_DATATYPE* t,
                        void* b, size_t* s)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  Device* cam;
  Port* p = portOf(hPort, &cam);
  if (!p)
    return fail(GC_ERR_INVALID_HANDLE, "not a port handle");
  auto urls = urlsOf(*p);
  if (idx >= urls.size())
    return fail(GC_ERR_INVALID_INDEX, "URL index " + std::to_string(idx) + " of " +
                                          std::to_string(urls.size()));
  UrlKind k = g_cfg.urls[idx];
  switch (cmd) {
  case URL_INFO_URL: return answerText(t, b, s, urls[idx]);
  case URL_INFO_SCHEMA_VER_MAJOR: return answerValue(t, b, s, INFO_DATATYPE_INT32, int32_t{1});
  case URL_INFO_SCHEMA_VER_MINOR: return answerValue(t, b, s, INFO_DATATYPE_INT32, int32_t{1});
  case URL_INFO_FILE_VER_MAJOR: return answerValue(t, b, s, INFO_DATATYPE_INT32, int32_t{1});
  case URL_INFO_FILE_VER_MINOR:
  case URL_INFO_FILE_VER_SUBMINOR: return answerValue(t, b, s, INFO_DATATYPE_INT32, int32_t{0});
  case URL_INFO_SCHEME: {
    int32_t scheme = k == UrlKind::File    ? URL_SCHEME_FILE
                     : k == UrlKind::Other ? URL_SCHEME_HTTP
                                           : URL_SCHEME_LOCAL;
    return answerValue(t, b, s, INFO_DATATYPE_INT32, scheme);
  }
  case URL_INFO_FILENAME:
    return answerText(t, b, s, p->blob->name + (k == UrlKind::Zip ? ".zip" : ".xml"));
  case URL_INFO_FILE_REGISTER_ADDRESS:
    if (k != UrlKind::Local && k != UrlKind::Zip)
      return fail(GC_ERR_NOT_AVAILABLE, "the URL names no register range");
    return answerValue(t, b, s, INFO_DATATYPE_UINT64,
                       uint64_t{k == UrlKind::Zip ? g_cfg.zipAddress : kXmlAddress});
  case URL_INFO_FILE_SIZE:
    return answerValue(t, b, s, INFO_DATATYPE_UINT64,
                       uint64_t{k == UrlKind::Zip ? p->blob->zip.size() : p->blob->text.size()});
  default: return fail(GC_ERR_NOT_AVAILABLE, "URL info " + std::to_string(cmd) + " not available");
  }
}

GC_API GCGetPortInfo(PORT_HANDLE hPort, PORT_INFO_CMD cmd, INFO_DATATYPE* t, void* b, size_t* s)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  Device* cam;
  Port* p = portOf(hPort, &cam);
  if (!p)
    return fail(GC_ERR_INVALID_HANDLE, "not a port handle");
  switch (cmd) {
  case PORT_INFO_ID: return answerText(t, b, s, p->id);
  case PORT_INFO_VENDOR: return answerText(t, b, s, g_cfg.vendor);
  case PORT_INFO_MODEL: return answerText(t, b, s, p == (cam ? &cam->cam : nullptr) ? g_cfg.model : "Mock producer");
  case PORT_INFO_TLTYPE: return answerText(t, b, s, TLTypeGEVName);
  case PORT_INFO_MODULE: return answerText(t, b, s, p->moduleName);
  case PORT_INFO_LITTLE_ENDIAN: return answerBool(t, b, s, !p->big);
  case PORT_INFO_BIG_ENDIAN: return answerBool(t, b, s, p->big);
  case PORT_INFO_ACCESS_READ: return answerBool(t, b, s, true);
  case PORT_INFO_ACCESS_WRITE: return answerBool(t, b, s, !(cam && cam->readOnly && p == &cam->cam));
  case PORT_INFO_ACCESS_NA: return answerBool(t, b, s, false);
  case PORT_INFO_ACCESS_NI: return answerBool(t, b, s, false);
  case PORT_INFO_VERSION: return answerText(t, b, s, "1.0");
  case PORT_INFO_PORTNAME: return answerText(t, b, s, p->portName);
  default: return unknownCommand(cmd);
  }
}

// ---------------------------------------------------------------- events

GC_API GCRegisterEvent(EVENTSRC_HANDLE hSrc, EVENT_TYPE type, EVENT_HANDLE* phEvent)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  Module* m = eventSource(hSrc);
  if (!m)
    return fail(GC_ERR_INVALID_HANDLE, "not a module handle");
  if (!phEvent)
    return fail(GC_ERR_INVALID_PARAMETER, "event handle pointer is null");
  bool ok = type == EVENT_ERROR || type == EVENT_MODULE ||
            (type == EVENT_NEW_BUFFER && m->kind == Kind::Stream);
  if (!ok)
    return fail(GC_ERR_NOT_IMPLEMENTED, "event type " + std::to_string(type) +
                                            " is not offered by this module");
  if (m->events.count(type))
    return fail(GC_ERR_RESOURCE_IN_USE, "event type " + std::to_string(type) + " is already registered");
  auto* ev = adopt(std::make_unique<Event>());
  ev->source = m;
  ev->type = type;
  m->events[type] = ev;
  g_live.insert(ev);
  *phEvent = ev;
  return GC_ERR_SUCCESS;
}

GC_API GCUnregisterEvent(EVENTSRC_HANDLE hSrc, EVENT_TYPE type)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  Module* m = eventSource(hSrc);
  if (!m)
    return fail(GC_ERR_INVALID_HANDLE, "not a module handle");
  auto it = m->events.find(type);
  if (it == m->events.end())
    return fail(GC_ERR_NOT_AVAILABLE, "event type " + std::to_string(type) + " is not registered");
  it->second->registered = false;
  it->second->cv.notify_all();
  g_live.erase(it->second);
  m->events.erase(it);
  return GC_ERR_SUCCESS;
}

#ifndef MOCK_OMIT_EVENTGETDATA
GC_API EventGetData(EVENT_HANDLE hEvent, void* pBuffer, size_t* piSize, uint64_t iTimeout)
{
  std::unique_lock<std::mutex> lk(g_mx);
  CHECK_INIT();
  auto* ev = lookup<Event>(hEvent, Kind::Event);
  if (!ev)
    return fail(GC_ERR_INVALID_HANDLE, "not an event handle");
  if (!pBuffer || !piSize)
    return fail(GC_ERR_INVALID_PARAMETER, "buffer or size pointer is null");
  size_t need = ev->type == EVENT_NEW_BUFFER ? sizeof(EVENT_NEW_BUFFER_DATA) : sizeof(MockEventData);
  if (*piSize < need) {
    *piSize = need;
    return fail(GC_ERR_BUFFER_TOO_SMALL, "event data needs " + std::to_string(need) + " bytes");
  }
  auto* ds = ev->type == EVENT_NEW_BUFFER ? static_cast<Stream*>(ev->source) : nullptr;
  auto ready = [&] {
    return ev->kills > 0 || !ev->registered || (ds ? !ds->output.empty() : !ev->data.empty());
  };
  if (iTimeout == GENTL_INFINITE) {
    ev->cv.wait(lk, ready);
  } else if (!ev->cv.wait_for(lk, std::chrono::milliseconds(iTimeout), ready)) {
    return fail(GC_ERR_TIMEOUT, "no event within " + std::to_string(iTimeout) + " ms");
  }
  if (ev->kills > 0) {
    --ev->kills;
    return fail(GC_ERR_ABORT, "the wait was ended by EventKill");
  }
  if (!ev->registered)
    return fail(GC_ERR_ABORT, "the event was unregistered");
  if (ds) {
    Buffer* buf = ds->output.front();
    ds->output.pop_front();
    EVENT_NEW_BUFFER_DATA data{buf, buf->user};
    std::memcpy(pBuffer, &data, sizeof data);
    *piSize = sizeof data;
  } else {
    std::memcpy(pBuffer, &ev->data.front(), sizeof(MockEventData));
    ev->data.pop_front();
    *piSize = sizeof(MockEventData);
  }
  return GC_ERR_SUCCESS;
}
#endif

GC_API EventGetDataInfo(EVENT_HANDLE hEvent, const void* pIn, size_t iInSize,
                        EVENT_DATA_INFO_CMD cmd, INFO_DATATYPE* t, void* b, size_t* s)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  auto* ev = lookup<Event>(hEvent, Kind::Event);
  if (!ev)
    return fail(GC_ERR_INVALID_HANDLE, "not an event handle");
  if (!pIn)
    return fail(GC_ERR_INVALID_PARAMETER, "event data pointer is null");
  if (ev->type == EVENT_NEW_BUFFER) {
    if (iInSize < sizeof(EVENT_NEW_BUFFER_DATA))
      return fail(GC_ERR_INVALID_PARAMETER, "event data too short");
    EVENT_NEW_BUFFER_DATA d;
    std::memcpy(&d, pIn, sizeof d);
    switch (cmd) {
    case EVENT_DATA_ID: return answerValue(t, b, s, INFO_DATATYPE_PTR, d.BufferHandle);
    case EVENT_DATA_VALUE: return answerValue(t, b, s, INFO_DATATYPE_PTR, d.pUserPointer);
    case EVENT_DATA_NUMID: {
      auto* buf = lookup<Buffer>(d.BufferHandle, Kind::Buffer);
      if (!buf)
        return fail(GC_ERR_INVALID_HANDLE, "the event names an unknown buffer");
      return answerValue(t, b, s, INFO_DATATYPE_UINT64, buf->frameId);
    }
    default: return unknownCommand(cmd);
    }
  }
  if (iInSize < sizeof(MockEventData))
    return fail(GC_ERR_INVALID_PARAMETER, "event data too short");
  MockEventData d;
  std::memcpy(&d, pIn, sizeof d);
  d.text[sizeof d.text - 1] = '\0';
  switch (cmd) {
  case EVENT_DATA_ID: return answerText(t, b, s, std::to_string(d.numericId));
  case EVENT_DATA_VALUE: return answerText(t, b, s, d.text);
  case EVENT_DATA_NUMID: return answerValue(t, b, s, INFO_DATATYPE_UINT64, d.numericId);
  default: return unknownCommand(cmd);
  }
}

GC_API EventGetInfo(EVENT_HANDLE hEvent, EVENT_INFO_CMD cmd, INFO_DATATYPE* t, void* b, size_t* s)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  auto* ev = lookup<Event>(hEvent, Kind::Event);
  if (!ev)
    return fail(GC_ERR_INVALID_HANDLE, "not an event handle");
  bool nb = ev->type == EVENT_NEW_BUFFER;
  switch (cmd) {
  case EVENT_EVENT_TYPE: return answerValue(t, b, s, INFO_DATATYPE_INT32, int32_t{ev->type});
  case EVENT_NUM_IN_QUEUE: {
    uint64_t n = nb ? static_cast<Stream*>(ev->source)->output.size() : ev->data.size();
    return answerValue(t, b, s, INFO_DATATYPE_UINT64, n);
  }
  case EVENT_NUM_FIRED: return answerValue(t, b, s, INFO_DATATYPE_UINT64, ev->fired);
  case EVENT_SIZE_MAX:
    return answerValue(t, b, s, INFO_DATATYPE_SIZET,
                       size_t{nb ? sizeof(EVENT_NEW_BUFFER_DATA) : sizeof(MockEventData)});
  case EVENT_INFO_DATA_SIZE_MAX:
    return answerValue(t, b, s, INFO_DATATYPE_SIZET, size_t{nb ? sizeof(void*) : sizeof(MockEventData::text)});
  default: return unknownCommand(cmd);
  }
}

GC_API EventFlush(EVENT_HANDLE hEvent)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  auto* ev = lookup<Event>(hEvent, Kind::Event);
  if (!ev)
    return fail(GC_ERR_INVALID_HANDLE, "not an event handle");
  if (ev->type == EVENT_NEW_BUFFER)
    static_cast<Stream*>(ev->source)->output.clear();
  else
    ev->data.clear();
  return GC_ERR_SUCCESS;
}

GC_API EventKill(EVENT_HANDLE hEvent)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  auto* ev = lookup<Event>(hEvent, Kind::Event);
  if (!ev)
    return fail(GC_ERR_INVALID_HANDLE, "not an event handle");
  ++ev->kills;
  if (ev->source->kind == Kind::Stream)
    ++static_cast<Stream*>(ev->source)->dev->counters.eventKills;
  ev->cv.notify_all();
  return GC_ERR_SUCCESS;
}

// ---------------------------------------------------------------- transport layer

GC_API TLOpen(TL_HANDLE* phTL)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  if (!phTL)
    return fail(GC_ERR_INVALID_PARAMETER, "handle pointer is null");
  if (g_system->open)
    return fail(GC_ERR_RESOURCE_IN_USE, "the transport layer is already open");
  g_system->open = true;
  g_live.insert(g_system);
  *phTL = g_system;
  return GC_ERR_SUCCESS;
}

GC_API TLClose(TL_HANDLE hTL)
{
  std::unique_lock<std::mutex> lk(g_mx);
  CHECK_INIT();
  if (!lookup<System>(hTL, Kind::System))
    return fail(GC_ERR_INVALID_HANDLE, "not an open transport-layer handle");
  closeSystem(lk);
  return GC_ERR_SUCCESS;
}

GC_API TLGetInfo(TL_HANDLE hTL, TL_INFO_CMD cmd, INFO_DATATYPE* t, void* b, size_t* s)
{
  {
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    if (!lookup<System>(hTL, Kind::System))
      return fail(GC_ERR_INVALID_HANDLE, "not an open transport-layer handle");
  }
  return GCGetInfo(cmd, t, b, s);
}

GC_API TLUpdateInterfaceList(TL_HANDLE hTL, bool8_t* pbChanged, uint64_t)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  if (!lookup<System>(hTL, Kind::System))
    return fail(GC_ERR_INVALID_HANDLE, "not an open transport-layer handle");
  if (pbChanged)
    *pbChanged = g_system->listed ? 0 : 1;
  g_system->listed = true;
  return GC_ERR_SUCCESS;
}

GC_API TLGetNumInterfaces(TL_HANDLE hTL, uint32_t* piNum)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  if (!lookup<System>(hTL, Kind::System))
    return fail(GC_ERR_INVALID_HANDLE, "not an open transport-layer handle");
  if (!piNum)
    return fail(GC_ERR_INVALID_PARAMETER, "count pointer is null");
  *piNum = g_system->listed ? static_cast<uint32_t>(g_interfaces.size()) : 0;
  return GC_ERR_SUCCESS;
}

GC_API TLGetInterfaceID(TL_HANDLE hTL, uint32_t idx, char* sID, size_t* piSize)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  if (!lookup<System>(hTL, Kind::System))
    return fail(GC_ERR_INVALID_HANDLE, "not an open transport-layer handle");
  if (!g_system->listed || idx >= g_interfaces.size())
    return fail(GC_ERR_INVALID_INDEX, "no interface at index " + std::to_string(idx));
  return copyId(g_interfaces[idx]->id, sID, piSize);
}

GC_API TLGetInterfaceInfo(TL_HANDLE hTL, const char* sIfaceID, INTERFACE_INFO_CMD cmd,
                          INFO_DATATYPE* t, void* b, size_t* s)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  if (!lookup<System>(hTL, Kind::System))
    return fail(GC_ERR_INVALID_HANDLE, "not an open transport-layer handle");
  for (Interface* i : g_interfaces) {
    if (sIfaceID && i->id == sIfaceID && g_system->listed) {
      switch (cmd) {
      case INTERFACE_INFO_ID: return answerText(t, b, s, i->id);
      case INTERFACE_INFO_DISPLAYNAME: return answerText(t, b, s, "Mock interface " + std::to_string(i->index));
      case INTERFACE_INFO_TLTYPE: return answerText(t, b, s, TLTypeGEVName);
      default: return unknownCommand(cmd);
      }
    }
  }
  return fail(GC_ERR_INVALID_ID, std::string("unknown interface ID '") + (sIfaceID ? sIfaceID : "") + "'");
}

GC_API TLOpenInterface(TL_HANDLE hTL, const char* sIfaceID, IF_HANDLE* phIface)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  if (!lookup<System>(hTL, Kind::System))
    return fail(GC_ERR_INVALID_HANDLE, "not an open transport-layer handle");
  if (!phIface)
    return fail(GC_ERR_INVALID_PARAMETER, "handle pointer is null");
  for (Interface* i : g_interfaces) {
    if (sIfaceID && i->id == sIfaceID && g_system->listed) {
      if (i->open)
        return fail(GC_ERR_RESOURCE_IN_USE, "interface " + i->id + " is already open");
      i->open = true;
      g_live.insert(i);
      *phIface = i;
      return GC_ERR_SUCCESS;
    }
  }
  return fail(GC_ERR_INVALID_ID, std::string("unknown interface ID '") + (sIfaceID ? sIfaceID : "") + "'");
}

// ---------------------------------------------------------------- interface

GC_API IFClose(IF_HANDLE hIface)
{
  std::unique_lock<std::mutex> lk(g_mx);
  CHECK_INIT();
  auto* i = lookup<Interface>(hIface, Kind::Interface);
  if (!i)
    return fail(GC_ERR_INVALID_HANDLE, "not an open interface handle");
  if (g_refuseIfClose > 0) {
    --g_refuseIfClose;
    return fail(g_refuseCloseStatus, "interface close refused (mockctl_refuse_close)");
  }
  closeInterface(lk, *i);
  return GC_ERR_SUCCESS;
}

GC_API IFGetInfo(IF_HANDLE hIface, INTERFACE_INFO_CMD cmd, INFO_DATATYPE* t, void* b, size_t* s)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  auto* i = lookup<Interface>(hIface, Kind::Interface);
  if (!i)
    return fail(GC_ERR_INVALID_HANDLE, "not an open interface handle");
  switch (cmd) {
  case INTERFACE_INFO_ID: return answerText(t, b, s, i->id);
  case INTERFACE_INFO_DISPLAYNAME: return answerText(t, b, s, "Mock interface " + std::to_string(i->index));
  case INTERFACE_INFO_TLTYPE: return answerText(t, b, s, TLTypeGEVName);
  default: return unknownCommand(cmd);
  }
}

GC_API IFUpdateDeviceList(IF_HANDLE hIface, bool8_t* pbChanged, uint64_t)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  auto* i = lookup<Interface>(hIface, Kind::Interface);
  if (!i)
    return fail(GC_ERR_INVALID_HANDLE, "not an open interface handle");
  if (pbChanged)
    *pbChanged = !i->listed || i->changed ? 1 : 0;
  i->listed = true;
  i->changed = false;
  return GC_ERR_SUCCESS;
}

GC_API IFGetNumDevices(IF_HANDLE hIface, uint32_t* piNum)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  auto* i = lookup<Interface>(hIface, Kind::Interface);
  if (!i)
    return fail(GC_ERR_INVALID_HANDLE, "not an open interface handle");
  if (!piNum)
    return fail(GC_ERR_INVALID_PARAMETER, "count pointer is null");
  *piNum = i->listed ? static_cast<uint32_t>(i->visible) : 0;
  return GC_ERR_SUCCESS;
}

GC_API IFGetDeviceID(IF_HANDLE hIface, uint32_t idx, char* sID, size_t* piSize)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  auto* i = lookup<Interface>(hIface, Kind::Interface);
  if (!i)
    return fail(GC_ERR_INVALID_HANDLE, "not an open interface handle");
  if (!i->listed || idx >= i->visible)
    return fail(GC_ERR_INVALID_INDEX, "no device at index " + std::to_string(idx));
  return copyId(i->devices[idx]->id, sID, piSize);
}

GC_API IFGetDeviceInfo(IF_HANDLE hIface, const char* sDeviceID, DEVICE_INFO_CMD cmd,
                       INFO_DATATYPE* t, void* b, size_t* s)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  auto* i = lookup<Interface>(hIface, Kind::Interface);
  if (!i)
    return fail(GC_ERR_INVALID_HANDLE, "not an open interface handle");
  Device* d = findDevice(*i, sDeviceID);
  if (!d)
    return fail(GC_ERR_INVALID_ID, std::string("unknown device ID '") + (sDeviceID ? sDeviceID : "") + "'");
  return deviceInfo(*d, cmd, t, b, s);
}

GC_API IFOpenDevice(IF_HANDLE hIface, const char* sDeviceID, DEVICE_ACCESS_FLAGS flags,
                    DEV_HANDLE* phDevice)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  auto* i = lookup<Interface>(hIface, Kind::Interface);
  if (!i)
    return fail(GC_ERR_INVALID_HANDLE, "not an open interface handle");
  if (!phDevice)
    return fail(GC_ERR_INVALID_PARAMETER, "handle pointer is null");
  Device* d = findDevice(*i, sDeviceID);
  if (!d)
    return fail(GC_ERR_INVALID_ID, std::string("unknown device ID '") + (sDeviceID ? sDeviceID : "") + "'");
  d->counters.lastOpenFlags = static_cast<uint64_t>(static_cast<uint32_t>(flags));
  if (flags != DEVICE_ACCESS_READONLY && flags != DEVICE_ACCESS_CONTROL &&
      flags != DEVICE_ACCESS_EXCLUSIVE)
    return fail(GC_ERR_INVALID_PARAMETER, "access flags " + std::to_string(flags) + " not supported");
  if (d->open) {
    if (!g_cfg.reopen)
      return fail(GC_ERR_RESOURCE_IN_USE, d->id + " is already open");
    *phDevice = d;
    return GC_ERR_SUCCESS;
  }
  d->open = true;
  d->readOnly = flags == DEVICE_ACCESS_READONLY;
  g_live.insert(d);
  g_live.insert(&d->remote);
  ++d->counters.deviceOpens;
  *phDevice = d;
  return GC_ERR_SUCCESS;
}

GC_API IFGetParentTL(IF_HANDLE hIface, TL_HANDLE* phSystem)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  if (!lookup<Interface>(hIface, Kind::Interface))
    return fail(GC_ERR_INVALID_HANDLE, "not an open interface handle");
  if (!phSystem)
    return fail(GC_ERR_INVALID_PARAMETER, "handle pointer is null");
  *phSystem = g_system;
  return GC_ERR_SUCCESS;
}

// ---------------------------------------------------------------- device

GC_API DevClose(DEV_HANDLE hDevice)
{
  std::unique_lock<std::mutex> lk(g_mx);
  CHECK_INIT();
  auto* d = lookup<Device>(hDevice, Kind::Device);
  if (!d)
    return fail(GC_ERR_INVALID_HANDLE, "not an open device handle");
  if (g_refuseDevClose > 0) {
    --g_refuseDevClose;
    return fail(g_refuseCloseStatus, "device close refused (mockctl_refuse_close)");
  }
  closeDevice(lk, *d);
  return GC_ERR_SUCCESS;
}

GC_API DevGetInfo(DEV_HANDLE hDevice, DEVICE_INFO_CMD cmd, INFO_DATATYPE* t, void* b, size_t* s)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  auto* d = lookup<Device>(hDevice, Kind::Device);
  if (!d)
    return fail(GC_ERR_INVALID_HANDLE, "not an open device handle");
  return deviceInfo(*d, cmd, t, b, s);
}

GC_API DevGetPort(DEV_HANDLE hDevice, PORT_HANDLE* phRemoteDevice)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  auto* d = lookup<Device>(hDevice, Kind::Device);
  if (!d)
    return fail(GC_ERR_INVALID_HANDLE, "not an open device handle");
  if (!phRemoteDevice)
    return fail(GC_ERR_INVALID_PARAMETER, "handle pointer is null");
  *phRemoteDevice = &d->remote;
  return GC_ERR_SUCCESS;
}

GC_API DevGetNumDataStreams(DEV_HANDLE hDevice, uint32_t* piNum)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  if (!lookup<Device>(hDevice, Kind::Device))
    return fail(GC_ERR_INVALID_HANDLE, "not an open device handle");
  if (!piNum)
    return fail(GC_ERR_INVALID_PARAMETER, "count pointer is null");
  *piNum = g_cfg.streams;
  return GC_ERR_SUCCESS;
}

GC_API DevGetDataStreamID(DEV_HANDLE hDevice, uint32_t idx, char* sID, size_t* piSize)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  if (!lookup<Device>(hDevice, Kind::Device))
    return fail(GC_ERR_INVALID_HANDLE, "not an open device handle");
  if (idx >= g_cfg.streams)
    return fail(GC_ERR_INVALID_INDEX, "no data stream at index " + std::to_string(idx));
  return copyId("Stream" + std::to_string(idx), sID, piSize);
}

GC_API DevOpenDataStream(DEV_HANDLE hDevice, const char* sID, DS_HANDLE* phDataStream)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  auto* d = lookup<Device>(hDevice, Kind::Device);
  if (!d)
    return fail(GC_ERR_INVALID_HANDLE, "not an open device handle");
  if (!phDataStream)
    return fail(GC_ERR_INVALID_PARAMETER, "handle pointer is null");
  uint32_t index = 0;
  for (; index < g_cfg.streams; ++index)
    if (sID && ("Stream" + std::to_string(index)) == sID)
      break;
  if (index == g_cfg.streams)
    return fail(GC_ERR_INVALID_ID, std::string("unknown data stream ID '") + (sID ? sID : "") + "'");
  if (streamSlot(*d, index))
    return fail(GC_ERR_RESOURCE_IN_USE, "the data stream is already open");
  const std::string id = "Stream" + std::to_string(index);
  auto* ds = adopt(std::make_unique<Stream>());
  ds->dev = d;
  ds->open = true;
  ds->index = index;
  initPort(ds->port, g_blobs["mock_stream"].get(), "StreamPort", "TLDataStream", id,
           kLocalRegisters);
  putText(ds->port, 0x00, 64, id);
  put32(ds->port, 0x100, g_cfg.bufferSize);
  put32(ds->port, 0x110, 0);
  streamSlot(*d, index) = ds;
  g_live.insert(ds);
  *phDataStream = ds;
  return GC_ERR_SUCCESS;
}

GC_API DevGetParentIF(DEV_HANDLE hDevice, IF_HANDLE* phIface)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  auto* d = lookup<Device>(hDevice, Kind::Device);
  if (!d)
    return fail(GC_ERR_INVALID_HANDLE, "not an open device handle");
  if (!phIface)
    return fail(GC_ERR_INVALID_PARAMETER, "handle pointer is null");
  *phIface = d->parent;
  return GC_ERR_SUCCESS;
}

// ---------------------------------------------------------------- data stream

#define STREAM_OR_FAIL(h)                                                  \
  auto* ds = lookup<Stream>(h, Kind::Stream);                              \
  if (!ds)                                                                 \
    return fail(GC_ERR_INVALID_HANDLE, "not an open data stream handle")

GC_API DSAnnounceBuffer(DS_HANDLE hDs, void* pBuffer, size_t iSize, void* pPrivate,
                        BUFFER_HANDLE* phBuffer)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  STREAM_OR_FAIL(hDs);
  if (!pBuffer || !phBuffer || iSize == 0)
    return fail(GC_ERR_INVALID_PARAMETER, "null buffer, null handle pointer or size 0");
  return announce(*ds, static_cast<uint8_t*>(pBuffer), iSize, false, pPrivate, phBuffer);
}

GC_API DSAllocAndAnnounceBuffer(DS_HANDLE hDs, size_t iSize, void* pPrivate, BUFFER_HANDLE* phBuffer)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  STREAM_OR_FAIL(hDs);
  if (!phBuffer || iSize == 0)
    return fail(GC_ERR_INVALID_PARAMETER, "null handle pointer or size 0");
  auto* mem = static_cast<uint8_t*>(std::calloc(iSize, 1));
  if (!mem)
    return fail(GC_ERR_OUT_OF_MEMORY, "cannot allocate " + std::to_string(iSize) + " bytes");
  return announce(*ds, mem, iSize, true, pPrivate, phBuffer);
}

GC_API DSRevokeBuffer(DS_HANDLE hDs, BUFFER_HANDLE hBuffer, void** pBuffer, void** pPrivate)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  STREAM_OR_FAIL(hDs);
  Buffer* b = findBuffer(*ds, hBuffer);
  if (!b)
    return fail(GC_ERR_INVALID_HANDLE, "not a buffer of this data stream");
  if (ds->started && b->queued)
    return fail(GC_ERR_BUSY, "the buffer is queued while acquisition runs");
  removeFromQueues(*ds, b);
  if (pBuffer)
    *pBuffer = b->owned ? nullptr : b->base;
  if (pPrivate)
    *pPrivate = b->user;
  if (b->owned)
    std::free(b->base);
  b->base = nullptr;
  ds->buffers.erase(std::find(ds->buffers.begin(), ds->buffers.end(), b));
  g_live.erase(b);
  ++ds->dev->counters.buffersRevoked;
  return GC_ERR_SUCCESS;
}

GC_API DSQueueBuffer(DS_HANDLE hDs, BUFFER_HANDLE hBuffer)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  STREAM_OR_FAIL(hDs);
  Buffer* b = findBuffer(*ds, hBuffer);
  if (!b)
    return fail(GC_ERR_INVALID_HANDLE, "not a buffer of this data stream");
  if (b->queued)
    return fail(GC_ERR_RESOURCE_IN_USE, "the buffer is already queued");
  removeFromQueues(*ds, b);
  b->queued = true;
  b->newData = false;
  ds->input.push_back(b);
  ++ds->dev->counters.buffersQueued;
  return GC_ERR_SUCCESS;
}

GC_API DSFlushQueue(DS_HANDLE hDs, ACQ_QUEUE_TYPE op)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  STREAM_OR_FAIL(hDs);
  switch (op) {
  case ACQ_QUEUE_INPUT_TO_OUTPUT:
    for (Buffer* b : ds->input) {
      b->queued = false;
      b->newData = false;
      ds->output.push_back(b);
    }
    ds->input.clear();
    break;
  case ACQ_QUEUE_OUTPUT_DISCARD: ds->output.clear(); break;
  case ACQ_QUEUE_ALL_TO_INPUT:
  case ACQ_QUEUE_UNQUEUED_TO_INPUT:
    if (op == ACQ_QUEUE_ALL_TO_INPUT)
      ds->output.clear();
    for (Buffer* b : ds->buffers) {
      bool inOutput = std::find(ds->output.begin(), ds->output.end(), b) != ds->output.end();
      if (!b->queued && !inOutput) {
        b->queued = true;
        ds->input.push_back(b);
      }
    }
    break;
  case ACQ_QUEUE_ALL_DISCARD:
    for (Buffer* b : ds->buffers)
      b->queued = false;
    ds->input.clear();
    ds->output.clear();
    break;
  default: return fail(GC_ERR_INVALID_PARAMETER, "unknown flush operation " + std::to_string(op));
  }
  return GC_ERR_SUCCESS;
}

GC_API DSStartAcquisition(DS_HANDLE hDs, ACQ_START_FLAGS, uint64_t iNumToAcquire)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  STREAM_OR_FAIL(hDs);
  if (ds->started)
    return fail(GC_ERR_RESOURCE_IN_USE, "acquisition already runs on this data stream");
  if (ds->buffers.empty())
    return fail(GC_ERR_RESOURCE_EXHAUSTED, "no buffer is announced");
  ds->started = true;
  ds->stopRequest = false;
  ds->remaining = iNumToAcquire == 0 ? GENTL_INFINITE : iNumToAcquire;
  ds->frameCounter = 0;
  ds->triggers = 0;
  ds->worker = std::thread(streamLoop, ds);
  return GC_ERR_SUCCESS;
}

GC_API DSStopAcquisition(DS_HANDLE hDs, ACQ_STOP_FLAGS)
{
  std::unique_lock<std::mutex> lk(g_mx);
  CHECK_INIT();
  STREAM_OR_FAIL(hDs);
  if (!ds->started)
    return fail(GC_ERR_RESOURCE_IN_USE, "acquisition does not run on this data stream");
  stopWorker(lk, *ds);
  return GC_ERR_SUCCESS;
}

GC_API DSClose(DS_HANDLE hDs)
{
  std::unique_lock<std::mutex> lk(g_mx);
  CHECK_INIT();
  STREAM_OR_FAIL(hDs);
  closeStream(lk, *ds);
  return GC_ERR_SUCCESS;
}

GC_API DSGetInfo(DS_HANDLE hDs, STREAM_INFO_CMD cmd, INFO_DATATYPE* t, void* b, size_t* s)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  STREAM_OR_FAIL(hDs);
  auto u64 = [&](uint64_t v) { return answerValue(t, b, s, INFO_DATATYPE_UINT64, v); };
  auto sz = [&](size_t v) { return answerValue(t, b, s, INFO_DATATYPE_SIZET, v); };
  switch (cmd) {
  case STREAM_INFO_ID: return answerText(t, b, s, "Stream" + std::to_string(ds->index));
  case STREAM_INFO_NUM_DELIVERED: return u64(ds->delivered);
  case STREAM_INFO_NUM_UNDERRUN: return u64(ds->underruns);
  case STREAM_INFO_NUM_ANNOUNCED: return sz(ds->buffers.size());
  case STREAM_INFO_NUM_QUEUED: return sz(ds->input.size());
  case STREAM_INFO_NUM_AWAIT_DELIVERY: return sz(ds->output.size());
  case STREAM_INFO_NUM_STARTED: return u64(ds->frameCounter);
  case STREAM_INFO_PAYLOAD_SIZE: return sz(payloadOf(*ds->dev));
  case STREAM_INFO_IS_GRABBING: return answerBool(t, b, s, ds->started);
  case STREAM_INFO_DEFINES_PAYLOADSIZE: return answerBool(t, b, s, g_cfg.definesPayload);
  case STREAM_INFO_TLTYPE: return answerText(t, b, s, TLTypeGEVName);
  case STREAM_INFO_NUM_CHUNKS_MAX: return sz(0);
  case STREAM_INFO_BUF_ANNOUNCE_MIN: return sz(1);
  case STREAM_INFO_BUF_ALIGNMENT: return sz(1);
  default: return unknownCommand(cmd);
  }
}

GC_API DSGetBufferID(DS_HANDLE hDs, uint32_t idx, BUFFER_HANDLE* phBuffer)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  STREAM_OR_FAIL(hDs);
  if (!phBuffer)
    return fail(GC_ERR_INVALID_PARAMETER, "handle pointer is null");
  if (idx >= ds->buffers.size())
    return fail(GC_ERR_INVALID_INDEX, "no buffer at index " + std::to_string(idx));
  *phBuffer = ds->buffers[idx];
  return GC_ERR_SUCCESS;
}

GC_API DSGetBufferInfo(DS_HANDLE hDs, BUFFER_HANDLE hBuffer, BUFFER_INFO_CMD cmd,
                       INFO_DATATYPE* t, void* b, size_t* s)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  STREAM_OR_FAIL(hDs);
  Buffer* buf = findBuffer(*ds, hBuffer);
  if (!buf)
    return fail(GC_ERR_INVALID_HANDLE, "not a buffer of this data stream");
  auto u64 = [&](uint64_t v) { return answerValue(t, b, s, INFO_DATATYPE_UINT64, v); };
  auto sz = [&](size_t v) { return answerValue(t, b, s, INFO_DATATYPE_SIZET, v); };
  switch (cmd) {
  case BUFFER_INFO_BASE: return answerValue(t, b, s, INFO_DATATYPE_PTR, static_cast<void*>(buf->base));
  case BUFFER_INFO_SIZE: return sz(buf->size);
  case BUFFER_INFO_USER_PTR: return answerValue(t, b, s, INFO_DATATYPE_PTR, buf->user);
  case BUFFER_INFO_TIMESTAMP: return u64(buf->timestamp);
  case BUFFER_INFO_TIMESTAMP_NS: return u64(buf->timestampNs);
  case BUFFER_INFO_NEW_DATA: return answerBool(t, b, s, buf->newData);
  case BUFFER_INFO_IS_QUEUED: return answerBool(t, b, s, buf->queued);
  case BUFFER_INFO_IS_ACQUIRING: return answerBool(t, b, s, false);
  case BUFFER_INFO_IS_INCOMPLETE: return answerBool(t, b, s, buf->incomplete);
  case BUFFER_INFO_TLTYPE: return answerText(t, b, s, TLTypeGEVName);
  case BUFFER_INFO_SIZE_FILLED: return sz(buf->filled);
  case BUFFER_INFO_DATA_SIZE: return sz(buf->filled);
  case BUFFER_INFO_WIDTH: return sz(buf->width);
  case BUFFER_INFO_HEIGHT: return sz(buf->height);
  case BUFFER_INFO_XOFFSET:
  case BUFFER_INFO_YOFFSET:
  case BUFFER_INFO_XPADDING:
  case BUFFER_INFO_YPADDING:
  case BUFFER_INFO_IMAGEOFFSET: return sz(0);
  case BUFFER_INFO_FRAMEID: return u64(buf->frameId);
  case BUFFER_INFO_IMAGEPRESENT: return answerBool(t, b, s, buf->filled > 0);
  case BUFFER_INFO_PAYLOADTYPE: return sz(PAYLOAD_TYPE_IMAGE);
  case BUFFER_INFO_PIXELFORMAT: return u64(buf->pixelFormat);
  case BUFFER_INFO_PIXELFORMAT_NAMESPACE: return u64(PIXELFORMAT_NAMESPACE_PFNC_32BIT);
  case BUFFER_INFO_DELIVERED_IMAGEHEIGHT: return sz(buf->height);
  case BUFFER_INFO_PIXEL_ENDIANNESS:
    return answerValue(t, b, s, INFO_DATATYPE_INT32, int32_t{PIXELENDIANNESS_LITTLE});
  case BUFFER_INFO_DATA_LARGER_THAN_BUFFER: return answerBool(t, b, s, buf->incomplete);
  case BUFFER_INFO_CONTAINS_CHUNKDATA: return answerBool(t, b, s, false);
  default: return fail(GC_ERR_NOT_AVAILABLE, "buffer info " + std::to_string(cmd) + " not available");
  }
}

GC_API DSGetBufferChunkData(DS_HANDLE hDs, BUFFER_HANDLE hBuffer, SINGLE_CHUNK_DATA*, size_t* piNum)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  STREAM_OR_FAIL(hDs);
  if (!findBuffer(*ds, hBuffer))
    return fail(GC_ERR_INVALID_HANDLE, "not a buffer of this data stream");
  if (piNum)
    *piNum = 0;
  return fail(GC_ERR_NO_DATA, "the images carry no chunk data");
}

GC_API DSGetParentDev(DS_HANDLE hDs, DEV_HANDLE* phDevice)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  STREAM_OR_FAIL(hDs);
  if (!phDevice)
    return fail(GC_ERR_INVALID_PARAMETER, "handle pointer is null");
  *phDevice = ds->dev;
  return GC_ERR_SUCCESS;
}

GC_API DSGetNumBufferParts(DS_HANDLE hDs, BUFFER_HANDLE hBuffer, uint32_t* piNumParts)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  STREAM_OR_FAIL(hDs);
  if (!findBuffer(*ds, hBuffer))
    return fail(GC_ERR_INVALID_HANDLE, "not a buffer of this data stream");
  if (!piNumParts)
    return fail(GC_ERR_INVALID_PARAMETER, "count pointer is null");
  *piNumParts = 0;
  return GC_ERR_SUCCESS;
}

GC_API DSGetBufferPartInfo(DS_HANDLE hDs, BUFFER_HANDLE hBuffer, uint32_t idx, BUFFER_PART_INFO_CMD,
                           INFO_DATATYPE*, void*, size_t*)
{
  std::lock_guard<std::mutex> lk(g_mx);
  CHECK_INIT();
  STREAM_OR_FAIL(hDs);
  if (!findBuffer(*ds, hBuffer))
    return fail(GC_ERR_INVALID_HANDLE, "not a buffer of this data stream");
  return fail(GC_ERR_INVALID_INDEX, "the buffer has no part " + std::to_string(idx));
}

}  // namespace GenTL

// =================================================================== recording functions

#ifdef MOCK_WITH_TAVRIN
namespace {
void tavrinLog(const std::string& line)
{
  std::lock_guard<std::mutex> lk(g_tavrinMx);
  g_tavrinLog += line + "\n";
}

std::string p64(uint64_t v)
{
  return "0x" + hex(v);
}

int32_t tavrinCall(const std::string& line)
{
  tavrinLog(line);
  std::lock_guard<std::mutex> lk(g_tavrinMx);
  return g_tavrinStatus;
}
}  // namespace

MOCK_EXPORT int32_t tavrinStartRecording() { return tavrinCall("tavrinStartRecording()"); }
MOCK_EXPORT int32_t tavrinStopRecording() { return tavrinCall("tavrinStopRecording()"); }
MOCK_EXPORT int32_t tavrinOpenRecordings(uint64_t p)
{
  return tavrinCall("tavrinOpenRecordings(" + p64(p) + ")");
}
MOCK_EXPORT int32_t tavrinCloseRecordings() { return tavrinCall("tavrinCloseRecordings()"); }
MOCK_EXPORT int32_t tavrinClearAllRecordings() { return tavrinCall("tavrinClearAllRecordings()"); }
MOCK_EXPORT int32_t tavrinGetRecordingData(uint32_t index, uint64_t p)
{
  return tavrinCall("tavrinGetRecordingData(" + std::to_string(index) + "," + p64(p) + ")");
}
MOCK_EXPORT int32_t tavrinSelectRecording(uint32_t index)
{
  return tavrinCall("tavrinSelectRecording(" + std::to_string(index) + ")");
}
MOCK_EXPORT uint64_t tavrinReadRecording(uint64_t p)
{
  tavrinLog("tavrinReadRecording(" + p64(p) + ")");
  std::lock_guard<std::mutex> lk(g_tavrinMx);
  return g_tavrinRead;
}
MOCK_EXPORT int32_t tavrinFreeRecordImage(uint64_t p)
{
  return tavrinCall("tavrinFreeRecordImage(" + p64(p) + ")");
}
#ifndef MOCK_OMIT_SOME_TAVRIN
MOCK_EXPORT bool tavrinIsRecordingAvailable()
{
  tavrinLog("tavrinIsRecordingAvailable()");
  std::lock_guard<std::mutex> lk(g_tavrinMx);
  return g_tavrinAvailable;
}
#endif
MOCK_EXPORT int32_t tavrinGetRecordsInfo(uint64_t p)
{
  return tavrinCall("tavrinGetRecordsInfo(" + p64(p) + ")");
}
#ifndef MOCK_OMIT_SOME_TAVRIN
MOCK_EXPORT int32_t tavrinSetFrameRate(uint32_t rate)
{
  return tavrinCall("tavrinSetFrameRate(" + std::to_string(rate) + ")");
}
#endif
MOCK_EXPORT int32_t tavrinSetRGBConversionEnabled(int32_t enabled)
{
  return tavrinCall("tavrinSetRGBConversionEnabled(" + std::string(enabled ? "1" : "0") + ")");
}
#endif

// =================================================================== test knobs

#define KNOB_DEVICE(dev)                      \
  std::lock_guard<std::mutex> lk(g_mx);       \
  GC_ERROR err;                               \
  Device* d = knobDevice(dev, err);           \
  if (!d)                                     \
    return err

MOCK_EXPORT int32_t mockctl_device_count(void)
{
  std::lock_guard<std::mutex> lk(g_mx);
  return g_initialised ? static_cast<int32_t>(g_devices.size()) : 0;
}

MOCK_EXPORT int32_t mockctl_counters(uint32_t dev, MockCounters* out)
{
  KNOB_DEVICE(dev);
  if (!out)
    return GC_ERR_INVALID_PARAMETER;
  *out = d->counters;
  return GC_ERR_SUCCESS;
}

MOCK_EXPORT int32_t mockctl_unplug(uint32_t dev, int32_t status)
{
  KNOB_DEVICE(dev);
  d->unplugged = status;
  notifyStream(*d);
  return GC_ERR_SUCCESS;
}

MOCK_EXPORT int32_t mockctl_refuse_close(int32_t module, uint32_t count, int32_t status)
{
  std::lock_guard<std::mutex> lk(g_mx);
  if (module == MOCKCTL_MODULE_INTERFACE)
    g_refuseIfClose = count;
  else if (module == MOCKCTL_MODULE_DEVICE)
    g_refuseDevClose = count;
  else
    return GC_ERR_INVALID_PARAMETER;
  g_refuseCloseStatus = status != 0 ? status : GC_ERR_BUSY;
  return GC_ERR_SUCCESS;
}

static int32_t setInjection(Injection& inj, uint64_t address, uint32_t count, int32_t status)
{
  inj.address = address;
  inj.count = count;
  inj.status = status != 0 ? status : GC_ERR_IO;
  return GC_ERR_SUCCESS;
}

MOCK_EXPORT int32_t mockctl_fail_writes(uint32_t dev, uint64_t address, uint32_t count, int32_t status)
{
  KNOB_DEVICE(dev);
  return setInjection(d->failWrites, address, count, status);
}

MOCK_EXPORT int32_t mockctl_fail_reads(uint32_t dev, uint64_t address, uint32_t count, int32_t status)
{
  KNOB_DEVICE(dev);
  return setInjection(d->failReads, address, count, status);
}

MOCK_EXPORT int32_t mockctl_reg_get(uint32_t dev, uint64_t address, uint32_t* value)
{
  KNOB_DEVICE(dev);
  if (!value || address > kCameraRegisters - 4)
    return GC_ERR_INVALID_PARAMETER;
  *value = get32(d->cam, address);
  return GC_ERR_SUCCESS;
}

MOCK_EXPORT int32_t mockctl_reg_set(uint32_t dev, uint64_t address, uint32_t value)
{
  KNOB_DEVICE(dev);
  if (address > kCameraRegisters - 4)
    return GC_ERR_INVALID_PARAMETER;
  put32(d->cam, address, value);
  return GC_ERR_SUCCESS;
}

MOCK_EXPORT int32_t mockctl_file_put(uint32_t dev, const char* name, const void* data, size_t size)
{
  KNOB_DEVICE(dev);
  if (!name || (!data && size > 0))
    return GC_ERR_INVALID_PARAMETER;
  auto* p = static_cast<const uint8_t*>(data);
  d->files[name].assign(p, p + size);
  return GC_ERR_SUCCESS;
}

MOCK_EXPORT int64_t mockctl_file_get(uint32_t dev, const char* name, void* buf, size_t cap)
{
  KNOB_DEVICE(dev);
  if (!name || (!buf && cap > 0))
    return GC_ERR_INVALID_PARAMETER;
  auto it = d->files.find(name);
  if (it == d->files.end())
    return -1;
  std::memcpy(buf, it->second.data(), std::min(cap, it->second.size()));
  return static_cast<int64_t>(it->second.size());
}

MOCK_EXPORT int32_t mockctl_file_inject(uint32_t dev, uint32_t skip, int64_t result, int32_t status)
{
  KNOB_DEVICE(dev);
  if (status < MOCKCTL_FILE_SUCCESS || status > MOCKCTL_FILE_FATAL)
    return GC_ERR_INVALID_PARAMETER;
  d->fileInjection.pending = true;
  d->fileInjection.skip = skip;
  d->fileInjection.result = result;
  d->fileInjection.status = static_cast<uint32_t>(status);
  return GC_ERR_SUCCESS;
}

MOCK_EXPORT uint32_t mockctl_checksum(const void* data, size_t size)
{
  return data ? wordChecksum(static_cast<const uint8_t*>(data), size) : 0;
}

MOCK_EXPORT int32_t mockctl_trigger(uint32_t dev, uint32_t frames)
{
  KNOB_DEVICE(dev);
  bool any = false;
  forEachStream(*d, [&](Stream& ds) {
    if (!ds.started)
      return;
    any = true;
    ds.triggers += frames;
    ds.cv.notify_all();
  });
  return any ? GC_ERR_SUCCESS : GC_ERR_NOT_AVAILABLE;
}

MOCK_EXPORT int32_t mockctl_post_event(uint32_t dev, int32_t module, int32_t eventType,
                                       uint64_t numericId, const char* text)
{
  KNOB_DEVICE(dev);
  Module* m = nullptr;
  switch (module) {
  case MOCKCTL_MODULE_SYSTEM: m = g_system; break;
  case MOCKCTL_MODULE_INTERFACE: m = d->parent; break;
  case MOCKCTL_MODULE_DEVICE: m = d; break;
  case MOCKCTL_MODULE_STREAM: m = d->stream; break;
  default: return GC_ERR_INVALID_PARAMETER;
  }
  if (eventType != EVENT_ERROR && eventType != EVENT_MODULE)
    return GC_ERR_INVALID_PARAMETER;
  if (!m || !m->open)
    return GC_ERR_NOT_AVAILABLE;
  auto it = m->events.find(eventType);
  if (it == m->events.end())
    return GC_ERR_NOT_AVAILABLE;
  MockEventData e{};
  e.numericId = numericId;
  if (text)
    std::snprintf(e.text, sizeof e.text, "%s", text);
  it->second->data.push_back(e);
  ++it->second->fired;
  it->second->cv.notify_all();
  return GC_ERR_SUCCESS;
}

MOCK_EXPORT int32_t mockctl_set_listed_devices(uint32_t interfaceIndex, uint32_t count)
{
  std::lock_guard<std::mutex> lk(g_mx);
  if (!g_initialised)
    return GC_ERR_NOT_INITIALIZED;
  if (interfaceIndex >= g_interfaces.size())
    return GC_ERR_INVALID_INDEX;
  Interface& itf = *g_interfaces[interfaceIndex];
  if (count > itf.devices.size())
    return GC_ERR_INVALID_PARAMETER;
  if (count != itf.visible)
    itf.changed = true;
  itf.visible = count;
  return GC_ERR_SUCCESS;
}

MOCK_EXPORT int32_t mockctl_set_stream_counters(uint32_t dev, uint64_t delivered, uint64_t underruns)
{
  KNOB_DEVICE(dev);
  if (!d->stream)
    return GC_ERR_NOT_AVAILABLE;
  d->stream->delivered = delivered;
  d->stream->underruns = underruns;
  return GC_ERR_SUCCESS;
}

MOCK_EXPORT void mockctl_tavrin_set(int32_t status, int32_t available, uint64_t readValue)
{
  std::lock_guard<std::mutex> lk(g_tavrinMx);
  g_tavrinStatus = status;
  g_tavrinAvailable = available != 0;
  g_tavrinRead = readValue;
}

MOCK_EXPORT size_t mockctl_tavrin_log(char* buf, size_t cap)
{
  std::lock_guard<std::mutex> lk(g_tavrinMx);
  if (buf && cap > 0) {
    size_t n = std::min(cap - 1, g_tavrinLog.size());
    std::memcpy(buf, g_tavrinLog.data(), n);
    buf[n] = '\0';
  }
  return g_tavrinLog.size();
}

MOCK_EXPORT void mockctl_tavrin_clear_log(void)
{
  std::lock_guard<std::mutex> lk(g_tavrinMx);
  g_tavrinLog.clear();
}
