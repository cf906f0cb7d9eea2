// Plays a module on a thread of its own: through waveOut when the default
// output device opens, otherwise silently on a timer that keeps real time,
// so the position still advances (as under Wine on a machine without sound).
// The position heard now is kept as a position word for any thread to read.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "kit/xm/xm_module.h"
#include "kit/xm/xm_renderer.h"

namespace bass {

class Playback {
public:
    explicit Playback(int rate) : rate_(rate) {}
    ~Playback() { stop(); }
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    // Tries the default output device (when `sound` is set); false means the
    // silent timer will play instead.
    bool open_device(bool sound);
    // Plays `module` from its start until stop(); false when the thread
    // cannot be started.
    bool play(const kestrin::xm::Module& module);
    void stop();
    uint32_t position() const { return position_.load(); }
    // The position word, with `song` taking in the events up to the frame it
    // is of (the song cleared when nothing plays).
    uint32_t heard(kit::music::HeardSong* song);
    bool silent() const { return device_ == nullptr; }

private:
    void play_device();
    void play_silent();

    int rate_;
    void* device_ = nullptr;  // the waveOut handle, null when silent
    void* event_ = nullptr;   // signalled by waveOut when a buffer is done
    kestrin::xm::XmRenderer* renderer_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<uint32_t> position_{0};
    // Held by the playing thread while it renders and tells the frame heard,
    // and by heard() while it reads the renderer's events.
    std::mutex lock_;
    uint64_t heard_frame_ = 0;
};

}  // namespace bass
