// A small 8-bit indexed pixel console over SDL2: one window showing a
// palette-indexed frame, surfaces the program draws into, and key input; the
// console kit (kit/console_kit.h) of the Linux programs.
//
// The console keeps an index frame of its own size. Copying a surface onto it
// scales the surface to the console's size (nearest neighbour); updating turns
// the index frame into colours through the console's palette and presents it.
// The window may be resized; the picture keeps its aspect ratio.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit/console_kit.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace kit {

class Console;

// An off-screen picture of 8-bit indices. Its rows are packed and its memory
// stays at one address from creation to destruction; it starts cleared to 0.
class Surface : public BaseSurface {
public:
    Surface(int width, int height, const Format& format);
    ~Surface() override;
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    void palette(const Palette& palette) override;
    const Palette& palette() const { return palette_; }
    void* lock() override;
    void unlock() override;
    bool locked() const override { return locked_; }
    // Copies the whole surface onto the whole console, scaled to its size.
    void copy(BaseConsole& console) const override;
    int width() const { return width_; }
    int height() const { return height_; }

private:
    int width_;
    int height_;
    bool locked_ = false;
    uint8_t* pixels_;
    Palette palette_;
};

class Console : public BaseConsole {
public:
    Console();
    ~Console() override;
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Opens the window. Throws Error when no display can be opened.
    void open(const char* title, int width, int height, const Format& format, int pages) override;
    void close() override;
    bool is_open() const override { return window_ != nullptr; }
    // True when a key press is waiting; never blocks.
    bool key() override;
    // The oldest waiting key press (code 0 when none is waiting).
    Key read() override;
    void palette(const Palette& palette) override;
    const Palette& palette() const { return palette_; }
    // Shows the index frame in the console's palette.
    void update() override;
    BaseSurface* new_surface(int width, int height, const Format& format) const override;
    int width() const { return width_; }
    int height() const { return height_; }
    // The index frame last copied onto the console (width × height bytes).
    const uint8_t* frame() const { return frame_.data(); }
    // The colours last presented (0x00RRGGBB, width × height).
    const uint32_t* shown() const { return shown_.data(); }

    // The texts over every frame: the box at the top and the notes wrapped
    // to the console's width, the notes cut to their first kNoteLines lines
    // and drawn in amber; setting the same text again costs nothing.
    void overlay(std::string_view text) override;
    void status(std::string_view text) override;
    void notes(std::string_view text) override;
    static constexpr size_t kNoteLines = 6;
    void extra_keys(bool on) override { extra_keys_ = on; }
    void painter(FramePainter* p) override { painter_ = p; }

private:
    friend class Surface;
    void poll_events();
    void push_key(int code);
    // Column map from console x to surface x, rebuilt when the source width changes.
    const int* column_map(int source_width) const;

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    Palette palette_;
    std::vector<uint8_t> frame_;
    std::vector<uint32_t> shown_;
    mutable std::vector<int> columns_;
    mutable int columns_for_ = -1;
    void draw_texts();

    std::string overlay_text_;
    std::vector<std::string> overlay_lines_;
    int overlay_columns_ = -1;
    std::string notes_text_;
    std::vector<std::string> notes_lines_;
    int notes_columns_ = -1;
    std::string status_;
    bool extra_keys_ = false;
    FramePainter* painter_ = nullptr;
    int keys_[64] = {};
    int key_head_ = 0;
    int key_count_ = 0;
};

// The console's code for an SDL key symbol; 0 for keys the console does not
// deliver.
int key_code(int sdl_keycode);
// The code of a key delivered only with Console::extra_keys on; 0 for others.
int extra_key_code(int sdl_keycode);

// Makes the next key test report an Escape press. Safe inside a signal
// handler: the program's way to end the show cleanly on SIGINT/SIGTERM.
void post_escape();
// Makes the first SIGINT or SIGTERM arrive as an Escape press (post_escape);
// a second one ends the program at once.
void escape_on_signals();

}  // namespace kit
