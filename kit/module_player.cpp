#include "kit/module_player.h"

#include <SDL2/SDL.h>
#include <xmp.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/common/input_file.h"

namespace kit::music {

namespace {

constexpr int kSampleRate = 44100;
constexpr int kBufferFrames = 512;  // about 12 ms: well under one tick

int g_last_error = kOk;
std::string g_last_message;

bool fail(int code, std::string message = {}) {
    g_last_error = code;
    g_last_message = std::move(message);
    return false;
}

const char* generic_message(int code) {
    switch (code) {
        case kOk: return "no error";
        case kErrorNotStarted: return "the player has not been started";
        case kErrorNotInitialised: return "the player has not been initialised";
        case kErrorAudio: return "no audio output could be opened";
        case kErrorModuleFile: return "the module file cannot be read";
        case kErrorModuleFormat: return "the module file is not a module the player knows";
        case kErrorNoMemory: return "out of memory";
        case kErrorBadHandle: return "unknown module or play handle";
        case kErrorNotPlaying: return "the module is not playing";
        default: return "unknown error";
    }
}

}  // namespace

// One module being rendered: libxmp's context plus the (sample, order, row)
// history that maps rendered samples back to song positions.
class Player {
public:
    Player(xmp_context ctx, int rate, bool loop) : ctx_(ctx), rate_(rate), loop_(loop) {}

    bool start() { return xmp_start_player(ctx_, rate_, 0) == 0; }
    void stop() { xmp_end_player(ctx_); }

    void set_volume(int volume64) {
        if (volume64 < 0) volume64 = 0;
        if (volume64 > 64) volume64 = 64;
        xmp_set_player(ctx_, XMP_PLAYER_VOLUME, volume64 * 100 / 64);
    }
    void set_amplification(int percent) { amp_ = percent < 0 ? 0 : percent; }

    // Fills `frames` stereo frames; returns how many carry music.
    int render(int16_t* out, int frames) {
        int done = 0;
        while (done < frames) {
            if (tick_used_ >= tick_frames_ && !next_tick()) break;
            int n = frames - done;
            if (n > tick_frames_ - tick_used_) n = tick_frames_ - tick_used_;
            copy_scaled(out + 2 * done, tick_ + 2 * tick_used_, n);
            tick_used_ += n;
            done += n;
            cursor_ += uint64_t(n);
        }
        if (done < frames) {
            std::memset(out + 2 * done, 0, size_t(frames - done) * 4);
            cursor_ += uint64_t(frames - done);
        }
        return done;
    }

    // The position being mixed at sample `sample` (clamped to the history).
    PlayStatus position_at(uint64_t sample) const {
        PlayStatus st{0, 0, 0, 0};
        if (marks_count_ == 0) return st;
        // Newest first; fall back to the oldest kept.
        for (int i = 0; i < marks_count_; ++i) {
            const Mark& m = marks_[(marks_head_ - 1 - i + kMarks) % kMarks];
            st = PlayStatus{m.position, m.pattern, m.row, 0};
            if (m.sample <= sample) break;
        }
        return st;
    }

    uint64_t cursor() const { return cursor_; }
    bool ended() const { return ended_; }

    // Goes on from `position` and `row` at the next tick; what is left of the
    // current tick is dropped and the position history starts again.
    bool seek(unsigned position, unsigned row) {
        xmp_module_info info;
        xmp_get_module_info(ctx_, &info);
        if (!info.mod || position >= unsigned(info.mod->len)) return false;
        xmp_set_position(ctx_, int(position));
        if (row > 0) xmp_set_row(ctx_, int(row));
        tick_frames_ = tick_used_ = 0;
        ended_ = false;
        // The history starts again at the new place, so the play status
        // tells it at once, before the next tick is mixed.
        marks_[0] = Mark{cursor_, position, unsigned(info.mod->xxo[position]), row};
        marks_head_ = 1;
        marks_count_ = 1;
        return true;
    }

private:
    struct Mark {
        uint64_t sample;
        unsigned position, pattern, row;
    };
    static constexpr int kMarks = 64;

