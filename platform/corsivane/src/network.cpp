// Network adapters, cameras, features and camera streams over platform/gev
// and platform/genapi.
#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <list>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <genapi/GenApi.h>

#include "gev/gev.h"
#include "internal.h"

namespace corsivane {

int32_t targetProcessor();  // core.cpp

namespace {

// ---- settings ----

// Largest image a stream makes room for; each stream holds several such slots.
constexpr uint64_t kDefaultMaxPayloadBytes = 64ull << 20;
// What a camera's PayloadSize may add to its image geometry (chunk data).
constexpr uint64_t kChunkAllowance = 1ull << 20;

struct NetSettings {
  std::mutex mutex;
  std::vector<uint32_t> targets;
  // Adapters given to the kit; unset: every adapter but loopback, as nothing
  // here takes an adapter away from the system.
  std::optional<std::set<std::string>> kitAdapters;
  uint64_t maxPayloadBytes = kDefaultMaxPayloadBytes;
};

std::vector<std::string> split(const std::string& s, const char* seps) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (std::strchr(seps, c)) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else if (c != ' ') {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

NetSettings* g_settings = nullptr;

NetSettings& settings() {
  static NetSettings* s = g_settings = [] {
    auto* n = new NetSettings;
    if (const char* t = std::getenv("CORSIVANE_DISCOVERY_TARGETS")) {
      for (const auto& a : split(t, ",;")) {
        in_addr addr{};
        if (inet_pton(AF_INET, a.c_str(), &addr) == 1) n->targets.push_back(ntohl(addr.s_addr));
      }
    }
    if (const char* a = std::getenv("CORSIVANE_ADAPTERS")) {
      n->kitAdapters.emplace();
      for (const auto& name : split(a, ":;,")) n->kitAdapters->insert(name);
    }
    if (const char* m = std::getenv("CORSIVANE_MAX_PAYLOAD_BYTES")) {
      char* end = nullptr;
      const unsigned long long v = std::strtoull(m, &end, 10);
      if (end != m && *end == '\0' && v > 0) n->maxPayloadBytes = v;
    }
    return n;
  }();
  return *s;
}

// Freed with the library (unload or the end of the process), not by a static destructor.
__attribute__((destructor)) void freeSettings() { delete g_settings; }

void putText(char* dst, size_t width, const std::string& s) {
  std::memset(dst, 0, width);
  std::memcpy(dst, s.data(), std::min(s.size(), width - 1));
}

KSError errorOf(const gev::Error& e) {
  switch (e.kind()) {
    case gev::ErrorKind::Timeout: return KSERROR_TIMEOUT;
    case gev::ErrorKind::Lost: return KSERROR_CAMERA_LOST;
    case gev::ErrorKind::InvalidArgument: return KSERROR_INVALID_PARAMETER;
    case gev::ErrorKind::NotOpen: return KSERROR_NOT_OPEN;
    case gev::ErrorKind::Status:
      if (e.status() == gev::status::AccessDenied || e.status() == gev::status::Busy) return KSERROR_DEVICE_BUSY;
      if (e.status() == gev::status::WriteProtect) return KSERROR_ACCESS_DENIED;
      if (e.status() == gev::status::InvalidAddress) return KSERROR_OUT_OF_RANGE;
      return KSERROR_IO;
    default: return KSERROR_IO;
  }
}

// Runs f and turns the exceptions of the layers below into kit codes.
template <class F>
KSError guarded(F&& f) {
  try {
    return f();
  } catch (const gev::Error& e) {
    return errorOf(e);
  } catch (const GenICam::AccessException&) {
    return KSERROR_ACCESS_DENIED;
  } catch (const GenICam::OutOfRangeException&) {
    return KSERROR_OUT_OF_RANGE;
  } catch (const GenICam::InvalidArgumentException&) {
    return KSERROR_INVALID_PARAMETER;
  } catch (const GenICam::TimeoutException&) {
    return KSERROR_TIMEOUT;
  } catch (const std::bad_alloc&) {
    return KSERROR_OUT_OF_MEMORY;
  } catch (const std::exception&) {
    return KSERROR_IO;
  }
}

uint64_t monotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

// ---- adapters ----

struct Adapter : Object {
  std::mutex mutex;
  std::string name;
  bool isVirtual = false;
  std::vector<std::pair<KSHandle, std::string>> members;
  KSIpConfig ip{};
  int32_t cpu = -1;
  std::vector<gev::DeviceInfo> found;

  std::vector<std::string> interfaces() {
    std::lock_guard lk(mutex);
    if (!isVirtual) return {name};
    std::vector<std::string> out;
    for (auto& m : members) out.push_back(m.second);
    return out;
  }
};

std::string hardwareIdOf(const gev::DeviceInfo& d) {
  const auto& m = d.data.mac;
  if (std::all_of(m.begin(), m.end(), [](uint8_t b) { return b == 0; })) return gev::ipToString(d.ip);
  return gev::macToString(m);
}

std::vector<gev::DeviceInfo> discoverOn(const std::vector<std::string>& ifaces) {
  gev::DiscoveryOptions o;
  o.adapters = ifaces;
  {
    auto& s = settings();
    std::lock_guard lk(s.mutex);
    o.unicastTargets = s.targets;
  }
  o.timeoutMs = 200;
  std::vector<gev::DeviceInfo> out;
  std::set<std::string> seen;
  for (auto& d : gev::discover(o))
    if (seen.insert(hardwareIdOf(d)).second) out.push_back(d);
  return out;
}

// ---- cameras ----

class Port : public GenApi::IPort {
 public:
  explicit Port(gev::Device& d) : dev_(d) {}
  GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
  void Read(void* buffer, int64_t address, int64_t length) override {
    dev_.readMemory(uint64_t(address), {static_cast<uint8_t*>(buffer), size_t(length)});
  }
  void Write(const void* buffer, int64_t address, int64_t length) override {
    dev_.writeMemory(uint64_t(address), {static_cast<const uint8_t*>(buffer), size_t(length)});
  }

 private:
  gev::Device& dev_;
};

struct Stream;

struct Camera : Object {
  std::unique_ptr<gev::Device> dev;
  std::mutex mapMutex;  // node map use
  std::unique_ptr<Port> port;
  std::unique_ptr<GenApi::INodeMap> map;
  std::atomic<KSHandle> eventCallBack{0};
  KSHandle self = 0;
  std::mutex streamsMutex;
  std::vector<std::weak_ptr<Stream>> streams;

  GenApi::INodeMap& nodeMap() {  // mapMutex held
    if (!map) {
      const gev::XmlDocument xml = dev->fetchXml();
      GenApi::CNodeMapFactory factory(xml.text);
      std::unique_ptr<GenApi::INodeMap> m(factory.CreateNodeMap());
      auto p = std::make_unique<Port>(*dev);
      if (!m->Connect(p.get(), "Device")) throw gev::Error(gev::ErrorKind::Protocol, "cannot connect node map");
      port = std::move(p);
      map = std::move(m);
    }
    return *map;
  }
  void onLoss();
  void shutdown() override {
    {
      std::lock_guard lk(mapMutex);
      map.reset();
      port.reset();
    }
    if (dev) {
      try {
        dev->close();
      } catch (...) {
      }
    }
  }
};

// ---- streams ----

struct Stream : Object {
  std::shared_ptr<Camera> camera;  // its device must outlive the receiver
  KSHandle self = 0;
  std::unique_ptr<gev::Stream> gs;
  std::atomic<KSHandle> imageCb{0}, errorCb{0}, recordCb{0};

  // The threads inside one of the stream's handlers. A handler taken away waits for them
  // (but for its own thread), so what the old handler reads is not torn down under it.
  std::mutex handlersMutex;
  std::condition_variable handlersDone;
  std::multiset<std::thread::id> inHandlers;

  void fire(const std::atomic<KSHandle>& which, void* context) {
    const auto me = std::this_thread::get_id();
    {
      std::lock_guard lk(handlersMutex);
      inHandlers.insert(me);
    }
    try {
      fireCallBack(which.load(), context);
    } catch (...) {
      leaveHandler(me);
      throw;
    }
    leaveHandler(me);
  }
  void leaveHandler(std::thread::id me) {
    {
      std::lock_guard lk(handlersMutex);
      inHandlers.erase(inHandlers.find(me));
    }
    handlersDone.notify_all();
  }
  void setHandler(std::atomic<KSHandle>& which, KSHandle callBack) {
    which.store(callBack);
    const auto me = std::this_thread::get_id();
    std::unique_lock lk(handlersMutex);
    handlersDone.wait(lk, [&] { return inHandlers.size() == inHandlers.count(me); });
  }

  enum class SlotState { Free, Receiving, Pending, Held };
  struct Slot {
    std::unique_ptr<uint8_t[]> data;
    size_t filled = 0;  // bytes an earlier image left, cleared before the slot is reused
    KSCameraImage record{};
    SlotState state = SlotState::Free;
  };
  std::mutex mutex;
  std::vector<Slot> slots;
  size_t slotSize = 0;
  std::deque<uint32_t> freeSlots;  // least recently released first
  std::deque<uint32_t> pending;    // tokens: slot indices, or kLentToken bits for lent buffers

  // The caller's memory lent for images (KSX_lendCameraBuffer), in the order lent. A
  // withdrawn entry is never taken again; it stays only until its image comes back.
  static constexpr uint32_t kLentToken = 0x80000000u;
  struct Lent {
    uint8_t* data;
    size_t size;
    uint64_t tag;
    uint32_t token;
    SlotState state = SlotState::Free;
    bool withdrawn = false;
    KSCameraImage record{};
  };
  std::list<Lent> lent;
  uint32_t nextLentToken = 0;
  std::condition_variable lentDone;  // a lent buffer stopped receiving

  Lent* lentByToken(uint32_t token) {  // under the mutex
    for (Lent& l : lent)
      if (l.token == token) return &l;
    return nullptr;
  }
  Lent* freeLent() {  // under the mutex
    for (Lent& l : lent)
      if (l.state == SlotState::Free && !l.withdrawn) return &l;
    return nullptr;
  }
  // A lent buffer's frame ended without an image: lent again, or gone once withdrawn.
  // Lent again behind the others, so its bytes last as long as possible.
  void unlend(Lent& l) {  // under the mutex
    l.state = SlotState::Free;
    auto it = std::find_if(lent.begin(), lent.end(), [&](const Lent& x) { return &x == &l; });
    if (l.withdrawn) lent.erase(it);
    else lent.splice(lent.end(), lent, it);
    lentDone.notify_all();
  }
  // A whole image in a lent buffer waits for the consumer; bytes past it up to the
  // slot size (where a stray datagram may have landed) are cleared. Under the mutex.
  void publishLent(Lent& l, KSCameraImage& rec, size_t kept) {
    if (slotSize > kept) std::memset(l.data + kept, 0, slotSize - kept);
    rec.pData = reinterpret_cast<uint64_t>(l.data);
    rec.dataSize = uint32_t(kept);
    rec.bufferIndex = KSX_LENT_BUFFER_INDEX;
    rec.hStream = self;
    rec.reserved = l.tag;
    l.record = rec;
    l.state = SlotState::Pending;
    pending.push_back(l.token);
    lentDone.notify_all();
  }

  // Copies an image into the buffer released longest ago and runs the image
  // handler; without a free buffer the stream-record handler hears of it. An
  // incomplete image carries no pixels (the holes of its frame hold an earlier
  // frame's bytes), and no slot ever shows bytes of an image before it.
  KSError deliver(KSCameraImage rec, const uint8_t* data, size_t size) {
    bool have = false;
    {
      std::lock_guard lk(mutex);
      Lent* l = rec.status == 1 && data && size <= slotSize ? freeLent() : nullptr;
      if (l) {
        std::memcpy(l->data, data, size);
        publishLent(*l, rec, size);
        have = true;
      } else if (!freeSlots.empty()) {
        const uint32_t i = freeSlots.front();
        freeSlots.pop_front();
        Slot& s = slots[i];
        const size_t n = data && rec.status == 1 ? std::min(size, slotSize) : 0;
        if (n) std::memcpy(s.data.get(), data, n);
        publish(i, rec, n, n);
        have = true;
      }
    }
    return announce(have, rec);
  }

  // The slot holds `written` bytes of this image (the first `kept` of them are
  // its pixels): the rest, and whatever an earlier image left, is cleared and
  // the slot waits for the consumer. Under the mutex.
  void publish(uint32_t i, KSCameraImage& rec, size_t kept, size_t written) {
    Slot& s = slots[i];
    const size_t dirty = std::min(std::max(s.filled, written), slotSize);
    if (dirty > kept) std::memset(s.data.get() + kept, 0, dirty - kept);
    s.filled = kept;
    rec.pData = reinterpret_cast<uint64_t>(s.data.get());
    rec.dataSize = uint32_t(kept);
    rec.bufferIndex = i;
    rec.hStream = self;
    rec.reserved = 0;
    s.record = rec;
    s.state = SlotState::Pending;
    pending.push_back(i);
  }

  KSError announce(bool have, KSCameraImage& rec) {
    if (!have) {
      KSStreamRecord r{2, KSERROR_NO_FREE_BUFFER, rec.blockId, rec.missingPackets, self};
      fire(recordCb, &r);
      return KSERROR_NO_FREE_BUFFER;
    }
    if (rec.status != 1) {
      KSStreamRecord r{1, KSERROR_INCOMPLETE_IMAGE, rec.blockId, rec.missingPackets, self};
      fire(recordCb, &r);
    }
    fire(imageCb, &rec);
    return KS_OK;
  }

  // The receiver writes straight into the kit's slots: a frame begins in the
  // free slot released longest ago, so the one copy is the kernel's out of
  // the socket.
  struct Slots : gev::BufferSource {
    Stream* stream;
    explicit Slots(Stream* s) : stream(s) {}
    bool take(uint8_t*& data, size_t& size, uint32_t& token) override {
      std::lock_guard lk(stream->mutex);
      // Only the slot size is ever written, also into a larger lent buffer.
      if (Lent* l = stream->freeLent()) {
        l->state = SlotState::Receiving;
        token = l->token;
        data = l->data;
        size = stream->slotSize;
        return true;
      }
      if (stream->freeSlots.empty()) return false;
      token = stream->freeSlots.front();
      stream->freeSlots.pop_front();
      Slot& s = stream->slots[token];
      s.state = SlotState::Receiving;
      data = s.data.get();
      size = stream->slotSize;
      return true;
    }
    // A frame that was not published (none is, but a throwing handler) frees its slot.
    void give(uint32_t token) override {
      std::lock_guard lk(stream->mutex);
      if (token & kLentToken) {
        Lent* l = stream->lentByToken(token);
        if (l && l->state == SlotState::Receiving) stream->unlend(*l);
        return;
      }
      Slot& s = stream->slots[token];
      if (s.state != SlotState::Receiving) return;
      s.state = SlotState::Free;
      s.filled = stream->slotSize;  // unknown bytes: cleared before the slot shows an image
      stream->freeSlots.push_back(token);
    }
  };

  void onFrame(gev::Frame&& f) {
    const gev::FrameInfo& fi = f.info();
    KSCameraImage rec{};
    rec.status = fi.status == gev::FrameStatus::Complete ? 1 : 2;
    rec.payloadType = fi.payloadType;
    rec.blockId = fi.blockId;
    rec.timestamp = fi.timestamp;
    rec.offsetX = fi.offsetX;
    rec.offsetY = fi.offsetY;
    rec.pixelFormat = fi.pixelFormat;
    rec.width = fi.width;
    rec.height = fi.height;
    rec.paddingX = fi.paddingX;
    rec.missingPackets = fi.packetsMissing;
    if (!f) {  // dropped for want of a slot
      announce(false, rec);
      return;
    }
    {
      std::unique_lock lk(mutex);
      for (Lent& l : lent) {
        if (l.data != f.data() || l.state != SlotState::Receiving) continue;
        if (rec.status == 1 && l.withdrawn) {
          // Its owner waits to have it back: the image goes into one of the stream's own.
          lk.unlock();
          deliver(rec, f.data(), std::min(fi.size, slotSize));
          lk.lock();
          if (Lent* again = lentByToken(l.token)) unlend(*again);
          return;
        }
        if (rec.status == 1) {
          // The completion rule guarantees every byte up to the image's size is this frame's.
          publishLent(l, rec, std::min(fi.size, slotSize));
          lk.unlock();
          announce(true, rec);
          return;
        }
        unlend(l);
        lk.unlock();
        deliver(rec, nullptr, 0);  // reported without pixels through the stream's own slots
        return;
      }
    }
    bool own = false;
    {
      std::lock_guard lk(mutex);
      own = std::any_of(slots.begin(), slots.end(), [&](const Slot& s) { return s.data.get() == f.data(); });
    }
    if (!own) {  // the receiver's own memory: copied into a slot
      deliver(rec, f.data(), fi.size);
      return;
    }
    uint32_t slot = 0;
    {
      std::lock_guard lk(mutex);
      slot = uint32_t(std::find_if(slots.begin(), slots.end(),
                                   [&](const Slot& s) { return s.data.get() == f.data(); }) - slots.begin());
      // A whole frame's bytes up to its size are all its own (the completion
      // rule); past them, and anywhere in any other frame, the kernel may have
      // put a datagram that missed its predicted place: cleared.
      if (slot < slots.size() && slots[slot].state == SlotState::Receiving)
        publish(slot, rec, rec.status == 1 ? std::min(fi.size, slotSize) : 0, slotSize);
      else
        slot = uint32_t(slots.size());
    }
    announce(slot < slots.size(), rec);
  }

  void onLost() {
    KSStreamRecord r{3, KSERROR_CAMERA_LOST, 0, 0, self};
    fire(errorCb, &r);
    fire(recordCb, &r);
  }

  void shutdown() override {
    if (gs) {
      try {
        gs->stop();
      } catch (...) {
      }
    }
  }
  ~Stream() override { gs.reset(); }  // the receive thread ends before the slots go
};

void Camera::onLoss() {
  KSCameraEventData d{monotonicNs(), KSERROR_CAMERA_LOST, self};
  fireCallBack(eventCallBack, &d);
  std::vector<std::shared_ptr<Stream>> live;
  {
    std::lock_guard lk(streamsMutex);
    for (auto& w : streams)
      if (auto s = w.lock()) live.push_back(s);
  }
  for (auto& s : live) s->onLost();
}

std::atomic<uint32_t> g_openAttempts{0};

// Resend budgets of a camera stream: a frame asks at most this often, the stream at most
// this often a second (1 % of a gigabit link's large packets is some 140 a second).
constexpr uint32_t kResendPerFrame = 64;
constexpr uint32_t kResendPerSecond = 1000;

uint32_t featureType(GenApi::INode* n) {
  switch (n->GetPrincipalInterfaceType()) {
    case GenApi::intfICommand: return KS_FEATURE_TYPE_COMMAND;
    case GenApi::intfIBoolean: return KS_FEATURE_TYPE_BOOLEAN;
    case GenApi::intfIEnumeration: return KS_FEATURE_TYPE_ENUMERATION;
    case GenApi::intfIInteger: return KS_FEATURE_TYPE_INTEGER;
    case GenApi::intfIString: return KS_FEATURE_TYPE_STRING;
    case GenApi::intfIFloat: return KS_FEATURE_TYPE_FLOAT;
    case GenApi::intfIRegister: return KS_FEATURE_TYPE_REGISTER;
    case GenApi::intfICategory: return KS_FEATURE_TYPE_CATEGORY;
    default: return KS_FEATURE_TYPE_OTHER;
  }
}

KSError putTextResult(const std::string& s, void* data, uint32_t length) {
  if (length == 0) return KSERROR_BUFFER_TOO_SMALL;
  auto* out = static_cast<char*>(data);
  const size_t n = std::min<size_t>(s.size(), length - 1);
  std::memcpy(out, s.data(), n);
  out[n] = '\0';
  return n < s.size() ? KSERROR_BUFFER_TOO_SMALL : KS_OK;
}

std::string textArg(const void* data, uint32_t length) {
  const char* p = static_cast<const char*>(data);
  if (length == 0) return p;
  return std::string(p, strnlen(p, length));
}

KSError configGet(GenApi::INode* n, void* data, uint32_t length) {
  const uint32_t type = featureType(n);
  if (!GenApi::IsReadable(n)) return KSERROR_ACCESS_DENIED;
  switch (type) {
    case KS_FEATURE_TYPE_INTEGER: {
      const int64_t v = GenApi::CIntegerPtr(n)->GetValue();
      if (length == 8) std::memcpy(data, &v, 8);
      else if (length == 4) {
        const int32_t v32 = int32_t(v);
        std::memcpy(data, &v32, 4);
      } else return KSERROR_WRONG_TYPE;
      return KS_OK;
    }
    case KS_FEATURE_TYPE_FLOAT: {
      if (length != 8) return KSERROR_WRONG_TYPE;
      const double v = GenApi::CFloatPtr(n)->GetValue();
      std::memcpy(data, &v, 8);
      return KS_OK;
    }
    case KS_FEATURE_TYPE_BOOLEAN: {
      if (length != 1) return KSERROR_WRONG_TYPE;
      *static_cast<uint8_t*>(data) = GenApi::CBooleanPtr(n)->GetValue() ? 1 : 0;
      return KS_OK;
    }
    case KS_FEATURE_TYPE_ENUMERATION: {
      GenApi::CEnumerationPtr e(n);
      if (length == 8) {
        const int64_t v = e->GetIntValue();
        std::memcpy(data, &v, 8);
        return KS_OK;
      }
      GenApi::IEnumEntry* cur = e->GetCurrentEntry();
      return putTextResult(cur ? cur->GetSymbolic() : e->ToString(), data, length);
    }
    case KS_FEATURE_TYPE_COMMAND: return KSERROR_WRONG_TYPE;
    default: return putTextResult(GenApi::CValuePtr(n)->ToString(), data, length);
  }
}

KSError configSet(GenApi::INode* n, const void* data, uint32_t length) {
  const uint32_t type = featureType(n);
  if (type == KS_FEATURE_TYPE_COMMAND) {
    if (!GenApi::IsWritable(n)) return KSERROR_ACCESS_DENIED;
    GenApi::CCommandPtr(n)->Execute();
    return KS_OK;
  }
  if (!data) return KSERROR_MISSING_PARAMETER;
  if (!GenApi::IsWritable(n)) return KSERROR_ACCESS_DENIED;
  switch (type) {
    case KS_FEATURE_TYPE_INTEGER: {
      int64_t v;
      if (length == 8) std::memcpy(&v, data, 8);
      else if (length == 4) {
        int32_t v32;
        std::memcpy(&v32, data, 4);
        v = v32;
      } else return KSERROR_WRONG_TYPE;
      GenApi::CIntegerPtr(n)->SetValue(v);
      return KS_OK;
    }
    case KS_FEATURE_TYPE_FLOAT: {
      if (length != 8) return KSERROR_WRONG_TYPE;
      double v;
      std::memcpy(&v, data, 8);
      GenApi::CFloatPtr(n)->SetValue(v);
      return KS_OK;
    }
    case KS_FEATURE_TYPE_BOOLEAN: {
      if (length != 1) return KSERROR_WRONG_TYPE;
      GenApi::CBooleanPtr(n)->SetValue(*static_cast<const uint8_t*>(data) != 0);
      return KS_OK;
    }
    case KS_FEATURE_TYPE_ENUMERATION: {
      GenApi::CEnumerationPtr e(n);
      if (length == 8) {
        int64_t v;
        std::memcpy(&v, data, 8);
        if (!e->GetEntry(v)) return KSERROR_OUT_OF_RANGE;
        e->SetIntValue(v);
        return KS_OK;
      }
      const std::string name = textArg(data, length);
      GenApi::IEnumEntry* entry = e->GetEntryByName(name);
      if (!entry) return KSERROR_NOT_FOUND;
      if (!GenApi::IsAvailable(entry)) return KSERROR_ENTRY_NOT_AVAILABLE;
      e->SetIntValue(entry->GetValue());
      return KS_OK;
    }
    default:
      GenApi::CValuePtr(n)->FromString(textArg(data, length));
      return KS_OK;
  }
}

KSError configLimit(GenApi::INode* n, uint32_t command, void* data, uint32_t length) {
  const uint32_t type = featureType(n);
  if (length != 8) return KSERROR_WRONG_TYPE;
  if (type == KS_FEATURE_TYPE_INTEGER) {
    GenApi::CIntegerPtr p(n);
    const int64_t v = command == KS_CAMERA_CONFIG_MIN ? p->GetMin() : command == KS_CAMERA_CONFIG_MAX ? p->GetMax()
                                                                                                     : p->GetInc();
    std::memcpy(data, &v, 8);
    return KS_OK;
  }
  if (type == KS_FEATURE_TYPE_FLOAT) {
    GenApi::CFloatPtr p(n);
    double v;
    if (command == KS_CAMERA_CONFIG_MIN) v = p->GetMin();
    else if (command == KS_CAMERA_CONFIG_MAX) v = p->GetMax();
    else v = p->HasInc() ? p->GetInc() : 0.0;
    std::memcpy(data, &v, 8);
    return KS_OK;
  }
  return KSERROR_WRONG_TYPE;
}

KSError configEntry(GenApi::INode* n, uint32_t index, void* data, uint32_t length) {
  if (featureType(n) != KS_FEATURE_TYPE_ENUMERATION) return KSERROR_WRONG_TYPE;
  GenApi::NodeList_t entries;
  GenApi::CEnumerationPtr(n)->GetEntries(entries);
  if (index >= entries.size()) return KSERROR_END_OF_LIST;
  GenApi::CEnumEntryPtr entry(entries[index]);
  if (!entry) return KSERROR_END_OF_LIST;
  if (!GenApi::IsImplemented(entry)) return KSERROR_ENTRY_NOT_IMPLEMENTED;
  const KSError r = putTextResult(entry->GetSymbolic(), data, length);
  if (r != KS_OK) return r;
  return GenApi::IsAvailable(entry) ? KS_OK : KSERROR_ENTRY_NOT_AVAILABLE;
}

}  // namespace

// The camera's PayloadSize, refused with KSERROR_OUT_OF_RANGE when it claims
// more than its geometry and some chunk data can fill: slots are sized by it.
KSError cameraPayload(GenApi::INodeMap& map, uint64_t& payload) {
  GenApi::CIntegerPtr p(map.GetNode("PayloadSize"));
  if (!p || !GenApi::IsReadable(p)) return KS_OK;
  const int64_t claim = p->GetValue();
  if (claim < 0) return KSERROR_OUT_OF_RANGE;
  payload = uint64_t(claim);
  GenApi::CIntegerPtr w(map.GetNode("Width")), h(map.GetNode("Height"));
  GenApi::CEnumerationPtr f(map.GetNode("PixelFormat"));
  if (!w || !h || !f || !GenApi::IsReadable(w) || !GenApi::IsReadable(h) || !GenApi::IsReadable(f)) return KS_OK;
  const int64_t width = w->GetValue(), height = h->GetValue(), format = f->GetIntValue();
  if (width < 0 || height < 0 || width > 0xFFFFFFFF || height > 0xFFFFFFFF) return KSERROR_OUT_OF_RANGE;
  const auto image = gev::imagePayloadBytes(uint32_t(format), uint32_t(width), uint32_t(height), 0, 0);
  if (image && payload > *image + kChunkAllowance) return KSERROR_OUT_OF_RANGE;
  return KS_OK;
}

}  // namespace corsivane

using namespace corsivane;

extern "C" {

// ---- adapters ----

KS_API KSError KS_enumDevicesEx(const char* className, const char*, KSHandle, uint32_t index, char* pDeviceName,
                                uint32_t) {
  KS_GUARD_DRIVER();
  if (!className || !pDeviceName) return KSERROR_MISSING_PARAMETER;
  if (strcasecmp(className, "NET") != 0) return KSERROR_NOT_SUPPORTED;
  const auto list = gev::listAdapters();
  if (index >= list.size()) return KSERROR_END_OF_LIST;
  putText(pDeviceName, 256, list[index].name);
  return KS_OK;
}

KS_API KSError KS_getDeviceInfo(const char* deviceName, KSDeviceInfo* info, uint32_t) {
  KS_GUARD_DRIVER();
  if (!deviceName || !info) return KSERROR_MISSING_PARAMETER;
  if (info->structSize != sizeof(KSDeviceInfo)) return KSERROR_INVALID_PARAMETER;
  for (const auto& a : gev::listAdapters()) {
    if (a.name != deviceName) continue;
    std::memset(reinterpret_cast<uint8_t*>(info) + 4, 0, sizeof(KSDeviceInfo) - 4);
    putText(info->deviceName, sizeof info->deviceName, a.name);
    putText(info->deviceText, sizeof info->deviceText, "Network adapter " + a.name + " (" + gev::ipToString(a.ip) + ")");
    bool kit;
    {
      auto& s = settings();
      std::lock_guard lk(s.mutex);
      kit = s.kitAdapters ? s.kitAdapters->count(a.name) > 0 : !a.loopback;
    }
    if (kit) putText(info->friendlyName, sizeof info->friendlyName, "Kithara Network Adapter " + a.name);
    putText(info->pciLocation, sizeof info->pciLocation, a.pciLocation);
    std::memcpy(info->mac, a.mac.data(), 6);
    return KS_OK;
  }
  return KSERROR_NOT_FOUND;
}

KS_API KSError KS_openNetworkAdapter(KSHandle* phAdapter, const char* deviceName, KSNetworkAdapterConfig* config,
                                     uint32_t) {
  KS_GUARD_DRIVER();
  if (!phAdapter || !deviceName || !config) return KSERROR_MISSING_PARAMETER;
  *phAdapter = KS_INVALID_HANDLE;
  if (config->structSize != sizeof(KSNetworkAdapterConfig)) return KSERROR_INVALID_PARAMETER;
  const auto list = gev::listAdapters();
  if (std::none_of(list.begin(), list.end(), [&](const gev::Adapter& a) { return a.name == deviceName; }))
    return KSERROR_NOT_FOUND;
  auto a = std::make_shared<Adapter>();
  a->name = deviceName;
  a->cpu = targetProcessor();
  *phAdapter = addHandle(Kind::Adapter, a);
  return *phAdapter ? KS_OK : KSERROR_OUT_OF_MEMORY;
}

KS_API KSError KS_openNetworkAdapterEx(KSHandle* phAdapter, KSHandle, KSNetworkAdapterConfig* config, uint32_t) {
  KS_GUARD_DRIVER();
  if (!phAdapter || !config) return KSERROR_MISSING_PARAMETER;
  *phAdapter = KS_INVALID_HANDLE;
  if (config->structSize != sizeof(KSNetworkAdapterConfig)) return KSERROR_INVALID_PARAMETER;
  auto a = std::make_shared<Adapter>();
  a->name = "Kithara Virtual Adapter";
  a->isVirtual = true;
  a->cpu = targetProcessor();
  *phAdapter = addHandle(Kind::Adapter, a);
  return *phAdapter ? KS_OK : KSERROR_OUT_OF_MEMORY;
}

KS_API KSError KS_aggregateNetworkAdapter(KSHandle hVirtual, KSHandle hMember, uint32_t) {
  KS_GUARD_DRIVER();
  auto v = get<Adapter>(hVirtual, Kind::Adapter);
  auto m = get<Adapter>(hMember, Kind::Adapter);
  if (!v || !m) return KSERROR_INVALID_HANDLE;
  if (!v->isVirtual || m->isVirtual || v == m) return KSERROR_INVALID_PARAMETER;
  std::lock_guard lk(v->mutex);
  for (auto& e : v->members)
    if (e.first == hMember) return KSERROR_RESOURCE_IN_USE;
  v->members.emplace_back(hMember, m->name);
  return KS_OK;
}

KS_API KSError KS_closeNetworkAdapter(KSHandle hAdapter, uint32_t) {
  KS_GUARD_DRIVER();
  return removeHandle(hAdapter, Kind::Adapter) ? KS_OK : KSERROR_INVALID_HANDLE;
}

KS_API KSError KS_execNetworkCommand(KSHandle hAdapter, uint32_t command, void* pParam, uint32_t) {
  KS_GUARD_DRIVER();
  auto a = get<Adapter>(hAdapter, Kind::Adapter);
  if (!a) return KSERROR_INVALID_HANDLE;
  if (!pParam) return KSERROR_MISSING_PARAMETER;
  std::lock_guard lk(a->mutex);
  switch (command) {
    case KS_NETWORK_SET_IP_CONFIG: std::memcpy(&a->ip, pParam, sizeof a->ip); return KS_OK;
    case KS_NETWORK_GET_IP_CONFIG: std::memcpy(pParam, &a->ip, sizeof a->ip); return KS_OK;
    default: return KSERROR_NOT_SUPPORTED;
  }
}

// ---- cameras ----

KS_API KSError KS_enumCameras(KSHandle hAdapter, uint32_t index, KSCameraInfo* info, uint32_t) {
  KS_GUARD_DRIVER();
  if (!info) return KSERROR_MISSING_PARAMETER;
  if (info->structSize != sizeof(KSCameraInfo)) return KSERROR_INVALID_PARAMETER;
  auto a = get<Adapter>(hAdapter, Kind::Adapter);
  if (!a) return KSERROR_INVALID_HANDLE;
  const auto ifaces = a->interfaces();
  if (ifaces.empty()) return KSERROR_END_OF_LIST;
  bool refresh;
  {
    std::lock_guard lk(a->mutex);
    refresh = index == 0 || index >= a->found.size();
  }
  if (refresh) {
    std::vector<gev::DeviceInfo> found;
    const KSError r = guarded([&] {
      found = discoverOn(ifaces);
      return KS_OK;
    });
    if (r != KS_OK) return r;
    std::lock_guard lk(a->mutex);
    a->found = std::move(found);
  }
  std::lock_guard lk(a->mutex);
  if (index >= a->found.size()) return KSERROR_END_OF_LIST;
  const auto& d = a->found[index];
  std::memset(reinterpret_cast<uint8_t*>(info) + 4, 0, sizeof(KSCameraInfo) - 4);
  putText(info->hardwareId, sizeof info->hardwareId, hardwareIdOf(d));
  putText(info->vendor, sizeof info->vendor, d.data.manufacturer);
  putText(info->model, sizeof info->model, d.data.model);
  putText(info->serialNumber, sizeof info->serialNumber, d.data.serial);
  info->ipAddress = d.ip;
  info->subnetMask = d.data.mask;
  info->gateway = d.data.gateway;
  info->localAddress = d.localIp;
  putText(info->deviceVersion, sizeof info->deviceVersion, d.data.version);
  putText(info->userName, sizeof info->userName, d.data.userName);
  return KS_OK;
}

KS_API KSError KS_openCamera(KSHandle* phCamera, KSHandle hAdapter, const char* hardwareId, uint32_t flags) {
  KS_GUARD_DRIVER();
  if (!phCamera || !hardwareId) return KSERROR_MISSING_PARAMETER;
  *phCamera = KS_INVALID_HANDLE;
  ++g_openAttempts;
  auto a = get<Adapter>(hAdapter, Kind::Adapter);
  if (!a) return KSERROR_INVALID_HANDLE;
  auto find = [&]() -> std::optional<gev::DeviceInfo> {
    std::lock_guard lk(a->mutex);
    for (auto& d : a->found)
      if (hardwareIdOf(d) == hardwareId) return d;
    return std::nullopt;
  };
  auto info = find();
  if (!info) {
    const auto ifaces = a->interfaces();
    const KSError r = guarded([&] {
      auto found = discoverOn(ifaces);
      std::lock_guard lk(a->mutex);
      a->found = std::move(found);
      return KS_OK;
    });
    if (r != KS_OK) return r;
    info = find();
    if (!info) return KSERROR_NOT_FOUND;
  }
  auto cam = std::make_shared<Camera>();
  const KSError r = guarded([&] {
    cam->dev = gev::Device::open(*info, (flags & KSF_CAMERA_EXCLUSIVE) ? gev::Access::Exclusive : gev::Access::Control);
    return KS_OK;
  });
  if (r != KS_OK) return r;
  const KSHandle h = addHandle(Kind::Camera, cam);
  if (!h) {
    cam->shutdown();
    return KSERROR_OUT_OF_MEMORY;
  }
  cam->self = h;
  std::weak_ptr<Camera> weak = cam;
  cam->dev->setLossHandler([weak](const gev::LossEvent&) {
    if (auto c = weak.lock()) c->onLoss();
  });
  *phCamera = h;
  return KS_OK;
}

KS_API KSError KS_closeCamera(KSHandle hCamera, uint32_t) {
  KS_GUARD_DRIVER();
  auto cam = get<Camera>(hCamera, Kind::Camera);
  if (!cam) return KSERROR_INVALID_HANDLE;
  std::vector<std::shared_ptr<Stream>> live;
  {
    std::lock_guard lk(cam->streamsMutex);
    for (auto& w : cam->streams)
      if (auto s = w.lock()) live.push_back(s);
  }
  for (auto& s : live) removeHandle(s->self, Kind::Stream);
  removeHandle(hCamera, Kind::Camera);
  return KS_OK;
}

KS_API KSError KS_execCameraCommand(KSHandle hCamera, uint32_t command, uint32_t address, void* pData,
                                    uint32_t length, uint32_t) {
  KS_GUARD_DRIVER();
  auto cam = get<Camera>(hCamera, Kind::Camera);
  if (!cam) return KSERROR_INVALID_HANDLE;
  if (!pData) return KSERROR_MISSING_PARAMETER;
  return guarded([&]() -> KSError {
    switch (command) {
      case KS_CAMERA_READREG: {
        const uint32_t wire = htonl(cam->dev->readRegister(address));
        std::memcpy(pData, &wire, 4);
        return KS_OK;
      }
      case KS_CAMERA_WRITEREG: {
        uint32_t wire;
        std::memcpy(&wire, pData, 4);
        cam->dev->writeRegister(address, ntohl(wire));
        return KS_OK;
      }
      case KS_CAMERA_GET_GVCP_CONFIG: {
        if (length < sizeof(KSGvcpConfig)) return KSERROR_BUFFER_TOO_SMALL;
        const gev::Settings s = cam->dev->settings();
        KSGvcpConfig c{sizeof(KSGvcpConfig), uint32_t(s.ackTimeoutMs) * 10000u, uint32_t(s.retries),
                       cam->dev->heartbeatTimeoutMs() * 10000u};
        std::memcpy(pData, &c, sizeof c);
        return KS_OK;
      }
      case KS_CAMERA_SET_GVCP_CONFIG: {
        if (length < sizeof(KSGvcpConfig)) return KSERROR_BUFFER_TOO_SMALL;
        KSGvcpConfig c;
        std::memcpy(&c, pData, sizeof c);
        if (c.structSize != sizeof(KSGvcpConfig)) return KSERROR_INVALID_PARAMETER;
        if ((c.ackTimeout && c.ackTimeout < 10000u) || (c.heartbeatTimeout && c.heartbeatTimeout < 10000u))
          return KSERROR_OUT_OF_RANGE;
        gev::Settings s = cam->dev->settings();
        if (c.ackTimeout) s.ackTimeoutMs = int(c.ackTimeout / 10000u);
        s.retries = int(c.retryCount);
        cam->dev->setSettings(s);
        if (c.heartbeatTimeout) cam->dev->setHeartbeatTimeout(c.heartbeatTimeout / 10000u);
        return KS_OK;
      }
      default: return KSERROR_NOT_SUPPORTED;
    }
  });
}

KS_API KSError KS_readCameraMem(KSHandle hCamera, const uint64_t* pAddress, void* pBuffer, uint32_t length,
                                uint32_t) {
  KS_GUARD_DRIVER();
  auto cam = get<Camera>(hCamera, Kind::Camera);
  if (!cam) return KSERROR_INVALID_HANDLE;
  if (!pAddress || (!pBuffer && length)) return KSERROR_MISSING_PARAMETER;
  return guarded([&] {
    cam->dev->readMemory(*pAddress, {static_cast<uint8_t*>(pBuffer), length});
    return KS_OK;
  });
}

KS_API KSError KS_writeCameraMem(KSHandle hCamera, const uint64_t* pAddress, const void* pBuffer, uint32_t length,
                                 uint32_t) {
  KS_GUARD_DRIVER();
  auto cam = get<Camera>(hCamera, Kind::Camera);
  if (!cam) return KSERROR_INVALID_HANDLE;
  if (!pAddress || (!pBuffer && length)) return KSERROR_MISSING_PARAMETER;
  return guarded([&] {
    cam->dev->writeMemory(*pAddress, {static_cast<const uint8_t*>(pBuffer), length});
    return KS_OK;
  });
}

KS_API KSError KS_configCamera(KSHandle hCamera, uint32_t command, const char* name, uint32_t index, void* pData,
                               uint32_t length, uint32_t) {
  KS_GUARD_DRIVER();
  auto cam = get<Camera>(hCamera, Kind::Camera);
  if (!cam) return KSERROR_INVALID_HANDLE;
  if (!name) return KSERROR_MISSING_PARAMETER;
  if (command < KS_CAMERA_CONFIG_GET || command > KS_CAMERA_CONFIG_INC) return KSERROR_NOT_SUPPORTED;
  if (!pData && command != KS_CAMERA_CONFIG_SET) return KSERROR_MISSING_PARAMETER;
  std::lock_guard lk(cam->mapMutex);
  return guarded([&]() -> KSError {
    GenApi::INode* n = cam->nodeMap().GetNode(name);
    if (!n || !GenApi::IsImplemented(n)) return KSERROR_NOT_FOUND;
    switch (command) {
      case KS_CAMERA_CONFIG_GET: return configGet(n, pData, length);
      case KS_CAMERA_CONFIG_SET: return configSet(n, pData, length);
      case KS_CAMERA_CONFIG_TYPE: {
        if (length != 0 && length < 4) return KSERROR_BUFFER_TOO_SMALL;
        const uint32_t t = featureType(n);
        std::memcpy(pData, &t, 4);
        return KS_OK;
      }
      case KS_CAMERA_CONFIG_ENTRY: return configEntry(n, index, pData, length);
      default: return configLimit(n, command, pData, length);
    }
  });
}

namespace {
KSError setIfPresent(Camera& cam, const char* name, bool execute, int64_t value, bool ignoreErrors) {
  std::lock_guard lk(cam.mapMutex);
  const KSError r = guarded([&]() -> KSError {
    GenApi::INode* n = cam.nodeMap().GetNode(name);
    if (!n || !GenApi::IsImplemented(n)) return KS_OK;  // optional on this camera
    if (execute) GenApi::CCommandPtr(n)->Execute();
    else GenApi::CIntegerPtr(n)->SetValue(value);
    return KS_OK;
  });
  return ignoreErrors ? KS_OK : r;
}
}  // namespace

KS_API KSError KS_startCameraAcquisition(KSHandle hCamera, uint32_t mode, uint32_t) {
  KS_GUARD_DRIVER();
  auto cam = get<Camera>(hCamera, Kind::Camera);
  if (!cam) return KSERROR_INVALID_HANDLE;
  if (mode != KS_CAMERA_CONTINUOUS) return KSERROR_NOT_SUPPORTED;
  // A packet size written after the stream was made must reach the receiver
  // before the first frame, or every frame is cut at the old size.
  std::vector<std::shared_ptr<Stream>> live;
  {
    std::lock_guard lk(cam->streamsMutex);
    for (auto& w : cam->streams)
      if (auto s = w.lock()) live.push_back(std::move(s));
  }
  for (auto& s : live) {
    const KSError rr = guarded([&] {
      if (s->gs) s->gs->refreshPacketSize();
      return KS_OK;
    });
    if (rr != KS_OK) return rr;
  }
  KSError r = setIfPresent(*cam, "TLParamsLocked", false, 1, false);
  if (r != KS_OK) return r;
  r = setIfPresent(*cam, "AcquisitionStart", true, 0, false);
  if (r != KS_OK) setIfPresent(*cam, "TLParamsLocked", false, 0, true);
  return r;
}

KS_API KSError KS_stopCameraAcquisition(KSHandle hCamera, uint32_t flags) {
  KS_GUARD_DRIVER();
  auto cam = get<Camera>(hCamera, Kind::Camera);
  if (!cam) return KSERROR_INVALID_HANDLE;
  const bool abort = (flags & KSF_ABORT) != 0;
  const KSError r = setIfPresent(*cam, "AcquisitionStop", true, 0, abort);
  const KSError r2 = setIfPresent(*cam, "TLParamsLocked", false, 0, abort);
  return r != KS_OK ? r : r2;
}

// ---- streams ----

KS_API KSError KS_createCameraStream(KSHandle* phStream, KSHandle hCamera, uint32_t channel, uint32_t bufferCount,
                                     uint32_t bufferSize, uint32_t) {
  KS_GUARD_DRIVER();
  if (!phStream) return KSERROR_MISSING_PARAMETER;
  *phStream = KS_INVALID_HANDLE;
  auto cam = get<Camera>(hCamera, Kind::Camera);
  if (!cam) return KSERROR_INVALID_HANDLE;
  if (bufferCount == 0 || bufferCount > 4096) return KSERROR_INVALID_PARAMETER;
  uint64_t payload = 0;
  {
    std::lock_guard lk(cam->mapMutex);
    const KSError r = guarded([&] { return cameraPayload(cam->nodeMap(), payload); });
    if (r != KS_OK) return r;
  }
  const uint64_t size = std::max<uint64_t>(payload, bufferSize);
  if (size == 0) return KSERROR_INVALID_PARAMETER;
  {
    auto& st = settings();
    std::lock_guard lk(st.mutex);
    if (size > st.maxPayloadBytes) return KSERROR_OUT_OF_RANGE;
  }
  auto s = std::make_shared<Stream>();
  s->camera = cam;
  s->slotSize = size;
  const uint32_t kitBuffers = 2 * bufferCount;
  try {
    s->slots.resize(kitBuffers);
    for (uint32_t i = 0; i < kitBuffers; ++i) {
      // Not zero-filled: pages are taken as images land, and no slot shows bytes past its image.
      s->slots[i].data = std::make_unique_for_overwrite<uint8_t[]>(size);
      s->freeSlots.push_back(i);
    }
  } catch (const std::bad_alloc&) {
    return KSERROR_OUT_OF_MEMORY;
  }
  const KSHandle h = addHandle(Kind::Stream, s);
  if (!h) return KSERROR_OUT_OF_MEMORY;
  s->self = h;
  const KSError r = guarded([&] {
    gev::StreamOptions o;
    o.channel = channel;
    // A real-time kit recovers lost packets, within budgets that keep a lossy link's
    // requests from flooding the camera. Frames waiting for resent packets keep their
    // receive buffers (half of them may wait, up to 16): 32 give a round trip on a busy
    // host some 50 ms at 300 frames a second before the oldest waiting frame is given up.
    o.bufferCount = std::max<uint32_t>(32, bufferCount);
    o.bufferSize = size;
    o.buffers = std::make_shared<Stream::Slots>(s.get());
    o.idleTimeoutMs = 200;
    o.resend = true;
    o.maxResendPerFrame = kResendPerFrame;
    o.maxResendPerSecond = kResendPerSecond;
    s->gs = std::make_unique<gev::Stream>(*cam->dev, o);
    Stream* raw = s.get();
    s->gs->setFrameHandler([raw](gev::Frame&& f) { raw->onFrame(std::move(f)); });
    s->gs->setIncompleteHandler([raw](gev::Frame&& f) { raw->onFrame(std::move(f)); });
    s->gs->start();
    return KS_OK;
  });
  if (r != KS_OK) {
    removeHandle(h, Kind::Stream);
    return r;
  }
  {
    std::lock_guard lk(cam->streamsMutex);
    std::erase_if(cam->streams, [](auto& w) { return w.expired(); });
    cam->streams.push_back(s);
  }
  *phStream = h;
  return KS_OK;
}

KS_API KSError KS_closeCameraStream(KSHandle hStream, uint32_t) {
  KS_GUARD_DRIVER();
  return removeHandle(hStream, Kind::Stream) ? KS_OK : KSERROR_INVALID_HANDLE;
}

KS_API KSError KS_installCameraHandler(KSHandle hObject, uint32_t eventType, KSHandle hCallBack, uint32_t) {
  KS_GUARD_DRIVER();
  if (hCallBack != KS_INVALID_HANDLE && !lookup(hCallBack, Kind::CallBack)) return KSERROR_INVALID_HANDLE;
  if (auto s = get<Stream>(hObject, Kind::Stream)) {
    switch (eventType) {
      case KS_CAMERA_EVENT_IMAGE: s->setHandler(s->imageCb, hCallBack); return KS_OK;
      case KS_CAMERA_EVENT_STREAM_ERROR: s->setHandler(s->errorCb, hCallBack); return KS_OK;
      case KS_CAMERA_EVENT_STREAM_RECORD: s->setHandler(s->recordCb, hCallBack); return KS_OK;
      default: return KSERROR_NOT_SUPPORTED;
    }
  }
  if (auto c = get<Camera>(hObject, Kind::Camera)) {
    if (eventType != KS_CAMERA_EVENT_CAMERA) return KSERROR_NOT_SUPPORTED;
    c->eventCallBack = hCallBack;
    return KS_OK;
  }
  return KSERROR_INVALID_HANDLE;
}

KS_API KSError KS_recvCameraImage(KSHandle hStream, void** ppData, KSCameraImage* pInfo, uint32_t) {
  KS_GUARD_DRIVER();
  auto s = get<Stream>(hStream, Kind::Stream);
  if (!s) return KSERROR_INVALID_HANDLE;
  if (!ppData || !pInfo) return KSERROR_MISSING_PARAMETER;
  std::lock_guard lk(s->mutex);
  if (s->pending.empty()) return KSERROR_NO_IMAGE;
  const uint32_t i = s->pending.front();
  s->pending.pop_front();
  if (i & Stream::kLentToken) {
    Stream::Lent* l = s->lentByToken(i);
    if (!l) return KSERROR_NO_IMAGE;
    l->state = Stream::SlotState::Held;
    *ppData = l->data;
    *pInfo = l->record;
    return KS_OK;
  }
  s->slots[i].state = Stream::SlotState::Held;
  *ppData = s->slots[i].data.get();
  *pInfo = s->slots[i].record;
  return KS_OK;
}

KS_API KSError KS_releaseCameraImage(KSHandle hStream, void* pData, uint32_t) {
  KS_GUARD_DRIVER();
  auto s = get<Stream>(hStream, Kind::Stream);
  if (!s) return KSERROR_INVALID_HANDLE;
  if (!pData) return KSERROR_MISSING_PARAMETER;
  std::lock_guard lk(s->mutex);
  for (uint32_t i = 0; i < s->slots.size(); ++i) {
    if (s->slots[i].data.get() != pData) continue;
    if (s->slots[i].state != Stream::SlotState::Held) return KSERROR_INVALID_PARAMETER;
    s->slots[i].state = Stream::SlotState::Free;
    s->freeSlots.push_back(i);
    return KS_OK;
  }
  // A lent buffer's image: lent again for the next one, or gone when it was withdrawn.
  for (Stream::Lent& l : s->lent) {
    if (l.data != pData || l.state != Stream::SlotState::Held) continue;
    s->unlend(l);
    return KS_OK;
  }
  return KSERROR_INVALID_PARAMETER;
}

KS_API KSError KSX_lendCameraBuffer(KSHandle hStream, void* pData, uint64_t size, uint64_t tag, uint32_t) {
  KS_GUARD_DRIVER();
  auto s = get<Stream>(hStream, Kind::Stream);
  if (!s) return KSERROR_INVALID_HANDLE;
  if (!pData || tag == 0) return KSERROR_MISSING_PARAMETER;
  std::lock_guard lk(s->mutex);
  if (size < s->slotSize) return KSERROR_BUFFER_TOO_SMALL;
  auto* data = static_cast<uint8_t*>(pData);
  for (const Stream::Lent& l : s->lent)
    if (l.tag == tag || (data < l.data + l.size && l.data < data + size)) return KSERROR_RESOURCE_IN_USE;
  if (s->lent.size() >= 4096) return KSERROR_OUT_OF_RANGE;
  uint32_t token;
  do token = Stream::kLentToken | (s->nextLentToken++ & ~Stream::kLentToken);
  while (s->lentByToken(token));
  s->lent.push_back({data, size_t(size), tag, token});
  return KS_OK;
}

KS_API KSError KSX_withdrawCameraBuffer(KSHandle hStream, uint64_t tag, uint32_t flags) {
  KS_GUARD_DRIVER();
  auto s = get<Stream>(hStream, Kind::Stream);
  if (!s) return KSERROR_INVALID_HANDLE;
  std::unique_lock lk(s->mutex);
  auto it = std::find_if(s->lent.begin(), s->lent.end(),
                         [&](const Stream::Lent& l) { return l.tag == tag && !l.withdrawn; });
  if (it == s->lent.end()) return KSERROR_NOT_FOUND;
  if ((flags & KSX_WITHDRAW_IF_FREE) && it->state != Stream::SlotState::Free) return KSERROR_RESOURCE_IN_USE;
  // Never taken again from here on; a frame being received into it ends by its trailer,
  // a loss or the stream's idle time-out (which also removes the entry then).
  it->withdrawn = true;
  const uint32_t token = it->token;
  s->lentDone.wait(lk, [&] {
    const Stream::Lent* l = s->lentByToken(token);
    return !l || l->state != Stream::SlotState::Receiving;
  });
  // An image of it the consumer has not received yet would point into memory that is no
  // longer the stream's: it moves into one of the stream's own slots, keeping its place.
  Stream::Lent* l = s->lentByToken(token);
  KSCameraImage rec{};
  bool lost = false;
  if (l && l->state == Stream::SlotState::Pending) {
    rec = l->record;
    const size_t at = size_t(std::find(s->pending.begin(), s->pending.end(), token) - s->pending.begin());
    if (at < s->pending.size() && !s->freeSlots.empty()) {
      const uint32_t i = s->freeSlots.front();
      s->freeSlots.pop_front();
      std::memcpy(s->slots[i].data.get(), l->data, rec.dataSize);
      s->publish(i, rec, rec.dataSize, rec.dataSize);
      s->pending.pop_back();
      s->pending[at] = i;
    } else if (at < s->pending.size()) {
      s->pending.erase(s->pending.begin() + std::ptrdiff_t(at));
      lost = true;
    }
    l->state = Stream::SlotState::Free;
  }
  if (l && l->state == Stream::SlotState::Free)
    s->lent.remove_if([&](const Stream::Lent& x) { return x.token == token; });
  lk.unlock();
  if (lost) s->announce(false, rec);  // told as a frame that found no free buffer
  return KS_OK;
}

// ---- helpers ----

KS_API void KSX_setDiscoveryTargets(const uint32_t* addresses, uint32_t count) {
  auto& s = settings();
  std::lock_guard lk(s.mutex);
  s.targets.assign(addresses, addresses + (addresses ? count : 0));
}

KS_API void KSX_setKitAdapters(const char* names) {
  auto& s = settings();
  std::lock_guard lk(s.mutex);
  s.kitAdapters.reset();
  if (names) {
    s.kitAdapters.emplace();
    for (const auto& n : split(names, ":;,")) s.kitAdapters->insert(n);
  }
}

KS_API void KSX_setMaxPayloadBytes(uint64_t bytes) {
  auto& s = settings();
  std::lock_guard lk(s.mutex);
  s.maxPayloadBytes = bytes ? bytes : kDefaultMaxPayloadBytes;
}

KS_API uint32_t KSX_openCameraAttempts(void) { return g_openAttempts; }

KS_API uint64_t KSX_streamResendRequests(KSHandle hStream) {
  auto s = get<Stream>(hStream, Kind::Stream);
  return s && s->gs ? s->gs->statistics().resendRequests : 0;
}

KS_API KSError KSX_getStreamPackets(KSHandle hStream, KSXStreamPackets* packets) {
  if (!packets) return KSERROR_INVALID_PARAMETER;
  auto s = get<Stream>(hStream, Kind::Stream);
  if (!s) return KSERROR_INVALID_HANDLE;
  *packets = KSXStreamPackets{};
  if (s->gs) {
    const gev::StreamStatistics st = s->gs->statistics();
    packets->received = st.packets;
    packets->resent = st.resent;
    packets->lost = st.resent + st.packetsMissing;
    packets->late = st.late;
  }
  return KS_OK;
}

KS_API KSError KSX_createTestStream(KSHandle* phStream, uint32_t bufferCount, uint32_t bufferSize) {
  KS_GUARD_DRIVER();
  if (!phStream) return KSERROR_MISSING_PARAMETER;
  *phStream = KS_INVALID_HANDLE;
  if (bufferCount == 0 || bufferCount > 4096 || bufferSize == 0) return KSERROR_INVALID_PARAMETER;
  auto s = std::make_shared<Stream>();
  s->slotSize = bufferSize;
  try {
    s->slots.resize(2 * bufferCount);
    for (uint32_t i = 0; i < 2 * bufferCount; ++i) {
      s->slots[i].data.reset(new uint8_t[bufferSize]());
      s->freeSlots.push_back(i);
    }
  } catch (const std::bad_alloc&) {
    return KSERROR_OUT_OF_MEMORY;
  }
  s->self = addHandle(Kind::Stream, s);
  *phStream = s->self;
  return *phStream ? KS_OK : KSERROR_OUT_OF_MEMORY;
}

KS_API KSError KSX_injectCameraImage(KSHandle hStream, const KSCameraImage* record, const void* pixels,
                                     uint32_t size) {
  KS_GUARD_DRIVER();
  if (!record) return KSERROR_MISSING_PARAMETER;
  auto s = get<Stream>(hStream, Kind::Stream);
  if (!s) return KSERROR_INVALID_HANDLE;
  return s->deliver(*record, static_cast<const uint8_t*>(pixels), size);
}

}  // extern "C"
