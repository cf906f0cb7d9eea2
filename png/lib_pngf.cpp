// PNG row filters undone with the fastest kernels the processor has,
// chosen once, on first use: the baseline of the build (SSE2 on x86-64, the
// byte loops elsewhere) or, on a processor with AVX2, the kernels of
// lib_pngf_avx2.cpp.
#include "png/png_filters.h"
#include "png/png_internal.h"

namespace pngdec {

// Defined in lib_pngf_avx2.cpp: its kernels, or null when that unit was not
// built for AVX2.
const RowFilters* avx2_row_filters();

namespace {

const RowFilters& row_filters() {
    static const RowFilters chosen = [] {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
        const RowFilters* wide = avx2_row_filters();
        if (wide && __builtin_cpu_supports("avx2")) return *wide;
#endif
        return make_row_filters();
    }();
    return chosen;
}

// Rows of the table by pixel size: 1, 2, 3, 4, 6, 8 bytes.
constexpr int kSizeRow[9] = {0, 0, 1, 2, 3, 0, 4, 0, 5};

}  // namespace

void unfilter_row(int filter, uint32_t pixel_bytes, uint8_t* dst, const uint8_t* src, const uint8_t* prev,
                  uint32_t n) {
    row_filters().f[kSizeRow[pixel_bytes < 9 ? pixel_bytes : 8]][filter](dst, src, prev, n);
}

bool unfilter_two_rows(int filter1, int filter2, uint32_t pixel_bytes, uint8_t* d1, const uint8_t* s1,
                       const uint8_t* prev, uint8_t* d2, const uint8_t* s2, uint32_t n) {
    const int size = pixel_bytes < 9 ? kSizeRow[pixel_bytes] - 2 : -1;  // 3, 4, 6, 8 bytes: 0 to 3
    if (size < 0 || filter1 < 3 || filter2 < 3 || filter1 > 4 || filter2 > 4) return false;
    const RowPairFilter f = row_filters().pair[size][filter1 - 3][filter2 - 3];
    if (!f) return false;
    f(d1, s1, prev, d2, s2, n);
    return true;
}

}  // namespace pngdec
