// libFuzzer target: the data archive. The input is an archive file; dat_Init
// reads its directory, then every stored name (as stored, upper-cased, cut
// short) and a few fixed names are looked up under both programs' traits, and
// the entries found are opened and read. A damaged archive is refused
// (dat_Init gives 0 and its reason), an ordinary outcome.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gfx/archive.h"
#include "platform/common/program_traits.h"
#include "tests/support/fake_platform.h"

namespace {

std::string archive_path;

void look_up(const DatArchive& dat, const char* name) {
    dat_GetOffset(dat, name);
    FILE* f = dat_OpenFile(dat, name);
    if (!f) return;
    unsigned char buf[64];
    size_t got = std::fread(buf, 1, sizeof buf, f);
    (void)got;
    std::fclose(f);
}

void open_and_read() {
    DatArchive dat;
    std::string why;
    if (!dat_Init(dat, archive_path.c_str(), why)) return;
    static const char* const fixed[] = {"", "fire.pal", "FIRE.PAL", "dancer", "figure.tab",
                                        "a-name-longer-than-sixteen-bytes"};
    for (const PlatformTraits* traits : {&kLinuxTraits, &kWin32Traits}) {
        fake::state().traits = traits;
        for (const char* name : fixed) look_up(dat, name);
        for (const ArchiveEntry& e : dat.dat_Files) {
            char name[sizeof e.name + 1] = {};
            std::memcpy(name, e.name, sizeof e.name);
            look_up(dat, name);
            for (char& c : name)
                if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
            look_up(dat, name);
            if (name[0]) name[std::strlen(name) - 1] = '\0';
            look_up(dat, name);
        }
    }
    fake::state().traits = &kLinuxTraits;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char tmpl[] = "/tmp/kestrin-archive-fuzz-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    archive_path = std::string(tmpl) + "/nivale.dat";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(archive_path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    open_and_read();
    return 0;
}
