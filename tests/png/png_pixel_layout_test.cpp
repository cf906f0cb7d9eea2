// Every IHDR colour-type byte at every bit depth, over a few widths, with and
// without Adam7, and with each of the five row filters: the decoder either
// refuses the header with kPngBadFormat, or its row sizes and filters agree and it
// gives libpng's samples for the standard colour type of the same channels.
// Run under AddressSanitizer this also proves that no header can make a
// filter step outside its rows.
#include <map>
#include <tuple>

#include "png/png_internal.h"
#include "tests/png/png_test_util.h"

using namespace pngtest;

namespace {

struct Layout {
    uint32_t width;
    bool interlace;
};

// A picture encoded by libpng with one row filter for every row, and the
// samples libpng decodes from it.
struct Reference {
    Bytes file;
    Bytes samples;
};

int standard_colour(int channels) {
    switch (channels) {
        case 1: return PNG_COLOR_TYPE_GRAY;
        case 2: return PNG_COLOR_TYPE_GRAY_ALPHA;
        case 3: return PNG_COLOR_TYPE_RGB;
        default: return PNG_COLOR_TYPE_RGBA;
    }
}

const Reference& reference(int channels, int depth, Layout layout, int filter) {
    static std::map<std::tuple<int, int, uint32_t, bool, int>, Reference> cache;
    auto key = std::make_tuple(channels, depth, layout.width, layout.interlace, filter);
    auto found = cache.find(key);
    if (found != cache.end()) return found->second;
    constexpr uint32_t kHeight = 3;
    const size_t row = (size_t(layout.width) * size_t(channels) * size_t(depth) + 7) / 8;
    Bytes pixels(row * kHeight);
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = uint8_t(i * 37 + 11 + (i / row) * 101);
    static const int kFilterFlags[5] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG,
                                        PNG_FILTER_PAETH};
    Reference ref;
    ref.file = libpng_encode(layout.width, kHeight, depth, standard_colour(channels), pixels, layout.interlace,
                             kFilterFlags[filter]);
    uint32_t w, h;
    int c, d;
    EXPECT_TRUE(libpng_decode(ref.file, ref.samples, w, h, c, d));
    return cache.emplace(key, std::move(ref)).first->second;
}

// `file` with the IHDR's bit depth and colour-type bytes replaced.
Bytes with_header_bytes(Bytes file, int depth, int colour) {
    constexpr size_t kIhdrData = 16;  // signature, length, type
    file[kIhdrData + 8] = uint8_t(depth);
    file[kIhdrData + 9] = uint8_t(colour);
    uLong crc = crc32(0, file.data() + 12, 4 + 13);
    for (int i = 0; i < 4; i++) file[kIhdrData + 13 + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
    return file;
}

class PixelLayout : public TempDirTest {};

TEST_F(PixelLayout, EveryColourTypeAtEveryDepthDecodesOrIsRefused) {
    const int depths[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 32, 255};
    const Layout layouts[] = {{1, false}, {5, false}, {17, false}, {1, true}, {17, true}};
    int failures = 0;
    for (int colour = 0; colour < 256; colour++) {
        const bool palette = colour & 1, is_colour = colour & 2, alpha = colour & 4;
        const int channels = (is_colour && !palette ? 3 : 1) + (alpha ? 1 : 0);
        for (int depth : depths) {
            const bool valid_depth = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
            // Below 8 bits a pixel is a single sample.
            const bool accepted = valid_depth && (depth >= 8 || channels == 1);
            // A refused header gets the data a one-sample layout would hold,
            // so a decoder that let it through would run its filters on it.
            const int data_channels = accepted ? channels : 1;
            const int data_depth = valid_depth ? depth : 8;
            for (const Layout& layout : layouts) {
                for (int filter = 0; filter < 5; filter++) {
                    const Reference& ref = reference(data_channels, data_depth, layout, filter);
                    Decoded d;
                    decode(with_header_bytes(ref.file, depth, colour), d);
                    const int want = accepted ? kPngOk : kPngBadFormat;
                    bool ok = d.result == want;
                    if (ok && accepted) ok = d.rec.channels == channels && d.image() == ref.samples;
                    if (!ok && ++failures <= 10)
                        ADD_FAILURE() << "colour type " << colour << ", depth " << depth << ", width "
                                      << layout.width << (layout.interlace ? " Adam7" : "") << ", filter "
                                      << filter << ": result " << d.result << ", want " << want;
                }
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

// Each row filter at each pixel size (1, 2, 3, 4, 6 and 8 bytes) on noisy
// pictures whose rows are longer than the vector steps and cross the
// inflate window's end, so some rows are reconstructed where they land
// (alone or two at once) and others in place once their last bytes arrive;
// with and without Adam7, and with libpng's own choice of filter per row.
// The decoded samples must be the pictures' own.
TEST_F(PixelLayout, EveryFilterAtEveryPixelSizeGivesThePicture) {
    struct Kind {
        int colour, depth, pixel_bytes;
    } kinds[] = {
        {PNG_COLOR_TYPE_GRAY, 8, 1}, {PNG_COLOR_TYPE_GRAY_ALPHA, 8, 2}, {PNG_COLOR_TYPE_RGB, 8, 3},
        {PNG_COLOR_TYPE_RGBA, 8, 4}, {PNG_COLOR_TYPE_RGB, 16, 6},       {PNG_COLOR_TYPE_RGBA, 16, 8},
    };
    static const int kFilterFlags[6] = {PNG_FILTER_NONE, PNG_FILTER_SUB,   PNG_FILTER_UP,
                                        PNG_FILTER_AVG,  PNG_FILTER_PAETH, PNG_ALL_FILTERS};
    constexpr uint32_t kWidth = 1001, kHeight = 41;
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (const Kind& k : kinds) {
        // A gradient with noise of a few levels, so that every predictor
        // (left, above, upper left) wins somewhere.
        Bytes pixels(size_t(kWidth) * kHeight * size_t(k.pixel_bytes));
        for (size_t i = 0; i < pixels.size(); i++) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            const size_t x = i % (size_t(kWidth) * size_t(k.pixel_bytes)), y = i / (size_t(kWidth) * size_t(k.pixel_bytes));
            pixels[i] = uint8_t(x / 7 + y * 3 + (state >> 60));
        }
        for (bool interlace : {false, true})
            for (int filter = 0; filter < 6; filter++) {
                SCOPED_TRACE(testing::Message() << k.pixel_bytes << "-byte pixels, filter " << filter
                                                << (interlace ? ", Adam7" : ""));
                Decoded d;
                decode(libpng_encode(kWidth, kHeight, k.depth, k.colour, pixels, interlace, kFilterFlags[filter]), d);
                ASSERT_EQ(d.result, kPngOk);
                EXPECT_TRUE(d.image() == pixels);
            }
    }
}

}  // namespace
