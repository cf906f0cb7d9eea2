// The row filter kernels built for processors with AVX2 (this unit alone is
// compiled with -mavx2 on x86); lib_pngf.cpp uses them only when the
// processor has it.
#if defined(__AVX2__)
#include "png/png_filters.h"
#else
#include <cstddef>
#endif

namespace pngdec {

struct RowFilters;

#if defined(__AVX2__)
const RowFilters* avx2_row_filters() {
    static const RowFilters kernels = make_row_filters();
    return &kernels;
}
#else
const RowFilters* avx2_row_filters() { return nullptr; }
#endif

}  // namespace pngdec
