// kestrin-xm: plays an extended module with the project's own player, for
// authors and tests. "timeline" lists where each row starts; "notes" the
// song's channels and instruments and the rows each starts notes on (what
// the note and volume lines follow); "render" writes the music to a WAV file.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kit/xm/xm_module.h"
#include "kit/xm/xm_player.h"
#include "libraries/files/input_file.h"
#include "libraries/files/main_guard.h"
#include "libraries/files/output_file.h"
#include "libraries/files/printable.h"
#include "libraries/song/song_reach.h"
#include "libraries/format_files/wav_file.h"

namespace {

// Shared by timeline and render, so a sample number that timeline prints is also the frame index
// at which that row starts in a WAV rendered from the same module.
constexpr int kRate = 44100;
constexpr double kDefaultSeconds = 60.0;

void usage(FILE* to) {
    std::fprintf(to,
                 "usage: kestrin-xm timeline MODULE [SECONDS]\n"
                 "       kestrin-xm notes MODULE\n"
                 "       kestrin-xm render MODULE OUT.wav [SECONDS]\n"
                 "       kestrin-xm --help | --version\n"
                 "\n"
                 "timeline  prints one line per row change, \"SAMPLE ORDER ROW\": the output\n"
                 "          sample at %d Hz where the row starts, its order and its row\n"
                 "notes     lists the song's channels and instruments (with their names)\n"
                 "          and the rows, ORDER:ROW, each starts a note on in the song's\n"
                 "          first pass\n"
                 "render    writes the music as 16-bit stereo WAV at %d Hz; the file\n"
                 "          appears only when complete (an interrupted or failed render\n"
                 "          leaves an earlier one as it was), and never over MODULE;\n"
                 "          through a symbolic link to the file it leads to; into a FIFO\n"
                 "          or a character device straight as it is made\n"
                 "SECONDS   how much of the song to play (default %g); the song loops from\n"
                 "          its restart position\n",
                 kRate, kRate, kDefaultSeconds);
}

// The whole argument has to be a number: end != text refuses an empty string and *end == '\0'
// refuses a tail such as "10s". Overflow shows in errno, hence the reset before the call, and NaN
// or infinity fails the range comparisons. On failure seconds has already been overwritten, so a
// caller must not go on with it.
bool parse_seconds(const char* text, double& seconds) {
    char* end = nullptr;
    errno = 0;
    seconds = std::strtod(text, &end);
    return errno == 0 && end != text && *end == '\0' && seconds >= 0 && seconds <= 24 * 3600;
}

// The caller owns bytes, so the file's contents stay alive as long as the module beside them.
// Either failure prints its reason here, and callers only have to return a status.
bool load(const char* path, std::vector<uint8_t>& bytes, kestrin::xm::Module& module) {
    std::string reason;
    if (!files::read_regular_file(path, &bytes, &reason)) {
        std::fprintf(stderr, "kestrin-xm: %s\n", reason.c_str());
        return false;
    }
    if (!kestrin::xm::load_module(bytes.data(), bytes.size(), module, reason)) {
        std::fprintf(stderr, "kestrin-xm: %s: %s\n", path, reason.c_str());
        return false;
    }
    return true;
}

int timeline(const kestrin::xm::Module& module, double seconds) {
    kestrin::xm::Player player(module, kRate);
    const uint64_t total = uint64_t(seconds * kRate);
    std::vector<int16_t> scratch;
    uint64_t sample = 0;
    // No real position equals -1, so the first row is printed, at sample 0.
    kestrin::xm::Position last{-1, -1};
    while (sample < total) {
        // The position is read before the tick is rendered, because rendering moves the player on.
        // Stepping exactly one tick at a time keeps row starts on the sample: with ticks of 882
        // frames and six ticks a row, lines come out at 0, 5292 and 10584. A row that jumps
        // straight back to itself gives no new line.
        const kestrin::xm::Position now = player.position();
        if (now.order != last.order || now.row != last.row) {
            std::printf("%llu %d %d\n", static_cast<unsigned long long>(sample), now.order, now.row);
            last = now;
        }
        const size_t n = size_t(player.frames_left_in_tick());
        // Two values a frame, for left and right; the sound itself is thrown away.
        scratch.resize(2 * n);
        player.render(scratch.data(), n);
        sample += n;
    }
    return 0;
}

// The rows of `notes` that `pick` takes, "ORDER:ROW ..." (a row once).
template <typename Pick>
std::string rows_of(const std::vector<tool::SongNote>& notes, Pick pick, int* count) {
    std::string rows;
    int last_order = -1, last_row = -1;
    *count = 0;
    for (const tool::SongNote& n : notes) {
        if (!pick(n)) continue;
        // Counted before the duplicate test, so count is notes while the text is rows: two picked
        // notes at 0:4 give a count of 2 and a single " 0:4". Only neighbours are compared, so
        // notes of one row must follow each other in the list.
        ++*count;
        if (n.order == last_order && n.row == last_row) continue;
        // Each entry brings its own leading space, which is why the callers' formats have none
        // after the last colon.
        rows += " " + std::to_string(n.order) + ":" + std::to_string(n.row);
        last_order = n.order, last_row = n.row;
    }
    return rows;
}

std::string count_of(size_t n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }

int notes(const kestrin::xm::Module& module) {
    const std::vector<tool::SongNote> all = tool::song_notes(module);
    std::printf("%s, %s, %s on the first pass\n", count_of(size_t(module.channels), "channel").c_str(),
                count_of(module.instruments.size(), "instrument").c_str(), count_of(all.size(), "note").c_str());
    for (int c = 1; c <= module.channels; ++c) {
        int count = 0;
        const std::string rows = rows_of(all, [c](const tool::SongNote& n) { return n.channel == c; }, &count);
        if (count == 0)
            std::printf("channel %d: no notes\n", c);
        else
            std::printf("channel %d: %s:%s\n", c, count_of(size_t(count), "note").c_str(), rows.c_str());
    }
    // Instruments are numbered from 1 but stored from 0, hence the i - 1 for the name. A note
    // whose instrument number is outside the list still counts in the total and under its channel,
    // but appears under no instrument.
    for (size_t i = 1; i <= module.instruments.size(); ++i) {
        const int ins = int(i);
        std::string channels;
        int channel_count = 0;
        for (int c = 1; c <= module.channels; ++c) {
            int on = 0;
            // Called for the count alone; the row text is dropped.
            rows_of(all, [c, ins](const tool::SongNote& n) { return n.channel == c && n.instrument == ins; }, &on);
            // The comma operator keeps the increment under the if, so channel_count matches the
            // channels listed.
            if (on) channels += (channels.empty() ? "" : ",") + std::to_string(c), ++channel_count;
        }
        int count = 0;
        const std::string rows = rows_of(all, [ins](const tool::SongNote& n) { return n.instrument == ins; }, &count);
        const std::string name = files::printable(module.instruments[i - 1].name);
        if (count == 0)
            std::printf("instrument %d '%s': no notes\n", ins, name.c_str());
        else
            std::printf("instrument %d '%s': %s, %s %s:%s\n", ins, name.c_str(), count_of(size_t(count), "note").c_str(),
                        channel_count == 1 ? "channel" : "channels", channels.c_str(), rows.c_str());
    }
    return 0;
}

// The handler does nothing but set this flag; render polls it between pieces and does the cleaning
// up outside signal context.
volatile std::sig_atomic_t interrupted = 0;

extern "C" void on_signal(int) { interrupted = 1; }

// Streams the music to the file a piece at a time, so memory stays the same
// whatever the length; SIGINT or SIGTERM stops it and leaves no file (a
// second one ends the program at once).
int render(const kestrin::xm::Module& module, const char* song, const char* out, double seconds) {
    files::ProtectedFiles inputs;
    inputs.add(song);
    std::string error;
    // Checked before the output is opened, since opening could already harm the module being read.
    if (!inputs.allows(out, &error)) {
        std::fprintf(stderr, "kestrin-xm: %s\n", error.c_str());
        return 1;
    }
    files::on_interrupt(on_signal);
    tool::WavWriter wav;
    // A FIFO or device gets its header first, so it is told the length now.
    if (!wav.open(out, kRate, &error, uint64_t(seconds * kRate))) {
        std::fprintf(stderr, "kestrin-xm: %s\n", error.c_str());
        return 1;
    }
    kestrin::xm::Player player(module, kRate);
    constexpr size_t kPiece = 4096;
    std::vector<int16_t> pcm(2 * kPiece);
    // The same product as the length given to open, so the frames written match the one announced.
    // Counted in frames: one second is ten pieces of 4096 and a last one of 3140.
    for (size_t left = size_t(seconds * kRate); left > 0 && !interrupted;) {
        const size_t n = std::min(left, kPiece);
        player.render(pcm.data(), n);
        // A failed write only ends the loop; the result of commit below then decides the message
        // and the status.
        if (!wav.write(pcm.data(), n)) break;
        left -= n;
    }
    // Tested before commit, so a signal during the last piece still discards the output, even
    // though every frame was written.
    if (interrupted) {
        wav.discard();
        std::fprintf(stderr, "kestrin-xm: interrupted; %s not written\n", out);
        return 1;
    }
    if (!wav.commit(&error)) {
        std::fprintf(stderr, "kestrin-xm: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

// Returns 0 on success, 1 when a file or the output fails and 2 for a wrong command line. The
// arguments are checked before the module is loaded, so a bad SECONDS is reported without reading
// anything.
int run(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        usage(stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("kestrin-xm " KESTRIN_VERSION);
        return 0;
    }
    const bool is_timeline = argc >= 3 && argc <= 4 && std::strcmp(argv[1], "timeline") == 0;
    const bool is_render = argc >= 4 && argc <= 5 && std::strcmp(argv[1], "render") == 0;
    if (argc == 3 && std::strcmp(argv[1], "notes") == 0) {
        std::vector<uint8_t> bytes;
        kestrin::xm::Module module;
        if (!load(argv[2], bytes, module)) return 1;
        return notes(module);
    }
    if (!is_timeline && !is_render) {
        usage(stderr);
        return 2;
    }
    double seconds = kDefaultSeconds;
    // SECONDS comes one place later for render, after OUT.wav.
    const int seconds_arg = is_timeline ? 3 : 4;
    if (argc > seconds_arg && !parse_seconds(argv[seconds_arg], seconds)) {
        // The range in this message repeats the limit in parse_seconds, 24 * 3600; change both
        // together.
        std::fprintf(stderr, "kestrin-xm: SECONDS wants a number of seconds 0 ... 86400, not \"%s\"\n",
                     argv[seconds_arg]);
        return 2;
    }
    std::vector<uint8_t> bytes;
    kestrin::xm::Module module;
    if (!load(argv[2], bytes, module)) return 1;
    return is_timeline ? timeline(module, seconds) : render(module, argv[2], argv[3], seconds);
}
}  // namespace

int main(int argc, char** argv) { return files::guarded_main("kestrin-xm", run, argc, argv); }