    bool next_tick() {
        if (ended_) return false;
        // A few empty ticks are tolerated; an endless run of them is an end.
        for (int tries = 0; tries < 16; ++tries) {
            if (xmp_play_frame(ctx_) != 0) break;
            xmp_frame_info fi;
            xmp_get_frame_info(ctx_, &fi);
            if (!loop_ && fi.loop_count > 0) break;
            if (fi.buffer_size <= 0 || !fi.buffer) continue;
            tick_ = static_cast<const int16_t*>(fi.buffer);
            tick_frames_ = fi.buffer_size / 4;
            tick_used_ = 0;
            marks_[marks_head_] = Mark{cursor_, unsigned(fi.pos), unsigned(fi.pattern), unsigned(fi.row)};
            marks_head_ = (marks_head_ + 1) % kMarks;
            if (marks_count_ < kMarks) ++marks_count_;
            return true;
        }
        ended_ = true;
        tick_frames_ = tick_used_ = 0;
        return false;
    }

    void copy_scaled(int16_t* dst, const int16_t* src, int frames) const {
        const int n = 2 * frames;
        if (amp_ == 100) {
            std::memcpy(dst, src, size_t(n) * 2);
            return;
        }
        for (int i = 0; i < n; ++i) {
            int v = int(src[i]) * amp_ / 100;
            dst[i] = int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
        }
    }

