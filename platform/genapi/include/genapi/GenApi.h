// GenApi-shaped node maps over Aravis's GenICam engine.
//
// A node map is built from a GenICam XML description (CNodeMapFactory), bound
// to a register port (INodeMap::Connect) and then read and written through
// typed node interfaces (IInteger, IFloat, IEnumeration, ...). Typed smart
// pointers (CIntegerPtr, ...) query the interface of a node and throw
// LogicalErrorException "NULL pointer dereferenced" on use when empty.
//
// Threading: every node map has one recursive lock; every call on the map or
// one of its nodes holds it. Node callbacks of type cbPostOutsideLock run after
// the lock is released, on the thread whose call caused them (a write, a
// Poll, InvalidateNode), before that call returns.
//
// Failures: GenICam::GenericException subclasses; an exception thrown by the
// connected port is passed on unchanged (the port's own type and text).
// Reads of a node that is not readable and writes of one that is not writable
// throw AccessException; Verify on a write adds the range, increment and
// valid-value checks (OutOfRangeException).
#pragma once

#include <genapi/GCBase.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace GenApi {

using GenICam::gcstring;
using GenICam::gcstring_vector;

enum EAccessMode { NI = 0, NA = 1, WO = 2, RO = 3, RW = 4, _UndefinedAccesMode = 5, _CycleDetectAccesMode = 6 };
enum EVisibility { Beginner = 0, Expert = 1, Guru = 2, Invisible = 3, _UndefinedVisibility = 99 };
enum ECachingMode { NoCache = 0, WriteThrough = 1, WriteAround = 2, _UndefinedCachingMode = 3 };
enum ERepresentation {
    Linear = 0,
    Logarithmic = 1,
    Boolean = 2,
    PureNumber = 3,
    HexNumber = 4,
    IPV4Address = 5,
    MACAddress = 6,
    _UndefinedRepresentation = 7
};
enum ENameSpace { Custom = 0, Standard = 1, _UndefinedNameSpace = 2 };
enum EDisplayNotation { fnAutomatic = 0, fnFixed = 1, fnScientific = 2, _UndefinedEDisplayNotation = 3 };
enum EIncMode { noIncrement = 0, fixedIncrement = 1, listIncrement = 2 };
enum EInterfaceType {
    intfIValue = 0,
    intfIBase = 1,
    intfIInteger = 2,
    intfIBoolean = 3,
    intfICommand = 4,
    intfIFloat = 5,
    intfIString = 6,
    intfIRegister = 7,
    intfICategory = 8,
    intfIEnumeration = 9,
    intfIEnumEntry = 10,
    intfIPort = 11
};
// Which related nodes INode::GetChildren / GetParents return.
enum ELinkType {
    ctParentNodes = 0,           // nodes that read this node
    ctReadingChildren = 1,       // nodes this node reads (its p-links, category features included)
    ctWritingChildren = 2,       // nodes a write to this node writes through (pValue and the like)
    ctInvalidatingChildren = 3,  // nodes named by pInvalidator
    ctDependingNodes = 4,        // every node invalidated when this node changes
    ctTerminalNodes = 5          // the last nodes of the writing chain (registers, constants)
};
enum ECallbackType { cbPostInsideLock = 1, cbPostOutsideLock = 2 };
enum EContentType { ContentType_Auto = 0, ContentType_Xml = 1, ContentType_ZippedXml = 2 };
enum ECacheUsage {
    CacheUsage_Automatic = 0,
    CacheUsage_ForceWrite = 1,
    CacheUsage_ForceRead = 2,
    CacheUsage_Ignore = 3
};

struct INode;
struct IValue;
struct INodeMap;
struct IEnumEntry;

using NodeList_t = std::vector<INode*>;
using FeatureList_t = std::vector<IValue*>;
using StringList_t = gcstring_vector;
using int64_autovector_t = std::vector<int64_t>;
using double_autovector_t = std::vector<double>;
// 0 is never a valid handle.
using CallbackHandleType = intptr_t;
using NodeCallback = std::function<void(INode*)>;

struct BRINDLE_GENAPI_API IBase {
    virtual EAccessMode GetAccessMode() const = 0;
    virtual ~IBase();
};

