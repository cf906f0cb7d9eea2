// Writes the fuzz targets' generated seeds from the production archive, with
// the project's own archive and animation codecs:
//
//   fuzz_seed_writer entry ARCHIVE NAME OUT       the entry's bytes as stored
//   fuzz_seed_writer animation ARCHIVE NAME OUT   the animation entry, read and
//                                                 written again
//   fuzz_seed_writer archive ARCHIVE OUT [NAME...]
//                                                 an archive of the named entries
#include <cstdio>
#include <string>
#include <vector>

#include "formats/animation_format.h"
#include "formats/archive_format.h"
#include "libraries/format_files/archive_file.h"
#include "libraries/files/output_file.h"

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "fuzz_seed_writer: %s\n", message.c_str());
    return 1;
}

bool entry_bytes(const tool::DatFile& dat, const std::string& name, std::vector<uint8_t>& out, std::string& error) {
    const int i = tool::find_stored(dat, name);
    if (i < 0 || !dat.entries[size_t(i)].inside) {
        error = "no entry '" + name + "' in '" + dat.path + "'";
        return false;
    }
    const tool::DatEntry& e = dat.entries[size_t(i)];
    out.assign(dat.data(e), dat.data(e) + e.size);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    const bool archive = command == "archive";
    if (!(archive ? argc >= 4 : (command == "entry" || command == "animation") && argc == 5))
        return fail("usage: entry|animation ARCHIVE NAME OUT, or archive ARCHIVE OUT [NAME...]");
    tool::DatFile dat;
    std::string error;
    if (!tool::read_archive(argv[2], dat, error)) return fail(error);

    std::vector<uint8_t> out;
    if (archive) {
        std::vector<ArchiveItem> items;
        for (int a = 4; a < argc; ++a) {
            items.push_back({argv[a], {}});
            if (!entry_bytes(dat, argv[a], items.back().data, error)) return fail(error);
        }
        out = archive_write(items);
    } else {
        if (!entry_bytes(dat, argv[3], out, error)) return fail(error);
        if (command == "animation") {
            AnimationFile anim;
            if (!animation_read(out.data(), out.size(), &anim, &error) || !animation_write(anim, &out, &error))
                return fail(std::string(argv[3]) + ": " + error);
        }
    }
    const char* path = argv[archive ? 3 : 4];
    if (!files::write_file(path, out.data(), out.size(), &error)) return fail(error);
    return 0;
}
