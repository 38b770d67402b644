/*
 * Implements a set of calls over GigE Vision cameras, where the caller names a camera by a number
 * from 1 to 255 and gets a 16-bit status. GEVInit puts a Camera into a table; later calls look it
 * up, lock it and run a lambda through withCamera or withMap, which turn exceptions into statuses.
 * Features need GEVInitXml first, and images also need GEVOpenStreamChannel and
 * GEVAcquisitionStart. Frames then pass from the stream's handler into a queue with its own mutex,
 * so waiting for an image does not block other calls. GEVClose stops the stream and frees the
 * number.
 */
#include "devevalib/devevalib.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <genapi/GenApi.h>
#include <gev/gev.h>

namespace devevalib {

namespace {

// Written to the packet size register together with a size, this bit makes the camera send one
// test packet. It must be masked out when an earlier register value is written back, or another
// packet would be requested.
constexpr uint32_t kFireTestPacket = 0x80000000u;

// Maps a library error to a status. The camera's own code wins where there is one; a code of 0
// says nothing and becomes STATUS_ERROR. The return after the switch covers a kind that is not
// listed.
uint16_t statusOf(const gev::Error& e) {
  switch (e.kind()) {
    case gev::ErrorKind::Status: return e.status() ? e.status() : STATUS_ERROR;
    case gev::ErrorKind::Timeout:
    case gev::ErrorKind::Lost: return STATUS_TIMEOUT;
    case gev::ErrorKind::Io: return STATUS_SOCKET_ERROR;
    case gev::ErrorKind::InvalidArgument: return STATUS_INVALID_PARAMETER;
    case gev::ErrorKind::NotOpen: return STATUS_CAMERA_NOT_INIT;
    case gev::ErrorKind::Protocol: return STATUS_ERROR;
  }
  return STATUS_ERROR;
}

// Node map access goes through the camera's control channel; a device error
// arrives inside a node map exception, so the gev error is kept aside.
class Port : public GenApi::IPort {
 public:
  // Holds a reference, so the device must outlive the port.
  explicit Port(gev::Device& d) : dev_(d) {}
  GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
  void Read(void* buffer, int64_t address, int64_t length) override {
    guard([&] { dev_.readMemory(uint64_t(address), {static_cast<uint8_t*>(buffer), size_t(length)}); });
  }
  void Write(const void* buffer, int64_t address, int64_t length) override {
    guard([&] { dev_.writeMemory(uint64_t(address), {static_cast<const uint8_t*>(buffer), size_t(length)}); });
  }
  // Reading clears the value, so one device error is not reported again for a later, unrelated
  // failure.
  uint16_t takeLastStatus() {
    const uint16_t s = last_;
    last_ = 0;
    return s;
  }

 private:
  template <class F>
  void guard(F f) {
    try {
      f();
    } catch (const gev::Error& e) {
      // The exact status is noted before the error passes into the node map, where the caller
      // later sees a GenICam exception instead. The rethrow is needed so that the node map learns
      // the access failed.
      last_ = statusOf(e);
      throw;
    }
  }
  gev::Device& dev_;
  uint16_t last_ = 0;
};

// A destination announced by the caller, who owns the memory and must keep it valid while it is
// registered. busy is true from the moment an image is copied in until GEVQueueUserBuffer is
// called.
struct UserBuffer {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  bool busy = false;
};

// State of one initialised camera. Members are destroyed in reverse order, so the stream goes
// before the map, the map before the port, and the port before the device it refers to. Keep that
// order when adding members.
struct Camera {
  uint8_t number = 0;
  GEVLogCallback log = nullptr;
  void* logContext = nullptr;
  uint32_t detail = 0;

  // Where both mutexes are needed, m is taken first and qm second; taking them the other way round
  // could deadlock.
  std::mutex m;  // everything below except the frame queue
  std::unique_ptr<gev::Device> dev;
  std::unique_ptr<Port> port;
  std::unique_ptr<GenApi::INodeMap> map;
  // Must be true for a start or a packet test, since the channel number and host address are
  // settled when it is set.
  bool channelOpen = false;
  uint32_t hostIp = 0;  // host order
  uint16_t hostPort = 0;
  uint32_t channel = 0;
  bool resend = false;
  uint8_t outOfOrder = 0;
  uint16_t bufferCount = 16;
  uint32_t imageTimeoutMs = 2000;
  std::map<uint16_t, UserBuffer> userBuffers;
  // Non-empty exactly while a stream is set up, which makes it the test for STATUS_BUSY.
  std::unique_ptr<gev::Stream> stream;
  // Set at start and not reset by a stop, so an image taken just before the stop can still be
  // padded to the right length.
  size_t payload = 0;

  // Guards frames and acquiring. It is separate from m so that the stream can deliver while an
  // interface call holds m.
  std::mutex qm;
  std::condition_variable qcv;
  std::deque<gev::Frame> frames;
  bool acquiring = false;

