/*
 * Follows a saved file, on real files in a temporary folder, until a show holds its own copy of
 * it. Reading accepts bytes only if the file stayed the same around the read, the settler decides
 * when a group of saves is finished, and the snapshots keep what was read and freeze sets of it
 * for a show. Saves are placed inside the read callback, and the settler is handed computed times,
 * so neither depends on sleeping. A file must be refreshed before it can be frozen.
 */
#include "programs/live/settled_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class SettledFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep tests that run side by side out of each other's
        // folder.
        dir = fs::temp_directory_path() / ("kestrin-settled-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string path(const std::string& name) const { return (dir / name).string(); }
    void write(const std::string& name, const std::string& text) const {
        // The unnamed stream closes at the end of the statement, so the bytes are in the file
        // before the next line looks at it. Truncating rewrites the same file in place, unlike a
        // rename.
        std::ofstream(path(name), std::ios::binary | std::ios::trunc) << text;
    }
    static std::string text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }
    static std::string read(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir;
};

TEST_F(SettledFiles, AFileChangedDuringTheReadIsReadAgain) {
    write("nivale.plg", "b0.plg {\r\n");
    int reads = 0;
    std::vector<uint8_t> got;
    std::string error;
    // The save lands between the read and the second look at the file:
    // same size, so only its time (or identity) tells.
    const ReadOutcome r = read_when_still(path("nivale.plg"), &got, &error, {}, 4, [&] {
        // Only the first call saves, so the second attempt finds the file still and succeeds: two
        // reads of the four allowed.
        if (++reads == 1) write("nivale.plg", "b1.plg {\r\n");
    });
    EXPECT_EQ(r, ReadOutcome::kRead) << error;
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(text(got), "b1.plg {\r\n");

    // Replaced by rename during the read: a new file under the same name.
    reads = 0;
    ASSERT_EQ(read_when_still(path("nivale.plg"), &got, &error, {}, 4, [&] {
                  if (++reads == 1) {
                      write("next", "renamed");
                      fs::rename(path("next"), path("nivale.plg"));
                  }
              }),
              ReadOutcome::kRead);
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(text(got), "renamed");
}

TEST_F(SettledFiles, AFileThatNeverHoldsStillIsNotTakenHalfWritten) {
    write("nivale.dat", "");
    int reads = 0;
    std::vector<uint8_t> got;
    std::string error;
    // Every callback rewrites the file one byte longer (1, 2, then 3), so none of the three
    // attempts sees it hold still and the limit ends the loop.
    EXPECT_EQ(read_when_still(path("nivale.dat"), &got, &error, {}, 3,
                              [&] { write("nivale.dat", std::string(++reads, 'x')); }),
              ReadOutcome::kChanging);
    EXPECT_EQ(reads, 3);
    EXPECT_EQ(error, path("nivale.dat") + ": still being written");

    // A writer pausing halfway leaves a file that stat cannot tell from a
    // finished one: only one that has held still for the quiet time is read.
    write("nivale.dat", "half");
    reads = 0;
    // A file written a moment ago cannot have been quiet for an hour. The callback count staying
    // at 0 shows that the quiet time is checked before anything is read.
    EXPECT_EQ(read_when_still(path("nivale.dat"), &got, &error, 1h, 4, [&] { ++reads; }), ReadOutcome::kChanging);
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(read_when_still(path("nivale.dat"), &got, &error, 1ns), ReadOutcome::kRead) << error;
    EXPECT_EQ(text(got), "half");

    // A save in place can show its new size with the old times for a while:
    // only the file as it was judged settled is read, not what it shows now.
    const FileStamp settled = file_stamp(path("nivale.dat"));
    write("nivale.dat", "");
    reads = 0;
    EXPECT_EQ(read_when_still(path("nivale.dat"), &got, &error, {}, 4, [&] { ++reads; }, &settled),
              ReadOutcome::kChanging);
    EXPECT_EQ(reads, 0);
    write("nivale.dat", "half");
    const FileStamp now = file_stamp(path("nivale.dat"));
    // The same text again, but the stamp has to be taken anew after the write that it describes.
    EXPECT_EQ(read_when_still(path("nivale.dat"), &got, &error, {}, 4, {}, &now), ReadOutcome::kRead) << error;
    EXPECT_EQ(text(got), "half");
}

