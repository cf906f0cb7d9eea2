// Decoder contexts: each holds its own parser state and temp files, so one
// decode can run in the middle of another, or beside it on another thread,
// and each gives its own picture.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/common/program_traits.h"
#include "png/png_internal.h"
#include "tests/png/png_test_util.h"

using namespace pngtest;

namespace {

class DecoderContext : public TempDirTest {};

Bytes noise(size_t n, uint32_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1664525u + 1013904223u;
        b[i] = uint8_t((i / 3) + (seed >> 29));  // a gradient with a little noise
    }
    return b;
}

// Two pictures unlike in every respect the decoder keeps state for: one
// interlaced (seven temp files), one plain; colour against grey; 8 against
// 16 bits; several IDAT chunks each (libpng writes 8 KiB chunks).
struct Picture {
    Bytes file, want;
};

Picture make_picture(bool interlaced) {
    Picture p;
    const uint32_t w = interlaced ? 61 : 90, h = interlaced ? 77 : 50;
    const int colour = interlaced ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
    const int depth = interlaced ? 8 : 16;
    const size_t bytes = size_t(w) * h * (interlaced ? 3 : 2);
    p.file = libpng_encode(w, h, depth, colour, noise(bytes, interlaced ? 1 : 2), interlaced, PNG_ALL_FILTERS, 9);
    uint32_t rw, rh;
    int channels, rdepth;
    EXPECT_TRUE(libpng_decode(p.file, p.want, rw, rh, channels, rdepth));
    return p;
}

// The samples `decoder` gives for `file`, or empty on failure.
Bytes decode_with(PngDecoder* decoder, FILE* f) {
    png_record rec;
    const int result = read_PNG(decoder, f, &rec);
    Bytes out;
    if (result == kPngOk)
        out.assign(rec.image, rec.image + size_t(rec.width) * rec.height * rec.channels * (rec.bit_depth / 8));
    std::free(rec.image);
    for (char* t : rec.text) std::free(t);
    std::free(rec.extra_file);
    return out;
}

Bytes decode_with(PngDecoder* decoder, const Bytes& file) {
    FILE* f = fmemopen(const_cast<uint8_t*>(file.data()), file.size(), "rb");
    Bytes out = decode_with(decoder, f);
    std::fclose(f);
    return out;
}

// A stream over `file`, read in pieces of at most 200 bytes, that at its
// `at`-th read decodes `inner` with another context before handing over
// its bytes.
struct InterruptedStream {
    const Bytes* file;
    size_t pos = 0;
    int reads = 0;
    int at;
    PngDecoder* inner_decoder;
    const Bytes* inner;
    Bytes inner_got;

    static ssize_t read(void* cookie, char* out, size_t n) {
        auto* s = static_cast<InterruptedStream*>(cookie);
        if (++s->reads == s->at) s->inner_got = decode_with(s->inner_decoder, *s->inner);
        size_t k = std::min({n, size_t(200), s->file->size() - s->pos});
        std::memcpy(out, s->file->data() + s->pos, k);
        s->pos += k;
        return ssize_t(k);
    }
};

// One decode runs whole in the middle of another's image data (and of its
// header, and of its last chunks); both come out right.
TEST_F(DecoderContext, DecodeInsideAnotherDecode) {
    const Picture outer = make_picture(true), inner = make_picture(false);
    PngDecoder* a = png_decoder_new();
    PngDecoder* b = png_decoder_new();
    ASSERT_TRUE(a && b);
    const int reads = int((outer.file.size() + 199) / 200);  // the outer decode's reads
    for (int at : {1, 2, reads / 2, reads}) {
        SCOPED_TRACE(at);
        InterruptedStream s{&outer.file, 0, 0, at, b, &inner.file, {}};
        FILE* f = fopencookie(&s, "rb", {InterruptedStream::read, nullptr, nullptr, nullptr});
        ASSERT_NE(f, nullptr);
        Bytes got = decode_with(a, f);
        std::fclose(f);
        EXPECT_GE(s.reads, at);
        EXPECT_TRUE(got == outer.want);
        EXPECT_TRUE(s.inner_got == inner.want);
    }
    png_decoder_free(a);
    png_decoder_free(b);
}

// The temp files of one context outlive its read_PNG and are untouched by
// another context's decodes until that context releases its own.
TEST_F(DecoderContext, TempFilesBelongToTheirContext) {
    const Picture interlaced = make_picture(true), plain = make_picture(false);
    PngDecoder* a = png_decoder_new();
    PngDecoder* b = png_decoder_new();
    ASSERT_EQ(decode_with(a, interlaced.file), interlaced.want);
    Bytes pass6(a->temp_buf[6], a->temp_buf[6] + a->temp_len[6]);
    ASSERT_EQ(decode_with(b, plain.file), plain.want);
    remove_all_tempfiles(b);
    ASSERT_NE(a->temp_buf[6], nullptr);
    EXPECT_TRUE(Bytes(a->temp_buf[6], a->temp_buf[6] + a->temp_len[6]) == pass6);
    png_decoder_free(a);
    png_decoder_free(b);
}