  // Failures reach the callback at any detail level, other messages when detail is not zero. The
  // callback often runs with m held, so it must not call back into this interface for the same
  // camera: m is not recursive.
  void say(const std::string& text, bool failure) {
    if (log && (failure || detail)) log(logContext, text.c_str());
  }
};

// Guards the camera table and the discovery targets below.
std::mutex g_mutex;
std::shared_ptr<Camera> g_cameras[256];
std::vector<uint32_t> g_targets;  // host order
// Tells an empty list set by the caller from no list set at all; just the latter falls back to the
// environment variable.
bool g_targetsSet = false;

// The table lock is released on return, before the caller locks the camera, so a slow camera does
// not hold up lookups of others. Number 0 yields null.
std::shared_ptr<Camera> find(uint8_t n) {
  std::lock_guard lk(g_mutex);
  return n ? g_cameras[n] : nullptr;
}

// Copies at most room - 1 bytes and adds the terminator, so room must not be 0. With room 4,
// "abcdef" is stored as "abc".
void copyText(char* out, size_t room, const std::string& s) {
  const size_t n = std::min(room - 1, s.size());
  std::memcpy(out, s.data(), n);
  out[n] = '\0';
}

std::vector<uint32_t> discoveryTargets() {
  std::lock_guard lk(g_mutex);
  if (g_targetsSet) return g_targets;
  std::vector<uint32_t> out;
  if (const char* t = std::getenv("DEVEVALIB_DISCOVERY_TARGETS")) {
    std::string s(t);
    size_t pos = 0;
    // Splits at commas, semicolons and blanks. For "a, b" the pieces are "a", an empty one between
    // comma and blank, and "b"; after the last piece pos is 5, past the size of 4, and the loop
    // ends. Empty pieces and text that is not an IPv4 address are skipped.
    while (pos <= s.size()) {
      const size_t end = std::min(s.find_first_of(",; ", pos), s.size());
      const std::string one = s.substr(pos, end - pos);
      in_addr a{};
      if (!one.empty() && ::inet_pton(AF_INET, one.c_str(), &a) == 1) out.push_back(ntohl(a.s_addr));
      pos = end + 1;
    }
  }
  return out;
}

// Runs f with the camera's lock held and its node map ready; node map and
// device failures become statuses.
template <class F>
uint16_t withMap(uint8_t number, const char* name, F f) {
  auto cam = find(number);
  if (!cam) return STATUS_CAMERA_NOT_INIT;
  if (!name) return STATUS_INVALID_PARAMETER;
  std::lock_guard lk(cam->m);
  // Map and port are set together by GEVInitXml, so past this test the handlers below may use the
  // port without checking it.
  if (!cam->map) return STATUS_XML_NOT_INIT;
  GenApi::INode* node = cam->map->GetNode(name);
  if (!node) return STATUS_FEATURE_NOT_AVAILABLE;
  try {
    // The handlers run from the specific GenICam exceptions to their base class; with the base
    // first, the others would never be reached.
    return f(*cam, node);
  } catch (const GenICam::OutOfRangeException&) {
    return STATUS_INVALID_PARAMETER;
  } catch (const GenICam::AccessException&) {
    // An access failure may come from the camera or from the node map's own rules. A status noted
    // by the port is the more exact answer and wins over STATUS_ACCESS_DENIED.
    const uint16_t s = cam->port->takeLastStatus();
    return s ? s : STATUS_ACCESS_DENIED;
  } catch (const GenICam::GenericException& e) {
    const uint16_t s = cam->port->takeLastStatus();
    cam->say(std::string(name) + ": " + e.what(), true);
    return s ? s : STATUS_ERROR;
  } catch (const gev::Error& e) {
    return statusOf(e);
  }
}

// The one place where a number meets a node: converted by the node's type.
uint16_t writeNumber(GenApi::INode* node, double asFloat, int64_t asInt, bool fromFloat) {
  const auto type = node->GetPrincipalInterfaceType();
  // The type is tested before the access mode, so a string or command node is reported as the
  // wrong type and not as write protected.
  if (type != GenApi::intfIFloat && type != GenApi::intfIInteger && type != GenApi::intfIEnumeration &&
      type != GenApi::intfIBoolean)
    return STATUS_FEATURE_NOT_FLOAT;
  if (!GenApi::IsWritable(node)) return STATUS_WRITE_PROTECT;
  switch (type) {
    case GenApi::intfIFloat:
      GenApi::CFloatPtr(node)->SetValue(fromFloat ? asFloat : double(asInt));
      return STATUS_OK;
    case GenApi::intfIInteger: {
      if (fromFloat) {
        // An integer node takes a float just when nothing is lost: 3.0 is written as 3, while 2.5,
        // infinity and NaN are refused. The bound of 9.0e18 lies below the int64_t limit of about
        // 9.22e18, which keeps the cast defined.
        if (!std::isfinite(asFloat) || asFloat != std::floor(asFloat) || std::fabs(asFloat) > 9.0e18)
          return STATUS_INVALID_PARAMETER;
        asInt = int64_t(asFloat);
      }
      GenApi::CIntegerPtr(node)->SetValue(asInt);
      return STATUS_OK;
    }
    case GenApi::intfIEnumeration: {
      if (fromFloat) return STATUS_INVALID_PARAMETER;
      GenApi::CEnumerationPtr e(node);
      // The number is an entry's value, not its position in the list. Looking it up first turns an
      // unknown or currently unavailable entry into a plain status.
      GenApi::IEnumEntry* entry = e->GetEntry(asInt);
      if (!entry || !GenApi::IsAvailable(entry)) return STATUS_INVALID_PARAMETER;
      e->SetIntValue(asInt);
      return STATUS_OK;
    }
    case GenApi::intfIBoolean:
      if (fromFloat) return STATUS_INVALID_PARAMETER;
      // Other numbers are refused, not taken as true.
      if (asInt != 0 && asInt != 1) return STATUS_INVALID_PARAMETER;
      GenApi::CBooleanPtr(node)->SetValue(asInt != 0);
      return STATUS_OK;
    default: return STATUS_FEATURE_NOT_FLOAT;
  }
}

// Delivers the value in both forms, so one routine serves the integer, float and boolean getters.
// On a failure status the outputs may be unset, and callers must not use them.
uint16_t readNumber(GenApi::INode* node, double& asFloat, int64_t& asInt) {
  if (!GenApi::IsReadable(node)) return STATUS_ACCESS_DENIED;
  switch (node->GetPrincipalInterfaceType()) {
    case GenApi::intfIFloat:
      asFloat = GenApi::CFloatPtr(node)->GetValue();
      // Rounds to the nearest integer with halves away from zero, so 2.5 gives 3 and -2.5 gives
      // -3. NaN and infinity have no integer form and give 0, while asFloat keeps them.
      asInt = std::isfinite(asFloat) ? int64_t(std::llround(asFloat)) : 0;
      return STATUS_OK;
    case GenApi::intfIInteger:
      asInt = GenApi::CIntegerPtr(node)->GetValue();
      asFloat = double(asInt);
      return STATUS_OK;
    case GenApi::intfIEnumeration:
      asInt = GenApi::CEnumerationPtr(node)->GetIntValue();
      asFloat = double(asInt);
      return STATUS_OK;
    case GenApi::intfIBoolean:
      asInt = GenApi::CBooleanPtr(node)->GetValue() ? 1 : 0;
      asFloat = double(asInt);
      return STATUS_OK;
    default: return STATUS_FEATURE_NOT_FLOAT;
  }
}

// One test packet at the given size towards a socket of our own; returns the
// bytes that arrived (0 none within the wait).
uint32_t probe(Camera& cam, uint32_t size, int waitMs) {
  auto& c = cam.dev->control();
  // Each stream channel has its own block of registers; base shifts the channel 0 addresses to the
  // selected one.
  const uint32_t base = cam.channel * gev::reg::StreamChannelStride;
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw gev::Error(gev::ErrorKind::Io, "socket");
  // Closes the socket on every way out, including the exceptions thrown below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  sockaddr_in me{};
  me.sin_family = AF_INET;
  // hostIp is kept in host order, and the socket address needs network order.
  me.sin_addr.s_addr = htonl(cam.hostIp);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&me), sizeof me) != 0) throw gev::Error(gev::ErrorKind::Io, "bind");
  // The port was left at 0 for the bind, so the system picked a free one; it has to be read back
  // before the camera can be told where to send.
  socklen_t ml = sizeof me;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&me), &ml);
  // The channel's destination is borrowed for the test, so its present values are kept for writing
  // back after the wait.
  const uint32_t oldScp = c.readRegister(gev::reg::Scp0 + base);
  const uint32_t oldScda = c.readRegister(gev::reg::Scda0 + base);
  c.writeRegister(gev::reg::Scda0 + base, cam.hostIp);
  c.writeRegister(gev::reg::Scp0 + base, ntohs(me.sin_port));
  const uint32_t scps = c.readRegister(gev::reg::Scps0 + base);
  // The destination is already in place, because this write triggers the packet. The other flags
  // of the register are kept. With fragmentation forbidden, a packet too large for the path is
  // lost instead of arriving in pieces, which is what makes the result meaningful.
  c.writeRegister(gev::reg::Scps0 + base,
                  (scps & ~gev::reg::ScpsPacketSizeMask) | gev::reg::ScpsDoNotFragment | kFireTestPacket | size);
  // Larger than the biggest UDP datagram, so recv cannot cut the packet short and give a wrong
  // size.
  std::vector<uint8_t> buf(70000);
  uint32_t got = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    // The time left is worked out anew on each pass, so a receive that yields nothing does not
    // extend the total wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, int(left.count())) <= 0) break;
    const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
    if (n > 0) {
      // The register's packet size includes the IP and UDP headers but recv returns the payload
      // alone. A payload of 1472 bytes plus 20 and 8 bytes of headers counts as 1500.
      got = uint32_t(n) + uint32_t(gev::kIpUdpOverhead);
      break;
    }
  }
  c.writeRegister(gev::reg::Scp0 + base, oldScp);
  c.writeRegister(gev::reg::Scda0 + base, oldScda);
  return got;
}

