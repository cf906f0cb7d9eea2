/*
 * Renders a module on a second thread and keeps track of which frame, and so which order and row,
 * is being heard. play() makes the renderer and starts the thread, which runs play_device() or
 * play_silent() depending on device_; both loops store heard_frame_ and position_ after rendering.
 * lock_ guards the renderer and heard_frame_ between that thread and heard(), and stopping_ is the
 * flag that ends either loop.
 */
#include "kit/bass/playback.h"

#include <windows.h>
#include <mmsystem.h>

#include <chrono>
#include <memory>
#include <vector>

#include "kit/bass/bass_position.h"
#include "kit/heard_position.h"

namespace bass {

namespace {

constexpr int kBufferFrames = 1024;  // 23 ms at 44.1 kHz
// 4 x 1024 frames is about 93 ms at 44.1 kHz, the delay play_device() subtracts to find the frame
// heard.
constexpr int kBuffers = 4;

// The frame being heard, `waiting` frames behind the last one rendered.
uint64_t heard_at(const kestrin::xm::XmRenderer& renderer, uint64_t waiting) {
    // The clock fields stay 0, so the result is rendered minus waiting, held at 0: 5120 rendered
    // with 4096 waiting gives 1024, 4096 rendered gives 0.
    kit::music::OutputQueue q;
    q.rendered = renderer.rendered();
    q.waiting = waiting;
    return kit::music::heard_frame(q);
}

uint32_t word_at(const kestrin::xm::XmRenderer& renderer, uint64_t frame) {
    const kit::music::PlayStatus p = renderer.position_at(frame);
    return position_word(int(p.position), int(p.row));
}

}  // namespace

bool Playback::open_device(bool sound) {
    if (!sound) return false;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = DWORD(rate_);
    format.wBitsPerSample = 16;
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = DWORD(rate_) * 4;
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!event) return false;
    HWAVEOUT device = nullptr;
    if (waveOutOpen(&device, WAVE_MAPPER, &format, DWORD_PTR(event), 0, CALLBACK_EVENT) != MMSYSERR_NOERROR) {
        CloseHandle(event);
        return false;
    }
    device_ = device;
    event_ = event;
    return true;
}

bool Playback::play(const kestrin::xm::Module& module) {
    stop();
    std::lock_guard<std::mutex> hold(lock_);
    renderer_ = new (std::nothrow) kestrin::xm::XmRenderer(module, rate_, true);
    if (!renderer_) return false;
    position_.store(0);
    heard_frame_ = 0;
    // stop() leaves the flag set after joining a thread; a new loop that found it set would end at
    // once.
    stopping_.store(false);
    try {
        // lock_ is still held, so the new thread waits at its first use of the renderer until
        // play() returns.
        thread_ = std::thread([this] { device_ ? play_device() : play_silent(); });
    } catch (...) {
        delete renderer_;
        renderer_ = nullptr;
        return false;
    }
    return true;
}

uint32_t Playback::heard(kit::music::HeardSong* song) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!renderer_) {
        // position_ is not reset by stop(), so the last word stored is still returned here.
        song->clear();
        return position_.load();
    }
    song->advance(renderer_->events(), heard_frame_);
    return position_.load();
}

void Playback::stop() {
    if (thread_.joinable()) {
        // The flag is set before the event, so the woken thread finds it. The join comes before
        // lock_ is taken below, because the thread may need that lock to finish its pass.
        stopping_.store(true);
        if (event_) SetEvent(HANDLE(event_));
        thread_.join();
    }
    if (device_) {
        HWAVEOUT device = HWAVEOUT(device_);
        waveOutReset(device);
        waveOutClose(device);
        device_ = nullptr;
    }
    if (event_) {
        CloseHandle(HANDLE(event_));
        event_ = nullptr;
    }
    std::lock_guard<std::mutex> hold(lock_);
    delete renderer_;
    renderer_ = nullptr;
}

// Keeps kBuffers buffers queued; the oldest one still queued is the one
// being heard.
void Playback::play_device() {
    HWAVEOUT device = HWAVEOUT(device_);
    std::vector<int16_t> pcm(size_t(kBuffers) * kBufferFrames * 2);
    WAVEHDR headers[kBuffers]{};
    auto submit = [&](int i) {
        WAVEHDR& h = headers[i];
        std::lock_guard<std::mutex> hold(lock_);
        renderer_->render(pcm.data() + size_t(i) * kBufferFrames * 2, kBufferFrames);
        h.dwFlags &= ~DWORD(WHDR_DONE);
        waveOutWrite(device, &h, sizeof h);
    };
    for (int i = 0; i < kBuffers; ++i) {
        headers[i].lpData = reinterpret_cast<LPSTR>(pcm.data() + size_t(i) * kBufferFrames * 2);
        headers[i].dwBufferLength = kBufferFrames * 4;
        waveOutPrepareHeader(device, &headers[i], sizeof headers[i]);
        submit(i);
    }
    int oldest = 0;
    while (!stopping_.load()) {
        // Waking after 50 ms even without a signal keeps the flag tested and the position fresh.
        WaitForSingleObject(HANDLE(event_), 50);
        // The event resets itself on waking, so several finished buffers can share one signal; all
        // of them are refilled here, in queue order.
        while (!stopping_.load() && (headers[oldest].dwFlags & WHDR_DONE)) {
            submit(oldest);
            oldest = (oldest + 1) % kBuffers;
        }
        std::lock_guard<std::mutex> hold(lock_);
        heard_frame_ = heard_at(*renderer_, uint64_t(kBuffers) * kBufferFrames);
        position_.store(word_at(*renderer_, heard_frame_));
    }
    // The samples and headers are locals, so the device must give back its queued buffers, and the
    // headers be unprepared, before this returns.
    waveOutReset(device);
    for (WAVEHDR& h : headers) waveOutUnprepareHeader(device, &h, sizeof h);
}

// Renders what real time asks for, in buffer-sized steps, and throws it away.
void Playback::play_silent() {
    std::vector<int16_t> scratch(size_t(kBufferFrames) * 2);
    const auto start = std::chrono::steady_clock::now();
    uint64_t rendered = 0;
    while (!stopping_.load()) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Counted from the start each time, so late wakes are caught up. At 44100 Hz, 50 ms gives
        // 2205: two steps reach 2048, and a third would need 3072.
        const uint64_t due = uint64_t(seconds * rate_);
        {
            std::lock_guard<std::mutex> hold(lock_);
            while (rendered + kBufferFrames <= due && !stopping_.load()) {
                renderer_->render(scratch.data(), kBufferFrames);
                rendered += kBufferFrames;
            }
            heard_frame_ = heard_at(*renderer_, 0);
            position_.store(word_at(*renderer_, heard_frame_));
        }
        Sleep(5);
    }
}

}  // namespace bass
