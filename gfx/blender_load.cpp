// Loading the blender animations: the animation entry, its colour table and
// its layer pictures from the archive, and the building blocks that assemble
// animations in memory. The renderer is in gfx/blender_render.cpp.
#include "gfx/blender.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gfx/archive.h"
#include "gfx/png_entry.h"
#include "png/png.h"

namespace {


// True only when all n bytes arrive, so a truncated file fails the same way as a read error.
bool read_bytes(FILE* f, void* p, size_t n) { return std::fread(p, 1, n, f) == n; }

// Reads `count` stored track values into `out`; every one must be finite.
bool read_track(FILE* f, float* out, int count) {
    // The stored bytes land in the output array itself and are converted in place, so no second
    // buffer is needed. After a failure the array may hold unconverted bytes.
    uint8_t* raw = reinterpret_cast<uint8_t*>(out);
    if (!read_bytes(f, raw, size_t(count) * 4) || animation_first_unfinite(raw, count) >= 0) return false;
    animation_track(raw, count, out);
    return true;
}

// Bytes left in the stream after its position; -1 when it cannot be told.
long long bytes_left(FILE* f) {
    // Measures by seeking to the end and then back to the saved position, so the caller goes on
    // reading where it stopped.
    const long pos = std::ftell(f);
    if (pos < 0 || std::fseek(f, 0, SEEK_END) != 0) return -1;
    const long end = std::ftell(f);
    if (std::fseek(f, pos, SEEK_SET) != 0 || end < pos) return -1;
    return end - pos;
}

// Takes null because slot 0 and slots not yet filled hold it. Layers start zeroed, so one
// abandoned halfway through its allocations has null in the missing members, which free ignores.
void free_layer(BlendLayer* layer) {
    if (!layer) return;
    bl_FreePicture(layer->picture);
    bl_FreePicture(layer->scratch);
    std::free(layer->x);
    std::free(layer->y);
    std::free(layer->angle);
    std::free(layer->xstep);
    std::free(layer->ystep);
    std::free(layer->anglestep);
    std::free(layer);
}
}  // namespace

// --- pictures ---------------------------------------------------------------

BlendPicture* bl_NewPicture(int width, int height) {
    if (width < 1 || height < 1 || width > kBlendMaxSide || height > kBlendMaxSide) return nullptr;
    // The row pointers directly follow the record, and the pixels come last because single bytes
    // need no alignment. A 5 x 2 picture takes the record, 2 pointers and 10 bytes.
    const size_t head = sizeof(BlendPicture) + size_t(height) * sizeof(uint8_t*);
    void* block = std::calloc(1, head + size_t(width) * size_t(height));
    if (!block) return nullptr;
    auto* pic = static_cast<BlendPicture*>(block);
    pic->width = width;
    pic->height = height;
    pic->rows = reinterpret_cast<uint8_t**>(static_cast<char*>(block) + sizeof(BlendPicture));
    pic->pixels = static_cast<uint8_t*>(block) + head;
    for (int r = 0; r < height; ++r) pic->rows[r] = pic->pixels + size_t(r) * size_t(width);
    return pic;
}

void bl_FreePicture(BlendPicture* picture) {
    // The row table and pixels go with the record's own block; only the transposed copy needs its
    // own free.
    if (picture) std::free(picture->columns);
    std::free(picture);
}

BlendPicture* bl_Square(const BlendPicture* picture) {
    const int w = picture->width, h = picture->height;
    const int e = std::max(w, h);
    BlendPicture* square = bl_NewPicture(e, e);
    if (!square) return nullptr;
    // An odd spare row or column falls at the bottom or right: a 5 x 2 picture gets side 5, left 0
    // and top 1, so row 0 and rows 3 and 4 stay zero.
    const int left = (e - w) / 2, top = (e - h) / 2;
    for (int r = 0; r < h; ++r) std::memcpy(square->rows[top + r] + left, picture->rows[r], size_t(w));
    return square;
}

