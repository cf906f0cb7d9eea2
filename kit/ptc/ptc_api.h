// The C interface of the project's own ptc.dll: an 8-bit indexed pixel
// console in a window, surfaces to draw into, a 256-colour palette and key
// input. The program calls it through the wrapper classes of ptc_dynamic.h;
// this header includes no Windows header.
//
// Calls that can fail return 0 (or null) and leave a message for
// ptc_error_message().
#pragma once

#include <cstdint>

#if defined(PTC_BUILDING_DLL)
#define PTC_API extern "C" __declspec(dllexport)
#elif defined(_WIN32)
#define PTC_API extern "C" __declspec(dllimport)
#else
#define PTC_API extern "C"
#endif

struct ptc_console;
struct ptc_surface;

PTC_API ptc_console* ptc_console_create();
PTC_API void ptc_console_destroy(ptc_console* console);
// Opens the window with a client area of width x height. Only 8 bits per
// pixel and 0 extra pages are offered.
PTC_API int ptc_console_open(ptc_console* console, const char* title, int width, int height, int bits, int pages);
PTC_API void ptc_console_close(ptc_console* console);
// 1 when a key press is waiting; never blocks. Closing the window arrives
// as an Escape press.
PTC_API int ptc_console_key(ptc_console* console);
// The oldest waiting key press, 0 when none is waiting.
PTC_API int ptc_console_read(ptc_console* console);
// 256 packed colours, 0x00RRGGBB.
PTC_API void ptc_console_palette(ptc_console* console, const uint32_t* colours);
// Shows the console's frame in its palette.
PTC_API int ptc_console_update(ptc_console* console);
PTC_API int ptc_console_width(const ptc_console* console);
PTC_API int ptc_console_height(const ptc_console* console);

// A surface of packed 8-bit rows, cleared to 0; its memory stays at one
// address for its whole life.
PTC_API ptc_surface* ptc_surface_create(int width, int height, int bits);
PTC_API void ptc_surface_destroy(ptc_surface* surface);
PTC_API void ptc_surface_palette(ptc_surface* surface, const uint32_t* colours);
PTC_API void* ptc_surface_lock(ptc_surface* surface);
PTC_API int ptc_surface_unlock(ptc_surface* surface);
// Copies the whole surface onto the whole console, scaled to its size
// (nearest neighbour). The surface must be unlocked and the console open.
PTC_API int ptc_surface_copy(const ptc_surface* surface, ptc_console* console);

// The message of the last failing call.
PTC_API const char* ptc_error_message();
