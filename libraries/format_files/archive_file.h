// Archive files as the tools see them: the whole file in memory, every entry
// with the size it spans (up to the next entry's start or the end of the file).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/archive_format.h"
#include "libraries/files/input_file.h"

namespace tool {

struct DatEntry {
    std::string name;     // the stored name, up to its NUL (16 bytes when unterminated)
    bool terminated;      // the name has its NUL inside the 16 bytes
    int32_t offset;       // as stored
    int64_t size;         // bytes up to the next entry's start or the end of the file
    bool inside;          // offset lies within the data area of the file
};

struct DatFile {
    std::string path;
    std::vector<uint8_t> bytes;
    std::vector<DatEntry> entries;  // in directory order
    int64_t data_start = 0;         // first byte after the directory
    // The look-up over the stored names, the engine's.
    ArchiveIndex index;

    // The entry's bytes (null when its offset lies outside the file, or when
    // only the directory was read).
    const uint8_t* data(const DatEntry& e) const {
        return e.inside && !bytes.empty() ? bytes.data() + e.offset : nullptr;
    }
};

// Reads an archive, a regular file, whole. False, with a message, when the
// file cannot be read ("PATH: is a directory", ...) or its directory does not
// fit in it.
bool read_archive(const std::string& path, DatFile& out, std::string& error);

// Reads only an archive's count and directory from `file`, opened on `path`;
// the entries' data stays on disk (`bytes` stays empty), to be read where it
// lies. The same checks and messages as read_archive.
bool read_archive_directory(const std::string& path, const files::PartReader& file, DatFile& out,
                            std::string& error);

// The engine's lookup on Linux: the request lower-cased, the first entry whose
// name equals it. -1 when there is none.
int find_entry(const DatFile& dat, const std::string& request);

// The first entry whose stored name is exactly `name`, or -1.
int find_stored(const DatFile& dat, const std::string& name);

// Lower-cases ASCII letters A-Z only, as the engine does.
std::string lower_ascii(std::string s);

// An entry name that can be written as a file inside a directory.
bool safe_file_name(const std::string& name);

using NewEntry = ArchiveItem;

// The archive's bytes: count, directory, then the data in the given order.
// False when the data would not fit 32-bit offsets.
bool build_archive(const std::vector<NewEntry>& entries, std::vector<uint8_t>& out, std::string& error);

}  // namespace tool
