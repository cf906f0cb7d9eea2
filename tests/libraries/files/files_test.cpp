// The file layer in process: inputs read only when they are regular files,
// outputs written whole or not at all by what stands at their name, no
// output over an input, names shown safely, child programs found once. The
// tools' own use of it runs end to end in output_kinds_test.cpp and the
// programs' tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "libraries/files/input_file.h"
#include "libraries/files/output_file.h"
#include "libraries/files/printable.h"
#include "libraries/files/program_path.h"
#include "tests/support/tool_files.h"

namespace fs = std::filesystem;

namespace {

using tt::TempDir;

std::vector<std::string> names_in(const std::string& dir) { return tt::list_dir(dir); }

std::string text_of(const std::string& path) {
    const tt::Bytes bytes = tt::read(path);
    return std::string(bytes.begin(), bytes.end());
}

TEST(InputFile, OnlyRegularFilesAreReadAndEachRefusalSaysWhy) {
    TempDir dir;
    tt::write(dir / "plain", std::string("bytes"));
    fs::create_directory(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink(dir / "fifo", dir / "to-fifo");
    fs::create_symlink(dir / "plain", dir / "to-plain");
    struct Case {
        const char* name;
        std::string error;  // "" when it is read
    } const cases[] = {
        {"plain", ""},
        {"to-plain", ""},
        {"folder", "is a directory"},
        {"fifo", "is not a regular file"},  // no writer: an open that blocked would wait for ever
        {"to-fifo", "is not a regular file"},
        {"missing", "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        std::string bytes, error;
        const bool read = files::read_regular_file(path, &bytes, &error);
        EXPECT_EQ(read, c.error.empty());
        EXPECT_EQ(read ? bytes : error, read ? "bytes" : path + ": " + c.error);
        std::string checked;
        EXPECT_EQ(files::check_regular_file(path, &checked), c.error.empty());
        EXPECT_EQ(checked, error) << "the check says what the read says";
    }
    // A bound on the size: a file past it is refused before it is read.
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_FALSE(files::read_regular_file(dir / "plain", &out, &error, 4));
    EXPECT_EQ(error, dir / "plain" + ": larger than 4 bytes");
    EXPECT_TRUE(files::read_regular_file(dir / "plain", &out, &error, 5)) << error;
    EXPECT_EQ(std::string(out.begin(), out.end()), "bytes");
}

TEST(InputFile, PartsAreReadWhereTheyLieAndAShrunkFileIsNoticed) {
    TempDir dir;
    tt::write(dir / "archive", std::string("0123456789"));
    files::PartReader reader;
    std::string error;
    ASSERT_TRUE(reader.open(dir / "archive", &error)) << error;
    EXPECT_EQ(reader.size(), 10u);
    char part[4] = {};
    ASSERT_TRUE(reader.read_at(3, part, 4, &error)) << error;
    EXPECT_EQ(std::string(part, 4), "3456");
    ASSERT_EQ(truncate((dir / "archive").c_str(), 5), 0);
    EXPECT_FALSE(reader.read_at(3, part, 4, &error));
    EXPECT_EQ(error, dir / "archive" + ": changed while it was read");
    files::PartReader folder;
    EXPECT_FALSE(folder.open(dir.path(), &error));
    EXPECT_EQ(error, dir.path() + ": is a directory");
}

// What stands at an output's name decides how it is written: a new or
// regular file whole under a temporary name, renamed in at the commit with
// its permissions kept; through a link to the file it leads to; straight
// into a device or FIFO. The rest is refused and left as it was.
TEST(OutputFile, WhatStandsAtTheNameDecidesHowItIsWritten) {
    struct Case {
        const char* what;
        std::function<void(const std::string& out)> make;  // what stands at `out` first
        std::string error;                                 // "" when written
    } const cases[] = {
        {"nothing", [](const std::string&) {}, ""},
        {"a regular file", [](const std::string& out) { tt::write(out, std::string("old")); }, ""},
        {"a link to a file",
         [](const std::string& out) {
             tt::write(out + ".real", std::string("old"));
             fs::create_symlink(fs::path(out).filename().string() + ".real", out);
         },
         ""},
        {"a character device",
         [](const std::string& out) {
             ASSERT_EQ(mknod(out.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0)
                 << "mknod: " << std::strerror(errno) << " (the test makes its own device: it runs as root)";
         },
         ""},
        {"a directory", [](const std::string& out) { fs::create_directory(out); }, "is a directory"},
        {"a link to nothing", [](const std::string& out) { fs::create_symlink("gone", out); },
         "is a symbolic link to nothing (gone); not written"},
        {"links in a loop",
         [](const std::string& out) {
             fs::create_symlink(out + ".b", out);
             fs::create_symlink(out, out + ".b");
         },
         "symbolic links in a loop; not written"},
        {"a read-only file",
         [](const std::string& out) {
             tt::write(out, std::string("old"));
             fs::permissions(out, fs::perms::owner_read);
         },
         "is read-only; not replaced"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string out = dir / "out";
        c.make(out);
        if (::testing::Test::HasFatalFailure()) return;
        const std::vector<std::string> before = names_in(dir.path());
        files::OutputFile file;
        std::string error;
        const bool opened = file.open(out, &error);
        ASSERT_EQ(opened, c.error.empty()) << error;
        if (!opened) {
            EXPECT_EQ(error, out + ": " + c.error);
            EXPECT_EQ(names_in(dir.path()), before) << "nothing written";
            continue;
        }
        ASSERT_TRUE(file.write("new", 3));
        if (file.streamed()) {
            EXPECT_EQ(file.temporary(), "");
        } else {
            EXPECT_EQ(fs::path(file.temporary()).parent_path(), fs::path(dir.path())) << "beside its place";
            if (fs::exists(out)) {
                EXPECT_EQ(text_of(out), "old") << "untouched until the commit";
            }
        }
        ASSERT_TRUE(file.commit(&error)) << error;
        std::vector<std::string> after = before;
        if (before.empty()) after = {"out"};
        EXPECT_EQ(names_in(dir.path()), after) << "no temporary file left";
        const fs::file_status status = fs::symlink_status(out);
        if (std::string(c.what) == "a character device") {
            EXPECT_TRUE(fs::is_character_file(status)) << "a device stays a device";
        } else {
            EXPECT_EQ(text_of(out), "new");
            EXPECT_EQ(fs::is_symlink(status), std::string(c.what) == "a link to a file") << "a link stays a link";
        }
    }
}

TEST(OutputFile, AFileWrittenAgainKeepsItsPermissionsAndADiscardLeavesItAsItWas) {
    TempDir dir;
    const std::string out = dir / "script";
    tt::write(out, std::string("old"));
    fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    std::string error;
    ASSERT_TRUE(files::write_file(out, "new", 3, &error)) << error;
    EXPECT_EQ(text_of(out), "new");
    EXPECT_EQ(fs::status(out).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // Given up before the commit (a failure, an interruption): the file as
    // it was, no temporary file beside it.
    {
        files::OutputFile file;
        ASSERT_TRUE(file.open(out, &error)) << error;
        ASSERT_TRUE(file.write("half", 4));
        EXPECT_TRUE(fs::exists(file.temporary()));
    }
    EXPECT_EQ(text_of(out), "new");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"script"});
}

// A FIFO is written straight into as its reader takes it, and stays a FIFO.
TEST(OutputFile, AFifoIsWrittenIntoAndStaysAFifo) {
    TempDir dir;
    const std::string out = dir / "fifo";
    ASSERT_EQ(mkfifo(out.c_str(), 0600), 0);
    const int reader = ::open(out.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::string error;
    ASSERT_TRUE(files::write_file(out, "new", 3, &error)) << error;
    char got[8] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), 3);
    EXPECT_EQ(std::string(got, 3), "new");
    ::close(reader);
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(out)));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"fifo"});
}

