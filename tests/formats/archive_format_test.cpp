// The one archive directory reader: the count's checks and where each
// entry's offset lies, as the engine and the tools both read them.
#include "formats/archive_format.h"

#include <gtest/gtest.h>

#include <cstring>

#include "formats/byte_order.h"

namespace {

// Checks how an archive directory is read from raw bytes, how an offset is classed by the part of
// the file it points into, and how a name is looked up. The directory tests assemble their bytes
// in memory with the stated count kept apart from the entries written, so a header can promise
// more than the file holds. The look-up test skips the bytes and builds its entries directly. A
// 4-byte count and 20-byte entries put the first data byte of a two-entry archive at 4 + 2 * 20 =
// 44.
std::vector<uint8_t> directory(int32_t count, const std::vector<int32_t>& offsets, size_t data_bytes) {
    std::vector<uint8_t> b(size_t(kArchiveCountBytes) + offsets.size() * size_t(kArchiveEntryBytes), 0);
    put_le32(b.data(), uint32_t(count));
    for (size_t i = 0; i < offsets.size(); ++i) {
        uint8_t* e = &b[size_t(kArchiveCountBytes) + i * size_t(kArchiveEntryBytes)];
        put_le32(e, uint32_t(offsets[i]));
        // The name follows the 4-byte offset, and the zero fill ends it after one letter: "a", "b"
        // and so on.
        e[4] = uint8_t('a' + i);
    }
    b.resize(b.size() + data_bytes, 0);
    return b;
}

TEST(ArchiveDirectory, ReadsTheCountThenEveryEntry) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        ArchiveDirectoryStatus status;
        int32_t count;
    } cases[] = {
        {"no count", {1, 0}, ArchiveDirectoryStatus::kTooShort, 0},
        {"empty", {0, 0, 0, 0}, ArchiveDirectoryStatus::kRead, 0},
        {"negative count", directory(-1, {}, 40), ArchiveDirectoryStatus::kNegativeCount, -1},
        {"directory past the end", directory(3, {44, 44}, 0), ArchiveDirectoryStatus::kDoesNotFit, 3},
        {"two entries", directory(2, {44, 50}, 10), ArchiveDirectoryStatus::kRead, 2},
    };
    for (const Case& c : cases) {
        // Neither start value is a result that a case expects, so the reader must set the count
        // and empty the list even when it refuses the bytes. A negative count is still handed
        // back, as -1.
        int32_t count = 99;
        std::vector<ArchiveEntry> entries(5);
        EXPECT_EQ(archive_read_directory(c.bytes.data(), int64_t(c.bytes.size()), &count, &entries), c.status) << c.what;
        EXPECT_EQ(count, c.count) << c.what;
        EXPECT_EQ(entries.size(), c.status == ArchiveDirectoryStatus::kRead ? size_t(c.count) : 0u) << c.what;
    }
    const std::vector<uint8_t> two = directory(2, {44, 50}, 10);
    int32_t count = 0;
    std::vector<ArchiveEntry> entries;
    ASSERT_EQ(archive_read_directory(two.data(), int64_t(two.size()), &count, &entries), ArchiveDirectoryStatus::kRead);
    EXPECT_EQ(entries[1].offset, 50);
    EXPECT_STREQ(entries[1].name, "b");
}

// The engine refuses an archive with an entry outside the file; the tools
// give data only to an entry in the data area.
TEST(ArchiveDirectory, PlacesEachOffset) {
    // An offset equal to the file's size counts as data, as for an empty last entry: with 100
    // bytes, 100 is in and 101 is out.
    struct Case {
        int32_t offset;
        ArchiveEntryPlace place;
    } cases[] = {
        {-1, ArchiveEntryPlace::kOutsideFile},          {0, ArchiveEntryPlace::kInDirectory},
        {43, ArchiveEntryPlace::kInDirectory},          {44, ArchiveEntryPlace::kInData},
        {100, ArchiveEntryPlace::kInData},              {101, ArchiveEntryPlace::kOutsideFile},
        {INT32_MIN, ArchiveEntryPlace::kOutsideFile},   {INT32_MAX, ArchiveEntryPlace::kOutsideFile},
    };
    for (const Case& c : cases) EXPECT_EQ(archive_entry_place(c.offset, 2, 100), c.place) << c.offset;
    EXPECT_EQ(archive_entry_place(4, 0, 4), ArchiveEntryPlace::kInData) << "an empty archive's end";
}

}  // namespace

namespace {

// The byte count decides whether the NUL is stored: 8 takes it along for "pic.png", 16 leaves it
// out for the sixteen letters.
ArchiveEntry stored(int32_t offset, const char* name, size_t bytes) {
    ArchiveEntry e{offset, {}};
    std::memcpy(e.name, name, bytes);
    return e;
}

// The engine's look-up: the request lower-cased against the stored name, the
// first of equal names; on the Win32 program both sides without case.
TEST(ArchiveIndex, FindsTheFirstEntryByTheLookUpRule) {
    const std::vector<ArchiveEntry> entries = {
        stored(60, "pic.png", 8), stored(61, "Upper.pal", 10), stored(62, "pic.png", 8),
        stored(63, "abcdefghijklmnop", 16), stored(64, "UPPER.PAL", 10), stored(65, "", 1)};
    const ArchiveIndex index(entries);
    // Lower-casing only the request means "Upper.pal" is sought as "upper.pal" and misses entry 1.
    // Ignoring case on both sides finds entry 1 before entry 4. Names one letter shorter or longer
    // than the sixteen stored ones must miss.
    struct Case {
        const char* request;
        int linux, win32;
    } cases[] = {
        {"pic.png", 0, 0},          {"PIC.PNG", 0, 0},           {"upper.pal", -1, 1},
        {"Upper.pal", -1, 1},       {"abcdefghijklmnop", 3, 3},  {"abcdefghijklmnopq", -1, -1},
        {"abcdefghijklmno", -1, -1}, {"nothing", -1, -1},        {"", 5, 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(index.find(c.request, false), c.linux) << c.request;
        EXPECT_EQ(index.find(c.request, true), c.win32) << c.request;
    }
    EXPECT_EQ(index.find_stored("Upper.pal"), 1);
    EXPECT_EQ(index.find_stored("UPPER.PAL"), 4);
    EXPECT_EQ(index.find_stored("upper.pal"), -1);
    EXPECT_EQ(ArchiveIndex().find("pic.png", false), -1);
    EXPECT_EQ(archive_stored_name(entries[3]), "abcdefghijklmnop");
}

}  // namespace
