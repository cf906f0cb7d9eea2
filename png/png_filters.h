// The PNG row filters undone: the kernels, as each unit that includes this
// header compiles them. Portable byte loops everywhere; on x86 vector
// kernels with SSE2, using SSSE3, SSE4.1 and AVX2 instructions where the
// unit is compiled for them. Everything is in an unnamed namespace, so each
// unit (lib_pngf.cpp for the baseline, lib_pngf_avx2.cpp for processors
// with AVX2) keeps its own copy built for its own instruction set.
#pragma once

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace pngdec {

// Reconstructs a row of `n` bytes into `dst` from its filtered bytes `src`
// (which may be `dst` itself) and the row above, `prev`.
using RowFilter = void (*)(uint8_t* dst, const uint8_t* src, const uint8_t* prev, uint32_t n);

// Reconstructs two rows at once, the second (`d2` from `s2`) filtered
// against the first (`d1` from `s1`, filtered against `prev`): the chains
// from pixel to pixel of the two rows run side by side.
using RowPairFilter = void (*)(uint8_t* d1, const uint8_t* s1, const uint8_t* prev, uint8_t* d2, const uint8_t* s2,
                               uint32_t n);

// The kernels by pixel size (1, 2, 3, 4, 6 and 8 bytes: rows 0 to 5) and
// filter type (0 to 4); the pair kernels for pixels of 3, 4, 6 and 8 bytes
// (rows 0 to 3) and rows of Average or Paeth (0 or 1) each, null where
// there are none.
struct RowFilters {
    RowFilter f[6][5];
    RowPairFilter pair[4][2][2];
};

namespace {

// ---------------------------------------------------------------- portable

inline void copy_row(uint8_t* d, const uint8_t* s, const uint8_t*, uint32_t n) {
    if (d != s) std::memcpy(d, s, n);
}

template <unsigned B>
void sub_bytes(uint8_t* d, const uint8_t* s, const uint8_t*, uint32_t n) {
    uint32_t i = 0;
    for (; i < B && i < n; i++) d[i] = s[i];
    for (; i < n; i++) d[i] = uint8_t(s[i] + d[i - B]);
}

inline void up_bytes(uint8_t* d, const uint8_t* s, const uint8_t* p, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) d[i] = uint8_t(s[i] + p[i]);
}

template <unsigned B>
void avg_bytes(uint8_t* d, const uint8_t* s, const uint8_t* p, uint32_t n) {
    uint32_t i = 0;
    for (; i < B && i < n; i++) d[i] = uint8_t(s[i] + (p[i] >> 1));
    for (; i < n; i++) d[i] = uint8_t(s[i] + ((d[i - B] + p[i]) >> 1));
}

inline uint8_t paeth(int a, int b, int c) {
    int pa = b - c, pb = a - c;
    int pc = pa + pb;
    pa = pa < 0 ? -pa : pa;
    pb = pb < 0 ? -pb : pb;
    pc = pc < 0 ? -pc : pc;
    int pred = (pb < pa) ? b : a;
    int best = (pb < pa) ? pb : pa;
    return uint8_t(pc < best ? c : pred);
}

template <unsigned B>
void paeth_bytes(uint8_t* d, const uint8_t* s, const uint8_t* p, uint32_t n) {
    uint32_t i = 0;
    for (; i < B && i < n; i++) d[i] = uint8_t(s[i] + p[i]);  // a = c = 0: the predictor is b
    for (; i < n; i++) d[i] = uint8_t(s[i] + paeth(d[i - B], p[i], p[i - B]));
}

#if defined(__SSE2__)
// ---------------------------------------------------------------- vectors

// Up: whole vectors; each is loaded before it is stored, so a row
// reconstructed in place is read before it is overwritten.
inline void up_vec(uint8_t* d, const uint8_t* s, const uint8_t* p, uint32_t n) {
    uint32_t i = 0;
#if defined(__AVX2__)
    for (; i + 32 <= n; i += 32) {
        const __m256i x = _mm256_add_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)),
                                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), x);
    }
#endif
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), x);
    }
    up_bytes(d + i, s + i, p + i, n - i);
}

// The last pixel of `x` (B = 1, 2, 4 or 8 bytes) in every pixel's place.
template <unsigned B>
inline __m128i last_pixel_everywhere(__m128i x) {
    if constexpr (B == 8) {
        return _mm_unpackhi_epi64(x, x);
    } else if constexpr (B == 4) {
        return _mm_shuffle_epi32(x, 0xFF);
    } else if constexpr (B == 2) {
        const __m128i hi = _mm_shufflehi_epi16(x, 0xFF);
        return _mm_unpackhi_epi64(hi, hi);
    } else {
#if defined(__SSSE3__)
        return _mm_shuffle_epi8(x, _mm_set1_epi8(15));
#else
        __m128i v = _mm_srli_si128(x, 15);
        v = _mm_unpacklo_epi8(v, v);
        v = _mm_shufflelo_epi16(v, 0);
        return _mm_unpacklo_epi64(v, v);
#endif
    }
}