BlendPicture* bl_Load(const DatArchive& dat, const char* name) {
    png_record* rec = gfx_DecodeEntry(dat, name);
    if (!rec) return nullptr;
    BlendPicture* pic = nullptr;
    // The sides are compared while still unsigned, so a huge value cannot turn negative in the
    // casts to int. A zero side passes here and is refused by bl_NewPicture.
    if (rec->channels == 1 && rec->width <= uint32_t(kBlendMaxSide) && rec->height <= uint32_t(kBlendMaxSide)) {
        pic = bl_NewPicture(int(rec->width), int(rec->height));
        if (pic) {
            // 16-bit samples are stored high byte first; keep that byte.
            const size_t step = rec->bit_depth == 16 ? 2 : 1;
            const size_t count = size_t(rec->width) * rec->height;
            // The mask holds each pixel to the two bits it has in the colour table index; a sample
            // of 7 becomes 3.
            for (size_t i = 0; i < count; ++i) pic->pixels[i] = rec->image[i * step] & 3;
        }
    }
    gfx_FreeEntry(rec);
    return pic;
}

// --- animations -------------------------------------------------------------

BlendAnimation* bl_NewAnimation(int keys, int layer_count) {
    if (keys < 1 || keys > kBlendMaxKeys || layer_count < 1 || layer_count > kBlendMaxLayers) return nullptr;
    auto* anim = static_cast<BlendAnimation*>(std::calloc(1, sizeof(BlendAnimation)));
    if (!anim) return nullptr;
    anim->keys = keys;
    // Set before anything can fail, because done_Blender walks this many slots.
    anim->slots = layer_count + 1;
    anim->layers = static_cast<BlendLayer**>(std::calloc(size_t(anim->slots), sizeof(BlendLayer*)));
    anim->table = static_cast<uint8_t*>(std::calloc(256, 1));
    if (!anim->layers || !anim->table) {
        done_Blender(anim);
        return nullptr;
    }
    for (int i = 1; i < anim->slots; ++i) {
        auto* layer = static_cast<BlendLayer*>(std::calloc(1, sizeof(BlendLayer)));
        // Stored before the null test, so the layer already belongs to the animation when a later
        // allocation fails and done_Blender has to free it.
        anim->layers[i] = layer;
        if (!layer) {
            done_Blender(anim);
            return nullptr;
        }
        float** values[] = {&layer->x, &layer->y, &layer->angle};
        float** steps[] = {&layer->xstep, &layer->ystep, &layer->anglestep};
        // The extra element is for the repeat of key 0, which bl_Steps fills in; the loader reads
        // only the first K values.
        for (float** p : values) *p = static_cast<float*>(std::calloc(size_t(keys) + 1, sizeof(float)));
        for (float** p : steps) *p = static_cast<float*>(std::calloc(size_t(keys), sizeof(float)));
        for (float** p : values)
            if (!*p) return done_Blender(anim), nullptr;
        for (float** p : steps)
            if (!*p) return done_Blender(anim), nullptr;
    }
    return anim;
}

void bl_Steps(BlendAnimation* anim) {
    const int K = anim->keys;
    for (int i = 1; i < anim->slots; ++i) {
        BlendLayer* l = anim->layers[i];
        float* values[] = {l->x, l->y, l->angle};
        float* steps[] = {l->xstep, l->ystep, l->anglestep};
        for (int t = 0; t < 3; ++t) {
            // Keys 10, 30, 25 give steps 20 and -5, then -15 for the way back to 10. Angles are
            // plain differences too: 250 to 10 gives -240, not the short way round. With one key
            // this loop does nothing and the closing step is 0.
            for (int k = 0; k < K - 1; ++k) steps[t][k] = values[t][k + 1] - values[t][k];
            steps[t][K - 1] = values[t][0] - values[t][K - 1];
            values[t][K] = values[t][0];
        }
    }
}

