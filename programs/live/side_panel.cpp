#include "programs/live/side_panel.h"

#include <algorithm>

#include "kit/glyphs_6x10.h"
#include "kit/text_overlay.h"

namespace {

// The picture under the panel at a quarter of its brightness, tinted a cool
// grey: neither the error box's red nor the notes' amber.
constexpr int kDimShift = 2;
constexpr uint32_t kDimMask = 0x3F3F3F, kTint = 0x141A22;
constexpr uint32_t kInk = 0xFFFFFF, kChosenPaper = 0x2C4870;
constexpr int kBarWidth = 4;
// Room kept at the bottom for the status bar.
constexpr int kStatusRoom = 2 * kit::kGlyphHeight;

}  // namespace

void SidePanel::show(std::string_view text, size_t first, size_t shown, size_t total) {
    first_ = first, shown_ = shown, total_ = total;
    if (text == text_) return;
    text_.assign(text);
    wrapped_at_ = -1;
}

void SidePanel::paint(uint32_t* pixels, int width, int height) {
    if (text_.empty() || width <= 0 || height <= 0) return;
    const int panel_w = std::min(width, width * kWidthFifths / 5);
    const int columns = (panel_w - kBarWidth) / kit::kGlyphWidth - 2;
    if (columns != wrapped_at_) {
        lines_ = kit::wrap_text(text_, columns);
        wrapped_at_ = columns;
    }
    const int left = width - panel_w;
    const int panel_h = std::min<long long>(std::max(0, height - kStatusRoom),
                                            (static_cast<long long>(lines_.size()) + 1) * kit::kGlyphHeight);
    for (int y = 0; y < panel_h; ++y) {
        uint32_t* row = pixels + size_t(y) * size_t(width) + size_t(left);
        for (int x = 0; x < panel_w; ++x) row[x] = ((row[x] >> kDimShift) & kDimMask) + kTint;
    }
    // The chosen entry's line (marked "> ") on a paper of its own.
    int y = kit::kGlyphHeight / 2;
    for (const std::string& line : lines_) {
        if (y + kit::kGlyphHeight > panel_h) break;
        if (line.rfind("> ", 0) == 0)
            for (int r = y; r < y + kit::kGlyphHeight; ++r)
                std::fill_n(pixels + size_t(r) * size_t(width) + size_t(left), panel_w - kBarWidth, kChosenPaper);
        kit::draw_text(pixels, width, height, left + kit::kGlyphWidth, y, line, kInk);
        y += kit::kGlyphHeight;
    }
    // The scroll mark: the listed part's place along the whole list, on a
    // track the panel's height.
    draw_scroll_mark(pixels, width, height, left + panel_w - kBarWidth, 0, kBarWidth, panel_h, (long long)first_,
                     (long long)shown_, (long long)total_);
}

void draw_scroll_mark(uint32_t* pixels, int width, int height, int x, int y, int w, int h, long long first,
                      long long shown, long long total) {
    if (total <= shown || w <= 0 || h <= 0) return;
    const bool down = h >= w;
    const long long length = down ? h : w;
    // Its ends where the shown part's ends are, so that the last part's mark
    // reaches the track's end; three pixels at the least.
    const long long mark_from = length * first / total;
    const long long mark_to = std::max(mark_from + 3, length * (first + shown) / total);
    for (int r = std::max(y, 0); r < std::min(y + h, height); ++r)
        for (int c = std::max(x, 0); c < std::min(x + w, width); ++c) {
            const long long along = down ? r - y : c - x;
            pixels[size_t(r) * size_t(width) + size_t(c)] = along >= mark_from && along < mark_to ? SidePanel::kMark : SidePanel::kTrack;
        }
}
