// Bitmaps replaced during a frame: a plug-in that resamples or regrows its
// picture hands the old one to its show instead of freeing it, because another
// plug-in of the same frame may still hold it (a picture shared by two
// requests of different sizes). The driver frees them when the next frame
// begins; the list keeps its capacity, so steady state allocates nothing.
#pragma once

struct GfxBitmap;
struct Show;

// Keeps `bmp` (may be null) alive until plg_FreeRetired.
void plg_Retire(Show& show, GfxBitmap* bmp);
// Frees every retired bitmap. Called between frames, never inside a request.
void plg_FreeRetired(Show& show);
