/*
 * Carries an 8-bit picture from a surface to an SDL window in two steps: Surface::copy() scales
 * its indices into the console's index frame, and Console::update() turns that frame into colours,
 * lets the painter and the texts draw over them and presents the result. Events are fetched only
 * in poll_events(), which key(), read() and update() call, so a program must keep calling one of
 * these for input to arrive. Key presses wait in a ring of 64 codes that close() does not empty.
 * The signal handler touches nothing but one atomic flag, which the next poll turns into an Escape
 * press.
 */
#include "kit/pixel_console.h"

#include "kit/glyphs_6x10.h"
#include "kit/text_overlay.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kit {

namespace {

// Set from signal handlers; read by the key test.
std::atomic<int> escape_posted{0};
static_assert(std::atomic<int>::is_always_lock_free, "post_escape must be signal-safe");

// A null name counts as no display, which is what SDL reports when no video driver is running.
bool is_real_display(const char* driver) {
    if (!driver) return false;
    static const char* const stand_ins[] = {"offscreen", "dummy", "evdev"};
    for (const char* s : stand_ins)
        if (std::strcmp(driver, s) == 0) return false;
    return true;
}

}  // namespace

Surface::Surface(int width, int height, const Format& format) : width_(width), height_(height) {
    if (format.bits() != 8) throw Error("pixel console: only 8-bit indexed surfaces are offered");
    if (width <= 0 || height <= 0)
        throw Error("pixel console: cannot create a surface of " + std::to_string(width) + "x" +
                    std::to_string(height) + " pixels");
    pixels_ = static_cast<uint8_t*>(std::calloc(size_t(width) * size_t(height), 1));
    if (!pixels_) throw Error("pixel console: out of memory for a surface");
}

Surface::~Surface() { std::free(pixels_); }

void Surface::palette(const Palette& palette) { palette_ = palette; }

// Locking only sets a flag: it catches nested locks and makes copy() refuse a picture that may be
// half drawn.
void* Surface::lock() {
    if (locked_) throw Error("pixel console: surface locked twice");
    locked_ = true;
    return pixels_;
}

void Surface::unlock() {
    if (!locked_) throw Error("pixel console: surface unlocked while not locked");
    locked_ = false;
}

void Surface::copy(BaseConsole& target) const {
    Console& console = same_kit<Console>(target);
    if (locked_) throw Error("pixel console: copy of a locked surface");
    if (!console.is_open()) throw Error("pixel console: copy onto a closed console");
    const int cw = console.width_, ch = console.height_;
    uint8_t* dst = console.frame_.data();
    // Both sides are packed rows without padding, so equal sizes need just one block copy.
    if (cw == width_ && ch == height_) {
        std::memcpy(dst, pixels_, size_t(cw) * size_t(ch));
        return;
    }
    const int* cols = console.column_map(width_);
    int last_sy = -1;
    for (int y = 0; y < ch; ++y) {
        // The product is taken in 64 bits so that large sizes cannot overflow. With 200 source
        // rows on a console 400 high, y = 0 and 1 both give row 0, and y = 399 gives row 199.
        const int sy = int(int64_t(y) * height_ / ch);
        uint8_t* row = dst + size_t(y) * size_t(cw);
        if (sy == last_sy) {  // a repeated source row: copy the row just made
            // The row above is already scaled. last_sy starts at -1, which no source row equals,
            // so the first row never takes this path.
            std::memcpy(row, row - cw, size_t(cw));
            continue;
        }
        last_sy = sy;
        const uint8_t* src = pixels_ + size_t(sy) * size_t(width_);
        for (int x = 0; x < cw; ++x) row[x] = src[cols[x]];
    }
}

Console::Console() = default;

Console::~Console() { close(); }

