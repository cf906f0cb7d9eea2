// The one archive directory reader: the count's checks and where each
// entry's offset lies, as the engine and the tools both read them.
#include "formats/archive_format.h"

#include <gtest/gtest.h>

#include "formats/byte_order.h"

namespace {

std::vector<uint8_t> directory(int32_t count, const std::vector<int32_t>& offsets, size_t data_bytes) {
    std::vector<uint8_t> b(size_t(kArchiveCountBytes) + offsets.size() * size_t(kArchiveEntryBytes), 0);
    put_le32(b.data(), uint32_t(count));
    for (size_t i = 0; i < offsets.size(); ++i) {
        uint8_t* e = &b[size_t(kArchiveCountBytes) + i * size_t(kArchiveEntryBytes)];
        put_le32(e, uint32_t(offsets[i]));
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
