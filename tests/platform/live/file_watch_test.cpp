/*
 * Checks that a FileWatch on a real directory reports changes to the named files, and to no
 * others, as a bit mask. Each test acts on the files and then polls changes(), since events may
 * arrive a little later than the act. The expected masks are exact, so a bit left over from an
 * earlier step would fail the next one.
 */
#include "platform/live/file_watch.h"

#include <gtest/gtest.h>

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
        // Clears what an interrupted run may have left. The module is not created here, so its
        // first write tests a file that appears later.
        fs::remove_all(dir);
        fs::create_directories(dir);
        write("nivale.plg", "old");
        write("nivale.dat", "old");
    }
    void TearDown() override { fs::remove_all(dir); }

    // The temporary stream closes at the end of the statement, so the text is written out before
    // the function returns.
    void write(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }

    // The changes reported once the kernel has delivered the events of `act`.
    unsigned after(FileWatch& w, const std::function<void()>& act) {
        act();
        unsigned seen = 0;
        // Waits up to about a second and stops at the first report, so an act that should report
        // nothing costs the full wait.
        for (int i = 0; i < 200 && !seen; ++i) {
            seen = w.changes();
            if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return seen | w.changes();
    }

    fs::path dir;
};

// The bit follows the position in the list given to FileWatch: first name 1, second 2, third 4.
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
    // Removing a watched file counts as a change too.
    EXPECT_EQ(after(w, [&] { fs::remove(dir / "nivale.plg"); }), kScript);
}

TEST_F(FileWatchTest, OtherFilesAndSimilarNamesAreNotReported) {
    FileWatch w(dir.string(), {"nivale.plg"});
    // Then a watched one, so the test knows every earlier event has arrived.
    EXPECT_EQ(after(w, [&] {
                  write("nivale.plg~", "x");
                  write("nivale.pl", "x");
                  write("other.txt", "x");
                  write("nivale.plg", "x");
              }),
              kScript);
    EXPECT_EQ(after(w, [&] { write("other.txt", "y"); }), 0u);
}

TEST(FileWatch, AFolderThatDoesNotExistIsRefused) {
    EXPECT_THROW(FileWatch("/nonexistent/kestrin", {"nivale.plg"}), std::runtime_error);
}

}  // namespace