// Sub for pixels that divide 16 bytes: each vector's running sum in a few
// shifted adds, plus the last pixel of the vector before.
template <unsigned B>
void sub_prefix(uint8_t* d, const uint8_t* s, const uint8_t* p, uint32_t n) {
    __m128i carry = _mm_setzero_si128();
    uint32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        if constexpr (B <= 1) x = _mm_add_epi8(x, _mm_slli_si128(x, 1));
        if constexpr (B <= 2) x = _mm_add_epi8(x, _mm_slli_si128(x, 2));
        if constexpr (B <= 4) x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
        x = _mm_add_epi8(_mm_add_epi8(x, _mm_slli_si128(x, 8)), carry);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), x);
        carry = last_pixel_everywhere<B>(x);
    }
    if (i == 0) {
        sub_bytes<B>(d, s, p, n);
        return;
    }
    for (; i < n; i++) d[i] = uint8_t(s[i] + d[i - B]);
}

// Pixels of 3 to 8 bytes, one per step. A pixel's exact bytes go through
// whole 1, 2, 4 and 8-byte accesses, which keep them in registers (a 3-byte
// copy through memory would stall); in the body of a row a 3 or 6-byte
// pixel is read and written 4 or 8 bytes wide, the extra bytes being the
// next pixel's: its filtered bytes are read before they are overwritten,
// and its own step writes them again.
template <unsigned B>
inline __m128i load_exact(const uint8_t* p) {
    if constexpr (B == 8) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    } else if constexpr (B == 4 || B == 6) {
        uint32_t lo;
        std::memcpy(&lo, p, 4);
        uint64_t v = lo;
        if constexpr (B == 6) {
            uint16_t hi;
            std::memcpy(&hi, p + 4, 2);
            v |= uint64_t(hi) << 32;
        }
        return _mm_cvtsi64_si128(int64_t(v));
    } else {
        uint16_t lo;
        std::memcpy(&lo, p, 2);
        return _mm_cvtsi32_si128(int(lo | uint32_t(p[2]) << 16));
    }
}

template <unsigned B>
inline void store_exact(uint8_t* p, __m128i v) {
    if constexpr (B == 8) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    } else {
        const uint64_t w = uint64_t(_mm_cvtsi128_si64(v));
        if constexpr (B == 4 || B == 6) {
            const uint32_t lo = uint32_t(w);
            std::memcpy(p, &lo, 4);
            if constexpr (B == 6) {
                const uint16_t hi = uint16_t(w >> 32);
                std::memcpy(p + 4, &hi, 2);
            }
        } else {
            const uint16_t lo = uint16_t(w);
            std::memcpy(p, &lo, 2);
            p[2] = uint8_t(w >> 16);
        }
    }
}

constexpr unsigned wide_bytes(unsigned B) { return B <= 4 ? 4 : 8; }

template <unsigned B>
inline __m128i load_wide(const uint8_t* p) {
    if constexpr (wide_bytes(B) == 4) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return _mm_cvtsi32_si128(int(v));
    } else {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    }
}

template <unsigned B>
inline void store_wide(uint8_t* p, __m128i v) {
    if constexpr (wide_bytes(B) == 4) {
        const uint32_t w = uint32_t(_mm_cvtsi128_si32(v));
        std::memcpy(p, &w, 4);
    } else {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    }
}

// Runs `step(filtered, above)` -> reconstructed pixel over a row.
template <unsigned B, class Step>
inline void each_pixel(uint8_t* d, const uint8_t* s, const uint8_t* p, uint32_t n, Step& step) {
    constexpr unsigned W = wide_bytes(B);
    uint32_t i = 0;
    if (n >= B + W) {
        __m128i x = load_wide<B>(s);
        for (; i + B + W <= n; i += B) {
            const __m128i next = load_wide<B>(s + i + B);
            store_wide<B>(d + i, step(x, load_wide<B>(p + i)));
            x = next;
        }
        // The pixel after the last wide store was read before it.
        store_exact<B>(d + i, step(x, load_exact<B>(p + i)));
        i += B;
    }
    for (; i + B <= n; i += B) store_exact<B>(d + i, step(load_exact<B>(s + i), load_exact<B>(p + i)));
}

// The same over two rows, the second's pixel above being the first's
// reconstructed pixel, straight from its register. The rows do not overlap
// their sources.
template <unsigned B, class Step1, class Step2>
inline void each_pixel_pair(uint8_t* d1, const uint8_t* s1, const uint8_t* p, uint8_t* d2, const uint8_t* s2,
                            uint32_t n, Step1& step1, Step2& step2) {
    constexpr unsigned W = wide_bytes(B);
    uint32_t i = 0;
    for (; i + B + W <= n; i += B) {
        const __m128i o1 = step1(load_wide<B>(s1 + i), load_wide<B>(p + i));
        store_wide<B>(d1 + i, o1);
        store_wide<B>(d2 + i, step2(load_wide<B>(s2 + i), o1));
    }
    for (; i + B <= n; i += B) {
        const __m128i o1 = step1(load_exact<B>(s1 + i), load_exact<B>(p + i));
        store_exact<B>(d1 + i, o1);
        store_exact<B>(d2 + i, step2(load_exact<B>(s2 + i), o1));
    }
}