// The arguments are checked before SDL is touched. After that, each failing exit gives back the
// video subsystem it took, directly or through close(), so a failed open can be tried again.
void Console::open(const char* title, int width, int height, const Format& format, int pages) {
    if (window_) throw Error("pixel console: console already open");
    if (format.bits() != 8) throw Error("pixel console: only an 8-bit indexed console is offered");
    if (pages != 0) throw Error("pixel console: extra pages are not offered");
    if (width <= 0 || height <= 0)
        throw Error("pixel console: cannot open a console of " + std::to_string(width) + "x" +
                    std::to_string(height) + " pixels");

    // The program handles SIGINT/SIGTERM itself (see post_escape).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        throw Error(std::string("pixel console: cannot open the display: ") + SDL_GetError());
    // Without a display SDL may settle for an invisible stand-in; a user who
    // asks for one by name gets it, nobody else does.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!std::getenv("SDL_VIDEODRIVER") && !is_real_display(driver)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw Error("pixel console: cannot open the display: no display available (is DISPLAY set?)");
    }

    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    window_ = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                               SDL_WINDOW_RESIZABLE);
    if (!window_) {
        // The text is copied before the cleanup, whose own SDL calls could replace it.
        std::string why = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw Error("pixel console: cannot open a window: " + why);
    }
    // Falls back step by step: an accelerated renderer with vsync, then whichever one offers
    // vsync, then plain software drawing.
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (renderer_) {
        // Drawing stays in the frame's coordinates at whatever size the window takes; SDL scales
        // it and centres it with bars.
        SDL_RenderSetLogicalSize(renderer_, width, height);
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                     width, height);
    }
    if (!renderer_ || !texture_) {
        std::string why = SDL_GetError();
        // close() copes with a half-built console: it goes by window_, which is set here, and
        // skips a missing renderer or texture.
        close();
        throw Error("pixel console: cannot draw into the window: " + why);
    }
    width_ = width;
    height_ = height;
    frame_.assign(size_t(width) * size_t(height), 0);
    shown_.assign(size_t(width) * size_t(height), 0);
    // Drops the column map of an earlier opening; column_map() builds a new one at the next scaled
    // copy.
    columns_for_ = -1;
}

// May be called repeatedly, since window_ is null after the first time. The texture goes before
// the renderer that made it, and the renderer before its window.
void Console::close() {
    if (!window_) return;
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);    // The last kit to close shuts SDL down, which also lets go of its D-Bus link.
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

void Console::push_key(int code) {
    if (key_count_ == int(std::size(keys_))) return;  // full: the press is dropped
    // Writes behind the newest entry, wrapping at the end: with the head at 62 and 3 keys waiting,
    // the slot is 65 % 64 = 1.
    keys_[(key_head_ + key_count_) % int(std::size(keys_))] = code;
    ++key_count_;
}

void Console::poll_events() {
    // Reading and clearing in one step means that a signal arriving meanwhile is not lost, and
    // several signals between two polls make one Escape. It comes before the window test, so a
    // closed console delivers it too.
    if (escape_posted.exchange(0)) push_key(27);
    if (!window_) return;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        if (ev.type == SDL_QUIT ||
            (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_CLOSE)) {
            push_key(27);
        } else if (ev.type == SDL_KEYDOWN) {
            int code = key_code(ev.key.keysym.sym);
            // The extra table is asked only for keys the main one does not know, so switching it
            // on changes no existing code.
            if (!code && extra_keys_) code = extra_key_code(ev.key.keysym.sym);
            if (code) push_key(code);
        }
    }
}

bool Console::key() {
    poll_events();
    return key_count_ > 0;
}

Key Console::read() {
    // Events are fetched only when the ring is empty, so a press announced by key() is returned
    // without another poll.
    if (key_count_ == 0) poll_events();
    if (key_count_ == 0) return Key(0);
    int code = keys_[key_head_];
    key_head_ = (key_head_ + 1) % int(std::size(keys_));
    --key_count_;
    return Key(code);
}

void Console::palette(const Palette& palette) { palette_ = palette; }

BaseSurface* Console::new_surface(int width, int height, const Format& format) const {
    // The console keeps no record of the surface; it belongs to whoever receives the pointer.
    return new Surface(width, height, format);
}

const int* Console::column_map(int source_width) const {
    // The width test catches a console reopened at another size. For a source 320 wide on a
    // console 480 wide, x = 0, 1, 2, 3 map to 0, 0, 1, 2. The returned pointer holds until the
    // next rebuild.
    if (columns_for_ != source_width || int(columns_.size()) != width_) {
        columns_.resize(size_t(width_));
        for (int x = 0; x < width_; ++x) columns_[size_t(x)] = int(int64_t(x) * source_width / width_);
        columns_for_ = source_width;
    }
    return columns_.data();
}

void Console::update() {
    if (!window_) throw Error("pixel console: update of a closed console");
    const uint32_t* pal = palette_.data();
    const size_t n = frame_.size();
    const uint8_t* src = frame_.data();
    uint32_t* dst = shown_.data();
    // Every pixel is rebuilt from the index frame, so what the painter and the texts drew last
    // time does not pile up. The texts come after the painter to stay on top of it.
    for (size_t i = 0; i < n; ++i) dst[i] = pal[src[i]];
    if (painter_) painter_->paint(shown_.data(), width_, height_, palette_.data());
    draw_texts();
    SDL_UpdateTexture(texture_, nullptr, dst, width_ * 4);
    // The clear blackens the bars that remain when the window's shape differs from the frame's.
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
    poll_events();
}

void Console::overlay(std::string_view text) {
    if (text == overlay_text_) return;
    overlay_text_.assign(text);
    // Marks the wrapped lines as stale; the wrapping itself waits for draw_texts() at the next
    // update.
    overlay_columns_ = -1;
}

