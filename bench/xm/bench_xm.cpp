// Renders 60 s of each module at 44,100 Hz stereo with this project's player
// and with libxmp (FastTracker 2 mode), a few times each, and prints the
// best speed of each as a multiple of real time.
#include <xmp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kit/xm/xm_module.h"
#include "kit/xm/xm_player.h"

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 60;
constexpr int kRuns = 3;
// Counted in stereo frames, so a buffer holds 2 * 1024 samples. Both loops round up to whole
// chunks: 2,646,000 frames take 2584 calls, 16 frames more than 60 s.
constexpr int kChunk = 1024;

// The steady clock cannot be set back, so a change of system time does not spoil a run.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Best time of kRuns renders of kSeconds, or a negative value on failure.
double time_own(const std::vector<uint8_t>& bytes) {
    kestrin::xm::Module module;
    std::string reason;
    // Loaded once, ahead of the clock, so parsing is not part of the figure.
    if (!kestrin::xm::load_module(bytes.data(), bytes.size(), module, reason)) return -1;
    std::vector<int16_t> out(2 * kChunk);
    double best = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        // A new player for each run starts the song from the top; its construction is timed, as
        // xmp_start_player is below.
        kestrin::xm::Player player(module, kRate);
        for (int done = 0; done < kSeconds * kRate; done += kChunk) player.render(out.data(), kChunk);
        best = std::min(best, seconds_since(start));
    }
    return best;
}

// Same measure and same failure value as time_own, with the load again left out of the time.
double time_libxmp(const std::vector<uint8_t>& bytes) {
    xmp_context ctx = xmp_create_context();
    if (xmp_load_module_from_memory(ctx, bytes.data(), long(bytes.size())) != 0) {
        xmp_free_context(ctx);
        return -1;
    }
    std::vector<int16_t> out(2 * kChunk);
    double best = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        xmp_start_player(ctx, kRate, 0);
        // libxmp accepts the mode only once the player has started, so this must follow
        // xmp_start_player in each run.
        xmp_set_player(ctx, XMP_PLAYER_MODE, XMP_MODE_FT2);
        // The size is in bytes, 4096 a call, and the final 0 turns loop checking off, so a short
        // module plays on.
        for (int done = 0; done < kSeconds * kRate; done += kChunk)
            xmp_play_buffer(ctx, out.data(), int(out.size() * 2), 0);
        xmp_end_player(ctx);
        best = std::min(best, seconds_since(start));
    }
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    return best;
}

}  // namespace

int main() {
    const std::string modules = std::string(KESTRIN_TESTDATA) + "/modules/";
    const std::vector<std::string> files = {std::string(KESTRIN_SOURCE) + "/production/nivale.xm",
                                            modules + "ballz-finalman-quickie.xm", modules + "dd2-bgm1.xm",
                                            modules + "vor-mph.xm"};
    // The table's rows (markdown): line | case | figure | peer | ratio | goal | verdict.
    int status = 0;
    for (const std::string& path : files) {
        std::ifstream in(path, std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration.
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const double own = time_own(bytes), ref = time_libxmp(bytes);
        const std::string name = path.substr(path.find_last_of('/') + 1);
        // Also keeps zero out of the divisions below.
        if (own <= 0 || ref <= 0) {
            std::printf("| XM player | %s | cannot be played | | | | |\n", name.c_str());
            status = 1;
            continue;
        }
        // With own = 0.2 s and ref = 0.3 s this prints 300x, 200x and 1.50x. A missed goal leaves
        // the exit status alone.
        std::printf("| XM player, 60 s at 44100 Hz | %s | %.0fx real time | libxmp %.0fx real time | %.2fx | >= 1.0x libxmp | %s |\n",
                    name.c_str(), kSeconds / own, kSeconds / ref, ref / own, ref / own >= 1.0 ? "met" : "MISSED");
    }
    return status;
}
