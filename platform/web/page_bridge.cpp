// The engine's side of the page: each call hands over to the page's script
// object (Module.kestrin, page/page.js).
#include "platform/web/page_bridge.h"

#include <emscripten.h>

// The body is JavaScript, where a C string arrives only as an address in the module's memory;
// UTF8ToString turns it into a script string before it is handed on.
EM_JS(void, page_open_canvas_js, (int width, int height, const char* title),
      { Module.kestrin.openCanvas(width, height, UTF8ToString(title)); });
// No pixels are converted here: the script gets a byte address in the module's memory, with width
// * height * 4 bytes of picture behind it.
EM_JS(void, page_present_js, (const uint32_t* rgba, int width, int height),
      { Module.kestrin.present(rgba, width, height); });
EM_JS(void, page_queue_audio_js, (const int16_t* samples, int frames),
      { Module.kestrin.queueAudio(samples, frames); });
// A script number comes back as a double, which counts samples exactly far beyond the range of a
// 32-bit int.
EM_JS(double, page_heard_sample_js, (), { return Module.kestrin.heardSample(); });
EM_JS(void, page_stop_audio_js, (), { Module.kestrin.stopAudio(); });

void page_open_canvas(int width, int height, const char* title) { page_open_canvas_js(width, height, title); }
void page_present(const uint32_t* rgba, int width, int height) { page_present_js(rgba, width, height); }
void page_queue_audio(const int16_t* samples, int frames) { page_queue_audio_js(samples, frames); }
double page_heard_sample() { return page_heard_sample_js(); }
void page_stop_audio() { page_stop_audio_js(); }

EM_JS(void, page_show_error_js, (const char* text), { Module.kestrin.showError(UTF8ToString(text)); });
EM_JS(void, page_show_ended_js, (), { Module.kestrin.showEnded(); });

void page_show_error(const char* text) { page_show_error_js(text); }
void page_show_ended() { page_show_ended_js(); }