// Runs f with the camera locked, for calls that need no feature node. The lock is held until f
// returns, so f must not enter withCamera or withMap for the same number.
template <class F>
uint16_t withCamera(uint8_t number, F f) {
  auto cam = find(number);
  if (!cam) return STATUS_CAMERA_NOT_INIT;
  std::lock_guard lk(cam->m);
  try {
    return f(*cam);
  } catch (const gev::Error& e) {
    cam->say(e.what(), true);
    return statusOf(e);
  } catch (const GenICam::GenericException& e) {
    cam->say(e.what(), true);
    // Before GEVInitXml there is no port to ask.
    const uint16_t s = cam->port ? cam->port->takeLastStatus() : 0;
    return s ? s : STATUS_ERROR;
  }
}

// Stops the camera before the receiver, and the receiver before the queue is cleared, so no late
// frame is left in the queue. Node map failures are logged and dropped, because the host side must
// be released even if the camera has stopped answering.
void stopAcquisition(Camera& cam) {  // cam.m held
  if (cam.map) {
    try {
      GenApi::CCommandPtr stop = cam.map->GetNode("AcquisitionStop");
      if (stop && GenApi::IsWritable(stop)) stop->Execute();
      GenApi::CIntegerPtr lock = cam.map->GetNode("TLParamsLocked");
      if (lock && GenApi::IsWritable(lock)) lock->SetValue(0);
    } catch (const GenICam::GenericException& e) {
      cam.say(std::string("stopping the camera: ") + e.what(), true);
    }
  }
  if (cam.stream) cam.stream->stop();
  {
    // qm is taken after stream->stop() has returned; holding it across that call would block the
    // frame handler, which needs it too.
    std::lock_guard q(cam.qm);
    cam.acquiring = false;
    cam.frames.clear();
  }
  // Wakes every thread waiting in takeFrame, so that each sees acquiring as false and returns at
  // once instead of sitting out its timeout.
  cam.qcv.notify_all();
  cam.stream.reset();
}

// Takes the oldest frame from the queue. Three outcomes are told apart: not acquiring, nothing
// within the time limit, and a frame. It locks qm alone and relies on the caller not holding m,
// which a stopping thread needs.
uint16_t takeFrame(Camera& cam, gev::Frame& out) {
  std::unique_lock q(cam.qm);
  if (!cam.acquiring) return STATUS_CAMERA_NOT_INIT;
  if (!cam.qcv.wait_for(q, std::chrono::milliseconds(cam.imageTimeoutMs),
                        [&] { return !cam.frames.empty() || !cam.acquiring; }))
    return STATUS_TIMEOUT;
  // The predicate was met without a frame, so the acquisition was stopped during the wait.
  if (cam.frames.empty()) return STATUS_CAMERA_NOT_INIT;
  out = std::move(cam.frames.front());
  cam.frames.pop_front();
  return STATUS_OK;
}

