// nivale-gen: makes the production's data archive and song from source.
//
//   nivale-gen OUTDIR            writes OUTDIR/nivale.dat and OUTDIR/nivale.xm
//   nivale-gen OUTDIR --entries  also writes every archive entry as a file
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "programs/nivale-gen/assets.h"
#include "programs/nivale-gen/song.h"

namespace {

// Reports a failure on stderr and returns false, which main turns into exit code 1. Opening with
// "wb" empties an existing file, so its old content is gone even if the write then fails.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "nivale-gen: cannot write %s\n", path.c_str());
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the test so that the file is closed even after a short write. Its
    // result counts too, since buffered bytes may fail to reach the disk only here.
    if (std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "nivale-gen: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--entries") != 0)) {
        std::fprintf(stderr, "usage: nivale-gen OUTDIR [--entries]\n");
        return 2;
    }
    const std::string dir = argv[1];
    try {
        const std::vector<gen::Entry> entries = gen::make_assets();
        // The archive is packed before write_file opens the path, so a refused entry name leaves
        // an older nivale.dat untouched.
        if (!write_file(dir + "/nivale.dat", gen::write_archive(entries))) return 1;
        if (!write_file(dir + "/nivale.xm", gen::write_xm(gen::make_song()))) return 1;
        if (argc == 3)
            for (const gen::Entry& e : entries)
                if (!write_file(dir + "/" + e.name, e.data)) return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nivale-gen: %s\n", e.what());
        return 1;
    }
    return 0;
}
