// Image data: zlib headers, deflate blocks (including ones zlib never
// writes), row filters, interlacing, temp-file sizes and damaged streams.
#include <functional>

#include "png/png_internal.h"
#include "tests/png/png_test_util.h"

using namespace pngtest;

namespace {

Bytes pattern(size_t n, int seed = 0) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = uint8_t((i * 7 + (i / 13) * 5 + size_t(seed)) & 255);
    return b;
}

// FLG completing `cmf` to a header whose value is a multiple of 31.
uint8_t check_flg(uint8_t cmf, uint8_t flg_high) {
    for (int low = 0; low < 32; low++) {
        uint8_t flg = uint8_t(flg_high | low);
        if ((cmf * 256 + flg) % 31 == 0) return flg;
    }
    return 0;
}

// Stored blocks of at most `piece` bytes holding `raw`.
Bytes stored_blocks(const Bytes& raw, size_t piece) {
    DeflateWriter w;
    for (size_t at = 0; at < raw.size(); at += piece) {
        size_t n = std::min(piece, raw.size() - at);
        w.bits(at + n == raw.size() ? 1 : 0, 1);
        w.bits(0, 2);
        w.finish();  // on to the byte boundary
        w.bits(uint32_t(n), 16);
        w.bits(uint32_t(~n & 0xFFFF), 16);
        w.out.insert(w.out.end(), raw.begin() + long(at), raw.begin() + long(at + n));
    }
    return w.finish();
}

class ImageData : public TempDirTest {};

// ---------------------------------------------------------------- zlib header

TEST_F(ImageData, WindowIsTheSizeTheHeaderDeclares) {
    const Bytes px = pattern(600 * 3);
    const Bytes raw = rows_with_filter(px, 600, 0);
    struct Case {
        const char* name;
        Bytes stream;
        uint32_t window;
    } cases[] = {
        {"78 9C", zlib_compress(raw), 32768},
        // 08 1D: a 256-byte window, filled by stored blocks many times over.
        {"08 1D", zlib_wrap(0x08, 0x1D, stored_blocks(raw, 100), raw), 256},
        // A 512-byte window with matches that reach round its end.
        {"CINFO 1", zlib_compress(raw, 9, 9), 512},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d;
        decode(png_with_stream(ihdr(600, 3, 8, 0), c.stream), d);
        ASSERT_EQ(d.result, kPngOk);
        EXPECT_EQ(pngdec::thread_decoder().window_size, c.window);
        EXPECT_TRUE(d.image() == px);
    }
}

// Streams zlib writes with every window it offers, 512 bytes to 32 KB, over
// a picture many windows long with matches at every distance the window
// allows: each decodes to libpng's pixels.
TEST_F(ImageData, EveryWindowSizeDecodesAsLibpngDoes) {
    const uint32_t w = 160, h = 120;
    Bytes px(size_t(w) * h * 3);
    for (size_t i = 0; i < px.size(); i++) px[i] = uint8_t((i % 997) * 31 / 7 + (i / 4801) * 3);
    const Bytes raw = rows_with_filter(px, w * 3, 0);
    for (int bits = 9; bits <= 15; bits++) {
        SCOPED_TRACE(bits);
        const Bytes stream = zlib_compress(raw, 9, bits);
        ASSERT_EQ(stream[0] >> 4, bits - 8);  // the header declares the window
        const Bytes file = png_with_stream(ihdr(w, h, 8, 2), stream);
        Decoded d;
        decode(file, d);
        ASSERT_EQ(d.result, kPngOk);
        EXPECT_EQ(pngdec::thread_decoder().window_size, 1u << bits);
        Bytes theirs;
        uint32_t tw, th;
        int channels, depth;
        ASSERT_TRUE(libpng_decode(file, theirs, tw, th, channels, depth));
        EXPECT_TRUE(d.image() == theirs);
        EXPECT_TRUE(d.image() == px);
    }
}