struct BRINDLE_GENAPI_API INode : virtual IBase {
    // Name without name space; FullQualified prefixes "Std::" or "Cust::".
    virtual gcstring GetName(bool FullQualified = false) const = 0;
    virtual ENameSpace GetNameSpace() const = 0;
    virtual EVisibility GetVisibility() const = 0;
    // Fires the callbacks of this node and of every node that depends on it.
    virtual void InvalidateNode() = 0;
    virtual bool IsCachable() const = 0;
    virtual ECachingMode GetCachingMode() const = 0;
    // Milliseconds; -1 when the node is not polled.
    virtual int64_t GetPollingTime() const = 0;
    virtual gcstring GetToolTip() const = 0;
    virtual gcstring GetDescription() const = 0;
    // The name when the description has no display name.
    virtual gcstring GetDisplayName() const = 0;
    virtual gcstring GetDeviceName() const = 0;
    virtual void GetChildren(NodeList_t& Children, ELinkType LinkType = ctWritingChildren) const = 0;
    virtual void GetParents(NodeList_t& Parents, ELinkType LinkType = ctParentNodes) const = 0;
    virtual CallbackHandleType RegisterCallback(NodeCallback callback, ECallbackType type = cbPostInsideLock) = 0;
    virtual bool DeregisterCallback(CallbackHandleType handle) = 0;
    virtual INodeMap* GetNodeMap() const = 0;
    virtual gcstring GetEventID() const = 0;
    virtual bool IsStreamable() const = 0;
    // Properties as the description writes them (element name and text);
    // properties the description leaves out are absent.
    virtual void GetPropertyNames(gcstring_vector& PropertyNames) const = 0;
    virtual bool GetProperty(const gcstring& PropertyName, gcstring& ValueStr, gcstring& AttributeStr) = 0;
    virtual void ImposeAccessMode(EAccessMode AccessMode) = 0;
    virtual void ImposeVisibility(EVisibility Visibility) = 0;
    virtual INode* GetAlias() const = 0;
    virtual INode* GetCastAlias() const = 0;
    virtual gcstring GetDocuURL() const = 0;
    virtual bool IsDeprecated() const = 0;
    // From the XML element (IntReg is an integer even though it also offers IRegister).
    virtual EInterfaceType GetPrincipalInterfaceType() const = 0;
    // True when the node is reachable from the category "Root".
    virtual bool IsFeature() const = 0;
};

struct BRINDLE_GENAPI_API IValue : virtual IBase {
    virtual INode* GetNode() = 0;
    virtual gcstring ToString(bool Verify = false, bool IgnoreCache = false) = 0;
    virtual void FromString(const gcstring& ValueStr, bool Verify = true) = 0;
    virtual bool IsValueCacheValid() const = 0;
};

// Every node offers ISelector; IsSelector() tells whether it selects anything.
struct BRINDLE_GENAPI_API ISelector : virtual IBase {
    virtual bool IsSelector() const = 0;
    virtual void GetSelectedFeatures(FeatureList_t& Features) const = 0;
    virtual void GetSelectingFeatures(FeatureList_t& Features) const = 0;
};

struct BRINDLE_GENAPI_API IInteger : virtual IValue {
    virtual void SetValue(int64_t Value, bool Verify = true) = 0;
    virtual int64_t GetValue(bool Verify = false, bool IgnoreCache = false) = 0;
    virtual int64_t GetMin() = 0;
    virtual int64_t GetMax() = 0;
    virtual EIncMode GetIncMode() = 0;
    virtual int64_t GetInc() = 0;
    // For listIncrement nodes: the valid value set, with bounded only the
    // values within [GetMin(), GetMax()]. Empty for other nodes.
    virtual int64_autovector_t GetListOfValidValues(bool bounded = true) = 0;
    virtual ERepresentation GetRepresentation() = 0;
    virtual gcstring GetUnit() = 0;
    virtual void ImposeMin(int64_t Value) = 0;
    virtual void ImposeMax(int64_t Value) = 0;
    IInteger& operator=(int64_t Value) {
        SetValue(Value);
        return *this;
    }
    int64_t operator()() { return GetValue(); }
    int64_t operator*() { return GetValue(); }
};