// No output may be one of the run's inputs, by whatever name it is given.
TEST(ProtectedFiles, AnInputIsKnownByWhateverNameReachesIt) {
    TempDir dir;
    tt::write(dir / "nivale.xm", std::string("song"));
    tt::write(dir / "other", std::string("x"));
    fs::create_symlink("nivale.xm", dir / "link");
    fs::create_symlink("link", dir / "link-to-link");
    files::ProtectedFiles inputs;
    inputs.add(dir / "nivale.xm");
    inputs.add(dir / "missing");  // nothing to protect yet
    for (const std::string& name : {dir / "nivale.xm", dir / "link", dir / "link-to-link", dir.path() + "/./nivale.xm"}) {
        std::string error;
        EXPECT_FALSE(inputs.allows(name, &error)) << name;
        EXPECT_EQ(error, name + ": is an input of this run (" + dir / "nivale.xm" + ")");
    }
    std::string error;
    EXPECT_TRUE(inputs.allows(dir / "other", &error));
    EXPECT_TRUE(inputs.allows(dir / "new", &error)) << "a new file is no input";
}

TEST(Printable, ControlBytesAndBackslashesAreShownEscaped) {
    struct Case {
        std::string text, shown;
    } const cases[] = {
        {"pic.png", "pic.png"},
        {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"back\\slash", "back\\\\slash"},
        {"caf\xc3\xa9\x7f", "caf\\xc3\\xa9\\x7f"},
    };
    for (const Case& c : cases) EXPECT_EQ(files::printable(c.text), c.shown);
}

// A child program is looked up once as an absolute path: the first
// executable regular file of that name along the search path.
TEST(ProgramPath, TheFirstExecutableFileAlongTheSearchPathIsTaken) {
    TempDir dir;
    for (const char* folder : {"a", "b", "c"}) fs::create_directory(dir / folder);
    tt::write(dir / "a/tool", std::string("not executable"));
    fs::create_directory(dir / "b/tool");  // a folder of that name is no program
    tt::write(dir / "c/tool", std::string("#!/bin/sh\n"));
    fs::permissions(dir / "c/tool", fs::perms::owner_all);
    const std::string path = dir / "a" + ":" + dir / "b" + ":" + dir / "c";
    EXPECT_EQ(files::find_program("tool", path), dir / "c/tool");
    EXPECT_EQ(files::find_program("tool", dir / "a"), "");
    EXPECT_EQ(files::find_program("missing", path), "");
    // A name with a slash is taken as given, made absolute.
    EXPECT_EQ(files::find_program(dir / "c/tool", ""), dir / "c/tool");
}

}  // namespace