TEST_F(ImageData, RejectedZlibHeadersGiveMinus10) {
    const Bytes raw = rows_with_filter(pattern(8), 8, 0);
    const Bytes stream = zlib_compress(raw);
    const Bytes deflate(stream.begin() + 2, stream.end() - 4);
    struct Case {
        const char* name;
        uint8_t cmf, flg;
    } cases[] = {
        {"CINFO 8", 0x88, check_flg(0x88, 0x80)},
        {"preset dictionary", 0x78, check_flg(0x78, 0x20)},
        {"method 15", 0x7F, check_flg(0x7F, 0x80)},
        {"not a multiple of 31", 0x78, 0x9D},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d;
        decode(png_with_stream(ihdr(8, 1, 8, 0), zlib_wrap(c.cmf, c.flg, deflate, raw)), d);
        EXPECT_EQ(d.result, kPngBadZlibHeader);
    }
}

// ---------------------------------------------------------------- blocks

TEST_F(ImageData, BadStoredAndReservedBlocks) {
    const Bytes raw = rows_with_filter(pattern(8), 8, 0);
    Bytes bad_nlen = stored_blocks(raw, 100);
    bad_nlen[3] ^= 1;  // NLEN no longer the complement of LEN
    DeflateWriter reserved;
    reserved.bits(1, 1);
    reserved.bits(3, 2);
    struct Case {
        const char* name;
        Bytes deflate;
        int result;
    } cases[] = {{"stored NLEN", bad_nlen, kPngBadDeflate}, {"block type 3", reserved.finish(), kPngBadBlock}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d;
        decode(png_with_stream(ihdr(8, 1, 8, 0), zlib_wrap(0x78, 0x01, c.deflate, raw)), d);
        EXPECT_EQ(d.result, c.result);
    }
}

// Dynamic blocks for a 4 x 1 grey image (5 bytes of image data: the filter
// byte and four samples). The literal/length code is symbol 0 (1 bit), 256
// and 257 (2 bits each); `dist` gives the distance code lengths.
const std::vector<int> kClLengths = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5};

std::vector<int> small_lit_lengths() {
    std::vector<int> lit(258, 0);
    lit[0] = 1;
    lit[256] = 2;
    lit[257] = 2;
    return lit;
}

// Writes: `literals` zero literals, then (if `match`) length 3 at distance
// code 0, then end of block.
Bytes small_block(const std::vector<int>& lit, const std::vector<int>& dist, int literals, bool match) {
    DeflateWriter w;
    dynamic_header(w, true, lit, dist, kClLengths);
    auto lc = canonical_codes(lit);
    auto dc = canonical_codes(dist);
    for (int i = 0; i < literals; i++) w.code(lc[0], lit[0]);
    if (match) {
        w.code(lc[257], lit[257]);
        w.code(dc[0], dist[0]);
    }
    w.code(lc[256], lit[256]);
    return w.finish();
}

// A stored block holding `raw`, then a final dynamic block whose only
// literal/length code is end-of-block, one bit long: a complete code.
Bytes data_then_lone_end_of_block(const Bytes& raw) {
    DeflateWriter w;
    w.bits(0, 1);
    w.bits(0, 2);
    w.finish();
    w.bits(uint32_t(raw.size()), 16);
    w.bits(uint32_t(~raw.size() & 0xFFFF), 16);
    w.out.insert(w.out.end(), raw.begin(), raw.end());
    std::vector<int> lit(257, 0);
    lit[256] = 1;
    dynamic_header(w, true, lit, {0}, kClLengths);
    w.code(0, 1);
    return w.finish();
}