struct BRINDLE_GENAPI_API IFloat : virtual IValue {
    virtual void SetValue(double Value, bool Verify = true) = 0;
    virtual double GetValue(bool Verify = false, bool IgnoreCache = false) = 0;
    virtual double GetMin() = 0;
    virtual double GetMax() = 0;
    virtual bool HasInc() = 0;
    virtual EIncMode GetIncMode() = 0;
    // 0.0 when the node has no increment.
    virtual double GetInc() = 0;
    virtual double_autovector_t GetListOfValidValues(bool bounded = true) = 0;
    virtual ERepresentation GetRepresentation() = 0;
    virtual gcstring GetUnit() const = 0;
    virtual EDisplayNotation GetDisplayNotation() const = 0;
    virtual int64_t GetDisplayPrecision() const = 0;
    virtual void ImposeMin(double Value) = 0;
    virtual void ImposeMax(double Value) = 0;
    IFloat& operator=(double Value) {
        SetValue(Value);
        return *this;
    }
    double operator()() { return GetValue(); }
    double operator*() { return GetValue(); }
};

struct BRINDLE_GENAPI_API IBoolean : virtual IValue {
    virtual void SetValue(bool Value, bool Verify = true) = 0;
    virtual bool GetValue(bool Verify = false, bool IgnoreCache = false) const = 0;
    IBoolean& operator=(bool Value) {
        SetValue(Value);
        return *this;
    }
    bool operator()() const { return GetValue(); }
};

struct BRINDLE_GENAPI_API IString : virtual IValue {
    virtual void SetValue(const gcstring& Value, bool Verify = true) = 0;
    virtual gcstring GetValue(bool Verify = false, bool IgnoreCache = false) = 0;
    virtual int64_t GetMaxLength() = 0;
    IString& operator=(const gcstring& Value) {
        SetValue(Value);
        return *this;
    }
    gcstring operator()() { return GetValue(); }
    gcstring operator*() { return GetValue(); }
};

struct BRINDLE_GENAPI_API ICommand : virtual IValue {
    virtual void Execute(bool Verify = true) = 0;
    // True once the device has cleared the command (the value read back
    // differs from the command value).
    virtual bool IsDone(bool Verify = true) = 0;
    void operator()() { Execute(); }
};

struct BRINDLE_GENAPI_API IRegister : virtual IValue {
    // Length may be at most GetLength(); a shorter read returns the first bytes,
    // a shorter write changes only the first bytes.
    virtual void Set(const uint8_t* pBuffer, int64_t Length, bool Verify = true) = 0;
    virtual void Get(uint8_t* pBuffer, int64_t Length, bool Verify = false, bool IgnoreCache = false) = 0;
    virtual int64_t GetLength() = 0;
    virtual int64_t GetAddress() = 0;
};

struct BRINDLE_GENAPI_API IEnumEntry : virtual IValue {
    virtual int64_t GetValue() = 0;
    virtual gcstring GetSymbolic() const = 0;
    virtual double GetNumericValue() = 0;
    virtual bool IsSelfClearing() = 0;
};

struct BRINDLE_GENAPI_API IEnumeration : virtual IValue {
    // Symbolic names of the available entries.
    virtual void GetSymbolics(StringList_t& Symbolics) = 0;
    // Every entry in description order, available or not.
    virtual void GetEntries(NodeList_t& Entries) = 0;
    virtual void SetIntValue(int64_t Value, bool Verify = true) = 0;
    virtual int64_t GetIntValue(bool Verify = false, bool IgnoreCache = false) = 0;
    virtual IEnumEntry* GetEntryByName(const gcstring& Symbolic) = 0;
    virtual IEnumEntry* GetEntry(int64_t IntValue) = 0;
    // Null when the value matches no entry.
    virtual IEnumEntry* GetCurrentEntry(bool Verify = false, bool IgnoreCache = false) = 0;
    IEnumeration& operator=(const gcstring& Symbolic) {
        FromString(Symbolic);
        return *this;
    }
    gcstring operator*() { return ToString(); }
};

struct BRINDLE_GENAPI_API ICategory : virtual IValue {
    virtual void GetFeatures(FeatureList_t& Features) const = 0;
};