    xmp_context ctx_;
    int rate_;
    bool loop_;
    bool ended_ = false;
    int amp_ = 100;
    const int16_t* tick_ = nullptr;
    int tick_frames_ = 0;
    int tick_used_ = 0;
    uint64_t cursor_ = 0;
    Mark marks_[kMarks] = {};
    int marks_head_ = 0;
    int marks_count_ = 0;
};

struct Module {
    xmp_context ctx;
    std::string name;
    bool playing;
};

namespace {

// Loads a module file into a fresh libxmp context; FastTracker 2 files are
// played with FastTracker 2's own rules whatever tracker wrote them.
xmp_context load_context(const char* file_name) {
    if (!file_name) {
        fail(kErrorModuleFile, "cannot load module: no file name given");
        return nullptr;
    }
    const std::string prefix = std::string("cannot load module '") + file_name + "': ";
    // Only a regular file, read with its size known: a directory, a FIFO or
    // a device in the module's place is refused, never waited on or read
    // without end.
    std::vector<uint8_t> data;
    std::string error;
    if (!files::read_regular_file(file_name, &data, &error)) {
        // The reason without the "PATH: " the file layer puts before it.
        const std::string path_prefix = std::string(file_name) + ": ";
        if (error.compare(0, path_prefix.size(), path_prefix) == 0) error.erase(0, path_prefix.size());
        fail(kErrorModuleFile, prefix + error);
        return nullptr;
    }
    if (data.empty()) {
        fail(kErrorModuleFormat, prefix + "the file is empty");
        return nullptr;
    }
    xmp_context ctx = xmp_create_context();
    if (!ctx) {
        fail(kErrorNoMemory, prefix + "out of memory");
        return nullptr;
    }
    int rc = xmp_load_module_from_memory(ctx, data.data(), long(data.size()));
    if (rc != 0) {
        xmp_free_context(ctx);
        const char* why = rc == -XMP_ERROR_FORMAT ? "not a module format the player knows"
                          : rc == -XMP_ERROR_LOAD ? "the file is damaged or truncated"
                          : rc == -XMP_ERROR_SYSTEM ? std::strerror(errno)
                                                    : "the player cannot load it";
        fail(rc == -XMP_ERROR_SYSTEM ? kErrorModuleFile : kErrorModuleFormat, prefix + why);
        return nullptr;
    }
    static const char kXmMagic[] = "Extended Module: ";
    if (data.size() >= sizeof kXmMagic - 1 && std::memcmp(data.data(), kXmMagic, sizeof kXmMagic - 1) == 0)
        xmp_set_player(ctx, XMP_PLAYER_MODE, XMP_MODE_FT2);
    return ctx;
}

// The output device and what it plays. Everything here except the error
// texts is touched by the audio callback under the device lock.
struct Output {
    bool started = false;
    bool initialised = false;
    bool silent = false;
    bool silent_told = false;
    SDL_AudioDeviceID device = 0;
    int frames = kBufferFrames;
    int queued_frames = 0;  // frames mixed ahead of what is heard
    Player* player = nullptr;
    Module* module = nullptr;
    unsigned handle = 0;
    unsigned next_handle = 1;
    int volume = 64;
    int amplification = 100;
    // Last callback: first frame it mixed and when it ran.
    uint64_t cb_first = 0;
    Uint64 cb_time = 0;
    bool cb_seen = false;
} out;

void SDLCALL audio_callback(void*, Uint8* stream, int len) {
    auto* samples = reinterpret_cast<int16_t*>(stream);
    const int frames = len / 4;
    if (!out.player) {
        std::memset(stream, 0, size_t(len));
        return;
    }
    out.cb_first = out.player->cursor();
    out.cb_time = SDL_GetPerformanceCounter();
    out.cb_seen = true;
    out.player->render(samples, frames);
}

SDL_AudioDeviceID open_device(SDL_AudioSpec* got) {
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = kSampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = kBufferFrames;
    want.callback = audio_callback;
    return SDL_OpenAudioDevice(nullptr, 0, &want, got, 0);
}

void close_output() {
    if (out.device) SDL_CloseAudioDevice(out.device);
    out.device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);    // The last kit to close shuts SDL down, which also lets go of its D-Bus link.
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

}  // namespace

bool startup() {
    out.started = true;
    g_last_error = kOk;
    return true;
}

bool init() {
    if (!out.started) return fail(kErrorNotStarted);
    if (out.initialised) return true;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_AudioSpec got;
    std::string why;
    out.silent = false;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        out.device = open_device(&got);
        if (!out.device) {
            why = SDL_GetError();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
    } else {
        why = SDL_GetError();
    }
    if (!out.device) {
        // A machine without sound still runs the show, in real time, silently.
        SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
            out.device = open_device(&got);
            if (!out.device) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
        if (!out.device)
            return fail(kErrorAudio, std::string("no audio output could be opened: ") + SDL_GetError());
        out.silent = true;
        if (!out.silent_told) {
            std::fprintf(stderr, "module player: no audio device (%s); playing silently\n", why.c_str());
            out.silent_told = true;
        }
    }
    if (got.freq != kSampleRate || got.channels != 2 || got.format != AUDIO_S16SYS) {
        close_output();
        return fail(kErrorAudio, "the audio output refused 44100 Hz 16-bit stereo");
    }
    out.frames = got.samples;
    // A real device holds about two buffers ahead of the one being heard;
    // the silent output plays each buffer as soon as it is mixed.
    out.queued_frames = out.silent ? 0 : 2 * got.samples;
    out.initialised = true;
    return true;
}

bool silent_output() { return out.silent; }

bool start_background_play(int) {
    if (!out.initialised) return fail(kErrorNotInitialised);
    SDL_PauseAudioDevice(out.device, 0);
    return true;
}

Module* load_module(const char* file_name) {
    if (!out.started) {
        fail(kErrorNotStarted);
        return nullptr;
    }
    xmp_context ctx = load_context(file_name);
    if (!ctx) return nullptr;
    return new Module{ctx, file_name, false};
}

unsigned play_module(Module* module, bool loop) {
    if (!out.initialised) return fail(kErrorNotInitialised), 0u;
    if (!module) return fail(kErrorBadHandle), 0u;
    if (module->playing) return fail(kErrorBadHandle, "the module is already playing"), 0u;
    auto* player = new Player(module->ctx, kSampleRate, loop);
    if (!player->start()) {
        delete player;
        return fail(kErrorNoMemory, "the player cannot start the module"), 0u;
    }
    player->set_volume(out.volume);
    player->set_amplification(out.amplification);
    SDL_LockAudioDevice(out.device);
    Player* old = out.player;
    Module* old_module = out.module;
    out.player = player;
    out.module = module;
    out.handle = out.next_handle++;
    out.cb_seen = false;
    SDL_UnlockAudioDevice(out.device);
    if (old) {  // one module at a time: the one playing before is stopped
        old->stop();
        delete old;
        old_module->playing = false;
    }
    module->playing = true;
    return out.handle;
}

bool set_music_volume(unsigned play_handle, int volume) {
    if (!out.initialised) return fail(kErrorNotInitialised);
    SDL_LockAudioDevice(out.device);
    out.volume = volume;
    const bool ok = out.player && play_handle == out.handle;
    if (ok) out.player->set_volume(volume);
    SDL_UnlockAudioDevice(out.device);
    return ok ? true : fail(kErrorBadHandle);
}

bool set_amplification(int amplification) {
    if (!out.initialised) return fail(kErrorNotInitialised);
    SDL_LockAudioDevice(out.device);
    out.amplification = amplification;
    if (out.player) out.player->set_amplification(amplification);
    SDL_UnlockAudioDevice(out.device);
    return true;
}

bool get_play_status(unsigned play_handle, PlayStatus* status) {
    if (!out.initialised) return fail(kErrorNotInitialised);
    if (!status) return fail(kErrorBadHandle);
    SDL_LockAudioDevice(out.device);
    const bool ok = out.player && play_handle != 0 && play_handle == out.handle;
    if (ok) {
        int64_t heard = 0;
        if (out.cb_seen) {
            const Uint64 ticks = SDL_GetPerformanceCounter() - out.cb_time;
            int64_t since = int64_t(ticks * uint64_t(kSampleRate) / SDL_GetPerformanceFrequency());
            if (since > out.frames) since = out.frames;
            heard = int64_t(out.cb_first) - out.queued_frames + since;
            if (heard < 0) heard = 0;
        }
        *status = out.player->position_at(uint64_t(heard));
    }
    SDL_UnlockAudioDevice(out.device);
    return ok ? true : fail(kErrorBadHandle);
}

bool set_position(unsigned play_handle, unsigned position, unsigned row) {
    if (!out.initialised) return fail(kErrorNotInitialised);
    SDL_LockAudioDevice(out.device);
    const bool playing = out.player && play_handle != 0 && play_handle == out.handle;
    const bool ok = playing && out.player->seek(position, row);
    SDL_UnlockAudioDevice(out.device);
    return playing ? (ok ? true : fail(kErrorBadHandle, "no such position in the song")) : fail(kErrorBadHandle);
}

bool pause_output(bool paused) {
    if (!out.initialised) return fail(kErrorNotInitialised);
    SDL_PauseAudioDevice(out.device, paused ? 1 : 0);
    return true;
}

bool stop_module(unsigned play_handle) {
    if (!out.initialised) return fail(kErrorNotInitialised);
    if (play_handle == 0 || play_handle != out.handle || !out.player) return fail(kErrorNotPlaying);
    SDL_LockAudioDevice(out.device);
    Player* p = out.player;
    Module* m = out.module;
    out.player = nullptr;
    out.module = nullptr;
    out.handle = 0;
    SDL_UnlockAudioDevice(out.device);
    p->stop();
    delete p;
    m->playing = false;
    return true;
}

std::vector<int> order_rows(const Module* module) {
    std::vector<int> rows;
    if (!module) return rows;
    xmp_module_info info;
    xmp_get_module_info(module->ctx, &info);
    if (!info.mod) return rows;
    const xmp_module& m = *info.mod;
    for (int i = 0; i < m.len; ++i) {
        const int pattern = m.xxo[i];
        rows.push_back(pattern >= 0 && pattern < m.pat && m.xxp[pattern] ? m.xxp[pattern]->rows : 0);
    }
    return rows;
}

bool free_module(Module* module) {
    if (!module) return fail(kErrorBadHandle);
    if (module->playing) stop_module(out.handle);
    xmp_release_module(module->ctx);
    xmp_free_context(module->ctx);
    delete module;
    return true;
}

bool stop_background_play() {
    if (out.initialised) SDL_PauseAudioDevice(out.device, 1);
    return true;
}

bool close() {
    if (!out.initialised) return fail(kErrorNotInitialised);
    if (out.player) stop_module(out.handle);
    close_output();
    out.initialised = false;
    out.started = false;
    return true;
}

int last_error() { return g_last_error; }

const char* error_message(int code) {
    if (code == g_last_error && !g_last_message.empty()) return g_last_message.c_str();
    return generic_message(code);
}

ModuleRenderer::ModuleRenderer(const char* file_name, int sample_rate, bool loop) {
    xmp_context ctx = load_context(file_name);
    if (!ctx) return;
    auto* player = new Player(ctx, sample_rate, loop);
    if (!player->start()) {
        fail(kErrorModuleFormat, std::string("cannot play module '") + file_name + "' at this sample rate");
        delete player;
        xmp_release_module(ctx);
        xmp_free_context(ctx);
        return;
    }
    player_ = player;
    ctx_ = ctx;
}

ModuleRenderer::~ModuleRenderer() {
    if (!player_) return;
    player_->stop();
    delete player_;
    xmp_release_module(static_cast<xmp_context>(ctx_));
    xmp_free_context(static_cast<xmp_context>(ctx_));
}

int ModuleRenderer::render(int16_t* samples, int frames, PlayStatus* at_start) {
    if (!player_ || frames <= 0) {
        if (at_start) *at_start = PlayStatus{0, 0, 0, 0};
        return 0;
    }
    const uint64_t first = player_->cursor();
    const int music = player_->render(samples, frames);
    if (at_start) *at_start = player_->position_at(first);
    return music;
}

bool ModuleRenderer::seek(unsigned position, unsigned row) { return player_ && player_->seek(position, row); }

uint64_t ModuleRenderer::rendered() const { return player_ ? player_->cursor() : 0; }

bool ModuleRenderer::ended() const { return !player_ || player_->ended(); }

}  // namespace kit::music