void Console::status(std::string_view text) { status_.assign(text); }

void Console::notes(std::string_view text) {
    if (text == notes_text_) return;
    notes_text_.assign(text);
    notes_columns_ = -1;
}

void Console::draw_texts() {
    // Light text on dark red for errors, on dark amber for notes, on black
    // for the status bar.
    constexpr uint32_t kInk = 0xFFFFFF, kErrorPaper = 0x800000, kNotePaper = 0x604000, kStatusPaper = 0x000000;
    const int columns = width_ / kit::kGlyphWidth - 2;
    // Wrapped again only when the console's width has changed.
    const auto wrap = [columns](const std::string& text, std::vector<std::string>& lines, int& wrapped_at) {
        if (columns == wrapped_at) return;
        lines = wrap_text(text, columns);
        wrapped_at = columns;
    };
    if (!overlay_text_.empty()) {
        wrap(overlay_text_, overlay_lines_, overlay_columns_);
        draw_text_box(shown_.data(), width_, height_, overlay_lines_.data(), overlay_lines_.size(), 0, kInk,
                      kErrorPaper);
    }
    if (!notes_text_.empty()) {
        wrap(notes_text_, notes_lines_, notes_columns_);
        const int bottom = status_.empty() ? -1 : -1 - 2 * kit::kGlyphHeight;  // the status box is two glyphs high
        draw_text_box(shown_.data(), width_, height_, notes_lines_.data(), std::min(notes_lines_.size(), kNoteLines),
                      bottom, kInk, kNotePaper);
    }
    if (!status_.empty()) draw_text_box(shown_.data(), width_, height_, &status_, 1, -1, kInk, kStatusPaper);
}

namespace {

extern "C" void on_escape_signal(int) { post_escape(); }

}  // namespace

void escape_on_signals() {
    for (int sig : {SIGINT, SIGTERM}) {
        struct sigaction sa {};
        sa.sa_handler = on_escape_signal;
        sigemptyset(&sa.sa_mask);
        // The default action returns as soon as the handler is entered, so a repeat of the same
        // signal ends a program that no longer polls for keys.
        sa.sa_flags = SA_RESETHAND;
        sigaction(sig, &sa, nullptr);
    }
}

int extra_key_code(int sym) {
    // SDL numbers F1 to F12 in one run, so the offset carries over: F5 gives 112 + 4 = 116.
    if (sym >= SDLK_F1 && sym <= SDLK_F12) return 112 + (sym - SDLK_F1);
    switch (sym) {
        case SDLK_PAGEUP: return 33;
        case SDLK_PAGEDOWN: return 34;
        case SDLK_END: return 35;
        case SDLK_HOME: return 36;
        case SDLK_PAUSE: return 19;
        default: return 0;
    }
}

int key_code(int sym) {
    // SDL's letter symbols are the lower-case characters and the console delivers capitals: the D
    // key gives 65 + 3 = 68. Digits keep their character code, so 7 gives 55.
    if (sym >= SDLK_a && sym <= SDLK_z) return 'A' + (sym - SDLK_a);
    if (sym >= SDLK_0 && sym <= SDLK_9) return sym;
    switch (sym) {
        case SDLK_SPACE: return 32;
        case SDLK_ESCAPE: return 27;
        case SDLK_RETURN: return 13;
        case SDLK_BACKSPACE: return 8;
        case SDLK_TAB: return 9;
        // Left and right modifiers share a code, so the program cannot tell them apart.
        case SDLK_LSHIFT:
        case SDLK_RSHIFT: return 16;
        case SDLK_LCTRL:
        case SDLK_RCTRL: return 17;
        case SDLK_LALT:
        case SDLK_RALT: return 18;
        case SDLK_LEFT: return 37;
        case SDLK_UP: return 38;
        case SDLK_RIGHT: return 39;
        case SDLK_DOWN: return 40;
        case SDLK_SEMICOLON: return 186;
        case SDLK_COMMA: return 188;
        case SDLK_PERIOD: return 190;
        case SDLK_SLASH: return 191;
        case SDLK_BACKQUOTE: return 192;
        case SDLK_LEFTBRACKET: return 219;
        case SDLK_BACKSLASH: return 220;
        case SDLK_RIGHTBRACKET: return 221;
        case SDLK_QUOTE: return 222;
        case SDLK_MINUS: return 45;
        case SDLK_EQUALS: return 61;
        default: return 0;
    }
}

// Only stores the flag, because the key ring is not fit to be changed from a signal handler;
// poll_events() does the queueing.
void post_escape() { escape_posted.store(1); }

}  // namespace kit
