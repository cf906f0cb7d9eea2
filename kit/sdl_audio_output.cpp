/*
 * Feeds a renderer's frames to an SDL audio device and works out which of them is being heard. SDL
 * calls the callback on its own thread; it notes how far the renderer had got and the time, then
 * mixes the next buffer. heard() combines those notes with the clock and the queue size set by
 * open(), and looks the resulting frame up in the renderer. Both sides share the renderer pointer
 * and the notes, so play() and heard() take the device lock through Hold.
 */
#include "kit/sdl_audio_output.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "kit/heard_position.h"
#include "kit/music_error.h"

namespace kit::music {

namespace {

constexpr int kBufferFrames = 512;  // about 12 ms: well under one tick

}  // namespace

void SdlAudioOutput::callback(void* self, uint8_t* stream, int len) {
    auto& out = *static_cast<SdlAudioOutput*>(self);
    if (!out.renderer_) {
        std::memset(stream, 0, size_t(len));
        return;
    }
    // Read before render() advances the count, so it names the first frame of this buffer.
    out.last_rendered_ = out.renderer_->rendered();
    out.last_time_ = SDL_GetPerformanceCounter();
    out.last_seen_ = true;
    // A stereo frame takes 4 bytes: a len of 2048 gives 512 frames.
    out.renderer_->render(reinterpret_cast<int16_t*>(stream), len / 4);
}

uint32_t SdlAudioOutput::open_device(void* got) {
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = kSampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = kBufferFrames;
    want.callback = callback;
    want.userdata = this;
    // The last 0 allows no format changes, so SDL converts for the hardware instead. The device
    // starts paused, and no callback runs until pause(false).
    return SDL_OpenAudioDevice(nullptr, 0, &want, static_cast<SDL_AudioSpec*>(got), 0);
}

bool SdlAudioOutput::open() {
    if (device_) return true;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_AudioSpec got;
    std::string why;
    silent_ = false;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        device_ = open_device(&got);
        if (!device_) {
            // Kept now, because the later SDL calls may replace the error text.
            why = SDL_GetError();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
    } else {
        why = SDL_GetError();
    }
    if (!device_) {
        // A machine without sound still runs the show, in real time, silently.
        SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
            device_ = open_device(&got);
            if (!device_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
        if (!device_) return fail(kErrorAudio, std::string("no audio output could be opened: ") + SDL_GetError());
        silent_ = true;
        if (!silent_told_) {
            std::fprintf(stderr, "module player: no audio device (%s); playing silently\n", why.c_str());
            silent_told_ = true;
        }
    }
    if (got.freq != kSampleRate || got.channels != 2 || got.format != AUDIO_S16SYS) {
        close();
        return fail(kErrorAudio, "the audio output refused 44100 Hz 16-bit stereo");
    }
    buffer_frames_ = got.samples;
    // A real device holds about two buffers ahead of the one being heard;
    // the silent output plays each buffer as soon as it is mixed.
    queued_frames_ = silent_ ? 0 : 2 * uint64_t(got.samples);
    return true;
}

void SdlAudioOutput::close() {
    if (!device_) return;
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    // Needs no lock: once the device is closed, no callback runs.
    renderer_ = nullptr;
    // The last kit to close shuts SDL down, which also lets go of its D-Bus link.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

void SdlAudioOutput::pause(bool paused) {
    if (device_) SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

Renderer* SdlAudioOutput::play(Renderer* renderer) {
    Hold hold(*this);
    Renderer* before = renderer_;
    renderer_ = renderer;
    // The notes count the previous renderer's frames; until the next callback, heard() uses frame
    // 0.
    last_seen_ = false;
    return before;
}

PlayStatus SdlAudioOutput::heard(HeardSong* song) {
    Hold hold(*this);
    if (!renderer_) {
        if (song) song->clear();
        return PlayStatus{0, 0, 0, 0};
    }
    uint64_t frame = 0;
    if (last_seen_) {
        const uint64_t ticks = SDL_GetPerformanceCounter() - last_time_;
        OutputQueue q;
        q.rendered = last_rendered_;
        q.waiting = queued_frames_;
        // Clock ticks to frames, rounded down: 5,000,000 ticks at 1 GHz give 220.
        q.played_since = ticks * uint64_t(kSampleRate) / SDL_GetPerformanceFrequency();
        q.clock_limit = uint64_t(buffer_frames_);
        frame = heard_frame(q);
    }
    if (song) song->advance(renderer_->events(), frame);
    return renderer_->position_at(frame);
}

// Without an open device there is nothing to lock. The destructor tests device_ again, so it must
// not change during a Hold.
SdlAudioOutput::Hold::Hold(SdlAudioOutput& output) : output_(output) {
    if (output_.device_) SDL_LockAudioDevice(output_.device_);
}

SdlAudioOutput::Hold::~Hold() {
    if (output_.device_) SDL_UnlockAudioDevice(output_.device_);
}

}  // namespace kit::music
