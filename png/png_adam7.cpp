// Adam7: the seven passes' tables, and the whole picture put together from
// the passes' temp files once every row is staged.
#include <cstdlib>
#include <cstring>

#include "png/png_internal.h"

namespace pngdec {

const uint32_t starting_row[7] = {0, 0, 4, 0, 2, 0, 1};
const uint32_t starting_col[7] = {0, 4, 0, 2, 0, 1, 0};
const uint32_t row_increment[7] = {8, 8, 8, 4, 4, 2, 2};
const uint32_t col_increment[7] = {8, 8, 4, 4, 2, 2, 1};
const uint8_t interlace_pattern[64] = {
    0, 5, 3, 5, 1, 5, 3, 5,  //
    6, 6, 6, 6, 6, 6, 6, 6,  //
    4, 5, 4, 5, 4, 5, 4, 5,  //
    6, 6, 6, 6, 6, 6, 6, 6,  //
    2, 5, 3, 5, 2, 5, 3, 5,  //
    6, 6, 6, 6, 6, 6, 6, 6,  //
    4, 5, 4, 5, 4, 5, 4, 5,  //
    6, 6, 6, 6, 6, 6, 6, 6,  //
};

namespace {

template <unsigned P>
void assemble_row(uint8_t* d, const uint8_t** src, const uint8_t* pat, uint32_t width) {
    uint32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        for (unsigned k = 0; k < 8; k++) {
            std::memcpy(d, src[pat[k]], P);
            src[pat[k]] += P;
            d += P;
        }
    }
    for (; x < width; x++) {
        std::memcpy(d, src[pat[x & 7]], P);
        src[pat[x & 7]] += P;
        d += P;
    }
}

void assemble_interlaced(png_state& ps, const png_record* info, uint8_t* image, uint32_t P, uint32_t rows) {
    const size_t R = size_t(info->width) * P;
    const uint8_t* src[7];
    for (int p = 0; p < 7; p++) src[p] = ps.temp_buf[p];
    for (uint32_t y = 0; y < rows; y++) {
        const uint8_t* pat = interlace_pattern + (y & 7) * 8;
        uint8_t* d = image + y * R;
        if ((y & 1) != 0) {  // odd rows belong to pass 6 whole
            std::memcpy(d, src[6], R);
            src[6] += R;
            continue;
        }
        switch (P) {
            case 1: assemble_row<1>(d, src, pat, info->width); break;
            case 2: assemble_row<2>(d, src, pat, info->width); break;
            case 3: assemble_row<3>(d, src, pat, info->width); break;
            case 4: assemble_row<4>(d, src, pat, info->width); break;
            case 6: assemble_row<6>(d, src, pat, info->width); break;
            default: assemble_row<8>(d, src, pat, info->width); break;
        }
    }
    for (int p = 0; p < 7; p++) ps.temp_pos[p] = size_t(src[p] - ps.temp_buf[p]);
}

}  // namespace

// Called once every row is staged, so each pass file holds its whole pass.
int repack_tempfiles(png_state& ps) {
    png_record* info = ps.info;
    const uint32_t P = sample_bytes(info);
    const size_t size = size_t(info->width) * P * info->height;
    if (size == 0) return 0;
    for (int p = 0; p < (info->interlace ? 7 : 1); p++)
        if (ps.temp_len[p] != pass_size(info, p)) return kPngCutShort;
    if (!info->interlace) {
        // Temp file 0 holds exactly the image: it becomes the image instead of
        // being copied, which saves a pass over the data and half the memory.
        std::free(info->image);
        info->image = ps.temp_buf[0];
        ps.temp_buf[0] = nullptr;
        ps.temp_pos[0] = ps.temp_len[0] = ps.temp_max[0] = 0;
        return 0;
    }
    uint8_t* image = static_cast<uint8_t*>(std::malloc(size));
    if (!image) return kPngNoMemory;
    for (int p = 0; p < 7; p++) open_tempfile(ps, p);
    assemble_interlaced(ps, info, image, P, info->height);
    std::free(info->image);
    info->image = image;
    return 0;
}

}  // namespace pngdec
