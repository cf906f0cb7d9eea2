// Bitmaps replaced during a frame: a plug-in that resamples or regrows its
// picture hands the old one here instead of freeing it, because another
// plug-in of the same frame may still hold it (a picture shared by two
// requests of different sizes). The driver frees them when the next frame
// begins; the list keeps its capacity, so steady state allocates nothing.
#pragma once

struct GfxBitmap;

// Keeps `bmp` (may be null) alive until plg_FreeRetired.
void plg_Retire(GfxBitmap* bmp);
// Frees every retired bitmap. Called between frames, never inside a request.
void plg_FreeRetired();
// Drops the list without freeing what it holds: for a run abandoned midway
// whose blocks its owner frees by other means (the fuzz targets' exit trap).
void plg_ForgetRetired();
