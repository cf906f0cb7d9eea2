/*
 * Turns an archive's count and directory into a DatFile whose entries carry computed sizes, and
 * builds new archives in memory. Both readers reset the DatFile, set its path and finish in
 * read_directory_from, one with the whole file in memory, the other with only its head. The
 * look-ups then go through the index built there from the same directory as the entries, so a
 * DatFile must be read before it is searched.
 */
#include "libraries/format_files/archive_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "libraries/files/input_file.h"
#include "libraries/files/output_file.h"

namespace tool {

namespace {

// Fills `out` from the archive's count and directory (`head`, at least the
// directory's bytes) for a file of `size` bytes: every entry with its size.
bool read_directory_from(const uint8_t* head, int64_t size, DatFile& out, std::string& error) {
    const std::string& path = out.path;
    int32_t count = 0;
    std::vector<ArchiveEntry> directory;
    switch (archive_read_directory(head, size, &count, &directory)) {
        case ArchiveDirectoryStatus::kRead:
            break;
        case ArchiveDirectoryStatus::kTooShort:
            error = "'" + path + "' is too short to be an archive (" + std::to_string(size) + " bytes)";
            return false;
        case ArchiveDirectoryStatus::kNegativeCount:
            error = "'" + path + "' has a negative entry count (" + std::to_string(count) + ")";
            return false;
        case ArchiveDirectoryStatus::kDoesNotFit:
            error = "'" + path + "' claims " + std::to_string(count) + " entries but its directory does not fit in " +
                    std::to_string(size) + " bytes";
            return false;
    }
    out.data_start = archive_data_start(count);
    for (const ArchiveEntry& stored : directory) {
        DatEntry e;
        e.offset = stored.offset;
        e.name = archive_stored_name(stored);
        // A name that fills all the bytes leaves no room for a NUL, so its length alone settles
        // this.
        e.terminated = e.name.size() < kArchiveNameBytes;
        // The tools take only an entry in the data area as having data.
        e.inside = archive_entry_place(e.offset, count, size) == ArchiveEntryPlace::kInData;
        // Entries outside the data area keep this 0, as the sizing loop below skips them.
        e.size = 0;
        out.entries.push_back(e);
    }
    out.index = ArchiveIndex(directory);
    // Each entry ends where the next one starts, taking entries by offset and,
    // at equal offsets, in directory order (so an empty entry written just
    // before another one has size 0).
    std::vector<size_t> order(out.entries.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return out.entries[a].offset < out.entries[b].offset; });
    for (size_t k = 0; k < order.size(); ++k) {
        DatEntry& e = out.entries[order[k]];
        if (!e.inside) continue;
        // Offsets 1000, 1000 and 1600 in a file of 2000 bytes give sizes 0, 600 and 400. The
        // minimum stops an entry at the end of the file when the next offset points beyond it.
        const int64_t end = k + 1 < order.size() ? std::min<int64_t>(out.entries[order[k + 1]].offset, size) : size;
        e.size = end - e.offset;
    }
    return true;
}

}  // namespace

bool read_archive(const std::string& path, DatFile& out, std::string& error) {
    // The reset is needed because read_directory_from appends to `entries`. `path` must not refer
    // to out.path, which is emptied here before it is copied.
    out = DatFile();
    out.path = path;
    if (!files::read_regular_file(path, &out.bytes, &error)) return false;
    return read_directory_from(out.bytes.data(), int64_t(out.bytes.size()), out, error);
}

bool read_archive_directory(const std::string& path, const files::PartReader& file, DatFile& out,
                            std::string& error) {
    out = DatFile();
    out.path = path;
    const int64_t size = int64_t(file.size());
    // A file shorter than the count is read as far as it goes, and read_directory_from reports it
    // as too short.
    std::vector<uint8_t> head(size_t(std::min<int64_t>(size, kArchiveCountBytes)));
    if (!file.read_at(0, head.data(), head.size(), &error)) return false;
    if (size >= kArchiveCountBytes) {
        const int32_t count = archive_count(head.data());
        const int64_t start = archive_data_start(count);
        // A count whose directory would not fit is refused from the head alone.
        if (count > 0 && start <= size) {
            head.resize(size_t(start));
            if (!file.read_at(0, head.data(), head.size(), &error)) return false;
        }
    }
    // The size passed is the file's, not the head's, since the last entry's end is measured
    // against the whole file.
    return read_directory_from(head.data(), size, out, error);
}

std::string lower_ascii(std::string s) { return archive_lower(s); }

int find_stored(const DatFile& dat, const std::string& name) { return dat.index.find_stored(name); }

int find_entry(const DatFile& dat, const std::string& request) { return dat.index.find(request, false); }

bool safe_file_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The backslash is refused along with the slash, while dots inside a longer name, as in
    // "a..b", are accepted.
    return name.find_first_of("/\\") == std::string::npos;
}

bool build_archive(const std::vector<NewEntry>& entries, std::vector<uint8_t>& out, std::string& error) {
    // The count is capped before it is narrowed, so a huge list cannot wrap to a negative count.
    // The sum is kept in 64 bits so that it can exceed the limit and be compared with it.
    uint64_t total = uint64_t(archive_data_start(int32_t(std::min<size_t>(entries.size(), INT32_MAX))));
    for (const NewEntry& e : entries) total += e.data.size();
    // A total of exactly 2147483647 bytes still passes; one more is refused and `out` is left as
    // it was.
    if (total > uint64_t(std::numeric_limits<int32_t>::max())) {
        error = "the archive would be " + std::to_string(total) + " bytes; offsets are 32-bit and stop at 2 GiB";
        return false;
    }
    out = archive_write(entries);
    return true;
}

}  // namespace tool
