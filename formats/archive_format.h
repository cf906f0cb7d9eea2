// The data archive's layout: a 32-bit entry count, then one 20-byte directory
// entry per stored file (its offset, then its name in 16 bytes, NUL-padded),
// then the files' data. Numbers are little-endian.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

constexpr int64_t kArchiveCountBytes = 4;
constexpr int64_t kArchiveEntryBytes = 20;
constexpr size_t kArchiveNameBytes = 16;

struct ArchiveEntry {
    int32_t offset;
    char name[kArchiveNameBytes];  // NUL-terminated inside the 16 bytes when shorter
};

// Reading. The count from the file's first four bytes.
int32_t archive_count(const uint8_t* head);
// Where the data area starts: the end of the directory.
int64_t archive_data_start(int32_t count);
// Whether `count` is a count of entries a file of `file_size` bytes can hold.
bool archive_directory_fits(int32_t count, int64_t file_size);
// Entry `i` of the directory bytes that follow the count.
ArchiveEntry archive_entry(const uint8_t* directory, int32_t i);

// Where an entry's offset lies in a file of `file_size` bytes whose directory
// holds `count` entries: in the data area (its end included: an empty last
// entry), inside the count and directory, or outside the file (negative or
// past its end).
enum class ArchiveEntryPlace { kInData, kInDirectory, kOutsideFile };
ArchiveEntryPlace archive_entry_place(int32_t offset, int32_t count, int64_t file_size);

// The one directory reader, for the engine and the tools: the count's checks,
// then every entry. `head` holds the file's first bytes: four when the file
// has them, and the whole directory when the count's directory fits.
enum class ArchiveDirectoryStatus { kRead, kTooShort, kNegativeCount, kDoesNotFit };
ArchiveDirectoryStatus archive_read_directory(const uint8_t* head, int64_t file_size, int32_t* count,
                                              std::vector<ArchiveEntry>* entries);

// The stored name up to its NUL (all 16 bytes when it has none).
std::string archive_stored_name(const ArchiveEntry& entry);
// ASCII letters A-Z lower-cased, nothing else: what the look-up does to a request.
std::string archive_lower(std::string_view text);

// The one name look-up, for the engine and the tools: the first entry whose
// stored name equals the request lower-cased; with `any_case` (the Win32
// program) the first whose name equals it ignoring case on both sides, so a
// stored capital is found there only. Hashed once, so look-ups stay cheap in
// large archives.
class ArchiveIndex {
public:
    ArchiveIndex() = default;
    explicit ArchiveIndex(const std::vector<ArchiveEntry>& entries);
    // The entry `request` finds, or -1.
    int find(std::string_view request, bool any_case) const;
    // The first entry stored exactly as `name`, or -1.
    int find_stored(const std::string& name) const;

private:
    std::unordered_map<std::string, int> first_stored_;  // by the stored name
    std::unordered_map<std::string, int> first_lowered_;  // by the stored name lower-cased
};

// Writing: entries in the given order, names cut at 16 bytes.
struct ArchiveItem {
    std::string name;
    std::vector<uint8_t> data;
};
std::vector<uint8_t> archive_write(const std::vector<ArchiveItem>& items);
