#include "engine/retired.h"

#include <vector>

#include "gfx/bitmap.h"

namespace {

std::vector<GfxBitmap*>& retired() {
    static std::vector<GfxBitmap*> list;
    return list;
}

}  // namespace

void plg_Retire(GfxBitmap* bmp) {
    if (bmp) retired().push_back(bmp);
}

void plg_FreeRetired() {
    for (GfxBitmap* b : retired()) gfx_Done(b);
    retired().clear();
}

void plg_ForgetRetired() { std::vector<GfxBitmap*>().swap(retired()); }