TEST_F(ImageData, DynamicBlocksUseOnlyBuiltCodes) {
    const Bytes raw(5, 0);
    std::vector<int> all_ones(258, 1);
    std::vector<int> lit_incomplete(258, 0);
    lit_incomplete[0] = 1;
    lit_incomplete[256] = 2;
    const std::vector<int> over = {1, 1, 1}, none = {0}, incomplete = {2}, long_codes = {8, 8};
    struct Case {
        const char* name;
        Bytes deflate;
        int result;
    } cases[] = {
        {"literal code over-subscribed", small_block(all_ones, {1}, 5, false), kPngBadBlock},
        {"literal code incomplete", small_block(lit_incomplete, {1}, 5, false), kPngBadDeflate},
        {"no literal code at all", small_block(std::vector<int>(258, 0), {1}, 0, false), kPngBadDeflate},
        {"over-subscribed distances, used", small_block(small_lit_lengths(), over, 2, true), kPngBadDeflate},
        {"over-subscribed distances, unused", small_block(small_lit_lengths(), over, 5, false), 0},
        {"no distance code, used", small_block(small_lit_lengths(), none, 2, true), kPngBadDeflate},
        {"incomplete distance code", small_block(small_lit_lengths(), incomplete, 2, true), 0},
        // Every distance code longer than the 6-bit first level.
        {"only long distance codes", small_block(small_lit_lengths(), long_codes, 2, true), 0},
        {"distance before the output", small_block(small_lit_lengths(), {1}, 0, true), kPngBadDeflate},
        {"lone 1-bit end-of-block code", data_then_lone_end_of_block(raw), 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d;
        decode(png_with_stream(ihdr(4, 1, 8, 0), zlib_wrap(0x78, 0x01, c.deflate, raw)), d);
        EXPECT_EQ(d.result, c.result);
        if (c.result == 0) {
            EXPECT_TRUE(d.image() == Bytes(4, 0));
        }
    }
}

TEST_F(ImageData, BadCodeLengthSequences) {
    const Bytes raw(5, 0);
    auto lit = small_lit_lengths();
    auto header_only = [&](const std::vector<int>& cl, std::vector<ClSymbol> syms) {
        DeflateWriter w;
        dynamic_header(w, true, lit, {1}, cl, std::move(syms));
        return w.finish();
    };
    std::vector<int> cl_over(19, 1), cl_incomplete(19, 0), cl_none(19, 0);
    cl_incomplete[0] = 1;
    cl_incomplete[1] = 2;
    struct Case {
        const char* name;
        Bytes deflate;
        int result;
    } cases[] = {
        {"repeat with no previous length", header_only(kClLengths, {{16, 2, 0}}), kPngBadDeflate},
        {"repeat past the end", header_only(kClLengths, {{1, 0, 0}, {18, 7, 127}, {18, 7, 127}, {18, 7, 127}}), kPngBadDeflate},
        {"code-length code over-subscribed", header_only(cl_over, {}), kPngBadBlock},
        {"code-length code incomplete", header_only(cl_incomplete, {}), kPngBadDeflate},
        {"no code-length code", header_only(cl_none, {}), kPngBadDeflate},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d;
        decode(png_with_stream(ihdr(4, 1, 8, 0), zlib_wrap(0x78, 0x01, c.deflate, raw)), d);
        EXPECT_EQ(d.result, c.result);
    }
}

// Decodes `file` with both decoders: ours gives `result` (-1: any failure),
// libpng decodes it exactly when ours is to, and to the same pixels.
void expect_libpng_verdict(const Bytes& file, int result) {
    Decoded d;
    decode(file, d);
    if (result == -1) {
        EXPECT_NE(d.result, kPngOk);
    } else {
        EXPECT_EQ(d.result, result);
    }
    Bytes theirs;
    uint32_t w, h;
    int channels, depth;
    const bool libpng_decodes = libpng_decode(file, theirs, w, h, channels, depth);
    EXPECT_EQ(libpng_decodes, result == kPngOk);
    if (d.result == kPngOk && libpng_decodes) {
        EXPECT_TRUE(d.image() == theirs);
    }
}

// Fixed-code block: `before` literals, a match of `len` at `dist`, then `after` literals.
Bytes match_block(const Bytes& before, uint32_t len, uint32_t dist, const Bytes& after) {
    DeflateWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    auto literal = [&](uint8_t v) {
        if (v < 144) w.code(0x30u + v, 8);
        else w.code(0x190u + (v - 144u), 9);
    };
    for (uint8_t v : before) literal(v);
    // Length symbols 257..264 give 3..10 with no extra bits.
    w.code(len - 2, 7);
    static const uint32_t base[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                      193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    unsigned sym = 29;
    while (base[sym] > dist) sym--;
    w.code(sym, 5);
    const unsigned extra = sym < 4 ? 0 : sym / 2 - 1;
    w.bits(dist - base[sym], extra);
    for (uint8_t v : after) literal(v);
    w.code(0, 7);  // end of block
    return w.finish();
}

// Distances beyond the declared window, judged as libpng judges them: zlib
// keeps no more than the declared window of earlier output, but a match may
// reach any byte libpng's current inflate call wrote, and libpng makes one
// call per row. Every case is checked against libpng as well.
TEST_F(ImageData, DistanceBeyondTheWindowAsLibpngJudgesIt) {
    struct Case {
        const char* name;
        uint32_t width, height;  // grey, 8-bit
        uint32_t at, len, dist;  // the match: stream offset, length, distance
        bool decodes;
    } cases[] = {
        {"within the window", 99, 4, 397, 3, 256, true},
        // One row of 304 bytes: the match reaches bytes of the same call.
        {"beyond it, within the row", 303, 1, 301, 3, 300, true},
        // Rows of 100 bytes: the fourth row's call starts at 300 with the
        // 256 bytes before it kept, so a match at 397 reaches back to 44.
        {"beyond it, reaching the kept window", 99, 4, 397, 3, 353, true},
        {"beyond it, farther than the kept window", 99, 4, 397, 3, 354, false},
        // A far match running on into the next row's call, which keeps only
        // the window (it copies the next row's filter byte from offset 0).
        {"beyond it, across a row's end", 99, 4, 298, 3, 300, false},
        {"before the stream's first byte", 303, 1, 301, 3, 302, false},
        // The same judgements with most of the stream still to come, where
        // the fast loop meets the match: the second row's call starts at 300.
        {"mid-stream, reaching the kept window", 299, 2, 350, 3, 306, true},
        {"mid-stream, farther than the kept window", 299, 2, 350, 3, 307, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t line = c.width + 1, total = line * c.height;
        Bytes raw = pattern(total, 3);
        for (uint32_t y = 0; y < c.height; y++) raw[y * line] = 0;  // filter bytes
        for (uint32_t i = 0; i < c.len && c.dist <= c.at; i++) raw[c.at + i] = raw[c.at + i - c.dist];
        // A match of the stream's own bytes; filter bytes it covers stay what it copies.
        const Bytes before(raw.begin(), raw.begin() + c.at), after(raw.begin() + c.at + c.len, raw.end());
        bool filters_ok = true;
        for (uint32_t y = 0; y < c.height; y++) filters_ok &= raw[y * line] <= 4;
        ASSERT_TRUE(filters_ok);
        const Bytes file =
            png_with_stream(ihdr(c.width, c.height, 8, 0), zlib_wrap(0x08, 0x1D, match_block(before, c.len, c.dist, after), raw));
        expect_libpng_verdict(file, c.decodes ? kPngOk : kPngBadDeflate);
    }
}

// ---------------------------------------------------------------- rows

// Oddities the decoder survives: each raises its warning once per
// occurrence and the image decodes.
TEST_F(ImageData, SurvivableOdditiesWarnAndDecode) {
    const Bytes px = pattern(32);
    Bytes bad_adler = zlib_compress(rows_with_filter(px, 8, 0));
    bad_adler.back() ^= 0x55;
    struct Case {
        const char* name;
        Bytes file;
        int warning, count;
    } cases[] = {
        {"wrong Adler-32", png_with_stream(ihdr(8, 4, 8, 0), bad_adler), kPngWarnAdler, 1},
        // Rows with filter type 5 are taken as filter type 0.
        {"filter type 5", png_with_stream(ihdr(8, 4, 8, 0), zlib_compress(rows_with_filter(px, 8, 5))), kPngWarnBadFilter, 4},
        // A palette image without PLTE decodes as greyscale.
        {"no PLTE", png_with_stream(ihdr(8, 4, 8, 3), zlib_compress(rows_with_filter(px, 8, 0))), kPngWarnNoPalette, 1},
        // Every row is there; the sum that would check them is not.
        {"no Adler-32", png_with_stream(ihdr(8, 4, 8, 0), Bytes(bad_adler.begin(), bad_adler.end() - 4)), -14, 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d;
        decode(c.file, d);
        EXPECT_EQ(d.result, kPngOk);
        EXPECT_EQ(pngdec::thread_decoder().warning_count[-c.warning], c.count);
        EXPECT_EQ(d.rec.has_palette, 0);
        EXPECT_EQ(d.rec.is_colour, 0);
        EXPECT_TRUE(d.image() == px);
    }
}

// A chunk met where the rest of the zlib stream should be ends the image
// data and is then read as the chunk it is.
TEST_F(ImageData, ChunkInPlaceOfTheTrailerIsRead) {
    const Bytes px = pattern(32);
    const Bytes stream = zlib_compress(rows_with_filter(px, 8, 0));
    Png p;
    p.add("IHDR", ihdr(8, 4, 8, 0)).add("IDAT", Bytes(stream.begin(), stream.end() - 4));
    p.add("tEXt", text_data("Title", "after")).end();
    Decoded d;
    decode(p.bytes, d);
    EXPECT_EQ(d.result, kPngOk);
    EXPECT_TRUE(d.image() == px);
    EXPECT_STREQ(d.rec.text[4], "after");
}

TEST_F(ImageData, ExtraRowsAreIgnored) {
    const Bytes px = pattern(8 * 3);
    Decoded more;
    decode(png_with_stream(ihdr(8, 2, 8, 0), zlib_compress(rows_with_filter(px, 8, 0))), more);
    EXPECT_EQ(more.result, kPngOk);
    EXPECT_TRUE(more.image() == Bytes(px.begin(), px.begin() + 16));
}

// Once every row is complete nothing more is inflated: a 1 x 1 picture
// followed by megabytes of compressed zeros costs one window, not megabytes.
TEST_F(ImageData, DataBehindTheLastRowIsNotInflated) {
    Bytes raw = {0, 77};
    raw.resize(raw.size() + (4u << 20), 0);
    const Bytes stream = zlib_compress(raw);
    Png split;  // the surplus also spread over further IDAT chunks
    split.add("IHDR", ihdr(1, 1, 8, 0));
    for (size_t at = 0; at < stream.size(); at += 1000)
        split.add("IDAT", Bytes(stream.begin() + long(at), stream.begin() + long(std::min(at + 1000, stream.size()))));
    split.end();
    for (const Bytes& file : {png_with_stream(ihdr(1, 1, 8, 0), stream), split.bytes}) {
        Decoded d;
        decode(file, d);
        EXPECT_EQ(d.result, kPngOk);
        EXPECT_TRUE(d.image() == Bytes{77});
        EXPECT_LE(pngdec::thread_decoder().inflated_total, 2u * 32768);
        EXPECT_EQ(pngdec::thread_decoder().warning_count[-kPngWarnAdler], 0) << "the trailer was looked for mid-stream";
    }
}

// What follows the last row's bytes, judged as libpng judges it: zlib reads
// codes and block headers there in the last row's inflate call, where an
// error fails the picture, up to the first symbol that needs room for
// output; from there on libpng finishes the stream in a call of its own,
// where errors are warnings. Every case is checked against libpng too.
TEST_F(ImageData, DataAfterTheLastRowAsLibpngJudgesIt) {
    Bytes raw;
    for (int y = 0; y < 2; y++) {
        raw.push_back(0);
        for (int x = 0; x < 8; x++) raw.push_back(uint8_t(x * 9 + y));
    }
    auto literal = [](DeflateWriter& w, uint8_t v) {
        if (v < 144) w.code(0x30u + v, 8);
        else w.code(0x190u + (v - 144u), 9);
    };
    // The rows in a fixed-code block, then `after`, then the block's end
    // (and a last block of type 3 when `reserved_block`).
    auto stream = [&](const std::function<void(DeflateWriter&)>& after, bool reserved_block) {
        DeflateWriter w;
        w.bits(reserved_block ? 0 : 1, 1);
        w.bits(1, 2);
        for (uint8_t v : raw) literal(w, v);
        after(w);
        w.code(0, 7);  // end of block
        if (reserved_block) {
            w.bits(1, 1);
            w.bits(3, 2);
        }
        return zlib_wrap(0x78, 0x01, w.finish(), raw);
    };
    auto far_match = [](DeflateWriter& w) {
        w.code(1, 7);  // length 3
        w.code(16, 5);  // distance 257 + 7 extra bits: 300, before the stream's first byte
        w.bits(300 - 257, 7);
    };
    struct Case {
        const char* name;
        Bytes stream;
        bool decodes;
    } cases[] = {
        {"a match reaching before the stream", stream(far_match, false), true},
        {"a literal, then an invalid code", stream([&](DeflateWriter& w) { literal(w, 5); w.code(0xC6, 8); }, false), true},
        {"an invalid code", stream([](DeflateWriter& w) { w.code(0xC6, 8); }, false), false},  // symbol 286
        {"a block of the reserved type", stream([](DeflateWriter&) {}, true), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = png_with_stream(ihdr(8, 2, 8, 0), c.stream);
        expect_libpng_verdict(file, c.decodes ? kPngOk : -1);
    }
}

TEST_F(ImageData, ImagesBeyondOneTempFileDecode) {
    struct Case {
        uint32_t w, h;
        int colour, channels;
        bool interlace;
    } cases[] = {
        {640, 640, 0, 1, false},  // exactly 409,600 bytes
        {700, 300, 2, 3, false},  // 630,000 bytes
        {700, 300, 2, 3, true},   // 630,000 bytes over seven passes
        {1200, 800, 0, 1, true},  // the last pass alone holds 480,000 bytes
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const Bytes px = pattern(size_t(c.w) * c.h * size_t(c.channels), int(c.w));
        Decoded d;
        decode(libpng_encode(c.w, c.h, 8, c.colour, px, c.interlace), d);
        ASSERT_EQ(d.result, kPngOk);
        EXPECT_TRUE(d.image() == px);
        if (c.w == 640 && !c.interlace) {
            EXPECT_EQ(d.image().size(), pngdec::kTempSize);
        }
    }
}

TEST_F(ImageData, InterlacedImagesEqualTheirPlainVersions) {
    struct Case {
        uint32_t w, h;
        int depth, colour;
    } cases[] = {
        {1, 1, 8, PNG_COLOR_TYPE_GRAY},   {3, 3, 8, PNG_COLOR_TYPE_GRAY},  {5, 2, 8, PNG_COLOR_TYPE_RGB},
        {9, 7, 16, PNG_COLOR_TYPE_RGB},   {33, 17, 1, PNG_COLOR_TYPE_GRAY}, {13, 11, 4, PNG_COLOR_TYPE_PALETTE},
        {17, 9, 8, PNG_COLOR_TYPE_RGBA},  {6, 30, 2, PNG_COLOR_TYPE_GRAY},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " depth " + std::to_string(c.depth));
        int channels = c.colour == PNG_COLOR_TYPE_RGB ? 3 : c.colour == PNG_COLOR_TYPE_RGBA ? 4 : 1;
        size_t row = (size_t(c.w) * channels * c.depth + 7) / 8;
        const Bytes px = pattern(row * c.h, int(c.w * 3 + c.h));
        Decoded plain, laced;
        decode(libpng_encode(c.w, c.h, c.depth, c.colour, px, false), plain);
        decode(libpng_encode(c.w, c.h, c.depth, c.colour, px, true), laced);
        ASSERT_EQ(plain.result, kPngOk);
        ASSERT_EQ(laced.result, kPngOk);
        EXPECT_EQ(laced.rec.interlace, 1);
        EXPECT_TRUE(laced.image() == plain.image());
        if (c.depth >= 8) {
            EXPECT_TRUE(plain.image() == px);
        }
    }
}

TEST_F(ImageData, SmallSamplesAreWidened) {
    // One row of 1-, 2- and 4-bit samples 0..max, palette indices included.
    struct Case {
        int depth, colour;
        Bytes packed;
        Bytes want;
    } cases[] = {
        {1, 0, {0xA0}, {255, 0, 255}},
        {2, 0, {0x1B}, {0, 85, 170, 255}},
        {4, 3, {0x3F, 0x10}, {51, 255, 17}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.depth);
        Png p;
        p.add("IHDR", ihdr(uint32_t(c.want.size()), 1, c.depth, c.colour));
        if (c.colour == 3) p.add("PLTE", Bytes(48, 9));
        p.add("IDAT", zlib_compress(rows_with_filter(c.packed, c.packed.size(), 0))).end();
        Decoded d;
        decode(p.bytes, d);
        ASSERT_EQ(d.result, kPngOk);
        EXPECT_TRUE(d.image() == c.want);
    }
}

// ---------------------------------------------------------------- chunks

TEST_F(ImageData, IdatSplitAnyWayDecodesAlike) {
    const Bytes px = pattern(40 * 30 * 3);
    const Bytes stream = zlib_compress(rows_with_filter(px, 120, 0));
    const size_t sizes[] = {0, 1, 7, 0, 2, 1000, 0, 13};
    Png p;
    p.add("IHDR", ihdr(40, 30, 8, 2));
    size_t at = 0;
    for (int i = 0; at < stream.size(); i++) {
        size_t n = std::min(sizes[i % 8], stream.size() - at);
        p.add("IDAT", Bytes(stream.begin() + long(at), stream.begin() + long(at + n)));
        at += n;
    }
    p.add("IDAT", {}).end();  // a trailing empty IDAT is passed over too
    Decoded d;
    decode(p.bytes, d);
    EXPECT_EQ(d.result, kPngOk);
    EXPECT_TRUE(d.image() == px);
}

TEST_F(ImageData, DataCutShortNeverSucceeds) {
    const Bytes px = pattern(32 * 32);
    const Bytes stream = zlib_compress(rows_with_filter(px, 32, 1));
    for (size_t keep : {size_t(0), size_t(1), size_t(2), size_t(5), stream.size() / 2, stream.size() - 5}) {
        SCOPED_TRACE(keep);
        Decoded d;
        decode(png_with_stream(ihdr(32, 32, 8, 0), Bytes(stream.begin(), stream.begin() + long(keep))), d);
        EXPECT_EQ(d.result, kPngCutShort);
    }
}

// Image data that ends before the last row, for whatever reason, is an
// error (kPngCutShort, as for any stream that ends early), never a picture with rows
// made up; and no other chunk's bytes are taken for image data.
TEST_F(ImageData, ImageDataEndingEarlyGivesMinus4) {
    // A stored block that promises 9 bytes (the filter byte and 8 samples)
    // of which the IDAT chunk holds 5.
    const Bytes raw = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    Bytes cut_stored = {0x78, 0x01};
    const Bytes deflate = stored_blocks(raw, 100);
    cut_stored.insert(cut_stored.end(), deflate.begin(), deflate.end() - 4);
    const Bytes three_rows = zlib_compress(rows_with_filter(pattern(8 * 3), 8, 0));
    auto then = [](const Bytes& header, const Bytes& stream, const std::vector<Bytes>& chunks) {
        Png p;
        p.add("IHDR", header).add("IDAT", stream);
        for (const Bytes& c : chunks) p.add(c);
        return p.end().bytes;
    };
    const Bytes comment = text_data("Comment", std::string(40, 'A'));
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"stream ends after 3 of 5 rows", png_with_stream(ihdr(8, 5, 8, 0), three_rows)},
        {"IEND inside a stored block", png_with_stream(ihdr(8, 1, 8, 0), cut_stored)},
        // The text chunk's bytes would complete the row.
        {"text chunk inside a stored block", then(ihdr(8, 1, 8, 0), cut_stored, {chunk("tEXt", comment)})},
        {"private chunk between IDATs", then(ihdr(8, 1, 8, 0), cut_stored,
                                             {chunk("prVt", Bytes(40, 3)), chunk("IDAT", deflate)})},
        {"zlib header cut", png_with_stream(ihdr(8, 1, 8, 0), {0x78})},
        {"empty image data", png_with_stream(ihdr(8, 1, 8, 0), {})},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d;
        decode(c.file, d);
        EXPECT_EQ(d.result, kPngCutShort);
    }
}

// Memory the decoder holds for the picture: its staging files and row buffers.
size_t reserved_bytes() {
    size_t total = 2 * size_t(pngdec::thread_decoder().row_capacity);
    for (size_t m : pngdec::thread_decoder().temp_max) total += m;
    return total;
}

// A small file claiming a huge picture costs memory for the rows it holds,
// not for the picture it claims.
TEST_F(ImageData, TruncatedHugePicturesStaySmall) {
    // 4 MiB of rows (filter 0, zeros): 4 KiB compressed, for a picture of 1 GiB.
    const Bytes zeros = zlib_compress(Bytes(4u << 20, 0));
    Bytes flipped = libpng_encode(64, 64, 8, PNG_COLOR_TYPE_GRAY, pattern(64 * 64), false);
    flipped[16 + 1] ^= 0x40;  // width 64 becomes 4,194,368: the data fills no row
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"Adam7 32768 x 32768", png_with_stream(ihdr(32768, 32768, 8, 0, 1), zeros)},
        {"plain 32768 x 32768", png_with_stream(ihdr(32768, 32768, 8, 0), zeros)},
        {"width with a flipped bit", flipped},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d;
        decode(c.file, d);
        EXPECT_EQ(d.result, kPngCutShort);
        EXPECT_LE(reserved_bytes(), size_t(32) << 20);
    }
}

TEST_F(ImageData, TempFilesStayUntilReleased) {
    const Bytes px = pattern(64);
    {
        png_record rec;
        Bytes file = libpng_encode(8, 8, 8, PNG_COLOR_TYPE_GRAY, px, true);
        FILE* f = fmemopen(file.data(), file.size(), "rb");
        ASSERT_EQ(read_PNG(f, &rec), kPngOk);
        std::fclose(f);
        std::free(rec.image);
    }
    // Interlaced: the seven pass files hold the rows until the caller is done.
    for (int p = 0; p < 7; p++) EXPECT_NE(pngdec::thread_decoder().temp_buf[p], nullptr) << p;
    remove_all_tempfiles();
    for (int p = 0; p < 8; p++) EXPECT_EQ(pngdec::thread_decoder().temp_buf[p], nullptr) << p;
    EXPECT_EQ(pngdec::create_tempfile(pngdec::thread_decoder(), 8), kPngBadSlot);
    EXPECT_EQ(pngdec::open_tempfile(pngdec::thread_decoder(), 8), kPngBadSlot);
}

}  // namespace