// Two threads decode at once, each with its own context, again and again.
TEST_F(DecoderContext, TwoThreadsDecodeAtOnce) {
    const Picture pictures[2] = {make_picture(true), make_picture(false)};
    int wrong[2] = {0, 0};
    auto run = [&](int k) {
        PngDecoder* d = png_decoder_new();
        for (int i = 0; i < 40; i++)
            if (decode_with(d, pictures[k].file) != pictures[k].want) wrong[k]++;
        png_decoder_free(d);
    };
    std::thread t0(run, 0), t1(run, 1);
    t0.join();
    t1.join();
    EXPECT_EQ(wrong[0], 0);
    EXPECT_EQ(wrong[1], 0);
}

// ---------------------------------------------------------------- side file

namespace fs = std::filesystem;

const char kSideFile[] = "pngextra.tmp";
// A chunk the decoder keeps aside.
const Bytes kSideChunk = chunk("prVt", text_data("side", "chunk"));

// `file` with kSideChunk behind its header.
Bytes with_side_chunk(const Bytes& file) {
    const size_t after_ihdr = kSignature.size() + 12 + 13;
    Bytes out(file.begin(), file.begin() + long(after_ihdr));
    out.insert(out.end(), kSideChunk.begin(), kSideChunk.end());
    out.insert(out.end(), file.begin() + long(after_ihdr), file.end());
    return out;
}

Bytes file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The openers a decoder context can have: the portable check of its own,
// and the one the Linux programs give it.
const struct {
    const char* name;
    PngSideFileOpener open;
} kOpeners[] = {{"portable check", nullptr}, {"Linux programs' opener", kLinuxTraits.open_side_file}};

// Something planted at "pngextra.tmp" that is not a file of this folder: the
// chunk must not reach whatever it leads to. The picture still decodes, with
// the warning of a side file that cannot be written.
TEST_F(DecoderContext, APlantedSideFileIsNeverWrittenThrough) {
    const Picture picture = make_picture(false);
    const Bytes file = with_side_chunk(picture.file);
    const Bytes victim_bytes = {'k', 'e', 'e', 'p', '\n'};
    const struct {
        const char* what;
        void (*plant)();
    } planted[] = {
        {"a link to a file elsewhere", [] { fs::create_symlink("elsewhere/victim", kSideFile); }},
        {"a link to a file not there yet", [] { fs::create_symlink("elsewhere/new", kSideFile); }},
        {"a link to a link to a file", [] {
             fs::create_symlink("elsewhere/victim", "hop");
             fs::create_symlink("hop", kSideFile);
         }},
        {"a directory", [] { fs::create_directory(kSideFile); }},
        {"a FIFO with no reader", [] { ASSERT_EQ(mkfifo(kSideFile, 0600), 0); }},
    };
    for (const auto& opener : kOpeners) {
        for (const auto& p : planted) {
            SCOPED_TRACE(std::string(opener.name) + ": " + p.what);
            fs::create_directory("elsewhere");
            {
                std::ofstream v("elsewhere/victim", std::ios::binary);
                v.write(reinterpret_cast<const char*>(victim_bytes.data()), std::streamsize(victim_bytes.size()));
            }
            p.plant();
            PngDecoder* d = png_decoder_new();
            png_set_side_file_opener(d, opener.open);
            EXPECT_TRUE(decode_with(d, file) == picture.want);
            EXPECT_EQ(d->warning_count[-kPngWarnSideFile], 1);
            png_decoder_free(d);
            EXPECT_TRUE(file_bytes("elsewhere/victim") == victim_bytes);
            EXPECT_FALSE(fs::exists("elsewhere/new"));
            EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(kSideFile)));
            fs::remove_all("elsewhere");
            fs::remove_all(kSideFile);
            fs::remove("hop");
        }
    }
}

// Where the side file is an ordinary file, or not there yet, both openers
// append the chunk, and the setting holds for every decode of the context.
TEST_F(DecoderContext, EachOpenerAppendsToAnOrdinarySideFile) {
    const Picture picture = make_picture(false);
    const Bytes file = with_side_chunk(picture.file);
    for (const auto& opener : kOpeners) {
        SCOPED_TRACE(opener.name);
        PngDecoder* d = png_decoder_new();
        png_set_side_file_opener(d, opener.open);
        EXPECT_TRUE(decode_with(d, file) == picture.want);
        EXPECT_TRUE(decode_with(d, file) == picture.want);
        EXPECT_EQ(d->warning_count[-kPngWarnSideFile], 0);
        png_decoder_free(d);
        Bytes twice = kSideChunk;
        twice.insert(twice.end(), kSideChunk.begin(), kSideChunk.end());
        EXPECT_TRUE(file_bytes(kSideFile) == twice);
        fs::remove(kSideFile);
    }
}

// A context with the side file off (a program that only reads) writes no
// file at all, for any number of decodes, and decodes as before.
TEST_F(DecoderContext, WithTheSideFileOffNothingIsWritten) {
    const Picture picture = make_picture(false);
    const Bytes file = with_side_chunk(picture.file);
    PngDecoder* d = png_decoder_new();
    png_set_side_file_off(d, true);
    for (int i = 0; i < 2; i++) EXPECT_TRUE(decode_with(d, file) == picture.want);
    EXPECT_EQ(d->warning_count[-kPngWarnSideFile], 0);
    png_decoder_free(d);
    EXPECT_TRUE(fs::is_empty(fs::current_path()));
}

}  // namespace