// An incomplete image ends where its last packet came: the rest of the buffer is
// cleared, so it never shows an earlier image's pixels as this one's. (The stream
// clears the holes before that.)
void clearTail(const gev::Frame& f, uint8_t* out, size_t copied, size_t capacity) {
  if (f.info().status != gev::FrameStatus::Complete && capacity > copied) std::memset(out + copied, 0, capacity - copied);
}

// Fills the record whether or not the image is complete; the returned status tells the two apart.
// size is the number of bytes copied, not the size the image should have had.
uint16_t fillInfo(const gev::Frame& f, GEVImageInfo* info, size_t copied) {
  const auto& i = f.info();
  *info = GEVImageInfo{};
  info->imageNumber = i.blockId;
  info->timestamp = i.timestamp;
  info->width = i.width;
  info->height = i.height;
  info->pixelFormat = i.pixelFormat;
  info->size = uint32_t(copied);
  info->packetsExpected = i.packetsExpected;
  info->packetsReceived = i.packetsReceived;
  const bool complete = i.status == gev::FrameStatus::Complete;
  // An incomplete image must not look whole, so a missing count of 0 is raised to 1.
  info->missingPackets = complete ? 0 : std::max<uint32_t>(i.packetsMissing, 1);
  return complete ? STATUS_OK : STATUS_GRAB_ERROR;
}

}  // namespace

// ---- discovery ----

void GEVSetDiscoveryTargets(const uint32_t* ips, size_t count) {
  std::lock_guard lk(g_mutex);
  g_targets.clear();
  // A null pointer gives an empty list whatever the count. As the flag below is still set, the
  // environment variable is then ignored.
  for (size_t i = 0; ips && i < count; ++i) g_targets.push_back(ntohl(ips[i]));
  g_targetsSet = true;
}

uint16_t GEVDiscovery(GEVDiscoveryList* list, uint32_t flags, uint32_t timeoutMs, uint32_t reserved,
                      uint16_t reserved2) {
  // Flags and both reserved arguments must be 0.
  if (!list || flags || reserved || reserved2 || timeoutMs == 0 || timeoutMs > 60000) return STATUS_INVALID_PARAMETER;
  // Zeroing first means a failed search leaves a count of 0, and fields not filled below read as
  // 0.
  std::memset(list, 0, sizeof *list);
  gev::DiscoveryOptions o;
  o.unicastTargets = discoveryTargets();
  o.timeoutMs = int(timeoutMs);
  std::vector<gev::DeviceInfo> found;
  std::vector<gev::Adapter> adapters;
  try {
    found = gev::discover(o);
    adapters = gev::listAdapters();
  } catch (const gev::Error& e) {
    return statusOf(e);
  }
  for (const auto& d : found) {
    // Cameras beyond the capacity of the caller's fixed array are left out without an error.
    if (list->count == kMaxCameras) break;
    GEVCameraEntry& e = list->cameras[list->count++];
    // Addresses in the list are in network order, the form GEVInit expects, so an entry's values
    // can be passed on unchanged.
    e.ip = htonl(d.ip);
    copyText(e.manufacturer, sizeof e.manufacturer, d.data.manufacturer);
    copyText(e.model, sizeof e.model, d.data.model);
    copyText(e.version, sizeof e.version, d.data.version);
    copyText(e.serial, sizeof e.serial, d.data.serial);
    std::memcpy(e.mac, d.data.mac.data(), std::min(sizeof e.mac, d.data.mac.size()));
    e.adapterIp = htonl(d.localIp);
    copyText(e.adapterName, sizeof e.adapterName, d.adapterName);
    // Name and address must both match, because one adapter can carry several addresses. Without a
    // match the mask stays 0.
    for (const auto& a : adapters)
      if (a.name == d.adapterName && a.ip == d.localIp) e.adapterMask = htonl(a.mask);
  }
  return STATUS_OK;
}

// ---- camera life ----

uint16_t GEVInit(uint8_t number, const GEVInitRecord* record, GEVLogCallback log, void* context, uint32_t access) {
  // Number 0 is kept unused, so find can treat it as no camera.
  if (number == 0 || !record || record->cameraIp == 0 || access > 2) return STATUS_INVALID_PARAMETER;
  {
    // Refuses a used number before any network traffic. The lock ends with this block, since
    // opening a device can take long and would hold up lookups of the other cameras.
    std::lock_guard lk(g_mutex);
    if (g_cameras[number]) return STATUS_CAMERA_ALWAYS_INIT;
  }
  auto cam = std::make_shared<Camera>();
  cam->number = number;
  cam->log = log;
  cam->logContext = context;
  gev::DeviceInfo info;
  info.ip = ntohl(record->cameraIp);
  info.localIp = ntohl(record->adapterIp);
  info.adapterName = std::string(record->adapterName, strnlen(record->adapterName, sizeof record->adapterName));
  try {
    // 0 opens for monitoring, 1 for control and 2 for exclusive access; larger values were refused
    // above.
    cam->dev = gev::Device::open(info, access == 0   ? gev::Access::Monitor
                                       : access == 1 ? gev::Access::Control
                                                     : gev::Access::Exclusive);
  } catch (const gev::Error& e) {
    cam->say(std::string("open: ") + e.what(), true);
    return statusOf(e);
  }
  // The default stream destination, until GEVOpenStreamChannel sets one.
  cam->hostIp = cam->dev->control().localIp();
  std::lock_guard lk(g_mutex);
  // Two threads may both have passed the first check with the same number. The second to arrive
  // here gives up, and its camera is released on return.
  if (g_cameras[number]) return STATUS_CAMERA_ALWAYS_INIT;
  g_cameras[number] = cam;
  return STATUS_OK;
}

