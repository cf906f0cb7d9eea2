// The project's own ptc.dll: one window per console showing its 8-bit frame
// in its 256-colour palette, stretched to the window's client area with GDI.
// Window messages are handled whenever the program asks for keys or updates,
// on the thread that opened the console.
#define PTC_BUILDING_DLL
#include <windows.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "kit/ptc/ptc_api.h"
#include "kit/ptc/ptc_keys.h"
#include "kit/ptc/ptc_scale.h"

struct ptc_console {
    HWND window = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;  // DIB rows are padded to 4 bytes
    std::vector<uint8_t> frame;
    // The header and its colour table lie back to back, the layout GDI expects behind a BITMAPINFO
    // pointer; paint() passes the pair as one.
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[256];
    } dib{};
    int keys[64] = {};
    int key_head = 0;
    int key_count = 0;
};

struct ptc_surface {
    int width = 0;
    int height = 0;
    bool locked = false;
    std::vector<uint8_t> pixels;
    uint32_t colours[256] = {};
};

namespace {

const char kWindowClass[] = "KestrinPtcConsole";
// Shared by all consoles and surfaces. Successful calls leave it alone, so it means something only
// right after a call has reported failure.
std::string last_error;

int fail(const char* message) {
    last_error = message;
    return 0;
}

ptc_surface* no_surface(const char* message) {
    last_error = message;
    return nullptr;
}

void push_key(ptc_console* c, int code) {
    // Keys without a code are dropped here, so 0 never enters the ring and ptc_console_read() can
    // use it for "none waiting". When 64 keys wait, new presses are lost and the oldest are kept.
    if (!code || c->key_count == int(std::size(c->keys))) return;
    c->keys[(c->key_head + c->key_count) % int(std::size(c->keys))] = code;
    ++c->key_count;
}

void paint(ptc_console* c, HDC dc) {
    RECT client;
    GetClientRect(c->window, &client);
    // When the picture shrinks, this mode drops surplus rows and columns instead of merging their
    // pixels with their neighbours.
    SetStretchBltMode(dc, COLORONCOLOR);
    // The client rectangle starts at 0,0, so right and bottom are its size. The picture fills it
    // whole, whatever the aspect ratio. GDI works out the row padding from the width in the
    // header, so the stride is not passed.
    StretchDIBits(dc, 0, 0, client.right, client.bottom, 0, 0, c->width, c->height, c->frame.data(),
                  reinterpret_cast<const BITMAPINFO*>(&c->dib), DIB_RGB_COLORS, SRCCOPY);
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Null while CreateWindowA runs and again once ptc_console_close() has cut the link; messages
    // sent at those times get the default handling and never touch a console.
    auto* c = reinterpret_cast<ptc_console*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (c) {
        switch (message) {
            case WM_KEYDOWN:
                push_key(c, ptc::key_code(unsigned(wparam)));
                return 0;
            case WM_SYSKEYDOWN:  // Alt and keys held with it; Alt+F4 still closes the window
                push_key(c, ptc::key_code(unsigned(wparam)));
                break;
            case WM_SYSCOMMAND:
                // F10 or Alt alone asks for the menu loop, which would hold the
                // frame loop and swallow the next key; the console has no menu.
                if ((wparam & 0xFFF0) == SC_KEYMENU) return 0;
                break;
            case WM_CLOSE:  // the window stays until the program closes the console
                push_key(c, 27);
                return 0;
            case WM_PAINT: {
                PAINTSTRUCT ps;
                // BeginPaint also marks the window as painted; without it Windows would keep
                // sending WM_PAINT and the message loop would not run dry.
                HDC dc = BeginPaint(window, &ps);
                paint(c, dc);
                EndPaint(window, &ps);
                return 0;
            }
            default:
                break;
        }
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

void pump_messages() {
    MSG msg;
    // A null window takes messages for every window of the calling thread, so asking one console
    // for keys also serves the others opened on that thread.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

bool register_class() {
    static bool registered = false;
    // The class is registered once and shared by all consoles. A failed attempt is not remembered,
    // so the next open tries again.
    if (registered) return true;
    WNDCLASSA wc{};
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = HBRUSH(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kWindowClass;
    registered = RegisterClassA(&wc) != 0;
    return registered;
}

}  // namespace

PTC_API ptc_console* ptc_console_create() { return new (std::nothrow) ptc_console; }

PTC_API void ptc_console_destroy(ptc_console* c) {
    if (!c) return;
    ptc_console_close(c);
    delete c;
}

// Everything is checked before the window is created, so a refused call leaves the console as it
// was.
PTC_API int ptc_console_open(ptc_console* c, const char* title, int width, int height, int bits, int pages) {
    if (bits != 8) return fail("ptc: only 8-bit indexed consoles are offered");
    if (pages != 0) return fail("ptc: extra pages are not offered");
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) return fail("ptc: bad console size");
    if (c->window) return fail("ptc: console already open");
    if (!register_class()) return fail("ptc: cannot register the window class");
    const DWORD style = WS_OVERLAPPEDWINDOW;
    RECT r{0, 0, width, height};
    // Grows the rectangle by the frame and title bar so that the client area gets the size asked
    // for. Left and top turn negative, hence the differences below.
    AdjustWindowRect(&r, style, FALSE);
    HWND window = CreateWindowA(kWindowClass, title ? title : "", style, CW_USEDEFAULT, CW_USEDEFAULT, r.right - r.left,
                                r.bottom - r.top, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!window) return fail("ptc: cannot open the window");
    c->window = window;
    c->width = width;
    c->height = height;
    // Rounds up to a multiple of 4: a width of 322 gives 325 & ~3 = 324, while 320 stays 320.
    c->stride = (width + 3) & ~3;
    c->frame.assign(size_t(c->stride) * size_t(height), 0);
    c->dib.header.biSize = sizeof(BITMAPINFOHEADER);
    c->dib.header.biWidth = width;
    c->dib.header.biHeight = -height;  // top row first
    c->dib.header.biPlanes = 1;
    c->dib.header.biBitCount = 8;
    c->dib.header.biCompression = BI_RGB;
    c->dib.header.biClrUsed = 256;
    c->key_head = c->key_count = 0;
    // From here on window_proc() finds the console and may paint it, so the frame and the header
    // must be complete first; UpdateWindow can send WM_PAINT before it returns.
    SetWindowLongPtrA(window, GWLP_USERDATA, LONG_PTR(c));
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    SetForegroundWindow(window);
    pump_messages();
    return 1;
}

PTC_API void ptc_console_close(ptc_console* c) {
    if (!c || !c->window) return;
    // The link is cut first, so the messages DestroyWindow sends no longer reach the console,
    // which ptc_console_destroy() deletes right afterwards.
    SetWindowLongPtrA(c->window, GWLP_USERDATA, 0);
    DestroyWindow(c->window);
    c->window = nullptr;
    pump_messages();
}

PTC_API int ptc_console_key(ptc_console* c) {
    pump_messages();
    return c->key_count > 0;
}

PTC_API int ptc_console_read(ptc_console* c) {
    if (c->key_count == 0) pump_messages();
    if (c->key_count == 0) return 0;
    const int code = c->keys[c->key_head];
    c->key_head = (c->key_head + 1) % int(std::size(c->keys));
    --c->key_count;
    return code;
}

PTC_API void ptc_console_palette(ptc_console* c, const uint32_t* colours) {
    for (int i = 0; i < 256; ++i) {
        RGBQUAD& q = c->dib.colours[i];
        // Splits the packed colour into bytes: 0x00336699 gives red 0x33, green 0x66 and blue
        // 0x99. The window shows the change at its next paint.
        q.rgbRed = BYTE(colours[i] >> 16);
        q.rgbGreen = BYTE(colours[i] >> 8);
        q.rgbBlue = BYTE(colours[i]);
        q.rgbReserved = 0;
    }
}

PTC_API int ptc_console_update(ptc_console* c) {
    if (!c->window) return fail("ptc: update of a closed console");
    HDC dc = GetDC(c->window);
    if (dc) {
        paint(c, dc);
        ReleaseDC(c->window, dc);
    }
    // Keeps the window responsive in a program that draws without asking for keys.
    pump_messages();
    return 1;
}

PTC_API int ptc_console_width(const ptc_console* c) { return c->width; }
PTC_API int ptc_console_height(const ptc_console* c) { return c->height; }

PTC_API ptc_surface* ptc_surface_create(int width, int height, int bits) {
    if (bits != 8) return no_surface("ptc: only 8-bit indexed surfaces are offered");
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return no_surface("ptc: bad surface size");
    auto* s = new (std::nothrow) ptc_surface;
    if (!s) return no_surface("ptc: out of memory");
    try {
        // The vector reports lack of memory by throwing; it is caught here so that the caller gets
        // null and a message, as for the other failures.
        s->pixels.assign(size_t(width) * size_t(height), 0);
    } catch (const std::bad_alloc&) {
        delete s;
        return no_surface("ptc: out of memory");
    }
    s->width = width;
    s->height = height;
    return s;
}

PTC_API void ptc_surface_destroy(ptc_surface* s) { delete s; }

PTC_API void ptc_surface_palette(ptc_surface* s, const uint32_t* colours) {
    std::memcpy(s->colours, colours, sizeof s->colours);
}

PTC_API void* ptc_surface_lock(ptc_surface* s) {
    // A flag, not a count: locking again is accepted, and one unlock ends it.
    s->locked = true;
    return s->pixels.data();
}

PTC_API int ptc_surface_unlock(ptc_surface* s) {
    s->locked = false;
    return 1;
}

PTC_API int ptc_surface_copy(const ptc_surface* s, ptc_console* c) {
    if (s->locked) return fail("ptc: copy of a locked surface");
    if (!c->window) return fail("ptc: copy onto a closed console");
    // Surface rows are packed, but the console's rows are padded, so the target's stride goes
    // along with its width.
    ptc::scale_copy(s->pixels.data(), s->width, s->height, c->frame.data(), c->width, c->height, c->stride);
    return 1;
}

// The pointer is good until the next failing call changes the text.
PTC_API const char* ptc_error_message() { return last_error.c_str(); }
