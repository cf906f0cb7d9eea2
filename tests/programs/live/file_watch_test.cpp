#include "programs/live/file_watch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace {

class FileWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("kestrin-watch-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        write("nivale.plg", "old");
        write("nivale.dat", "old");
    }
    void TearDown() override { fs::remove_all(dir); }

    void write(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }

    // The changes reported once the kernel has delivered the events of `act`,
    // which must change a watched file (a case never waits out the bound).
    unsigned after(FileWatch& w, const std::function<void()>& act) {
        act();
        unsigned seen = 0;
        for (int i = 0; i < 200 && !seen; ++i) {
            seen = w.changes();
            if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return seen | w.changes();
    }

    fs::path dir;
};

constexpr unsigned kScript = 1, kArchive = 2, kModule = 4;

TEST_F(FileWatchTest, ReportsEachWatchedFileByItsBit) {
    FileWatch w(dir.string(), {"nivale.plg", "nivale.dat", "nivale.xm"});
    EXPECT_EQ(w.changes(), 0u);
    EXPECT_EQ(after(w, [&] { write("nivale.plg", "new"); }), kScript);
    // An editor's save: write a temporary file, then rename it over the old one.
    EXPECT_EQ(after(w, [&] {
                  write(".nivale.dat.swp", "new");
                  fs::rename(dir / ".nivale.dat.swp", dir / "nivale.dat");
              }),
              kArchive);
    EXPECT_EQ(after(w, [&] { write("nivale.xm", "new"); }), kModule);
    EXPECT_EQ(after(w, [&] { fs::remove(dir / "nivale.plg"); }), kScript);
}

TEST_F(FileWatchTest, OtherFilesAndSimilarNamesAreNotReported) {
    FileWatch w(dir.string(), {"nivale.plg", "nivale.dat"});
    // Each time a watched file last: the events come in order, so once its
    // change is seen every earlier event has arrived, without waiting for
    // one that must not come.
    EXPECT_EQ(after(w, [&] {
                  write("nivale.plg~", "x");
                  write("nivale.pl", "x");
                  write("other.txt", "x");
                  write("nivale.plg", "x");
              }),
              kScript);
    EXPECT_EQ(after(w, [&] {
                  write("other.txt", "y");
                  write("nivale.dat", "new");
              }),
              kArchive);
}

TEST_F(FileWatchTest, ASaveInPlaceCountsAsWrittenUntilItsCloseHoweverLongItPauses) {
    FileWatch w(dir.string(), {"nivale.plg", "nivale.dat"});
    const std::string plg = (dir / "nivale.plg").string();
    // Truncated and half written, then a pause: the writer still has it open.
    const int fd = open(plg.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(after(w, [&] { ASSERT_EQ(::write(fd, "b0", 2), 2); }), kScript);
    EXPECT_EQ(w.writing(), kScript);
    w.changes();
    EXPECT_EQ(w.writing(), kScript) << "a pause is no close";
    EXPECT_EQ(after(w, [&] { close(fd); }), kScript);
    EXPECT_EQ(w.writing(), 0u);

    // Open to be written, nothing written yet: only truncated, or made anew.
    const auto held_open = [&](const fs::path& file, int flags, unsigned bit) {
        const int fd = open(file.c_str(), flags, 0644);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(after(w, [] {}), bit);
        EXPECT_EQ(w.writing(), bit);
        close(fd);
        w.changes();
        EXPECT_EQ(w.writing(), 0u);
    };
    held_open(plg, O_WRONLY | O_TRUNC, kScript);
    fs::remove(dir / "nivale.dat");
    w.changes();
    held_open(dir / "nivale.dat", O_WRONLY | O_CREAT | O_EXCL, kArchive);

    // A save by rename, a link and a removal are not writes under way.
    EXPECT_EQ(after(w, [&] {
                  write(".nivale.plg.swp", "new");
                  fs::rename(dir / ".nivale.plg.swp", dir / "nivale.plg");
              }),
              kScript);
    EXPECT_EQ(w.writing(), 0u);
    fs::remove(dir / "nivale.dat");
    w.changes();
    write("empty", "");
    EXPECT_EQ(after(w, [&] { fs::create_symlink(dir / "empty", dir / "nivale.dat"); }), kArchive);
    EXPECT_EQ(w.writing(), 0u);
}

// A name that is a link (here through a second link) changes when the file
// it leads to, in another folder, is saved: in place or by rename.
TEST_F(FileWatchTest, ALinkedFileIsWatchedWhereItLies) {
    const fs::path real = dir / "real";
    fs::create_directories(real);
    std::ofstream(real / "show.plg") << "old";
    fs::remove(dir / "nivale.plg");
    fs::create_symlink("real/show.plg", dir / "via.plg");
    fs::create_symlink("via.plg", dir / "nivale.plg");
    FileWatch w(dir.string(), {"nivale.plg", "nivale.dat"});
    const int fd = open((real / "show.plg").c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(after(w, [&] { ASSERT_EQ(::write(fd, "b0", 2), 2); }), kScript);
    EXPECT_EQ(w.writing(), kScript) << "a save in place of the linked file";
    EXPECT_EQ(after(w, [&] { close(fd); }), kScript);
    EXPECT_EQ(w.writing(), 0u);
    EXPECT_EQ(after(w, [&] {
                  std::ofstream(real / ".show.plg.swp") << "new";
                  fs::rename(real / ".show.plg.swp", real / "show.plg");
              }),
              kScript);
    // Other files beside the linked one are not the script.
    EXPECT_EQ(after(w, [&] {
                  std::ofstream(real / "other.txt") << "x";
                  write("nivale.dat", "new");
              }),
              kArchive);
}

TEST(FileWatch, AFolderThatDoesNotExistIsRefused) {
    EXPECT_THROW(FileWatch("/nonexistent/kestrin", {"nivale.plg"}), std::runtime_error);
}

}  // namespace
