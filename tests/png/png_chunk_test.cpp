// The chunk reader: signature, chunk loop, header checks, ancillary chunks,
// text chunks and the extra-chunk file.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "png/png_internal.h"
#include "tests/png/png_test_util.h"

using namespace pngtest;

namespace {

// Eight different values, so a lost, swapped or shifted sample shows in a comparison. Taken as
// palette indices they reach 80, beyond the small palettes used below, and such images are still
// expected to decode.
const Bytes kPixels = {10, 20, 30, 40, 50, 60, 70, 80};  // 4 x 2 grey

// Image data of kPixels, each sample repeated over `channels` samples.
Bytes image_idat(int channels = 1) {
    Bytes px;
    for (uint8_t v : kPixels) px.insert(px.end(), size_t(channels), v);
    // Filter type 0 leaves the row bytes as they are, so the decoded image must equal the input. A
    // row has 4 * channels bytes: 4 for grey, 12 for RGB.
    return zlib_compress(rows_with_filter(px, 4 * size_t(channels), 0));
}

// A 4 x 2 image (grey unless `colour` says RGB or palette) with `before`
// chunks ahead of its image data and `after` chunks behind it.
Bytes image_with(const std::vector<Bytes>& before, const std::vector<Bytes>& after = {}, int colour = 0) {
    Png p;
    p.add("IHDR", ihdr(4, 2, 8, colour));
    for (auto& c : before) p.add(c);
    // A palette image has one sample per pixel, as a grey one has, so only RGB needs three. Colour
    // types with an alpha channel would need another case here.
    p.add("IDAT", image_idat(colour == 2 ? 3 : 1));
    for (auto& c : after) p.add(c);
    p.end();
    return p.bytes;
}

struct FileChunk {
    std::string type;
    Bytes data;
    bool crc_ok;
};

// The chunks of "pngextra.tmp", each checked for a correct CRC.
std::vector<FileChunk> extra_chunks() {
    std::ifstream in("pngextra.tmp", std::ios::binary);
    Bytes b((std::istreambuf_iterator<char>(in)), {});
    std::vector<FileChunk> out;
    size_t at = 0;
    // An empty chunk takes 12 bytes: length, type and CRC of 4 each. A chunk with 3 bytes of data
    // takes 15, so the next one starts at 15. If the file does not exist, b is empty, the loop is
    // skipped and the list comes back empty without a failure.
    while (at + 12 <= b.size()) {
        uint32_t len = uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
        // Leaving the loop here keeps at below the file size, which the check after the loop
        // reports. The last complete chunk has already been stored by then.
        if (at + 12 + len > b.size()) break;
        FileChunk c{std::string(b.begin() + long(at + 4), b.begin() + long(at + 8)),
                    Bytes(b.begin() + long(at + 8), b.begin() + long(at + 8 + len)), false};
        // A PNG CRC covers the type and the data but not the length field, so it starts 4 bytes
        // into the chunk and runs over len + 4 bytes.
        uLong crc = crc32(0, b.data() + at + 4, uInt(len + 4));
        uint32_t stored = uint32_t(b[at + 8 + len]) << 24 | uint32_t(b[at + 9 + len]) << 16 |
                          uint32_t(b[at + 10 + len]) << 8 | b[at + 11 + len];
        c.crc_ok = stored == uint32_t(crc);
        out.push_back(c);
        at += 12 + len;
    }
    EXPECT_EQ(at, b.size()) << "pngextra.tmp ends inside a chunk";
    return out;
}

// The decoder appends to "pngextra.tmp" in the working directory and the tests count what they
// find there, so each test has to start without that file. New tests that touch it belong in this
// fixture.
class Chunks : public TempDirTest {};

// ---------------------------------------------------------------- signature

TEST_F(Chunks, DatastreamBehind128BytesDecodesAlike) {
    Bytes bare = image_with({});
    Bytes behind(128, 0x5A);
    behind.insert(behind.end(), bare.begin(), bare.end());
    // The same bytes behind 64 others are refused, so the decoder does not search for the
    // signature; offset 128 is a fixed second place to look. The stream of 5 bytes ends inside the
    // 8-byte signature.
    Bytes elsewhere(64, 0x5A);
    elsewhere.insert(elsewhere.end(), bare.begin(), bare.end());
    Decoded a, b, c, d;
    decode(bare, a);
    decode(behind, b);
    decode(elsewhere, c);
    decode(Bytes(bare.begin(), bare.begin() + 5), d);
    EXPECT_EQ(a.result, kPngOk);
    EXPECT_EQ(b.result, kPngOk);
    EXPECT_TRUE(a.image() == kPixels);
    EXPECT_TRUE(b.image() == kPixels);
    EXPECT_EQ(c.result, kPngBadFormat);
    EXPECT_EQ(d.result, kPngBadFormat);
}

TEST_F(Chunks, MissingStreamOrRecordIsRefused) {
    png_record rec;
    // A value that must disappear: the record is cleared even if there is no stream, so a caller
    // cannot mistake an old width for a new one.
    rec.width = 77;
    EXPECT_EQ(read_PNG(nullptr, &rec), kPngBadFormat);
    EXPECT_EQ(rec.width, 0u);
    Bytes file = image_with({});
    FILE* f = fmemopen(file.data(), file.size(), "rb");
    // The stream itself is good here, so the missing record alone causes the refusal, and it has a
    // different code from a missing stream.
    EXPECT_EQ(read_PNG(f, nullptr), kPngNoMemory);
    std::fclose(f);
}

TEST_F(Chunks, StreamMayGoOnPastIend) {
    Bytes file = image_with({});
    // Read as a chunk header these bytes would be refused, because 0xEE is not a letter. A good
    // result therefore means that reading stops at IEND.
    Bytes more(500, 0xEE);
    file.insert(file.end(), more.begin(), more.end());
    Decoded d;
    decode(file, d);
    EXPECT_EQ(d.result, kPngOk);
    EXPECT_TRUE(d.image() == kPixels);
}

// ---------------------------------------------------------------- failures

TEST_F(Chunks, MalformedDatastreamsGiveTheirResult) {
    // Puts any header in front of otherwise good image data, so that the header, or a chunk given
    // in `rest`, is the only thing wrong.
    auto with_header = [](const Bytes& header, const std::vector<Bytes>& rest = {}) {
        Png p;
        p.add("IHDR", header);
        for (auto& c : rest) p.add(c);
        p.add("IDAT", image_idat()).end();
        return p.bytes;
    };
    Bytes ihdr12 = ihdr(4, 2, 8, 0);
    // The header data of a PNG is 13 bytes long; this leaves 12.
    ihdr12.pop_back();
    Bytes no_iend = image_with({});
    // IEND carries no data, so its 12 bytes are all framing. The whole image is still in the
    // stream, yet the missing end must be reported.
    no_iend.resize(no_iend.size() - 12);
    Bytes cut_header = no_iend;
    // Three of the four length bytes: the stream ends inside a chunk header instead of between two
    // chunks.
    for (uint8_t b : {0, 0, 0}) cut_header.push_back(b);
    Bytes idat_first = kSignature;
    for (auto& c : {chunk("IDAT", image_idat()), chunk("IHDR", ihdr(4, 2, 8, 0)), chunk("IEND", {})})
        idat_first.insert(idat_first.end(), c.begin(), c.end());
    Bytes short_gama = kSignature;
    for (auto& c : {chunk("IHDR", ihdr(4, 2, 8, 0))}) short_gama.insert(short_gama.end(), c.begin(), c.end());
    // The length says 4 but only 2 bytes of data follow. This is a short stream, unlike the gAMA
    // of 3 bytes in the table, which is complete but has the wrong size.
    for (uint8_t b : Bytes{0, 0, 0, 4, 'g', 'A', 'M', 'A', 0, 1}) short_gama.push_back(b);
    Bytes short_plte = kSignature;
    for (auto& c : {chunk("IHDR", ihdr(4, 2, 8, 3))}) short_plte.insert(short_plte.end(), c.begin(), c.end());
    // The length is 0x300 = 768, a full palette of 256 entries, and the stream ends after 5 bytes
    // of it.
    for (uint8_t b : Bytes{0, 0, 3, 0, 'P', 'L', 'T', 'E', 1, 2, 3, 4, 5}) short_plte.push_back(b);
    Png zero_width;
    zero_width.add("IHDR", ihdr(0, 2, 8, 0)).add("IDAT", image_idat()).end();

    // The two size rows have valid headers and must be stopped by arithmetic alone. 40000 * 10000
    // pixels of 4 bytes are 1.6 billion bytes, above the 1073741824 of 1 GiB. A row of 0xFFFFFFFF
    // pixels of 8 bytes does not fit in 32 bits, so a wrapped product must not pass for a small
    // row. Zero width has a result of its own, apart from the format errors.
    struct Case {
        const char* name;
        Bytes file;
        int result;
    } cases[] = {
        {"digit in a chunk type", image_with({chunk("gAM4", Bytes(4, 0))}), kPngBadFormat},
        {"blank in a chunk type", image_with({chunk("gAM ", Bytes(4, 0))}), kPngBadFormat},
        {"bit depth 3", with_header(ihdr(4, 2, 3, 0)), kPngBadFormat},
        {"colour type 2 at depth 4", with_header(ihdr(4, 2, 4, 2)), kPngBadFormat},
        {"colour type 6 at depth 2", with_header(ihdr(4, 2, 2, 6)), kPngBadFormat},
        {"interlace method 2", with_header(ihdr(4, 2, 8, 0, 2)), kPngBadFormat},
        {"compression method 1", with_header(ihdr(4, 2, 8, 0, 0, 1)), kPngBadFormat},
        {"filter method 1", with_header(ihdr(4, 2, 8, 0, 0, 0, 1)), kPngBadFormat},
        {"IHDR of 12 bytes", with_header(ihdr12), kPngBadFormat},
        {"second IHDR", with_header(ihdr(4, 2, 8, 0), {chunk("IHDR", ihdr(4, 2, 8, 0))}), kPngBadFormat},
        {"IDAT before IHDR", idat_first, kPngBadFormat},
        {"image over 1 GiB", with_header(ihdr(40000, 10000, 8, 6)), kPngNoMemory},
        {"row size overflows", with_header(ihdr(0xFFFFFFFFu, 1, 16, 6)), kPngNoMemory},
        {"gAMA of 3 bytes", image_with({chunk("gAMA", Bytes(3, 0))}), kPngBadFormat},
        {"cHRM of 31 bytes", image_with({chunk("cHRM", Bytes(31, 0))}), kPngBadFormat},
        {"pHYs of 8 bytes", image_with({chunk("pHYs", Bytes(8, 0))}), kPngBadFormat},
        {"oFFs of 8 bytes", image_with({chunk("oFFs", Bytes(8, 0))}), kPngBadFormat},
        {"grey tRNS of 1 byte", image_with({chunk("tRNS", Bytes(1, 0))}), kPngBadFormat},
        {"RGB tRNS of 5 bytes", image_with({chunk("tRNS", Bytes(5, 0))}, {}, 2), kPngBadFormat},
        {"PLTE of 2 bytes", image_with({chunk("PLTE", Bytes(2, 0))}, {}, 3), kPngBadFormat},
        {"zTXt method 1", image_with({chunk("zTXt", Bytes{'T', 'i', 't', 'l', 'e', 0, 1, 0x78})}), kPngBadFormat},
        {"zTXt without method byte", image_with({chunk("zTXt", Bytes{'T', 'i', 't', 'l', 'e', 0})}), kPngBadFormat},
        {"gAMA cut short", short_gama, kPngCutShort},
        {"PLTE cut short", short_plte, kPngCutShort},
        {"no IEND", no_iend, kPngCutShort},
        {"header cut short", cut_header, kPngCutShort},
        {"IEND before IDAT", Png().add("IHDR", ihdr(4, 2, 8, 0)).end().bytes, kPngNoImageData},
        {"zero width", zero_width.bytes, kPngCheckFailed},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d;
        decode(c.file, d);
        EXPECT_EQ(d.result, c.result);
    }
}

TEST_F(Chunks, LongIhdrAndWrongCrcsAreReadPast) {
    Bytes ihdr20 = ihdr(4, 2, 8, 0);
    // Makes 20 bytes of header data. The 7 extra ones have to be consumed, or the next chunk
    // header would be read from the wrong place.
    for (int i = 0; i < 7; i++) ihdr20.push_back(0xFF);
    Png long_ihdr;
    long_ihdr.add("IHDR", ihdr20).add("IDAT", image_idat()).end();
    Png bad_crcs;
    // The last argument of chunk() spoils the CRC, here in the header, the image data and the end
    // chunk alike. None of them may stop the decode or change a pixel.
    bad_crcs.add(chunk("IHDR", ihdr(4, 2, 8, 0), 1)).add(chunk("IDAT", image_idat(), 0xFFFF)).add(chunk("IEND", {}, 7));
    for (const Bytes* file : {&long_ihdr.bytes, &bad_crcs.bytes}) {
        Decoded d;
        decode(*file, d);
        EXPECT_EQ(d.result, kPngOk);
        EXPECT_EQ(d.rec.width, 4u);
        EXPECT_TRUE(d.image() == kPixels);
    }
}

// ---------------------------------------------------------------- ancillary

TEST_F(Chunks, AncillaryValuesReachTheRecord) {
    Bytes gama, chrm, phys, offs;
    put32(gama, 45455);
    // Eight different values, 10000 to 80000, so that a mixed-up order would show.
    for (uint32_t v = 1; v <= 8; v++) put32(chrm, v * 10000);
    put32(phys, 2835);
    put32(phys, 1417);
    phys.push_back(1);
    // Stored as 0xFFFFFFF4. The offset is a signed number in the file, and reading it as unsigned
    // would give 4294967284 instead of -12.
    put32(offs, uint32_t(-12));
    put32(offs, 34);
    offs.push_back(0);
    // A unit byte, then two numbers as text with a NUL between them. The literal is split after \0
    // because "\03" would be read as one octal escape, and the blank keeps the 2 of 2.5 out of the
    // hexadecimal escape. The array's own final NUL is left out of the chunk below, so the second
    // number must be read without a terminator in the data.
    const char scal[] = "\x02 2.5\0" "3e-1";
    Decoded d;
    decode(image_with({chunk("gAMA", gama), chunk("cHRM", chrm), chunk("pHYs", phys), chunk("oFFs", offs),
                       chunk("sCAL", Bytes(scal, scal + sizeof scal - 1))}),
           d);
    ASSERT_EQ(d.result, kPngOk);
    // gAMA stores the value times 100000, so 45455 stands for 0.45455.
    EXPECT_DOUBLE_EQ(d.rec.gamma, 0.45455);
    for (int i = 0; i < 8; i++) EXPECT_EQ(d.rec.chroma[i], uint32_t(i + 1) * 10000);
    EXPECT_EQ(d.rec.phys_x, 2835u);
    EXPECT_EQ(d.rec.phys_y, 1417u);
    EXPECT_EQ(d.rec.phys_unit, 1);
    EXPECT_EQ(d.rec.offset_x, -12);
    EXPECT_EQ(d.rec.offset_y, 34);
    EXPECT_EQ(d.rec.scale_unit, 2);
    EXPECT_DOUBLE_EQ(d.rec.scale_width, 2.5);
    EXPECT_DOUBLE_EQ(d.rec.scale_height, 0.3);
}

TEST_F(Chunks, SCalWithoutNumbersGivesZeros) {
    Bytes full(9000, 'x');  // more than one piece, no NUL: the text stays inside the buffer
    // In turn: no data at all, a unit byte alone, two texts that are not numbers, and a long text
    // without a separator. None of them is an error; the sizes just stay 0.
    for (const Bytes& data : {Bytes{}, Bytes{1}, Bytes{1, 'a', 0, 'b'}, full}) {
        Decoded d;
        decode(image_with({chunk("sCAL", data)}), d);
        EXPECT_EQ(d.result, kPngOk);
        EXPECT_EQ(d.rec.scale_width, 0.0);
        EXPECT_EQ(d.rec.scale_height, 0.0);
    }
}

TEST_F(Chunks, PalettesKeepTheFirstAndAtMost256Entries) {
    // 900 bytes are 300 entries, 44 more than the record keeps. The last one kept ends at byte 255
    // * 3 + 2 = 767, which the check below relies on.
    Bytes big(900);
    for (size_t i = 0; i < big.size(); i++) big[i] = uint8_t(i);
    Decoded two, large, grey;
    // The second palette differs in both length and content, so a count of 2 and a value of 7 show
    // that it had no effect.
    decode(image_with({chunk("PLTE", Bytes(6, 7)), chunk("PLTE", Bytes(9, 8))}, {}, 3), two);
    decode(image_with({chunk("PLTE", big)}, {}, 3), large);
    decode(image_with({chunk("PLTE", Bytes(6, 7))}), grey);
    EXPECT_EQ(two.result, kPngOk);
    EXPECT_EQ(two.rec.palette_count, 2);
    EXPECT_EQ(two.rec.palette[1][2], 7);
    EXPECT_EQ(large.result, kPngOk);
    EXPECT_EQ(large.rec.palette_count, 256);
    EXPECT_EQ(large.rec.palette[255][2], uint8_t(767));
    EXPECT_EQ(grey.result, kPngOk);
    // In a grey image the palette is read past without being stored.
    EXPECT_EQ(grey.rec.palette_count, 0);
}

TEST_F(Chunks, TransparencyByImageKind) {
    // 48 bytes make a palette of 16 entries. With the palette known, the 3 alpha values are
    // followed by 255 for entries 3 to 15, and entry 16 onwards stays 0. If tRNS comes first there
    // is no entry count to fill up to, so entry 3 stays 0 as well.
    Decoded after, before, huge, grey, rgb;
    decode(image_with({chunk("PLTE", Bytes(48, 1)), chunk("tRNS", {9, 8, 7})}, {}, 3), after);
    decode(image_with({chunk("tRNS", {9, 8, 7}), chunk("PLTE", Bytes(48, 1))}, {}, 3), before);
    decode(image_with({chunk("PLTE", Bytes(48, 1)), chunk("tRNS", Bytes(300, 5))}, {}, 3), huge);
    decode(image_with({chunk("tRNS", {0x12, 0x34})}), grey);
    decode(image_with({chunk("tRNS", {0, 1, 0, 2, 0x10, 3})}, {}, 2), rgb);
    for (Decoded* d : {&after, &before, &huge, &grey, &rgb}) {
        EXPECT_EQ(d->result, kPngOk);
        EXPECT_EQ(d->rec.has_trns, 1);
    }
    EXPECT_EQ(after.rec.trns_alpha[2], 7);
    for (int i = 3; i < 16; i++) EXPECT_EQ(after.rec.trns_alpha[i], 255) << i;
    EXPECT_EQ(after.rec.trns_alpha[16], 0);
    EXPECT_EQ(before.rec.trns_alpha[0], 9);
    EXPECT_EQ(before.rec.trns_alpha[3], 0);
    // 300 alpha values were sent and there is room for 256, so the last one kept has index 255.
    EXPECT_EQ(huge.rec.trns_alpha[255], 5);
    EXPECT_EQ(huge.rec.text[0], nullptr);  // the field behind trns_alpha is untouched
    // The samples are 16-bit big-endian: 0x12, 0x34 give 0x1234, and the pair 0x10, 3 in the RGB
    // case gives 0x1003.
    EXPECT_EQ(grey.rec.trns_value[0], 0x1234);
    EXPECT_EQ(rgb.rec.trns_value[0], 1);
    EXPECT_EQ(rgb.rec.trns_value[1], 2);
    EXPECT_EQ(rgb.rec.trns_value[2], 0x1003);
}

// ---------------------------------------------------------------- text

TEST_F(Chunks, TextChunksFillTheKeywordSlots) {
    std::string long_text(20000, 'L');
    // A zTXt chunk is the keyword, a NUL, one byte for the method and then a zlib stream. Calling
    // text_data() with an empty text supplies the first two.
    Bytes ztxt = text_data("Author", "");
    ztxt.push_back(0);  // compression method
    std::string author = "Somebody, who wrote this " + std::string(300, 'z');
    Bytes packed = zlib_compress(Bytes(author.begin(), author.end()));
    ztxt.insert(ztxt.end(), packed.begin(), packed.end());
    Decoded d;
    decode(image_with({chunk("tEXt", text_data("Title", "first")), chunk("tEXt", text_data("Title", "second")),
                       chunk("tEXt", text_data("Software", long_text)), chunk("tEXt", text_data("Copyright", ""))},
                      {chunk("zTXt", ztxt)}),
           d);
    ASSERT_EQ(d.result, kPngOk);
    // Of two chunks with the same keyword the later one wins. This is the reverse of the palette
    // rule above.
    EXPECT_STREQ(d.rec.text[4], "second");
    EXPECT_EQ(std::string(d.rec.text[2]), long_text);
    // An empty text is still a text, so the slot holds an empty string; a null pointer, as in slot
    // 3, means that no such chunk came.
    EXPECT_STREQ(d.rec.text[1], "");
    EXPECT_EQ(std::string(d.rec.text[0]), author);
    EXPECT_EQ(d.rec.text[3], nullptr);
    EXPECT_TRUE(d.image() == kPixels);  // a zTXt after the image leaves it alone
    // Each keyword in this picture has a slot, so nothing was left to keep aside.
    EXPECT_EQ(d.rec.extra_file, nullptr);
}

TEST_F(Chunks, DamagedZtxtStaysInBounds) {
    Bytes damaged = text_data("Title", "");
    damaged.push_back(0);
    Bytes packed = zlib_compress(Bytes(5000, 'q'));
    // Half of a valid stream: inflating starts well and then runs out of input. The text may be
    // cut short but can never be longer than the 5000 bytes that went in.
    damaged.insert(damaged.end(), packed.begin(), packed.begin() + long(packed.size() / 2));
    Bytes bad_header = text_data("Source", "");
    bad_header.push_back(0);
    // 0x78 0x00 is not a valid zlib header, since 0x7800 is not a multiple of 31. Nothing can be
    // inflated, so the slot gets an empty string.
    for (uint8_t b : {0x78, 0x00, 1, 2, 3}) bad_header.push_back(b);
    Decoded d;
    decode(image_with({chunk("zTXt", damaged), chunk("zTXt", bad_header)}), d);
    EXPECT_EQ(d.result, kPngOk);
    // What a damaged stream yields is whatever was inflated; it is a string.
    ASSERT_NE(d.rec.text[4], nullptr);
    EXPECT_LE(std::strlen(d.rec.text[4]), 5000u);
    EXPECT_STREQ(d.rec.text[3], "");
    EXPECT_TRUE(d.image() == kPixels);
}

// Compressed text is inflated up to a limit per chunk and no further, so a
// small chunk cannot ask for gigabytes.
TEST_F(Chunks, CompressedTextStopsAtItsLimit) {
    auto ztxt = [](const std::string& key, size_t size) {
        Bytes d = text_data(key, "");
        d.push_back(0);
        Bytes packed = zlib_compress(Bytes(size, 'B'));
        d.insert(d.end(), packed.begin(), packed.end());
        return chunk("zTXt", d);
    };
    const size_t limit = pngdec::kMaxTextBytes;
    Decoded d;
    // One text above the limit, one exactly on it and one of 16 MiB. All three must end up with
    // exactly `limit` characters, so the terminating NUL needs room beyond them.
    decode(image_with({ztxt("Title", limit + 100000), ztxt("Author", limit), ztxt("Source", 16u << 20)}), d);
    ASSERT_EQ(d.result, kPngOk);
    for (int slot : {0, 3, 4}) {
        ASSERT_NE(d.rec.text[slot], nullptr) << slot;
        EXPECT_EQ(std::strlen(d.rec.text[slot]), limit) << slot;
        EXPECT_EQ(d.rec.text[slot][limit - 1], 'B') << slot;
    }
    // The string length alone would not tell whether the rest had been inflated and thrown away,
    // so the decoder's own count is checked too. The slack allows for output that is inflated in
    // blocks.
    EXPECT_LE(pngdec::thread_decoder().inflated_total, limit + 32768) << "inflating went on past the limit";
    EXPECT_TRUE(d.image() == kPixels);
}

// ---------------------------------------------------------------- extra file

TEST_F(Chunks, KeptAsideChunksAreAppendedWhole) {
    Bytes sbit = {8};
    Bytes private_data(10000);  // spans two pieces of the chunk buffer
    // The pattern changes from byte to byte, so a repeated or misplaced piece would normally
    // differ from the original.
    for (size_t i = 0; i < private_data.size(); i++) private_data[i] = uint8_t(i * 3);
    Bytes no_nul(100, 'K');
    Decoded d;
    // Four of the six are kept. A comment has no slot in the record, and a tEXt without a NUL has
    // no keyword to look up. prVT differs from prVt only in its last letter, whose capital marks a
    // chunk as unsafe to copy in PNG, and it is dropped like bKGD. sBIT ends in a capital too and
    // is kept all the same.
    decode(image_with({chunk("sBIT", sbit), chunk("tEXt", text_data("Comment", "hello")), chunk("prVt", private_data),
                       chunk("prVT", {1, 2, 3}), chunk("tEXt", no_nul), chunk("bKGD", {0, 1})}),
           d);
    ASSERT_EQ(d.result, kPngOk);
    ASSERT_NE(d.rec.extra_file, nullptr);
    EXPECT_STREQ(d.rec.extra_file, "pngextra.tmp");
    auto chunks = extra_chunks();
    ASSERT_EQ(chunks.size(), 4u);
    const char* types[] = {"sBIT", "tEXt", "prVt", "tEXt"};
    const Bytes datas[] = {sbit, text_data("Comment", "hello"), private_data, no_nul};
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(chunks[i].type, types[i]);
        EXPECT_TRUE(chunks[i].data == datas[i]) << i;
        EXPECT_TRUE(chunks[i].crc_ok) << i;
    }
    // The file grows with every image; nothing removes it.
    Decoded again;
    decode(image_with({chunk("sBIT", sbit)}), again);
    EXPECT_EQ(again.result, kPngOk);
    EXPECT_EQ(extra_chunks().size(), 5u);
}

