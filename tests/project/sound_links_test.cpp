// Programs that never play sound do not link the sound library (SDL2): their
// dynamic dependencies, read with readelf (or ldd), name no libSDL2. The
// player itself, which does, shows that the reading finds it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

// The full name of `program` on PATH, "" when it is not there.
std::string on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string full = (dir.empty() ? "." : dir) + "/" + program;
        if (access(full.c_str(), X_OK) == 0) return full;
    }
    return "";
}

// What `tool` (on PATH) prints about `file`; false when it is missing or fails.
bool read_with(const std::string& tool, const std::string& options, const std::string& file, std::string* out) {
    const std::string full = on_path(tool);
    if (full.empty()) return false;
    FILE* pipe = popen(("'" + full + "' " + options + " '" + file + "' 2>/dev/null").c_str(), "r");
    if (!pipe) return false;
    out->clear();
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out->append(buf, n);
    const int status = pclose(pipe);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The shared libraries `file` needs, one name a line (readelf: its own
// entries; ldd: with theirs); false when neither tool is found or works.
bool dependencies(const std::string& file, std::string* names) {
    return read_with("readelf", "-d", file, names) || read_with("ldd", "", file, names);
}

bool links_sdl(const std::string& deps) { return deps.find("libSDL2") != std::string::npos; }

TEST(SoundLinks, OnlyThePlayerLinksTheSoundLibrary) {
    std::string deps;
    if (!dependencies(KESTRIN_X11, &deps)) GTEST_SKIP() << "neither readelf nor ldd reads " << KESTRIN_X11;
    ASSERT_TRUE(links_sdl(deps)) << "the reading of kestrin-x11's dependencies finds no libSDL2:\n" << deps;

    const char* silent[] = {KESTRIN_CAPTURE, KESTRIN_XM, KESTRIN_DAT, KESTRIN_BLEND, NIVALE_GEN};
    for (const char* program : silent) {
        ASSERT_TRUE(dependencies(program, &deps)) << program;
        EXPECT_FALSE(links_sdl(deps)) << program << " links SDL2 though it plays no sound:\n" << deps;
        EXPECT_NE(deps.find("libc"), std::string::npos) << program << ": no dependencies read:\n" << deps;
    }
}

}  // namespace
