/*
 * Reads archives into a DatFile, finds entries by name, and builds and writes new archives. Both
 * readers, one loading the whole file and one just its directory, end in read_directory_from,
 * which checks the count and works out entry sizes, since the directory stores offsets but no
 * sizes. For writing, build_archive makes the bytes in memory and write_file_atomic puts them in
 * place by renaming a finished temporary file. Failures return false with a message in error.
 */
#include "tools/dat/dat_archive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace tool {

bool read_file(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot open '" + path + "': " + std::strerror(errno);
        return false;
    }
    out.clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    // fread returns 0 both at the end of the file and on a read error, so ferror has to tell them
    // apart, and before fclose.
    const bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) {
        error = "cannot read '" + path + "'";
        return false;
    }
    return true;
}

namespace {

// Fills `out` from the archive's count and directory (`head`, at least the
// directory's bytes) for a file of `size` bytes: every entry with its size.
bool read_directory_from(const uint8_t* head, int64_t size, DatFile& out, std::string& error) {
    const std::string& path = out.path;
    if (size < 4) {
        error = "'" + path + "' is too short to be an archive (" + std::to_string(size) + " bytes)";
        return false;
    }
    const int32_t count = archive_count(head);
    if (count < 0) {
        error = "'" + path + "' has a negative entry count (" + std::to_string(count) + ")";
        return false;
    }
    out.data_start = archive_data_start(count);
    if (out.data_start > size) {
        error = "'" + path + "' claims " + std::to_string(count) + " entries but its directory does not fit in " +
                std::to_string(size) + " bytes";
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        const ArchiveEntry stored = archive_entry(head + kArchiveCountBytes, i);
        DatEntry e;
        e.offset = stored.offset;
        // A name that fills its whole field has no ending zero, so the length is bounded by the
        // field and terminated records which case it was.
        const size_t len = strnlen(stored.name, kArchiveNameBytes);
        e.name.assign(stored.name, len);
        e.terminated = len < kArchiveNameBytes;
        // An offset equal to the file size still counts as inside: it is an empty entry at the
        // very end.
        e.inside = e.offset >= out.data_start && e.offset <= size;
        e.size = 0;
        out.entries.push_back(e);
    }
    // Each entry ends where the next one starts, taking entries by offset and,
    // at equal offsets, in directory order (so an empty entry written just
    // before another one has size 0).
    std::vector<size_t> order(out.entries.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return out.entries[a].offset < out.entries[b].offset; });
    // In a 100-byte file, offsets 60, 50, 60 (all past the directory) are taken as entries 1, 0,
    // 2. Entry 1 ends at 60 and gets 10 bytes, entry 0 gets 0, and entry 2 runs to the end with
    // 40.
    for (size_t k = 0; k < order.size(); ++k) {
        DatEntry& e = out.entries[order[k]];
        // An entry outside the data keeps size 0. It can still be the next one for an inside
        // entry, when its offset lies past the end, and the min then stops that entry at the file
        // size.
        if (!e.inside) continue;
        const int64_t end = k + 1 < order.size() ? std::min<int64_t>(out.entries[order[k + 1]].offset, size) : size;
        e.size = end - e.offset;
    }
    return true;
}

}  // namespace

bool read_archive(const std::string& path, DatFile& out, std::string& error) {
    out = DatFile();
    out.path = path;
    if (!read_file(path, out.bytes, error)) return false;
    return read_directory_from(out.bytes.data(), int64_t(out.bytes.size()), out, error);
}

// Leaves out.bytes empty: the file size comes from fstat, so entry sizes are known without loading
// any data.
bool read_directory(const std::string& path, DatFile& out, std::string& error) {
    out = DatFile();
    out.path = path;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot open '" + path + "': " + std::strerror(errno);
        return false;
    }
    struct stat st;
    std::vector<uint8_t> head(kArchiveCountBytes);
    bool ok = fstat(fileno(f), &st) == 0;
    const int64_t size = ok ? int64_t(st.st_size) : 0;
    // A shorter file is not a read failure here; ok stays true and read_directory_from reports it
    // as too short.
    if (ok && size >= kArchiveCountBytes) {
        ok = std::fread(head.data(), 1, head.size(), f) == head.size();
        const int32_t count = ok ? archive_count(head.data()) : -1;
        // Only a directory the file can hold is read; the checks below report the rest.
        if (ok && count > 0 && archive_directory_fits(count, size)) {
            // Growing head keeps the count already read, and the rest of the directory follows it,
            // so the buffer matches the start of the file.
            head.resize(size_t(archive_data_start(count)));
            const size_t rest = head.size() - size_t(kArchiveCountBytes);
            ok = std::fread(head.data() + kArchiveCountBytes, 1, rest, f) == rest;
        }
    }
    std::fclose(f);
    if (!ok) {
        error = "cannot read '" + path + "'";
        return false;
    }
    return read_directory_from(head.data(), size, out, error);
}

std::string lower_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// The match is exact in case. With duplicate names the first in directory order wins, and -1 means
// none.
int find_stored(const DatFile& dat, const std::string& name) {
    for (size_t i = 0; i < dat.entries.size(); ++i)
        if (dat.entries[i].name == name) return int(i);
    return -1;
}

// Only the request is lowered: LOGO finds a stored logo, but a stored name with capitals needs
// find_stored.
int find_entry(const DatFile& dat, const std::string& request) { return find_stored(dat, lower_ascii(request)); }

// Accepts a name that stays a single path component, refusing both kinds of slash and the two dot
// names.
bool safe_file_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of("/\\") == std::string::npos;
}

bool build_archive(const std::vector<NewEntry>& entries, std::vector<uint8_t>& out, std::string& error) {
    // The entry count is clamped before the cast to 32 bits, and the sum is kept in 64 bits so
    // that it can pass the limit and be compared with it.
    uint64_t total = uint64_t(archive_data_start(int32_t(std::min<size_t>(entries.size(), INT32_MAX))));
    for (const NewEntry& e : entries) total += e.data.size();
    if (total > uint64_t(std::numeric_limits<int32_t>::max())) {
        error = "the archive would be " + std::to_string(total) + " bytes; offsets are 32-bit and stop at 2 GiB";
        return false;
    }
    out = archive_write(entries);
    return true;
}

bool write_file_atomic(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    return write_file_atomic(path, bytes.data(), bytes.size(), error);
}

// The temporary file sits beside the target because rename cannot move a file across file systems.
// Until that rename the target keeps its old content.
bool write_file_atomic(const std::string& path, const uint8_t* bytes, size_t count, std::string& error) {
    std::string tmp = path + ".XXXXXX";
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        error = "cannot create a temporary file next to '" + path + "': " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < count) {
        // write may take fewer bytes than asked, so the loop goes on from done; a call interrupted
        // by a signal is simply repeated.
        const ssize_t n = ::write(fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = "cannot write '" + std::string(name.data()) + "': " + std::strerror(errno);
            ::close(fd);
            std::remove(name.data());
            return false;
        }
        done += size_t(n);
    }
    // mkstemp makes the file private; an archive is an ordinary file.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    // close can report a late write error, so it is checked first, and a failure there skips the
    // rename.
    if (::close(fd) != 0 || std::rename(name.data(), path.c_str()) != 0) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        std::remove(name.data());
        return false;
    }
    return true;
}

}  // namespace tool
