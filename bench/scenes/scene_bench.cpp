// Frames per second of every scene of a production at a chosen resolution,
// on the headless platform (libraries/headless: music rendered in lockstep
// on the virtual clock), with no file written.
//
//   scene_bench DIR WIDTH HEIGHT [FPS]
//
// The production in DIR is copied to a temporary folder with every Screen's
// size set to WIDTH x HEIGHT, then played for the song's first pass at FPS
// frames per (virtual) second (default 6: fewer frames, every scene seen).
// Each frame's drawing is timed apart from the music rendered for it, in
// processor time of this thread, so other work on the machine does not count.
// Prints markdown table rows: start-up to the first frame, the time to build
// the whole show again (a live reload), each scene's frames per second (from
// its median frame), and the music. Then, not as rows, each scene's frames
// per second from its trimmed mean frame, the figure the web page's
// benchmark is compared with.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/driver.h"
#include "engine/error.h"
#include "engine/scene_sections.h"
#include "engine/show.h"
#include "libraries/headless/headless.h"

namespace {

double cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double wall_seconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// What the run records. Frame times are reserved up front so that recording
// allocates nothing while the show plays.
struct Record {
    double wall_start = 0, cpu_start = 0;
    double first_frame_wall = -1, first_frame_cpu = -1;
    double music_done = 0;  // thread time when the current frame's music was rendered
    double frame_done = 0;  // thread time when the last frame was shown
    double music_total = 0;
    int64_t music_frames = 0;
    std::vector<double> frame_times[kSceneCount];  // per scene 0 ... 6
};

Record& record() {
    static Record r;
    return r;
}

// The production in `dir` with every Screen's size set: the script is
// rewritten, the archive and the song are linked.
std::string resized_copy(const std::string& dir, int w, int h) {
    char folder[] = "/tmp/kestrin-scenes-XXXXXX";
    if (!mkdtemp(folder)) return {};
    namespace fs = std::filesystem;
    const fs::path src = fs::absolute(dir);
    std::error_code ec;
    fs::create_symlink(src / "nivale.dat", fs::path(folder) / "nivale.dat", ec);
    fs::create_symlink(src / "nivale.xm", fs::path(folder) / "nivale.xm", ec);
    std::ifstream in(src / "nivale.plg", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string plg = text.str();
    const std::string size = "xres=" + std::to_string(w) + ",yres=" + std::to_string(h) + ",";
    for (size_t at = plg.find("screen("); at != std::string::npos; at = plg.find("screen(", at + 1))
        plg.insert(at + 7, size);
    std::ofstream(fs::path(folder) / "nivale.plg", std::ios::binary) << plg;
    return folder;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The mean of the frames with the slowest and the fastest twentieth left
// out: a frame that other work on the machine interrupted, or a branch's
// first frame, does not count, and a scene whose frames come in kinds of
// very different cost (a fork's branches) keeps every kind.
double trimmed_mean(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t cut = v.size() / 20;
    double sum = 0;
    for (size_t i = cut; i < v.size() - cut; ++i) sum += v[i];
    return v.size() > 2 * cut ? sum / double(v.size() - 2 * cut) : 0;
}

// What the platform shows and plays, timed; nothing is written.
class Timing : public headless::Outputs {
public:
    void music_heard(const int16_t*, int) override {
        Record& r = record();
        r.music_done = cpu_seconds();
        r.music_total += r.music_done - r.frame_done;
        ++r.music_frames;
    }
    void frame_shown(const uint8_t*, int, int) override {
        Record& r = record();
        const double now = cpu_seconds();
        if (r.first_frame_wall < 0) {
            r.first_frame_wall = wall_seconds() - r.wall_start;
            r.first_frame_cpu = now - r.cpu_start;
        } else {
            r.frame_times[headless::state().scene].push_back(now - r.music_done);
        }
        r.frame_done = now;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: scene_bench DIR WIDTH HEIGHT [FPS]\n");
        return 2;
    }
    const int w = std::atoi(argv[2]), h = std::atoi(argv[3]);
    const int fps = argc > 4 ? std::atoi(argv[4]) : 6;
    if (w <= 0 || h <= 0 || fps <= 0) {
        std::fprintf(stderr, "scene_bench: bad size or rate\n");
        return 2;
    }
    const std::string copy = resized_copy(argv[1], w, h);
    if (copy.empty() || chdir(copy.c_str()) != 0) {
        std::fprintf(stderr, "scene_bench: cannot make the production's copy\n");
        return 1;
    }

    headless::State& s = headless::state();
    Timing timing;
    s.fps = fps;
    s.outputs = &timing;
    s.total = std::max<int64_t>(1, headless::song_pass_frames("nivale.xm", fps));
    Record& r = record();
    for (auto& v : r.frame_times) v.reserve(size_t(s.total));

    // The engine's own lines on standard output are not part of the table.
    std::fflush(stdout);
    const int saved_stdout = dup(1);
    if (!std::freopen("/dev/null", "w", stdout)) return 1;
    r.wall_start = wall_seconds();
    r.cpu_start = cpu_seconds();
    int status = 0;
    Show show;
    try {
        status = headless::run_show(show);
    } catch (const EngineError& e) {
        status = plg_Report(e);
    }
    // Reload as kestrin-live does it on a save: the whole show built anew from
    // its files, the music left alone. Best of five, freeing not counted.
    double reload_wall = 1e9, reload_cpu = 1e9;
    for (int i = 0; i < 5 && status == 0; ++i) {
        try {
            Show next;
            ShowFiles files;
            files.module = nullptr;
            const double w0 = wall_seconds(), c0 = cpu_seconds();
            plg_Build(next, files);
            reload_wall = std::min(reload_wall, wall_seconds() - w0);
            reload_cpu = std::min(reload_cpu, cpu_seconds() - c0);
        } catch (const EngineError& e) {
            status = plg_Report(e);
        }
    }
    std::fflush(stdout);
    dup2(saved_stdout, 1);
    std::filesystem::remove_all(copy);
    if (status != 0) {
        std::fprintf(stderr, "scene_bench: the show failed (%d)\n", status);
        return 1;
    }

    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    std::printf("| start-up to the first frame | %s | %.1f ms (%.1f ms CPU) | | | | |\n", size.c_str(),
                r.first_frame_wall * 1e3, r.first_frame_cpu * 1e3);
    std::printf("| reload of the whole show (kestrin-live) | %s | %.1f ms (%.1f ms CPU) | | | < 1 s | %s |\n",
                size.c_str(), reload_wall * 1e3, reload_cpu * 1e3, reload_wall < 1.0 ? "met" : "MISSED");
    const bool goal_size = w >= 3840 && h >= 2160;
    for (int scene = 0; scene < kSceneCount; ++scene) {
        const auto& times = r.frame_times[scene];
        if (times.empty()) {
            std::printf("| scene %d | %s | not reached | | | | |\n", scene_number(scene), size.c_str());
            continue;
        }
        const double f = 1.0 / median(times);
        std::printf("| scene %d (%zu frames) | %s | %.0f fps | | | %s | %s |\n", scene_number(scene), times.size(),
                    size.c_str(), f, goal_size ? ">= 60 fps" : "", goal_size ? (f >= 60 ? "met" : "MISSED") : "");
    }
    for (int scene = 0; scene < kSceneCount; ++scene)
        if (const double t = trimmed_mean(r.frame_times[scene]); t > 0)
            std::printf("scene %d: %.0f fps from the trimmed mean frame\n", scene_number(scene), 1.0 / t);
    if (r.music_frames > 0)
        std::printf("| music rendering (apart) | %s | %.1f us per frame at %d fps | | | | |\n", size.c_str(),
                    r.music_total / double(r.music_frames) * 1e6, fps);
    return 0;
}
