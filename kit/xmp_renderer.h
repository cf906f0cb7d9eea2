// Modules rendered by libxmp: loading a module file (FastTracker 2 files are
// played by FastTracker 2's rules whatever tracker wrote them) and rendering
// it into memory, no device involved. Failures leave a code and a message in
// kit/music_error.h.
#pragma once

#include <cstdint>
#include <vector>

#include "kit/heard_position.h"
#include "kit/module_renderer.h"
#include "kit/music_error.h"

namespace kit::music {

// A module file loaded into memory, not playing.
struct Module;

// Null on failure.
Module* read_module(const char* file_name);
void release_module(Module* module);
// The number of rows of each order in the module's song, in song order.
std::vector<int> order_rows(const Module* module);

class ModuleRenderer : public Renderer {
public:
    // Loads `file_name` and owns it; check ok() (and error_message(last_error())) after.
    ModuleRenderer(const char* file_name, int sample_rate, bool loop);
    // Plays `module`, which must outlive the renderer and have no other
    // renderer at the same time; check ok() after.
    ModuleRenderer(Module& module, int sample_rate, bool loop);
    ~ModuleRenderer() override;
    ModuleRenderer(const ModuleRenderer&) = delete;
    ModuleRenderer& operator=(const ModuleRenderer&) = delete;

    bool ok() const { return started_; }

    int render(int16_t* out, int frames, PlayStatus* at_start = nullptr) override;
    bool seek(unsigned order, unsigned row) override;
    uint64_t rendered() const override { return cursor_; }
    bool ended() const override { return !started_ || ended_; }
    PlayStatus position_at(uint64_t frame) const override { return history_.at(frame); }
    const SongEvents* events() const override { return &events_; }

    void set_volume(int volume64);       // 0 ... 64
    void set_amplification(int percent);  // 100 = as mixed

private:
    bool start(int sample_rate);
    bool next_tick();
    void copy_scaled(int16_t* dst, const int16_t* src, int frames) const;
    void record_tick(const void* frame_info);

    Module* module_ = nullptr;
    bool owned_ = false;
    bool started_ = false;
    bool loop_;
    bool ended_ = false;
    int amp_ = 100;
    const int16_t* tick_ = nullptr;
    int tick_frames_ = 0;
    int tick_used_ = 0;
    uint64_t cursor_ = 0;
    PositionHistory history_;
    SongEvents events_;
};

}  // namespace kit::music