uint16_t GEVClose(uint8_t number) {
  std::shared_ptr<Camera> cam;
  {
    std::lock_guard lk(g_mutex);
    if (number == 0 || !g_cameras[number]) return STATUS_CAMERA_NOT_INIT;
    // Taking the pointer out under the table lock makes sure one of several concurrent closes does
    // the work; the others find the slot empty.
    cam = std::move(g_cameras[number]);
  }
  // Waits for a call in progress on this camera to finish before its parts are taken away.
  std::lock_guard lk(cam->m);
  stopAcquisition(*cam);
  // From the dependent part to the one it depends on: the map uses the port, and the port uses the
  // device.
  cam->map.reset();
  cam->port.reset();
  if (cam->dev) cam->dev->close();
  cam->dev.reset();
  return STATUS_OK;
}

uint16_t GEVSetDetailedLog(uint8_t number, uint32_t level) {
  return withCamera(number, [&](Camera& c) {
    c.detail = level;
    return STATUS_OK;
  });
}

uint16_t GEVInitXml(uint8_t number) {
  return withCamera(number, [&](Camera& c) -> uint16_t {
    // Loading again would invalidate the nodes of the present map, so a repeated call just reports
    // success.
    if (c.map) return STATUS_OK;
    gev::XmlDocument xml;
    try {
      xml = c.dev->fetchXml();
    } catch (const gev::Error& e) {
      c.say(std::string("reading the description: ") + e.what(), true);
      return e.kind() == gev::ErrorKind::Timeout ? STATUS_TIMEOUT : STATUS_XML_READ_ERROR;
    }
    try {
      GenApi::CNodeMapFactory factory(xml.text);
      std::unique_ptr<GenApi::INodeMap> m(factory.CreateNodeMap());
      auto p = std::make_unique<Port>(*c.dev);
      // The name must match the port node in the camera's description; no match means the map
      // would have no way to reach registers.
      if (!m->Connect(p.get(), "Device")) return STATUS_XML_OPEN_ERROR;
      // Stored after the connection succeeded, so a failed load never leaves a map without a port.
      c.port = std::move(p);
      c.map = std::move(m);
    } catch (const GenICam::GenericException& e) {
      c.say(std::string("the description does not load: ") + e.what(), true);
      return STATUS_XML_OPEN_ERROR;
    }
    c.say("description " + xml.fileName + " loaded", false);
    return STATUS_OK;
  });
}

uint16_t GEVOpenMessageChannel(uint8_t number, GEVEventCallback) {
  // The camera number is still checked, so an unknown camera is reported as such.
  if (!find(number)) return STATUS_CAMERA_NOT_INIT;
  return STATUS_NOT_SUPPORTED;
}

uint16_t GEVOpenStreamChannel(uint8_t number, uint32_t hostIp, uint16_t hostPort, uint32_t channel) {
  return withCamera(number, [&](Camera& c) -> uint16_t {
    if (channel > 511) return STATUS_INVALID_PARAMETER;
    if (c.channelOpen) return STATUS_ALLREADY_OPEN;
    // The camera states how many channels it has, and numbering starts at 0: with 2 channels, 0
    // and 1 are accepted.
    if (channel >= c.dev->readRegister(gev::reg::StreamChannels)) return STATUS_INVALID_PARAMETER;
    // 0 means the local address of the control connection. Other values come in network order and
    // are stored in host order.
    c.hostIp = hostIp ? ntohl(hostIp) : c.dev->control().localIp();
    c.hostPort = hostPort;
    c.channel = channel;
    c.channelOpen = true;
    return STATUS_OK;
  });
}

uint16_t GEVCloseStreamChannel(uint8_t number) {
  return withCamera(number, [&](Camera& c) -> uint16_t {
    if (!c.channelOpen) return STATUS_CAMERA_NOT_INIT;
    // The stream was set up for this channel, so it has to end first. This does nothing harmful to
    // the result if no stream runs.
    stopAcquisition(c);
    c.channelOpen = false;
    return STATUS_OK;
  });
}

uint16_t GEVSetPacketResend(uint8_t number, uint32_t on) {
  return withCamera(number, [&](Camera& c) {
    // Copied into the stream options at start, so a change takes effect with the next acquisition.
    c.resend = on != 0;
    return STATUS_OK;
  });
}

uint16_t GEVSetHeartbeatRate(uint8_t number, uint32_t ms) {
  return withCamera(number, [&](Camera& c) -> uint16_t {
    if (ms < 100 || ms > 600000) return STATUS_INVALID_PARAMETER;
    c.dev->setHeartbeatTimeout(ms);
    return STATUS_OK;
  });
}

uint16_t GEVGetHeartbeatRate(uint8_t number, uint32_t* ms) {
  if (!ms) return STATUS_INVALID_PARAMETER;
  return withCamera(number, [&](Camera& c) {
    *ms = c.dev->readRegister(gev::reg::HeartbeatTimeout);
    return STATUS_OK;
  });
}

uint16_t GEVSetChannelParameter(uint8_t number, const GEVChannelParameter* p) {
  if (!p) return STATUS_INVALID_PARAMETER;
  return withCamera(number, [&](Camera& c) -> uint16_t {
    // Checked in full before the first assignment, so a bad field changes nothing.
    if (p->ackTimeoutMs == 0 || p->ackTimeoutMs > 60000 || p->retries > 20 || p->maxPendingMs > 600000 ||
        p->flags != 0 || p->imageTimeoutMs == 0 || p->imageTimeoutMs > 600000)
      return STATUS_INVALID_PARAMETER;
    // Read, change and write back, so that settings without a field in this record keep their
    // values.
    gev::Settings s = c.dev->settings();
    s.ackTimeoutMs = int(p->ackTimeoutMs);
    s.retries = p->retries;
    s.maxPendingMs = int(p->maxPendingMs);
    c.dev->setSettings(s);
    c.imageTimeoutMs = p->imageTimeoutMs;
    return STATUS_OK;
  });
}

uint16_t GEVSetPacketsOutOfOrder(uint8_t number, uint8_t packets) {
  // The reassembly takes packets in any order; the value is kept for the caller only.
  return withCamera(number, [&](Camera& c) {
    c.outOfOrder = packets;
    return STATUS_OK;
  });
}

// ---- filter driver ----

