// kestrin-capture --graph FRAME FILE.html: the graph of the scene shown at
// one frame, every stream plug-in's box with the picture it answered in that
// frame (through the frame's colours) and every value plug-in's box with its
// value, as one self-contained page.
#pragma once

#include <cstdint>
#include <string>

struct Show;

namespace capture {

// Graphviz's dot, looked up before the run; "" with the message in *error
// when it is not installed.
bool graph_ready(std::string* error);
// Makes `show`'s watch learn its graph as it is built and keep the answers
// of frame `frame`.
void graph_begin(Show& show, int64_t frame);
// Frame `n` has been shown: at the graph's frame the page is made and written
// into State::graph (renamed into place with the other outputs).
void graph_frame_shown(int64_t n);

}  // namespace capture