// Bubble sort that swaps only the pointers, so each layer keeps its own tracks and picture. Orders
// 3, 1, 2 become 1, 2, 3 in the first pass, and a second pass without exchanges ends the loop.
void bl_Sort(BlendAnimation* anim) {
    BlendLayer** slot = anim->layers;
    bool exchanged = true;
    while (exchanged) {
        exchanged = false;
        for (int i = 1; i + 1 < anim->slots; ++i) {
            // The strict comparison leaves layers of equal order in their file sequence; swapping
            // equal ones would also keep the loop running forever.
            if (slot[i + 1]->order < slot[i]->order) {
                slot[0] = slot[i];
                slot[i] = slot[i + 1];
                slot[i + 1] = slot[0];
                exchanged = true;
            }
        }
    }
    // Slot 0 served as the swap space and may still point at a layer that also sits in its proper
    // slot; left there, done_Blender would free that layer twice.
    slot[0] = nullptr;
}

namespace {

// Reads the header, table and layers of an opened animation file into a new
// animation; null on any fault.
BlendAnimation* read_animation(const DatArchive& dat, FILE* f) {
    uint8_t head[kAnimationHeaderBytes];
    if (!read_bytes(f, head, sizeof head)) return nullptr;
    const AnimationHeader h = animation_header(head);
    if (!h.table_terminated || !animation_keys_valid(h.keys) || !animation_slots_valid(h.slots)) return nullptr;
    const int32_t keys = h.keys;
    // Refuse counts the rest of the file cannot hold before allocating.
    const long long left = bytes_left(f);
    // The header has already been read, so its bytes come off the expected size. Extra bytes at
    // the end of the file are accepted.
    if (left < 0 || animation_file_bytes(keys, h.slots) - kAnimationHeaderBytes > left) return nullptr;

    // The stored slot count includes the empty slot 0, so a count of 4 means 3 layers.
    BlendAnimation* anim = bl_NewAnimation(keys, h.slots - 1);
    if (!anim) return nullptr;

    const std::string table_entry = h.table + ".tab";
    FILE* tab = dat_OpenFile(dat, table_entry.c_str());
    const bool table_ok = tab && read_bytes(tab, anim->table, 256);
    if (tab) std::fclose(tab);
    if (!table_ok) return done_Blender(anim), nullptr;

    for (int i = 1; i < anim->slots; ++i) {
        BlendLayer* layer = anim->layers[i];
        uint8_t record[kAnimationLayerHeadBytes];
        if (!read_bytes(f, record, sizeof record)) return done_Blender(anim), nullptr;
        const AnimationLayerHead l = animation_layer_head(record);
        if (!l.picture_terminated) return done_Blender(anim), nullptr;
        layer->order = l.order;
        // The layer owns the loaded picture from here on, so the error paths need only
        // done_Blender.
        layer->scratch = bl_Load(dat, layer_picture_entry(l.picture).c_str());
        if (!layer->scratch) return done_Blender(anim), nullptr;
        layer->picture = bl_Square(layer->scratch);
        bl_FreePicture(layer->scratch);
        // Cleared because free_layer would otherwise free the same picture again.
        layer->scratch = nullptr;
        // The tests run left to right, which matches the order of the tracks in the file: x, y,
        // then angle. A failed bl_Square is caught here as well, after the scratch picture is
        // gone.
        if (!layer->picture || !read_track(f, layer->x, keys) || !read_track(f, layer->y, keys) ||
            !read_track(f, layer->angle, keys))
            return done_Blender(anim), nullptr;
    }
    return anim;
}

}  // namespace

BlendAnimation* init_Blender(const DatArchive& dat, const char* name) {
    FILE* f = dat_OpenFile(dat, name);
    if (!f) return nullptr;
    BlendAnimation* anim = read_animation(dat, f);
    std::fclose(f);
    if (!anim) return nullptr;
    // Needs all tracks read, since it derives the steps and the repeated last value from them. The
    // caller owns the result and releases it with done_Blender.
    bl_Steps(anim);
    bl_Sort(anim);
    return anim;
}

void done_Blender(BlendAnimation* anim) {
    if (!anim) return;
    // The slot array is null when its own allocation failed in bl_NewAnimation, which calls this
    // function to clean up.
    if (anim->layers)
        for (int i = 0; i < anim->slots; ++i) free_layer(anim->layers[i]);
    std::free(anim->layers);
    std::free(anim->table);
    std::free(anim);
}