uint16_t GEVInitFilterDriver(uint8_t number) {
  // Reports that no driver can be opened, or that the number is unknown.
  return find(number) ? STATUS_CANNOT_OPEN_DRIVER : STATUS_CAMERA_NOT_INIT;
}
uint16_t GEVCloseFilterDriver(uint8_t number) {
  return find(number) ? STATUS_CANNOT_OPEN_DRIVER : STATUS_CAMERA_NOT_INIT;
}
uint16_t GEVGetFilterDriverVersion(uint8_t number, uint8_t* major, uint8_t* minorPatch) {
  // Both pointers are checked but left unwritten, as there is no version to give.
  if (!major || !minorPatch) return STATUS_INVALID_PARAMETER;
  return find(number) ? STATUS_CANNOT_OPEN_DRIVER : STATUS_CAMERA_NOT_INIT;
}

// ---- features ----

uint16_t GEVGetFeatureInteger(uint8_t number, const char* name, int64_t* value) {
  if (!value) return STATUS_INVALID_PARAMETER;
  return withMap(number, name, [&](Camera&, GenApi::INode* n) {
    // Needed by readNumber's signature and not used; a float feature arrives here rounded.
    double f;
    return readNumber(n, f, *value);
  });
}

uint16_t GEVSetFeatureInteger(uint8_t number, const char* name, int64_t value) {
  // The last argument selects which of the two numbers is the real one; the 0.0 is a filler.
  return withMap(number, name, [&](Camera&, GenApi::INode* n) { return writeNumber(n, 0.0, value, false); });
}

uint16_t GEVGetFeatureFloat(uint8_t number, const char* name, double* value) {
  if (!value) return STATUS_INVALID_PARAMETER;
  return withMap(number, name, [&](Camera&, GenApi::INode* n) {
    int64_t i;
    return readNumber(n, *value, i);
  });
}

uint16_t GEVSetFeatureFloat(uint8_t number, const char* name, double value) {
  return withMap(number, name, [&](Camera&, GenApi::INode* n) { return writeNumber(n, value, 0, true); });
}

uint16_t GEVGetFeatureBoolean(uint8_t number, const char* name, uint32_t* value) {
  if (!value) return STATUS_INVALID_PARAMETER;
  return withMap(number, name, [&](Camera&, GenApi::INode* n) -> uint16_t {
    double f;
    int64_t i;
    const uint16_t s = readNumber(n, f, i);
    // Any numeric feature is accepted and every value but 0 counts as true. A float is rounded
    // first, so 0.4 reads as 0. On failure the caller's variable is left alone.
    if (s == STATUS_OK) *value = i != 0 ? 1 : 0;
    return s;
  });
}

uint16_t GEVGetFeatureString(uint8_t number, const char* name, char* text) {
  if (!text) return STATUS_INVALID_PARAMETER;
  return withMap(number, name, [&](Camera&, GenApi::INode* n) -> uint16_t {
    if (!GenApi::IsReadable(n)) return STATUS_ACCESS_DENIED;
    // Commands and categories have no value that could be given as text.
    if (n->GetPrincipalInterfaceType() == GenApi::intfICommand ||
        n->GetPrincipalInterfaceType() == GenApi::intfICategory)
      return STATUS_INVALID_PARAMETER;
    // The length is not a parameter, so the caller must provide at least 260 bytes; longer text is
    // cut to 259 characters.
    copyText(text, 260, GenApi::CValuePtr(n)->ToString());
    return STATUS_OK;
  });
}

uint16_t GEVGetFeatureParameter(uint8_t number, const char* name, GEVFeatureParameter* p) {
  if (!p) return STATUS_INVALID_PARAMETER;
  return withMap(number, name, [&](Camera&, GenApi::INode* n) -> uint16_t {
    *p = GEVFeatureParameter{};
    // Defaults for types without a range: the limits stay at kNoLimit and the increment at 1
    // unless a case below replaces them.
    p->minimum = p->maximum = kNoLimit;
    p->increment = 1;
    p->readable = GenApi::IsReadable(n) ? 1 : 0;
    p->writable = GenApi::IsWritable(n) ? 1 : 0;
    switch (n->GetPrincipalInterfaceType()) {
      case GenApi::intfIInteger: {
        GenApi::CIntegerPtr i(n);
        p->type = GEV_FT_INTEGER;
        p->minimum = i->GetMin();
        p->maximum = i->GetMax();
        const int64_t inc = i->GetInc();
        // The field has 16 bits: 4 stays 4, while 70000 is stored as 0xFFFF, as is an increment
        // that is not positive.
        p->increment = inc > 0 && inc < 0xFFFF ? uint16_t(inc) : 0xFFFF;
        copyText(p->unit, sizeof p->unit, i->GetUnit());
        break;
      }
      case GenApi::intfIFloat: {
        GenApi::CFloatPtr f(n);
        p->type = GEV_FT_FLOAT;
        const double lo = f->GetMin(), hi = f->GetMax();
        // Rounding inwards keeps the integer limits inside the real range: 0.5 to 99.9 becomes 1
        // to 99. Limits too large for int64_t stay at kNoLimit.
        if (lo > -9.0e18 && lo < 9.0e18) p->minimum = int64_t(std::ceil(lo));
        if (hi > -9.0e18 && hi < 9.0e18) p->maximum = int64_t(std::floor(hi));
        copyText(p->unit, sizeof p->unit, f->GetUnit());
        break;
      }
      case GenApi::intfIBoolean: p->type = GEV_FT_BOOLEAN; break;
      case GenApi::intfIString: p->type = GEV_FT_STRING; break;
      case GenApi::intfIEnumeration: p->type = GEV_FT_ENUMERATION; break;
      case GenApi::intfICommand: p->type = GEV_FT_COMMAND; break;
      default: p->type = GEV_FT_OTHER; break;
    }
    if (p->readable) {
      int64_t i = 0;
      double f = 0;
      // Strings, commands and other types without a number fail here, and their value fields stay
      // 0 without failing the whole call.
      if (readNumber(n, f, i) == STATUS_OK) {
        p->value = i;
        p->floatValue = f;
      }
    }
    return STATUS_OK;
  });
}

