#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "gfx/archive.h"
#include "platform/common/program_traits.h"
#include "tests/fakes/fake_platform.h"
#include "tests/fakes/test_support.h"

namespace {

using testsupport::make_archive;
using testsupport::write_file;

class Archive : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        testsupport::TempDirTest::SetUp();
        fake::reset();
    }
    DatArchive dat;  // a fresh one for each test
    static std::string read_all(FILE* f, size_t n) {
        std::string s(n, '\0');
        s.resize(std::fread(s.data(), 1, n, f));
        return s;
    }
};

TEST_F(Archive, FindsEntriesByLowerCasedRequest) {
    write_file("a.dat", make_archive({{"pic.png", "PNGDATA"}, {"Upper.pal", "UP"}, {"pic.png", "SECOND"}}));
    dat_Init(dat, "a.dat");
    ASSERT_EQ(dat.dat_Size, 3);
    FILE* f = dat_OpenFile(dat, "PIC.png");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_all(f, 7), "PNGDATA");  // the first of two equal names wins
    std::fclose(f);
    EXPECT_EQ(dat_OpenFile(dat, "Upper.pal"), nullptr);  // stored capitals are never found
    EXPECT_EQ(dat_GetOffset(dat, "pic.png"), 4 + 3 * 20);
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
    dat_Init(dat, "a.dat");
    FILE* a = dat_OpenFile(dat, "one");
    FILE* b = dat_OpenFile(dat, "two");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(read_all(a, 2), "11");
    EXPECT_EQ(read_all(b, 4), "2222");
    EXPECT_EQ(read_all(a, 2), "11");
    std::fclose(a);
    std::fclose(b);
}

TEST_F(Archive, NamesFillingAllSixteenBytesStayInside) {
    // A stored name without a NUL matches only the full 16-character request.
    write_file("a.dat", make_archive({{"abcdefghijklmnop", "X"}}));
    dat_Init(dat, "a.dat");
    EXPECT_EQ(dat_OpenFile(dat, "abcdefghijklmno"), nullptr);
    EXPECT_EQ(dat_OpenFile(dat, "abcdefghijklmnopq"), nullptr);
    FILE* f = dat_OpenFile(dat, "abcdefghijklmnop");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
}

TEST_F(Archive, AnEmptyArchiveFindsNothingAndLongPathsWork) {
    const std::string path = "a-rather-long-archive-file-name.dat";
    write_file(path, make_archive({}));
    dat_Init(dat, path.c_str());
    EXPECT_EQ(dat.dat_Size, 0);
    EXPECT_EQ(dat_OpenFile(dat, "x"), nullptr);
    write_file(path, make_archive({{"x", "data"}}));
    dat_Init(dat, path.c_str());
    FILE* f = dat_OpenFile(dat, "x");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
}

TEST_F(Archive, DamagedArchivesFailAfterTheProgressLine) {
    const std::string line = " -> dat_InitFileSystem(name=a.dat);\n-> Error: ";
    KESTRIN_EXPECT_ENGINE_REPORT(dat_Init(dat, "a.dat"), 1, line + "dat_Init(): cannot open archive 'a.dat' !\n");
    write_file("a.dat", "\x01\x00");
    KESTRIN_EXPECT_ENGINE_REPORT(dat_Init(dat, "a.dat"), 1, line + "dat_Init(): archive 'a.dat' is too short for its entry count !\n");
    write_file("a.dat", std::string("\xff\xff\xff\xff", 4) + std::string(40, '\0'));
    KESTRIN_EXPECT_ENGINE_REPORT(dat_Init(dat, "a.dat"), 1, line + "dat_Init(): archive 'a.dat' has a bad entry count (-1) !\n");
    std::string big;
    testsupport::put_le32(big, 1000);
    write_file("a.dat", big + std::string(100, '\0'));
    KESTRIN_EXPECT_ENGINE_REPORT(dat_Init(dat, "a.dat"), 1, line + "dat_Init(): archive 'a.dat' has a bad entry count (1000) !\n");
    std::string outside;
    testsupport::put_le32(outside, 1);
    testsupport::put_le32(outside, 5000);
    outside += std::string(16, 'n');
    write_file("a.dat", outside);
    KESTRIN_EXPECT_ENGINE_REPORT(dat_Init(dat, "a.dat"), 1, line + "dat_Init(): entry 0 of archive 'a.dat' lies outside the file !\n");
}

}  // namespace
