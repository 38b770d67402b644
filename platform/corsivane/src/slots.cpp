// A stream's slots and the buffers a caller lends it: which one a frame is
// received into, publishing an image for the consumer (never showing an earlier
// image's bytes), receiving and releasing it, and lending and withdrawing buffers.
#include <algorithm>
#include <cstring>

#include "stream.h"

namespace corsivane {

// Tokens rather than pointers are kept in pending and handed to the receiver, since an entry can
// be erased in between; a null result means just that. The pointer holds only while the mutex is
// held.
Stream::Lent* Stream::lentByToken(uint32_t token) {
    for (Lent& l : lent)
        if (l.token == token) return &l;
    return nullptr;
}

Stream::Lent* Stream::freeLent() {
    for (Lent& l : lent)
        if (l.state == SlotState::Free && !l.withdrawn) return &l;
    return nullptr;
}

// Of entries A, B, C, unlending A leaves B, C, A, and freeLent, which scans from the front, picks
// B next. Splicing keeps the element where it is in memory, but a withdrawn entry is erased, so
// the caller must not touch l afterwards.
void Stream::unlend(Lent& l) {
    l.state = SlotState::Free;
    auto it = std::find_if(lent.begin(), lent.end(), [&](const Lent& x) { return &x == &l; });
    if (l.withdrawn)
        lent.erase(it);
    else
        lent.splice(lent.end(), lent, it);
    // Wakes a withdrawal waiting for this buffer to leave Receiving; it looks the token up again
    // and accepts a missing entry too.
    lentDone.notify_all();
}

void Stream::publishLent(Lent& l, KSCameraImage& rec, size_t kept) {
    // Unlike a slot, a lent buffer has no count of old bytes, so everything from kept to slotSize
    // is cleared. Memory beyond slotSize is left alone.
    if (slotSize > kept) std::memset(l.data + kept, 0, slotSize - kept);
    rec.pData = reinterpret_cast<uint64_t>(l.data);
    rec.dataSize = uint32_t(kept);
    rec.bufferIndex = KSX_LENT_BUFFER_INDEX;
    rec.hStream = self;
    // Tells the consumer which buffer this is. Lending refuses tag 0 and publish writes 0 here, so
    // a nonzero value marks a lent buffer.
    rec.reserved = l.tag;
    l.record = rec;
    l.state = SlotState::Pending;
    pending.push_back(l.token);
    lentDone.notify_all();
}

KSError Stream::deliver(KSCameraImage rec, const uint8_t* data, size_t size) {
    bool have = false;
    {
        std::lock_guard lk(mutex);
        // Only a whole image that fits goes into lent memory. With a slotSize of 1000, a complete
        // image of 1200 bytes takes one of the stream's slots and is cut to 1000; an incomplete
        // one takes a slot with 0 bytes.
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
    // The mutex is released by now: a handler may call KS_recvCameraImage, which locks it again,
    // and it is not recursive.
    return announce(have, rec);
}

void Stream::publish(uint32_t i, KSCameraImage& rec, size_t kept, size_t written) {
    Slot& s = slots[i];
    // With slotSize 1000, filled 800 and a new image of 500 bytes, dirty is 800 and bytes 500 to
    // 799 are cleared. A caller unsure where bytes landed passes slotSize as written, which clears
    // all after kept.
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

// An incomplete image runs the record handler first and then the image handler as well, and still
// returns KS_OK. Call it without the mutex.
KSError Stream::announce(bool have, KSCameraImage& rec) {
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

bool Stream::Slots::take(uint8_t*& data, size_t& size, uint32_t& token) {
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
    // A slot's token is its plain index. At most 8192 slots exist (twice 4096), so it never has
    // the kLentToken bit.
    token = stream->freeSlots.front();
    stream->freeSlots.pop_front();
    Slot& s = stream->slots[token];
    s.state = SlotState::Receiving;
    data = s.data.get();
    size = stream->slotSize;
    return true;
}

void Stream::Slots::give(uint32_t token) {
    std::lock_guard lk(stream->mutex);
    if (token & kLentToken) {
        Lent* l = stream->lentByToken(token);
        // Once the frame was published or unlent, the state is no longer Receiving or the entry is
        // gone, and giving the token back changes nothing.
        if (l && l->state == SlotState::Receiving) stream->unlend(*l);
        return;
    }
    Slot& s = stream->slots[token];
    if (s.state != SlotState::Receiving) return;
    s.state = SlotState::Free;
    s.filled = stream->slotSize;  // unknown bytes: cleared before the slot shows an image
    stream->freeSlots.push_back(token);
}

}  // namespace corsivane

using namespace corsivane;

extern "C" {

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
        // Held keeps the buffer from being picked for a new frame until the consumer releases it
        // by the same address.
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
        // Refuses a second release, which would otherwise put the index into freeSlots twice and
        // let two frames share one slot.
        if (s->slots[i].state != Stream::SlotState::Held) return KSERROR_INVALID_PARAMETER;
        s->slots[i].state = Stream::SlotState::Free;
        s->freeSlots.push_back(i);
        return KS_OK;
    }
    // A lent buffer's image: lent again for the next one, or gone when it was withdrawn.
    for (Stream::Lent& l : s->lent) {
        if (l.data != pData || l.state != Stream::SlotState::Held) continue;
        // Return at once: unlend may have erased or moved the element this loop stands on.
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
    // The receiver is told slotSize as the room it has, whatever the buffer's real size, so a
    // smaller one would be overrun.
    if (size < s->slotSize) return KSERROR_BUFFER_TOO_SMALL;
    auto* data = static_cast<uint8_t*>(pData);
    for (const Stream::Lent& l : s->lent)
        if (l.tag == tag || (data < l.data + l.size && l.data < data + size)) return KSERROR_RESOURCE_IN_USE;
    if (s->lent.size() >= 4096) return KSERROR_OUT_OF_RANGE;
    uint32_t token;
    // Tokens run 0x80000000, 0x80000001 and so on. The counter's top bit is masked off, and after
    // a wrap tokens still in use are skipped.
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
    // Checked before the entry is marked, so a refused call leaves the buffer lent as before.
    if ((flags & KSX_WITHDRAW_IF_FREE) && it->state != Stream::SlotState::Free) return KSERROR_RESOURCE_IN_USE;
    // Never taken again from here on; a frame being received into it ends by its trailer,
    // a loss or the stream's idle time-out (which also removes the entry then).
    it->withdrawn = true;
    // Copied because unlend may erase the entry while the wait has the mutex released.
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
            // Publish appends i to pending, so the two lines below move it to the old place: 5, T,
            // 7 becomes 5, T, 7, 2, then 5, T, 7, then 5, 2, 7. It also points rec at the slot and
            // drops the tag.
            s->publish(i, rec, rec.dataSize, rec.dataSize);
            s->pending.pop_back();
            s->pending[at] = i;
        } else if (at < s->pending.size()) {
            s->pending.erase(s->pending.begin() + std::ptrdiff_t(at));
            lost = true;
        }
        l->state = Stream::SlotState::Free;
    }
    // A Held entry stays, marked withdrawn, and goes when the consumer releases its image.
    if (l && l->state == Stream::SlotState::Free)
        s->lent.remove_if([&](const Stream::Lent& x) { return x.token == token; });
    lk.unlock();
    if (lost) s->announce(false, rec);  // told as a frame that found no free buffer
    return KS_OK;
}

}  // extern "C"
