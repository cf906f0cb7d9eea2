/*
 * Writes small archives to disk, opens them through dat_Init and checks what dat_OpenFile and
 * dat_GetOffset find in them. Look-ups depend on the DatArchive that dat_Init filled and on the
 * platform traits held in the shared fake state. Damaged files are tried twice, first through
 * dat_Init, which returns 0 and a reason, then through plg_ReadArchive, which turns the same
 * reason into an engine error.
 */
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "engine/driver.h"
#include "gfx/archive.h"
#include "platform/common/program_traits.h"
#include "tests/support/fake_platform.h"
#include "tests/support/engine_errors.h"
#include "tests/support/test_support.h"

namespace {

using testsupport::make_archive;
using testsupport::write_file;

class Archive : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        testsupport::TempDirTest::SetUp();
        // The fake state is shared between tests and one test below switches its traits, so it is
        // reset before each test.
        fake::reset();
    }
    DatArchive dat;  // a fresh one for each test
    std::string why;
    static std::string read_all(FILE* f, size_t n) {
        std::string s(n, '\0');
        // Shrinks to what fread delivered, so a short read fails the comparison by length instead
        // of leaving NUL padding.
        s.resize(std::fread(s.data(), 1, n, f));
        return s;
    }
};

TEST_F(Archive, FindsEntriesByLowerCasedRequest) {
    write_file("a.dat", make_archive({{"pic.png", "PNGDATA"}, {"Upper.pal", "UP"}, {"pic.png", "SECOND"}}));
    ASSERT_EQ(dat_Init(dat, "a.dat", why), 1);
    ASSERT_EQ(dat.dat_Size, 3);
    FILE* f = dat_OpenFile(dat, "PIC.png");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_all(f, 7), "PNGDATA");  // the first of two equal names wins
    std::fclose(f);
    EXPECT_EQ(dat_OpenFile(dat, "Upper.pal"), nullptr);  // stored capitals are never found
    // The data starts right after the directory: a 4-byte count and three 20-byte entries put the
    // first one at 64.
    EXPECT_EQ(dat_GetOffset(dat, "pic.png"), 4 + 3 * 20);
    // Zero can mean "not found" because the entry count occupies the start of the file.
    EXPECT_EQ(dat_GetOffset(dat, "nothing"), 0);
    EXPECT_EQ(dat_OpenFile(dat, std::string(300, 'a').c_str()), nullptr);

    fake::state().traits = &kWin32Traits;  // the Win32 lookup ignores case on both sides
    f = dat_OpenFile(dat, "UPPER.PAL");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_all(f, 2), "UP");
    std::fclose(f);
}

TEST_F(Archive, StreamsAreIndependent) {
    write_file("a.dat", make_archive({{"one", "1111"}, {"two", "2222"}}));
    ASSERT_EQ(dat_Init(dat, "a.dat", why), 1);
    FILE* a = dat_OpenFile(dat, "one");
    FILE* b = dat_OpenFile(dat, "two");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(read_all(a, 2), "11");
    EXPECT_EQ(read_all(b, 4), "2222");
    // Continues at the third byte of "one": reading from b must not have moved a's position.
    EXPECT_EQ(read_all(a, 2), "11");
    std::fclose(a);
    std::fclose(b);
}

TEST_F(Archive, NamesFillingAllSixteenBytesStayInside) {
    // A stored name without a NUL matches only the full 16-character request.
    write_file("a.dat", make_archive({{"abcdefghijklmnop", "X"}}));
    ASSERT_EQ(dat_Init(dat, "a.dat", why), 1);
    // One character short and one too long: a comparison that stopped after 16 characters would
    // wrongly accept the second.
    EXPECT_EQ(dat_OpenFile(dat, "abcdefghijklmno"), nullptr);
    EXPECT_EQ(dat_OpenFile(dat, "abcdefghijklmnopq"), nullptr);
    FILE* f = dat_OpenFile(dat, "abcdefghijklmnop");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
}

TEST_F(Archive, AnEmptyArchiveFindsNothingAndLongPathsWork) {
    const std::string path = "a-rather-long-archive-file-name.dat";
    write_file(path, make_archive({}));
    ASSERT_EQ(dat_Init(dat, path.c_str(), why), 1);
    EXPECT_EQ(dat.dat_Size, 0);
    EXPECT_EQ(dat_OpenFile(dat, "x"), nullptr);
    write_file(path, make_archive({{"x", "data"}}));
    // The same DatArchive is initialised again, and the look-up must see the new directory, not
    // the empty one.
    ASSERT_EQ(dat_Init(dat, path.c_str(), why), 1);
    FILE* f = dat_OpenFile(dat, "x");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
}

TEST_F(Archive, DamagedArchivesAreRefusedAndTheEngineReportsThemAfterTheProgressLine) {
    std::string big, outside;
    // A count of 1000 needs 4 + 1000 * 20 = 20004 bytes, but this file gets only 104.
    testsupport::put_le32(big, 1000);
    testsupport::put_le32(outside, 1);
    // An entry is its offset followed by a 16-byte name; offset 5000 lies far beyond this 24-byte
    // file.
    testsupport::put_le32(outside, 5000);
    outside += std::string(16, 'n');
    const struct {
        const char* what;
        bool file;  // false: no file at all
        std::string contents;
        std::string message;
    } cases[] = {
        {"missing", false, "", "dat_Init(): cannot open archive 'a.dat'"},
        {"short count", true, "\x01\x00", "dat_Init(): archive 'a.dat' is too short for its entry count"},
        {"negative count", true, std::string("\xff\xff\xff\xff", 4) + std::string(40, '\0'),
         "dat_Init(): archive 'a.dat' has a bad entry count (-1)"},
        {"count beyond the file", true, big + std::string(100, '\0'), "dat_Init(): archive 'a.dat' has a bad entry count (1000)"},
        {"entry outside the file", true, outside, "dat_Init(): entry 0 of archive 'a.dat' lies outside the file"},
    };
    const std::string line = " -> dat_InitFileSystem(name=a.dat);\n";
    // The missing-file case must stay first, because later cases leave a.dat behind for the next
    // one to overwrite.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.file) write_file("a.dat", c.contents);
        testing::internal::CaptureStdout();
        // Cleared so that a message left by the previous case cannot satisfy the check.
        why.clear();
        EXPECT_EQ(dat_Init(dat, "a.dat", why), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), line);
        EXPECT_EQ(why, c.message);
        EXPECT_EQ(dat.dat_Size, 0);  // every look-up fails
        KESTRIN_EXPECT_ENGINE_REPORT(plg_ReadArchive(dat, "a.dat"), 1, line + "-> Error: " + c.message + " !\n");
    }
}

}  // namespace