TEST_F(Chunks, ExtraFileProblems) {
    // A chunk that runs past the end of the stream is not copied.
    Bytes cut = Png().add("IHDR", ihdr(4, 2, 8, 0)).bytes;
    // The length says 256 and 3 bytes follow. Writing a header before all the data had arrived
    // would leave half a chunk in the file, which extra_chunks() would report.
    for (uint8_t b : Bytes{0, 0, 1, 0, 'p', 'r', 'V', 't', 1, 2, 3}) cut.push_back(b);
    Decoded d;
    decode(cut, d);
    EXPECT_EQ(d.result, kPngCutShort);
    EXPECT_TRUE(extra_chunks().empty());
    // Where the file cannot be written the picture still decodes; each chunk
    // that could not be kept aside counts a warning.
    std::filesystem::create_directory("pngextra.tmp");
    // A directory with this name cannot be opened for writing, whatever rights the test runs with.
    Decoded blocked;
    decode(image_with({chunk("sBIT", {8}), chunk("prVt", {1, 2})}), blocked);
    EXPECT_EQ(blocked.result, kPngOk);
    EXPECT_TRUE(blocked.image() == kPixels);
    // Warning codes are negative, so the code is negated to give the index.
    EXPECT_EQ(pngdec::thread_decoder().warning_count[-kPngWarnSideFile], 2);
}