// A register port. Implemented by the caller and connected to a node map;
// the Port nodes of a map offer it too. Exceptions thrown by Read and Write
// reach the caller of the node access unchanged.
struct BRINDLE_GENAPI_API IPort : virtual IBase {
    virtual void Read(void* pBuffer, int64_t Address, int64_t Length) = 0;
    virtual void Write(const void* pBuffer, int64_t Address, int64_t Length) = 0;
};

struct BRINDLE_GENAPI_API INodeMap {
    virtual void GetNodes(NodeList_t& Nodes) const = 0;
    // Null when there is no node of that name.
    virtual INode* GetNode(const gcstring& Name) const = 0;
    virtual void InvalidateNodes() const = 0;
    // Binds pPort to the Port node of that name; false when there is no such
    // node. All Port nodes of a map share the one connected port.
    virtual bool Connect(IPort* pPort, const gcstring& PortName) const = 0;
    // Connect(pPort, "Device").
    virtual bool Connect(IPort* pPort) const = 0;
    virtual gcstring GetDeviceName() = 0;
    // Advances the polling clocks by ElapsedTime milliseconds and invalidates
    // the nodes whose polling time has run out.
    virtual void Poll(int64_t ElapsedTime) = 0;
    virtual uint64_t GetNumNodes() const = 0;
    // Reads with IgnoreCache false may be answered from the register cache;
    // off by default, so that every read reaches the port.
    virtual void SetRegisterCacheEnabled(bool enabled) = 0;
    virtual ~INodeMap();
};

// Typed node pointer: holds the T interface of a node, or nothing when the
// node does not offer T. Dereferencing an empty pointer throws
// LogicalErrorException "NULL pointer dereferenced".
[[noreturn]] BRINDLE_GENAPI_API void ThrowNullPointerDereferenced();

namespace detail {
// dynamic_cast<T*>(p) for a non-null p. Across the interfaces' virtual bases a
// cast walks the whole class graph; its result depends only on the object's
// vtable (construction vtables included), so each thread keeps the last few
// vtables' answers as offsets. Only this library implements the node
// interfaces, so an address once a node class's vtable is never another's.
template <class T, class U>
T* interfaceCast(U* p) {
    if constexpr (std::is_base_of_v<T, U>) {
        return p;
    } else {
        struct Slot {
            const void* vtable = nullptr;
            std::ptrdiff_t offset = 0;
            bool found = false;
        };
        thread_local Slot slots[32];
        const void* vtable = *reinterpret_cast<const void* const*>(p);
        Slot& slot = slots[(std::uint64_t(reinterpret_cast<std::uintptr_t>(vtable)) * 0x9E3779B97F4A7C15u) >> 59];
        if (slot.vtable != vtable) {
            T* t = dynamic_cast<T*>(p);
            slot.found = t != nullptr;
            slot.offset = t ? reinterpret_cast<const char*>(t) - reinterpret_cast<const char*>(p) : 0;
            slot.vtable = vtable;
            return t;
        }
        return slot.found
                   ? reinterpret_cast<T*>(reinterpret_cast<char*>(const_cast<std::remove_cv_t<U>*>(p)) + slot.offset)
                   : nullptr;
    }
}
}  // namespace detail

template <class T>
class CPointer {
public:
    CPointer() noexcept = default;
    CPointer(std::nullptr_t) noexcept {}
    template <class U>
    CPointer(U* p) : m_p(p ? detail::interfaceCast<T>(p) : nullptr) {}
    template <class U>
    CPointer(const CPointer<U>& other) : CPointer(other.get()) {}
    CPointer(const CPointer&) = default;
    CPointer& operator=(const CPointer&) = default;
    template <class U>
    CPointer& operator=(U* p) {
        m_p = p ? detail::interfaceCast<T>(p) : nullptr;
        return *this;
    }

    T* operator->() const {
        if (!m_p) ThrowNullPointerDereferenced();
        return m_p;
    }
    T& operator*() const {
        if (!m_p) ThrowNullPointerDereferenced();
        return *m_p;
    }
    operator T*() const noexcept { return m_p; }
    T* get() const noexcept { return m_p; }
    bool IsValid() const noexcept { return m_p != nullptr; }
    void Release() noexcept { m_p = nullptr; }

private:
    T* m_p = nullptr;
};