// One pixel of each filter, given the filtered pixel and the one above;
// each keeps the pixels it needs from the step before.
struct SubStep {
    __m128i a = _mm_setzero_si128();
    __m128i operator()(__m128i x, __m128i) { return a = _mm_add_epi8(x, a); }
};

struct AvgStep {
    __m128i a = _mm_setzero_si128();
    __m128i operator()(__m128i x, __m128i b) {
        // Rounded-down mean: the rounded-up one less the lost odd bit.
        const __m128i odd = _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1));
        return a = _mm_add_epi8(x, _mm_sub_epi8(_mm_avg_epu8(a, b), odd));
    }
};

inline __m128i abs16(__m128i v) {
#if defined(__SSSE3__)
    return _mm_abs_epi16(v);
#else
    return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
#endif
}

inline __m128i select16(__m128i mask, __m128i yes, __m128i no) {
#if defined(__SSE4_1__)
    return _mm_blendv_epi8(no, yes, mask);
#else
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
#endif
}

struct PaethStep {
    __m128i a = _mm_setzero_si128(), c = _mm_setzero_si128();  // left and upper-left pixels, 16-bit lanes
    __m128i operator()(__m128i x, __m128i above) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i b = _mm_unpacklo_epi8(above, zero);
        __m128i pa = _mm_sub_epi16(b, c);  // p - a = b - c
        __m128i pb = _mm_sub_epi16(a, c);  // p - b = a - c
        const __m128i pc = abs16(_mm_add_epi16(pa, pb));
        pa = abs16(pa);
        pb = abs16(pb);
        const __m128i least = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
        // Ties favour a, then b, then c.
        const __m128i pred =
            select16(_mm_cmpeq_epi16(least, pa), a, select16(_mm_cmpeq_epi16(least, pb), b, c));
        const __m128i out = _mm_add_epi8(x, _mm_packus_epi16(pred, pred));
        a = _mm_unpacklo_epi8(out, zero);
        c = b;
        return out;
    }
};

template <unsigned B, class Step>
void one_row(uint8_t* d, const uint8_t* s, const uint8_t* p, uint32_t n) {
    Step step;
    each_pixel<B>(d, s, p, n, step);
}

template <unsigned B, class Step1, class Step2>
void two_rows(uint8_t* d1, const uint8_t* s1, const uint8_t* p, uint8_t* d2, const uint8_t* s2, uint32_t n) {
    Step1 step1;
    Step2 step2;
    each_pixel_pair<B>(d1, s1, p, d2, s2, n, step1, step2);
}

template <unsigned B>
void fill_pair_filters(RowPairFilter (*f)[2]) {
    f[0][0] = two_rows<B, AvgStep, AvgStep>;
    f[0][1] = two_rows<B, AvgStep, PaethStep>;
    f[1][0] = two_rows<B, PaethStep, AvgStep>;
    f[1][1] = two_rows<B, PaethStep, PaethStep>;
}
#endif

template <unsigned B>
void fill_row_filters(RowFilter* f) {
    f[0] = copy_row;
#if defined(__SSE2__)
    f[2] = up_vec;
    if constexpr (B == 3 || B == 6) f[1] = one_row<B, SubStep>;
    else f[1] = sub_prefix<B>;
    // Pixels of 1 and 2 bytes: the byte loops, one byte's chain after another's.
    if constexpr (B >= 3) {
        f[3] = one_row<B, AvgStep>;
        f[4] = one_row<B, PaethStep>;
    } else {
        f[3] = avg_bytes<B>;
        f[4] = paeth_bytes<B>;
    }
#else
    f[1] = sub_bytes<B>;
    f[2] = up_bytes;
    f[3] = avg_bytes<B>;
    f[4] = paeth_bytes<B>;
#endif
}

inline RowFilters make_row_filters() {
    RowFilters t{};
    fill_row_filters<1>(t.f[0]);
    fill_row_filters<2>(t.f[1]);
    fill_row_filters<3>(t.f[2]);
    fill_row_filters<4>(t.f[3]);
    fill_row_filters<6>(t.f[4]);
    fill_row_filters<8>(t.f[5]);
#if defined(__SSE2__)
    fill_pair_filters<3>(t.pair[0]);
    fill_pair_filters<4>(t.pair[1]);
    fill_pair_filters<6>(t.pair[2]);
    fill_pair_filters<8>(t.pair[3]);
#endif
    return t;
}

}  // namespace
}  // namespace pngdec
