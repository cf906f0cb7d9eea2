// A panel of text at the window's right side, over a darkened picture (the
// tweak mode's list): the picture stays in sight on the left, and a scroll
// mark at the panel's edge shows which part of a longer list is listed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A scroll mark on its track, which fills the rectangle (x, y, w, h) of the
// picture: the part `first` ... `first + shown` of `total` marked along the
// rectangle's longer side. Nothing when the whole is shown.
void draw_scroll_mark(uint32_t* pixels, int width, int height, int x, int y, int w, int h, long long first,
                      long long shown, long long total);

class SidePanel {
public:
    // The panel's text ("" hides it) and where its list stands: the entries
    // `first` ... `first + shown` of `total` are listed. Kept until changed;
    // wrapped again only when the text or the window's width changes.
    void show(std::string_view text, size_t first, size_t shown, size_t total);
    void paint(uint32_t* pixels, int width, int height);

    // The panel's share of the window's width, in fifths.
    static constexpr int kWidthFifths = 2;
    // The scroll mark's colour and its track's.
    static constexpr uint32_t kMark = 0xC8C8C8, kTrack = 0x3A3F48;

private:
    std::string text_;
    std::vector<std::string> lines_;
    int wrapped_at_ = -1;  // the columns lines_ were wrapped to
    size_t first_ = 0, shown_ = 0, total_ = 0;
};