// Decodes in two processes at once append to one "pngextra.tmp": every chunk
// must arrive whole, so each goes out in a single write.
TEST_F(Chunks, ConcurrentDecodesKeepChunksWhole) {
    constexpr int kProcesses = 2, kChunks = 6, kRounds = 20;
    std::vector<Bytes> files;
    for (int p = 0; p < kProcesses; p++) {
        std::vector<Bytes> chunks;
        for (int c = 0; c < kChunks; c++) {
            // Sizes run from 9000 to 24000 bytes. All data of one process is a single letter, a or
            // b, so a chunk with both letters shows that two writes were mixed.
            Bytes data(9000 + size_t(c) * 3000, uint8_t('a' + p));  // larger than a stdio buffer
            chunks.push_back(chunk("prVt", data));
        }
        files.push_back(image_with(chunks));
    }
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; p++) {
        pid_t pid = fork();
        // The pictures were built before the fork, so both children have them in memory and start
        // decoding at once.
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int bad = 0;
            for (int r = 0; r < kRounds; r++) {
                Decoded d;
                decode(files[size_t(p)], d);
                bad += d.result != 0;
            }
            // Ends the child at once, without running the parent's test clean-up or flushing
            // copied output buffers a second time. Test failures recorded in a child would not
            // reach the parent, so the number of failed decodes, at most 20, goes back as the exit
            // status.
            _exit(bad);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        // Both children must have finished before the file is read, or the count below could miss
        // chunks still to be written.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto chunks = extra_chunks();
    // 2 processes * 6 chunks * 20 rounds make 240. A lost write would lower the count even if all
    // the remaining chunks were whole.
    EXPECT_EQ(chunks.size(), size_t(kProcesses * kChunks * kRounds));
    for (const FileChunk& c : chunks) {
        EXPECT_EQ(c.type, "prVt");
        EXPECT_TRUE(c.crc_ok);
        // Stops before data[0] is used on an empty chunk.
        ASSERT_FALSE(c.data.empty());
        EXPECT_EQ(std::count(c.data.begin(), c.data.end(), c.data[0]), long(c.data.size())) << "mixed chunk";
    }
}

}  // namespace
