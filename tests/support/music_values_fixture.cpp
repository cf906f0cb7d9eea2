// Writes the music values' known-song productions for the page's browser
// test: DIR/case-N for each case of tests/support/music_values.h, and prints
// one line per case, "case-N FRAME,FRAME,...", the frames its table names.
#include <cstdio>
#include <filesystem>
#include <string>

#include "programs/nivale-gen/xm_writer.h"
#include "tests/support/note_song.h"
#include "tests/support/music_values.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: music_values_fixture DIR\n");
        return 2;
    }
    const std::vector<musictest::ValueCase> cases = musictest::value_cases();
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string dir = std::string(argv[1]) + "/case-" + std::to_string(i);
        std::filesystem::create_directories(dir);
        musictest::write_show(dir, cases[i].line, gen::write_xm(xmtest::note_song()));
        std::string frames;
        for (const musictest::FrameValue& fv : cases[i].frames) frames += (frames.empty() ? "" : ",") + std::to_string(fv.frame);
        std::printf("case-%zu %s\n", i, frames.c_str());
    }
    return 0;
}
