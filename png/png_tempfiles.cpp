// The PNG decoder's temp files: in-memory byte files, slots 0 to 7 of a
// decoder context, where the passes' rows are staged and a zTXt's text kept.
#include <cstdlib>
#include <cstring>

#include "png/png_internal.h"

namespace pngdec {

// These functions keep growable byte buffers in numbered slots, each with a position, a length in
// use and a capacity. Reads and writes share the one position, so data goes in through
// create_tempfile and write_tempfile, then open_tempfile rewinds it before read_tempfile takes it
// out. Writing past the capacity grows the buffer, up to kMaxImageBytes. Failures come back as
// codes, except that read_tempfile returns 0 bytes for a bad slot.
int create_tempfile(png_state& ps, int slot) { return create_tempfile_sized(ps, slot, kTempSize); }

// A fresh, empty temp file of the given first capacity.
int create_tempfile_sized(png_state& ps, int slot, size_t capacity) {
    if (slot < 0 || slot >= kTempSlots) return kPngBadSlot;
    // malloc(0) may return null, which would look like a lack of memory.
    if (capacity == 0) capacity = 1;
    if (capacity > kMaxImageBytes) return kPngNoMemory;
    // The old buffer goes first, so a failed allocation leaves the slot empty with capacity 0.
    std::free(ps.temp_buf[slot]);
    ps.temp_buf[slot] = static_cast<uint8_t*>(std::malloc(capacity));
    ps.temp_pos[slot] = ps.temp_len[slot] = 0;
    ps.temp_max[slot] = ps.temp_buf[slot] ? capacity : 0;
    return ps.temp_buf[slot] ? 0 : kPngNoMemory;
}

int open_tempfile(png_state& ps, int slot) {
    if (slot < 0 || slot >= kTempSlots) return kPngBadSlot;
    ps.temp_pos[slot] = 0;
    return 0;
}

// Makes room for `capacity` bytes in total; the contents are kept.
int reserve_tempfile(png_state& ps, int slot, size_t capacity) {
    if (slot < 0 || slot >= kTempSlots || !ps.temp_buf[slot]) return kPngBadSlot;
    if (capacity <= ps.temp_max[slot]) return 0;
    if (capacity > kMaxImageBytes) return kPngNoMemory;
    // A failed realloc leaves the old block alive, so the slot keeps its pointer until the new one
    // is known to be good.
    uint8_t* grown = static_cast<uint8_t*>(std::realloc(ps.temp_buf[slot], capacity));
    if (!grown) return kPngNoMemory;
    ps.temp_buf[slot] = grown;
    ps.temp_max[slot] = capacity;
    return 0;
}

int write_tempfile(png_state& ps, const uint8_t* bytes, size_t count, int slot) {
    if (slot < 0 || slot >= kTempSlots || !ps.temp_buf[slot]) return kPngBadSlot;
    size_t need = ps.temp_pos[slot] + count;
    if (need > ps.temp_max[slot]) {
        // Doubling keeps reallocations rare: with capacity 100, position 90 and 30 bytes to write,
        // need is 120 and want 200.
        size_t want = ps.temp_max[slot] * 2;
        if (want < need) want = need;
        if (want > kMaxImageBytes) want = kMaxImageBytes;
        if (int r = reserve_tempfile(ps, slot, want)) return r;
        if (need > ps.temp_max[slot]) return kPngNoMemory;
    }
    std::memcpy(ps.temp_buf[slot] + ps.temp_pos[slot], bytes, count);
    ps.temp_pos[slot] = need;
    if (need > ps.temp_len[slot]) ps.temp_len[slot] = need;
    return 0;
}

size_t read_tempfile(png_state& ps, uint8_t* dest, size_t count, int slot) {
    if (slot < 0 || slot >= kTempSlots || !ps.temp_buf[slot]) return 0;
    // The position never passes the length, so this cannot wrap below zero.
    size_t avail = ps.temp_len[slot] - ps.temp_pos[slot];
    size_t n = count < avail ? count : avail;
    std::memcpy(dest, ps.temp_buf[slot] + ps.temp_pos[slot], n);
    ps.temp_pos[slot] += n;
    return n;
}

}  // namespace pngdec

void remove_all_tempfiles(PngDecoder* decoder) {
    using namespace pngdec;
    if (!decoder) return;
    png_state& ps = *decoder;
    for (int slot = 0; slot < kTempSlots; slot++) {
        std::free(ps.temp_buf[slot]);
        ps.temp_buf[slot] = nullptr;
        ps.temp_pos[slot] = ps.temp_len[slot] = ps.temp_max[slot] = 0;
    }
}

void remove_all_tempfiles() { remove_all_tempfiles(&pngdec::thread_decoder()); }

