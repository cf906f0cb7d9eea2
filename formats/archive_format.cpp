/*
 * Converts between archive bytes and directory entries, and finds entries by name. A reader passes
 * the file's first bytes through the directory checks, then builds an index whose answers are
 * positions in that same entry vector. Nothing here opens a file, so the caller must hold enough
 * bytes behind each pointer.
 */
#include "formats/archive_format.h"

#include <algorithm>
#include <cstring>

#include "formats/byte_order.h"

int32_t archive_count(const uint8_t* head) { return int32_t(get_le32(head)); }

// Widened before multiplying, since 20 bytes an entry overflows 32 bits from 107,374,183 entries.
// Three entries give 4 + 3 * 20 = 64.
int64_t archive_data_start(int32_t count) { return kArchiveCountBytes + int64_t(count) * kArchiveEntryBytes; }

bool archive_directory_fits(int32_t count, int64_t file_size) {
    return count >= 0 && archive_data_start(count) <= file_size;
}

ArchiveEntry archive_entry(const uint8_t* directory, int32_t i) {
    const uint8_t* d = directory + size_t(i) * size_t(kArchiveEntryBytes);
    ArchiveEntry e;
    e.offset = int32_t(get_le32(d));
    std::memcpy(e.name, d + 4, sizeof e.name);
    return e;
}

ArchiveEntryPlace archive_entry_place(int32_t offset, int32_t count, int64_t file_size) {
    // With 3 entries in a 100-byte file, offset 63 is in the directory, 64 and 100 count as data,
    // and 101 is outside.
    if (offset < 0 || offset > file_size) return ArchiveEntryPlace::kOutsideFile;
    return offset < archive_data_start(count) ? ArchiveEntryPlace::kInDirectory : ArchiveEntryPlace::kInData;
}

ArchiveDirectoryStatus archive_read_directory(const uint8_t* head, int64_t file_size, int32_t* count,
                                              std::vector<ArchiveEntry>* entries) {
    entries->clear();
    *count = 0;
    if (file_size < kArchiveCountBytes) return ArchiveDirectoryStatus::kTooShort;
    *count = archive_count(head);
    if (*count < 0) return ArchiveDirectoryStatus::kNegativeCount;
    if (!archive_directory_fits(*count, file_size)) return ArchiveDirectoryStatus::kDoesNotFit;
    // Reached only by a count the file has room for, so a damaged count cannot force a huge
    // allocation. A refused count stays in *count, with no entries.
    entries->resize(size_t(*count));
    for (int32_t i = 0; i < *count; ++i) (*entries)[size_t(i)] = archive_entry(head + kArchiveCountBytes, i);
    return ArchiveDirectoryStatus::kRead;
}

std::string archive_stored_name(const ArchiveEntry& entry) {
    return std::string(entry.name, strnlen(entry.name, kArchiveNameBytes));
}

std::string archive_lower(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

ArchiveIndex::ArchiveIndex(const std::vector<ArchiveEntry>& entries) {
    for (size_t i = 0; i < entries.size(); ++i) {
        std::string name = archive_stored_name(entries[i]);
        // try_emplace keeps the earlier entry when names repeat. The lowered key is made first
        // because the next line moves the name away.
        first_lowered_.try_emplace(archive_lower(name), int(i));
        first_stored_.try_emplace(std::move(name), int(i));
    }
}

int ArchiveIndex::find(std::string_view request, bool any_case) const {
    const auto& by = any_case ? first_lowered_ : first_stored_;
    const auto found = by.find(archive_lower(request));
    return found == by.end() ? -1 : found->second;
}

int ArchiveIndex::find_stored(const std::string& name) const {
    const auto found = first_stored_.find(name);
    return found == first_stored_.end() ? -1 : found->second;
}

std::vector<uint8_t> archive_write(const std::vector<ArchiveItem>& items) {
    std::vector<uint8_t> out(size_t(archive_data_start(int32_t(items.size()))), 0);
    put_le32(out.data(), uint32_t(items.size()));
    for (size_t i = 0; i < items.size(); ++i) {
        uint8_t* d = &out[size_t(kArchiveCountBytes) + i * size_t(kArchiveEntryBytes)];
        // The buffer's current size is where this item's data will land: items of 5 and 7 bytes
        // get offsets 44 and 49. The insert below may move the buffer, so d is taken afresh each
        // round.
        put_le32(d, uint32_t(out.size()));
        std::memcpy(d + 4, items[i].name.data(), std::min(items[i].name.size(), kArchiveNameBytes));
        out.insert(out.end(), items[i].data.begin(), items[i].data.end());
    }
    return out;
}
