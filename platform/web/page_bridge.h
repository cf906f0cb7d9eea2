// The calls from the engine's side into the page's script (page/page.js),
// which owns the canvas, the audio output and the messages over the canvas.
#pragma once

#include <cstdint>

// The canvas takes the console's size; the page's title its title.
void page_open_canvas(int width, int height, const char* title);
// Shows `width` × `height` pixels of packed RGBA.
void page_present(const uint32_t* rgba, int width, int height);
// Queues `frames` stereo frames (16-bit, interleaved) for the audio output.
void page_queue_audio(const int16_t* samples, int frames);
// The song sample being heard now (output latency taken off), counted from
// the first queued sample; on the silent clock, the time since the start.
double page_heard_sample();
// Drops what is queued and stops the output.
void page_stop_audio();
// The show could not go on: `text` is the engine's report, shown over the
// canvas.
void page_show_error(const char* text);
// The show has ended (Escape, or the test mode's last frame).
void page_show_ended();
