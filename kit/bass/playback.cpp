#include "kit/bass/playback.h"

#include <windows.h>
#include <mmsystem.h>

#include <chrono>
#include <memory>
#include <vector>

#include "kit/bass/bass_position.h"

namespace bass {

namespace {

constexpr int kBufferFrames = 1024;  // 23 ms at 44.1 kHz
constexpr int kBuffers = 4;

uint32_t word_of(const kestrin::xm::Player& player) {
    const kestrin::xm::Position p = player.position();
    return position_word(p.order, p.row);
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
    player_ = new (std::nothrow) kestrin::xm::Player(module, rate_);
    if (!player_) return false;
    position_.store(word_of(*player_));
    stopping_.store(false);
    try {
        thread_ = std::thread([this] { device_ ? play_device() : play_silent(); });
    } catch (...) {
        delete player_;
        player_ = nullptr;
        return false;
    }
    return true;
}

void Playback::stop() {
    if (thread_.joinable()) {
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
    delete player_;
    player_ = nullptr;
}

// Keeps kBuffers buffers queued; each remembers the position at its start,
// and the oldest one still queued is the one being heard.
void Playback::play_device() {
    HWAVEOUT device = HWAVEOUT(device_);
    std::vector<int16_t> pcm(size_t(kBuffers) * kBufferFrames * 2);
    WAVEHDR headers[kBuffers]{};
    uint32_t starts[kBuffers]{};
    auto submit = [&](int i) {
        WAVEHDR& h = headers[i];
        starts[i] = word_of(*player_);
        player_->render(pcm.data() + size_t(i) * kBufferFrames * 2, kBufferFrames);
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
        WaitForSingleObject(HANDLE(event_), 50);
        while (!stopping_.load() && (headers[oldest].dwFlags & WHDR_DONE)) {
            submit(oldest);
            oldest = (oldest + 1) % kBuffers;
        }
        position_.store(starts[oldest]);
    }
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
        const uint64_t due = uint64_t(seconds * rate_);
        while (rendered + kBufferFrames <= due && !stopping_.load()) {
            player_->render(scratch.data(), kBufferFrames);
            rendered += kBufferFrames;
        }
        position_.store(word_of(*player_));
        Sleep(5);
    }
}

}  // namespace bass
