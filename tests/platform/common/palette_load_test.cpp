// The one palette read (video_LoadPal), as every program and the recording
// platform have it: the first 768 bytes from the entry's start, a byte at a
// time; where the archive ends sooner the rest is black.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/platform.h"
#include "gfx/archive.h"
#include "tests/support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// `size` bytes, none of them 0, so that a black fill shows.
std::string entry_bytes(size_t size, int seed) {
    std::string s;
    for (size_t i = 0; i < size; ++i) s.push_back(char(1 + (i * 7 + size_t(seed)) % 255));
    return s;
}

class PaletteLoadTest : public testsupport::TempDirTest {};

TEST_F(PaletteLoadTest, FirstBytesOfTheEntryAndBlackWhereTheArchiveEnds) {
    const struct {
        const char* what;
        size_t size;       // the palette entry's bytes
        size_t following;  // bytes of an entry after it (0: it is the archive's last)
    } cases[] = {
        {"a whole palette", 768, 0},
        {"a longer entry: only the first 768 bytes", 800, 0},
        {"one byte short: the last blue is black", 767, 0},
        {"one colour and a part", 4, 0},
        {"a single byte", 1, 0},
        {"an odd size, half the colours", 385, 0},
        {"an empty entry at the end: all black", 0, 0},
        {"a short entry runs on into the next entry (entries have no sizes)", 5, 800},
        {"an empty entry reads the next entry", 0, 768},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string pal = entry_bytes(c.size, 3), next = entry_bytes(c.following, 11);
        std::vector<std::pair<std::string, std::string>> entries = {{"p.pal", pal}};
        if (c.following) entries.push_back({"next.pal", next});
        testsupport::write_file("t.dat", testsupport::make_archive(entries));
        DatArchive dat;
        std::string why;
        ASSERT_EQ(dat_Init(dat, "t.dat", why), 1) << why;

        std::string bytes = pal + next;
        bytes.resize(768, '\0');
        uint8_t* table = video_LoadPal(dat, "p.pal");
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(Bytes(table, table + 768), Bytes(bytes.begin(), bytes.end()));
        std::free(table);
    }
}

TEST_F(PaletteLoadTest, AMissingEntryIsNone) {
    testsupport::write_file("t.dat", testsupport::make_archive({{"p.pal", entry_bytes(768, 0)}}));
    DatArchive dat;
    std::string why;
    ASSERT_EQ(dat_Init(dat, "t.dat", why), 1) << why;
    EXPECT_EQ(video_LoadPal(dat, "missing.pal"), nullptr);
}

}  // namespace