using CNodePtr = CPointer<INode>;
using CValuePtr = CPointer<IValue>;
using CSelectorPtr = CPointer<ISelector>;
using CIntegerPtr = CPointer<IInteger>;
using CFloatPtr = CPointer<IFloat>;
using CBooleanPtr = CPointer<IBoolean>;
using CStringPtr = CPointer<IString>;
using CCommandPtr = CPointer<ICommand>;
using CRegisterPtr = CPointer<IRegister>;
using CEnumEntryPtr = CPointer<IEnumEntry>;
using CEnumerationPtr = CPointer<IEnumeration>;
using CCategoryPtr = CPointer<ICategory>;
using CPortPtr = CPointer<IPort>;

// Access-mode helpers.
inline bool IsImplemented(EAccessMode m) { return m != NI; }
inline bool IsAvailable(EAccessMode m) { return m != NI && m != NA; }
inline bool IsReadable(EAccessMode m) { return m == RO || m == RW; }
inline bool IsWritable(EAccessMode m) { return m == WO || m == RW; }
inline bool IsImplemented(const IBase* p) { return p && IsImplemented(p->GetAccessMode()); }
inline bool IsAvailable(const IBase* p) { return p && IsAvailable(p->GetAccessMode()); }
inline bool IsReadable(const IBase* p) { return p && IsReadable(p->GetAccessMode()); }
inline bool IsWritable(const IBase* p) { return p && IsWritable(p->GetAccessMode()); }
template <class T>
bool IsReadable(const CPointer<T>& p) {
    return IsReadable(static_cast<const IBase*>(p.get()));
}
template <class T>
bool IsWritable(const CPointer<T>& p) {
    return IsWritable(static_cast<const IBase*>(p.get()));
}
template <class T>
bool IsAvailable(const CPointer<T>& p) {
    return IsAvailable(static_cast<const IBase*>(p.get()));
}
template <class T>
bool IsImplemented(const CPointer<T>& p) {
    return IsImplemented(static_cast<const IBase*>(p.get()));
}

// Callbacks. The handle stays valid until Deregister or the node map's end.
inline CallbackHandleType Register(INode* pNode, void (*function)(INode*), ECallbackType type = cbPostInsideLock) {
    if (!pNode) ThrowNullPointerDereferenced();
    return pNode->RegisterCallback(NodeCallback(function), type);
}
template <class Client>
CallbackHandleType Register(INode* pNode, Client& client, void (Client::*member)(INode*),
                            ECallbackType type = cbPostInsideLock) {
    if (!pNode) ThrowNullPointerDereferenced();
    Client* c = &client;
    return pNode->RegisterCallback([c, member](INode* n) { (c->*member)(n); }, type);
}
// Removes a callback by handle; false for an unknown or already removed handle.
BRINDLE_GENAPI_API bool Deregister(CallbackHandleType handle);

// Builds node maps from a GenICam description.
class BRINDLE_GENAPI_API CNodeMapFactory {
public:
    // From XML text held in memory.
    explicit CNodeMapFactory(const gcstring& xmlText, ECacheUsage cacheUsage = CacheUsage_Automatic,
                             bool suppressStringsOnLoad = false);
    // From a file (XML, or a ZIP archive whose first entry is the XML; with
    // ContentType_Auto the extension ".zip" decides).
    CNodeMapFactory(EContentType contentType, const gcstring& fileName, ECacheUsage cacheUsage = CacheUsage_Automatic,
                    bool suppressStringsOnLoad = false);
    // From a buffer holding XML or a ZIP archive.
    CNodeMapFactory(EContentType contentType, const void* pData, size_t dataSize,
                    ECacheUsage cacheUsage = CacheUsage_Automatic, bool suppressStringsOnLoad = false);
    ~CNodeMapFactory();
    CNodeMapFactory(const CNodeMapFactory&) = delete;
    CNodeMapFactory& operator=(const CNodeMapFactory&) = delete;

    // A new node map owned by the caller (delete it when done; its nodes go
    // with it). Throws RuntimeException for a description that does not parse
    // or refers to nodes it does not define.
    INodeMap* CreateNodeMap(const gcstring& DeviceName = "Device", bool DoRelease = true);
    // The description text, after unzipping.
    const gcstring& GetXml() const noexcept { return m_xml; }

private:
    gcstring m_xml;
};

}  // namespace GenApi
