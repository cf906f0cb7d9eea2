/*
 * Queues replaced bitmaps on the show, then frees the whole batch and empties the queue.
 */
#include "engine/retired.h"

#include "engine/show.h"
#include "gfx/bitmap.h"

void plg_Retire(Show& show, GfxBitmap* bmp) {
    if (bmp) show.retired.push_back(bmp);
}

void plg_FreeRetired(Show& show) {
    for (GfxBitmap* b : show.retired) gfx_Done(b);
    show.retired.clear();
}