uint16_t GEVExecuteCommand(uint8_t number, const char* name) {
  return withMap(number, name, [&](Camera&, GenApi::INode* n) -> uint16_t {
    if (n->GetPrincipalInterfaceType() != GenApi::intfICommand) return STATUS_INVALID_PARAMETER;
    if (!GenApi::IsWritable(n)) return STATUS_WRITE_PROTECT;
    // Returns once the command has been issued; it does not poll for the command's completion.
    GenApi::CCommandPtr(n)->Execute();
    return STATUS_OK;
  });
}

// ---- packet size ----

uint16_t GEVTestPacket(uint8_t number, uint32_t* received) {
  if (!received) return STATUS_INVALID_PARAMETER;
  *received = 0;
  return withCamera(number, [&](Camera& c) -> uint16_t {
    if (!c.channelOpen) return STATUS_CAMERA_NOT_INIT;
    // The probe redirects the channel's destination registers, which would take the packets away
    // from a running stream.
    if (c.stream) return STATUS_BUSY;
    const uint32_t size =
        c.dev->readRegister(gev::reg::Scps0 + c.channel * gev::reg::StreamChannelStride) & gev::reg::ScpsPacketSizeMask;
    *received = probe(c, size, 300);
    // The sizes must agree exactly; 0 means that no packet came within the 300 ms.
    return *received == size ? STATUS_OK : STATUS_TEST_PACKET_DATA_ERROR;
  });
}

uint16_t GEVTestFindMaxPacketSize(uint8_t number, uint16_t* size, uint16_t minimum, uint16_t maximum,
                                  uint16_t step) {
  if (!size) return STATUS_INVALID_PARAMETER;
  *size = 0;
  if (step == 0 || minimum > maximum) return STATUS_INVALID_PARAMETER;
  // Sizes below the smallest packet a GigE Vision camera must take are skipped.
  constexpr uint32_t kSmallest = 576;
  // Index of the first candidate that is large enough, rounded up. For minimum 500 and step 100 it
  // is (76 + 99) / 100 = 1, so the search starts at 600.
  const int64_t first = minimum >= kSmallest ? 0 : (kSmallest - minimum + step - 1) / step;
  if (minimum + first * step > maximum) return STATUS_INVALID_PARAMETER;
  return withCamera(number, [&](Camera& c) -> uint16_t {
    if (!c.channelOpen) return STATUS_CAMERA_NOT_INIT;
    if (c.stream) return STATUS_BUSY;
    const uint32_t at = gev::reg::Scps0 + c.channel * gev::reg::StreamChannelStride;
    const uint32_t before = c.dev->readRegister(at);
    // Sizes that pass form a prefix of the candidates (the path carries
    // everything up to its limit), so the largest is found by bisection.
    auto fits = [&](uint32_t k) {
      const uint32_t s = minimum + k * step;
      try {
        return probe(c, s, 150) == s;
      } catch (const gev::Error& e) {
        // A refusal counts as a size that does not fit and the search goes on; other errors, such
        // as a lost connection, end it.
        if (e.kind() == gev::ErrorKind::Status) return false;  // the camera refuses that size
        throw;
      }
    };
    // Working on indices keeps every tried size on the caller's grid. For 500 to 1500 in steps of
    // 100, lo starts at 0 and hi at 10.
    int64_t lo = first - 1, hi = (maximum - minimum) / step;  // lo passes (or none), hi+1 fails
    if (fits(uint32_t(hi))) lo = hi;
    else {
      // The largest size has just failed, so the search covers the indices below it.
      --hi;
      while (lo < hi) {
        // Rounded up, so mid is always above lo and the loop ends even when hi is lo + 1. With a
        // path limit of 1250, the indices 5 (1000) and 7 (1200) pass, 8 (1300) fails, and 1200 is
        // the result.
        const int64_t mid = lo + (hi - lo + 1) / 2;
        if (fits(uint32_t(mid))) lo = mid;
        else hi = mid - 1;
      }
    }
    // lo never moved, so no candidate got through, and the register gets its earlier value back.
    if (lo < first) {
      c.dev->writeRegister(at, before & ~kFireTestPacket);
      return STATUS_TEST_PACKET_DATA_ERROR;
    }
    *size = uint16_t(minimum + lo * step);
    // Probing left the last tried size in the register, which need not be the best one. The found
    // size replaces it, with the camera's earlier flags.
    c.dev->writeRegister(at, (before & ~gev::reg::ScpsPacketSizeMask & ~kFireTestPacket) | *size);
    return STATUS_OK;
  });
}

// ---- acquisition ----

uint16_t GEVSetBufferCount(uint8_t number, uint16_t count) {
  return withCamera(number, [&](Camera& c) -> uint16_t {
    if (count == 0 || count > 4096) return STATUS_INVALID_PARAMETER;
    // A running stream has already allocated by the old count.
    if (c.stream) return STATUS_BUSY;
    c.bufferCount = count;
    return STATUS_OK;
  });
}

uint16_t GEVGetBufferCount(uint8_t number, uint16_t* count) {
  if (!count) return STATUS_INVALID_PARAMETER;
  return withCamera(number, [&](Camera& c) {
    *count = c.bufferCount;
    return STATUS_OK;
  });
}

