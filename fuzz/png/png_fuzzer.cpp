// libFuzzer target: read_PNG on arbitrary bytes must return a result code
// without touching memory outside its buffers, leaking, or hanging.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "png/png.h"

namespace {

std::string home_dir, scratch_dir;

// The scratch directory goes when the process ends normally (a run's time
// or count is up); a crash leaves it, with the input that caused it.
void remove_scratch_dir() {
    if (scratch_dir.empty()) return;
    std::remove((scratch_dir + "/pngextra.tmp").c_str());
    rmdir(scratch_dir.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) home_dir = cwd;
    char tmpl[] = "/tmp/kestrin-png-fuzz-XXXXXX";
    if (mkdtemp(tmpl)) {
        scratch_dir = tmpl;
        std::atexit(remove_scratch_dir);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The decoder appends kept-aside chunks to "pngextra.tmp" in the current
    // directory: decode in a scratch directory and drop the file each time.
    if (!scratch_dir.empty() && chdir(scratch_dir.c_str()) != 0) return 0;
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (f) {
        png_record rec;
        read_PNG(f, &rec);
        std::fclose(f);
        std::free(rec.image);
        for (char* t : rec.text) std::free(t);
        std::free(rec.extra_file);
        remove_all_tempfiles();
    }
    std::remove("pngextra.tmp");
    if (!home_dir.empty() && chdir(home_dir.c_str()) != 0) std::abort();
    return 0;
}