TEST_F(SettledFiles, SpecialFilesAreRefusedWithoutWaiting) {
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    fs::create_directory(path("folder"));
    fs::create_symlink("/dev/zero", path("zero"));
    struct Case {
        const char* name;
        std::string message;
    } const cases[] = {
        {"fifo", "is not a regular file"},  // no writer: a blocking open would wait for ever
        {"zero", "is not a regular file"},  // would read without end
        {"folder", "is a directory"},
        {"missing", "No such file or directory"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> got;
        std::string error;
        EXPECT_EQ(read_when_still(path(c.name), &got, &error), ReadOutcome::kFailed) << c.name;
        EXPECT_EQ(error, path(c.name) + ": " + c.message);
    }
}

TEST_F(SettledFiles, ChangesComeOutOnceEveryFileHasHeldStillForTheSettleTime) {
    write("a", "1");
    write("b", "1");
    // Files are known by their place in this list, and events and results are bit masks of those
    // places: 1 is a, 2 is b, 3 is both.
    SaveSettler s({path("a"), path("b")}, 150ms);
    const auto t0 = SaveSettler::Clock::now();
    EXPECT_EQ(s.settled(t0 + 10s), 0u) << "nothing changed";

    write("a", "22");
    s.changed(1, t0);
    EXPECT_EQ(s.settled(t0), 0u);
    EXPECT_EQ(s.settled(t0 + 149ms), 0u);
    EXPECT_EQ(s.settled(t0 + 150ms), 1u);
    EXPECT_EQ(s.settled(t0 + 10s), 0u) << "reported once";

    // A save still being written: no event yet, but its size changes.
    const auto t1 = t0 + 20s;
    // The event comes with no write yet. The write below it takes the file from two bytes to
    // three, which the call at 150 ms notices by itself; the wait starts over there and ends at
    // 150 + 150 = 300 ms.
    s.changed(1, t1);
    EXPECT_EQ(s.settled(t1 + 100ms), 0u);
    write("a", "333");
    EXPECT_EQ(s.settled(t1 + 150ms), 0u) << "the file grew: wait again";
    EXPECT_EQ(s.settled(t1 + 299ms), 0u);
    EXPECT_EQ(s.settled(t1 + 300ms), 1u);

    // Two files saved one after the other come out together.
    const auto t2 = t0 + 40s;
    s.changed(2, t2);
    s.changed(1, t2 + 100ms);
    // By now b has waited its 150 ms, but the event for a came at 100 ms and holds both back until
    // 250 ms.
    EXPECT_EQ(s.settled(t2 + 150ms), 0u);
    EXPECT_EQ(s.settled(t2 + 250ms), 3u);
}

TEST_F(SettledFiles, AShowKeepsItsCopiesWhateverIsSavedLater) {
    write("nivale.plg", "script 1");
    write("nivale.dat", "archive 1");
    std::string root;
    {
        FileSnapshots files(dir.string(), {"nivale.plg", "nivale.dat"});
        ASSERT_EQ(files.refresh(0), ReadOutcome::kRead);
        ASSERT_EQ(files.refresh(1), ReadOutcome::kRead);
        std::string error;
        auto first = files.freeze({0, 1}, &error);
        ASSERT_TRUE(first) << error;
        // The name "x" need not exist: only the folders matter. The parent is this show's own
        // folder, and the one above it is the private root.
        root = fs::path(first->path("x")).parent_path().parent_path().string();
        EXPECT_NE(root, dir.string());

        write("nivale.plg", "script 2");
        ASSERT_EQ(files.refresh(0), ReadOutcome::kRead);
        // Only the script was read again, so this set pairs the new script with the archive copy
        // read earlier.
        auto second = files.freeze({0, 1}, &error);
        ASSERT_TRUE(second) << error;
        EXPECT_EQ(read(first->path("nivale.plg")), "script 1");
        EXPECT_EQ(read(second->path("nivale.plg")), "script 2");
        EXPECT_EQ(read(second->path("nivale.dat")), "archive 1");

        // A special file saved in place of the script: no copy, and the
        // reason in the production's own names.
        fs::remove(path("nivale.plg"));
        ASSERT_EQ(mkfifo(path("nivale.plg").c_str(), 0600), 0);
        EXPECT_EQ(files.refresh(0), ReadOutcome::kFailed);
        EXPECT_EQ(files.latest(0), "");
        EXPECT_EQ(files.problem(0), path("nivale.plg") + ": is not a regular file");
        // One file without a usable copy is enough to refuse the whole set, and the error is that
        // file's own problem text.
        EXPECT_FALSE(files.freeze({0, 1}, &error));
        EXPECT_EQ(error, files.problem(0));
        EXPECT_EQ(read(second->path("nivale.plg")), "script 2") << "the running show's copy";

        // The path has to be noted before the reset, as first cannot be asked afterwards.
        const std::string gone = fs::path(first->path("x")).parent_path().string();
        first.reset();
        EXPECT_FALSE(fs::exists(gone)) << "a dropped show's copies go with it";
        EXPECT_TRUE(fs::exists(second->path("nivale.dat")));
    }
    // Locals end in reverse order at the brace above, so second lets go of its copies before files
    // is destroyed; after that the root must be gone.
    EXPECT_FALSE(fs::exists(root)) << "the private folder outlives the player";
}

TEST_F(SettledFiles, MessagesNameTheProductionsFiles) {
    write("nivale.plg", "x");
    write("nivale.xm", "x");
    // The player names its files from the working directory.
    const fs::path start = fs::current_path();
    fs::current_path(dir);
    // With an empty folder the messages carry the bare file name, otherwise the folder and a slash
    // before it.
    for (const std::string& folder : {std::string(), dir.string()}) {
        FileSnapshots files(folder, {"nivale.plg", "nivale.xm"});
        ASSERT_EQ(files.refresh(0), ReadOutcome::kRead);
        ASSERT_EQ(files.refresh(1), ReadOutcome::kRead);
        std::string error;
        auto frozen = files.freeze({0}, &error);
        ASSERT_TRUE(frozen) << error;
        const std::string named = folder.empty() ? "nivale.plg" : folder + "/nivale.plg";
        const std::string song = folder.empty() ? "nivale.xm" : folder + "/nivale.xm";
        // The copy's path occurs twice and both places must be translated, while the line number
        // and the section name stay as they are.
        EXPECT_EQ(files.production_names(frozen->path("nivale.plg") + ":3: section 'b4.plg' not found in '" +
                                         frozen->path("nivale.plg") + "'"),
                  named + ":3: section 'b4.plg' not found in '" + named + "'");
        // The path from latest() is the copy made by refresh, not a frozen one, and has to be
        // translated too.
        EXPECT_EQ(files.production_names("cannot load module '" + files.latest(1) + "': damaged"),
                  "cannot load module '" + song + "': damaged");
        EXPECT_EQ(files.production_names("no path here"), "no path here");
    }
    fs::current_path(start);
}

}  // namespace
