// A node's access mode: worked out from Aravis and the imposed mode, kept while the map has not moved.
#include "Impl.h"

namespace brindle::genapi {

const char* accessModeName(EAccessMode m) {
    switch (m) {
        case NI: return "NI";
        case NA: return "NA";
        case WO: return "WO";
        case RO: return "RO";
        case RW: return "RW";
        default: return "undefined";
    }
}

// The cached mode is not cleared here; it stops matching once the map's generation moves on.
void NodeBase::ImposeAccessMode(EAccessMode AccessMode) {
    Guard g(m_map);
    m_imposedAccess = AccessMode;
    m_map.changed(m_idx, false);
}

// Reuses the last result while the map's generation is unchanged. The generation is noted before
// the walk, because the walk itself can cause port traffic and move it.
EAccessMode NodeBase::GetAccessMode() const {
    Guard g(m_map);
    const uint64_t before = m_map.generation();
    if (m_accessGeneration == before) return m_accessCached;
    const EAccessMode mode = computeAccessMode();
    // Only a walk served without port traffic or changes may be reused.
    if (m_map.generation() == before) {
        m_accessCached = mode;
        m_accessGeneration = before;
    }
    return mode;
}

// Asks in order: implemented, available, the node's own mode, the lock, the imposed mode. NI and
// NA from the first two questions return at once, so an imposed mode cannot make such a node
// accessible.
EAccessMode NodeBase::computeAccessMode() const {
    ArvGcFeatureNode* f = feature();
    // Without a feature object there is nothing to ask; a port still counts as RW, and other kinds
    // as not implemented.
    if (!f) return m_principal == intfIPort ? RW : NI;
    if (!arvCall([&](GError** e) { return arv_gc_feature_node_is_implemented(f, e); })) return NI;
    if (!arvCall([&](GError** e) { return arv_gc_feature_node_is_available(f, e); })) return NA;
    EAccessMode mode;
    switch (m_principal) {
        case intfICategory:
        case intfIEnumEntry: mode = RO; break;
        case intfIPort: mode = RW; break;
        default:
            switch (arv_gc_feature_node_get_actual_access_mode(f)) {
                case ARV_GC_ACCESS_MODE_RW: mode = RW; break;
                case ARV_GC_ACCESS_MODE_WO: mode = WO; break;
                default: mode = RO; break;
            }
    }
    // A locked node keeps only its reading side.
    if ((mode == RW || mode == WO) && arvCall([&](GError** e) { return arv_gc_feature_node_is_locked(f, e); }))
        mode = mode == RW ? RO : NA;
    // An imposed mode can narrow access but not widen it: RO imposed on RW gives RO, while RO
    // imposed on WO leaves nothing and gives NA. RW and the undefined mode change nothing.
    switch (m_imposedAccess) {
        case RO: mode = mode == RW ? RO : (mode == WO ? NA : mode); break;
        case WO: mode = mode == RW ? WO : (mode == RO ? NA : mode); break;
        case NA:
        case NI: mode = IsImplemented(mode) ? m_imposedAccess : mode; break;
        default: break;
    }
    return mode;
}

// Throws unless the effective mode, with lock and imposed mode applied, allows reading. The mode
// it computes may stay cached for later queries.
void NodeBase::requireReadable() const {
    EAccessMode m = GetAccessMode();
    if (!IsReadable(m))
        throw GenICam::AccessException("Node '" + name() + "' is not readable (access mode " + accessModeName(m) + ")");
}

void NodeBase::requireWritable() const {
    EAccessMode m = GetAccessMode();
    if (!IsWritable(m))
        throw GenICam::AccessException("Node '" + name() + "' is not writable (access mode " + accessModeName(m) + ")");
}

}  // namespace brindle::genapi