uint16_t GEVAcquisitionStart(uint8_t number, uint32_t frames) {
  // Just continuous acquisition is offered, which is requested with 0.
  if (frames != 0) return STATUS_NOT_IMPLEMENTED;
  auto cam = find(number);
  if (!cam) return STATUS_CAMERA_NOT_INIT;
  return withMap(number, "AcquisitionStart", [&](Camera& c, GenApi::INode* start) -> uint16_t {
    if (!c.channelOpen) return STATUS_CAMERA_NOT_INIT;
    if (c.stream) return STATUS_BUSY;
    GenApi::CIntegerPtr payload = c.map->GetNode("PayloadSize");
    if (!payload) return STATUS_FEATURE_NOT_AVAILABLE;
    const int64_t bytes = payload->GetValue();
    // This value sizes every stream buffer, so it has to be positive.
    if (bytes <= 0) return STATUS_ERROR;
    gev::StreamOptions o;
    o.channel = c.channel;
    o.localIp = c.hostIp;
    o.localPort = c.hostPort;
    o.bufferCount = c.bufferCount;
    o.bufferSize = size_t(bytes);
    o.resend = c.resend;
    auto stream = std::make_unique<gev::Stream>(*c.dev, o);
    // The handlers keep a plain pointer to the camera. This holds because the camera owns the
    // stream and stops it before it goes away.
    Camera* self = &c;
    auto push = [self](gev::Frame&& f) {
      {
        std::lock_guard q(self->qm);
        self->frames.push_back(std::move(f));
      }
      self->qcv.notify_one();
    };
    stream->setFrameHandler(push);
    // Incomplete frames enter the same queue, so the caller receives them in order, marked by
    // STATUS_GRAB_ERROR, instead of seeing a gap.
    stream->setIncompleteHandler(push);
    {
      // The queue is prepared before start(), because the handler may run from then on and its
      // frames must not be wiped.
      std::lock_guard q(c.qm);
      c.frames.clear();
      c.acquiring = true;
    }
    try {
      // Listening starts before the camera sends, and the parameters are locked in between so that
      // the payload size cannot change under the allocated buffers.
      stream->start();
      c.stream = std::move(stream);
      c.payload = size_t(bytes);
      GenApi::CIntegerPtr lock = c.map->GetNode("TLParamsLocked");
      if (lock && GenApi::IsWritable(lock)) lock->SetValue(1);
      GenApi::CCommandPtr(start)->Execute();
    } catch (...) {
      // Undoes whatever was reached: the camera is unlocked, waiters are woken and a stored stream
      // is released. The rethrow lets withMap choose the status.
      stopAcquisition(c);
      throw;
    }
    return STATUS_OK;
  });
}

uint16_t GEVAcquisitionStop(uint8_t number) {
  return withCamera(number, [&](Camera& c) {
    stopAcquisition(c);
    return STATUS_OK;
  });
}

uint16_t GEVGetImage(uint8_t number, GEVImageInfo* info, void* buffer) {
  if (!info || !buffer) return STATUS_INVALID_PARAMETER;
  auto cam = find(number);
  if (!cam) return STATUS_CAMERA_NOT_INIT;
  // m is not held during the wait, so another thread can still change features or stop the
  // acquisition.
  gev::Frame f;
  const uint16_t s = takeFrame(*cam, f);
  if (s != STATUS_OK) return s;
  const size_t n = std::min(f.bufferSize(), f.info().size);
  if (n) std::memcpy(buffer, f.data(), n);
  size_t payload = 0;
  {
    // Locked just for this read, after the copy, so a long copy does not hold up other calls.
    std::lock_guard lk(cam->m);
    payload = cam->payload;
  }
  // A frame dropped for want of a buffer has none: the caller's payload-sized buffer is cleared.
  clearTail(f, static_cast<uint8_t*>(buffer), n, std::max(f.bufferSize(), payload));
  return fillInfo(f, info, n);
}

uint16_t GEVAnnounceUserBuffer(uint8_t number, uint16_t index, void* buffer, uint32_t size) {
  return withCamera(number, [&](Camera& c) -> uint16_t {
    // Indices are limited to 255 because they are handed back as uint8_t.
    if (!buffer || size == 0 || index > 255) return STATUS_INVALID_PARAMETER;
    // The set of buffers is fixed while a stream runs.
    if (c.stream) return STATUS_BUSY;
    if (c.userBuffers.count(index)) return STATUS_ALLREADY_OPEN;
    c.userBuffers[index] = UserBuffer{static_cast<uint8_t*>(buffer), size, false};
    return STATUS_OK;
  });
}

uint16_t GEVGetImageUserBuffer(uint8_t number, GEVImageInfo* info, uint8_t* index) {
  if (!info || !index) return STATUS_INVALID_PARAMETER;
  auto cam = find(number);
  if (!cam) return STATUS_CAMERA_NOT_INIT;
  gev::Frame f;
  const uint16_t s = takeFrame(*cam, f);
  if (s != STATUS_OK) return s;
  std::lock_guard lk(cam->m);
  // Visits the buffers by rising index and uses the first free one.
  for (auto& [i, b] : cam->userBuffers) {
    if (b.busy) continue;
    // A buffer smaller than the image receives just its beginning: with 1000 bytes of room and an
    // image of 1500, 1000 are copied and reported as the size.
    const size_t n = std::min<size_t>(b.size, std::min(f.bufferSize(), f.info().size));
    std::memcpy(b.data, f.data(), n);
    clearTail(f, b.data, n, std::min<size_t>(b.size, std::max(f.bufferSize(), cam->payload)));
    b.busy = true;
    *index = uint8_t(i);
    return fillInfo(f, info, n);
  }
  // Reached when no buffer was free; the status tells whether none was announced or all are still
  // with the caller.
  return cam->userBuffers.empty() ? STATUS_INVALID_PARAMETER : STATUS_DATA_OVERRUN;
}

uint16_t GEVQueueUserBuffer(uint8_t number, uint8_t index) {
  return withCamera(number, [&](Camera& c) -> uint16_t {
    auto it = c.userBuffers.find(index);
    // A buffer that is not busy holds no image to give back, so queueing it twice is refused.
    if (it == c.userBuffers.end() || !it->second.busy) return STATUS_INVALID_PARAMETER;
    it->second.busy = false;
    return STATUS_OK;
  });
}

uint16_t GEVReleaseUserBuffers(uint8_t number) {
  return withCamera(number, [&](Camera& c) -> uint16_t {
    if (c.stream) return STATUS_BUSY;
    // Forgets the buffers, including busy ones, without freeing their memory, which belongs to the
    // caller.
    c.userBuffers.clear();
    return STATUS_OK;
  });
}

}  // namespace devevalib
