/*
 * Opens a data archive by reading just its directory, then finds entries in it by name. dat_Init
 * checks the entry count and each offset against the file's size before dat_SetDirectory stores
 * the list and rebuilds the index from it. dat_OpenFile and dat_GetOffset both look names up
 * through dat_Find. No stream is kept between calls: dat_OpenFile opens the archive again by the
 * path dat_Init stored.
 */
#include "gfx/archive.h"

#include <cstring>
#include <utility>

#include "base/platform.h"
#include "base/regular_file.h"

namespace {

// Gives the reason the archive is refused, for the engine's error; 0.
int refuse(std::string& why, const std::string& reason) {
    why = "dat_Init(): " + reason;
    return 0;
}

}  // namespace

int dat_Init(DatArchive& dat, const char* path, std::string& why) {
    // Emptied before anything can fail, so a refused archive leaves no earlier directory behind.
    dat.dat_FileName = path;
    dat.dat_Size = 0;
    dat.dat_Files.clear();
    dat.index = ArchiveIndex();
    const RegularFile opened = open_regular_file(path);
    FILE* f = opened.stream;
    std::printf(" -> dat_InitFileSystem(name=%s);\n", path);
    const std::string name = path;
    if (*opened.problem) return refuse(why, "archive '" + name + "' " + opened.problem);
    if (!f) return refuse(why, "cannot open archive '" + name + "'");

    const int64_t size = int64_t(opened.size);
    unsigned char head[4];
    if (size < 4 || std::fread(head, 1, 4, f) != 4) {
        std::fclose(f);
        return refuse(why, "archive '" + name + "' is too short for its entry count");
    }
    const int32_t count = archive_count(head);
    // The count is the file's own claim, so it is checked before it sizes the buffer below.
    if (!archive_directory_fits(count, size)) {
        std::fclose(f);
        return refuse(why, "archive '" + name + "' has a bad entry count (" + std::to_string(count) + ")");
    }
    std::vector<unsigned char> directory(size_t(archive_data_start(count)));
    // These four bytes are already consumed from the stream; copying them in lets
    // archive_read_directory see the directory from the file's first byte.
    std::memcpy(directory.data(), head, sizeof head);
    if (count > 0 && std::fread(directory.data() + kArchiveCountBytes, 1, directory.size() - kArchiveCountBytes, f) !=
                         directory.size() - kArchiveCountBytes) {
        std::fclose(f);
        return refuse(why, "directory of archive '" + name + "' is cut short");
    }
    int32_t read_count = 0;
    archive_read_directory(directory.data(), size, &read_count, &dat.dat_Files);
    // An entry in the directory's own bytes is taken as it stands; one outside
    // the file refuses the archive.
    for (int32_t i = 0; i < count; ++i)
        if (archive_entry_place(dat.dat_Files[size_t(i)].offset, count, size) == ArchiveEntryPlace::kOutsideFile) {
            std::fclose(f);
            // Filled above while dat_Size and the index are still empty, so clearing it makes the
            // three agree again.
            dat.dat_Files.clear();
            return refuse(why, "entry " + std::to_string(i) + " of archive '" + name + "' lies outside the file");
        }
    dat_SetDirectory(dat, std::move(dat.dat_Files));
    std::fclose(f);  // only read: the directory is whole whatever closing says
    return 1;
}

void dat_SetDirectory(DatArchive& dat, std::vector<ArchiveEntry> files) {
    dat.dat_Files = std::move(files);
    dat.dat_Size = int32_t(dat.dat_Files.size());
    // Built from dat_Files because `files` has been moved from.
    dat.index = ArchiveIndex(dat.dat_Files);
}

int dat_Find(const DatArchive& dat, const char* name) {
    return dat.index.find(name, plg_Traits().archive_any_case);
}

FILE* dat_OpenFile(const DatArchive& dat, const char* name) {
    const int i = dat_Find(dat, name);
    if (i < 0) return nullptr;
    // The archive may have been replaced since dat_Init: a directory, FIFO or
    // device in its place finds nothing.
    FILE* f = open_regular_file(dat.dat_FileName.c_str()).stream;
    if (!f) return nullptr;
    // The offset is the one kept by dat_Init; nothing stops reads at the entry's end.
    if (std::fseek(f, dat.dat_Files[size_t(i)].offset, SEEK_SET) != 0) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

int32_t dat_GetOffset(const DatArchive& dat, const char* name) {
    const int i = dat_Find(dat, name);
    // A missing name gives 0 here, not dat_Find's -1.
    return i < 0 ? 0 : dat.dat_Files[size_t(i)].offset;
}
