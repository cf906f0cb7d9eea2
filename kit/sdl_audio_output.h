// A song renderer played through SDL's audio device, or, on a machine
// without sound, through SDL's silent output that keeps real time. Tells the
// position being heard: the renderer's position at the frame leaving the
// device now, behind what is still queued.
#pragma once

#include <cstdint>

#include "kit/module_renderer.h"

namespace kit::music {

class SdlAudioOutput {
public:
    static constexpr int kSampleRate = 44100;

    SdlAudioOutput() = default;
    ~SdlAudioOutput() { close(); }
    SdlAudioOutput(const SdlAudioOutput&) = delete;
    SdlAudioOutput& operator=(const SdlAudioOutput&) = delete;

    // Opens the device at kSampleRate, 16-bit stereo, paused; false (with
    // kErrorAudio, kit/music_error.h) when not even the silent output opens.
    bool open();
    void close();
    bool is_open() const { return device_ != 0; }
    // True when open had to fall back to the silent output.
    bool silent() const { return silent_; }
    void pause(bool paused);

    // Plays `renderer` from now on (null: silence); returns the one played
    // before, which the device no longer touches.
    Renderer* play(Renderer* renderer);
    // The renderer's position at the frame being heard now; `song`, if
    // given, takes in the renderer's events up to that frame.
    PlayStatus heard(HeardSong* song = nullptr);

    // Holds the device's callback off while the renderer played is changed.
    class Hold {
    public:
        explicit Hold(SdlAudioOutput& output);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        SdlAudioOutput& output_;
    };

private:
    static void callback(void* self, uint8_t* stream, int len);
    uint32_t open_device(void* got);

    uint32_t device_ = 0;
    bool silent_ = false;
    bool silent_told_ = false;
    int buffer_frames_ = 0;
    // Of the frames handed over before a callback's buffer, those the device
    // still holds when the callback runs.
    uint64_t queued_frames_ = 0;
    // Touched by the callback under the device lock.
    Renderer* renderer_ = nullptr;
    // The last callback: the frames handed to the device before the buffer
    // it mixed, and when it ran, in performance counter ticks.
    uint64_t last_rendered_ = 0;
    uint64_t last_time_ = 0;
    bool last_seen_ = false;
};

}  // namespace kit::music
