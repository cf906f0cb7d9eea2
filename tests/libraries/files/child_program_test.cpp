// Child programs and the last lines of their messages, in process.
#include "libraries/files/child_program.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

class ChildProgram : public testing::Test {
protected:
    void SetUp() override {
        // An array and not a pointer to the literal, because mkdtemp writes the folder's real name
        // over the Xs.
        char pattern[] = "/tmp/kestrin-child-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string write(const std::string& text) {
        const std::string path = dir + "/log";
        // Binary keeps the CRs as given. The stream is a temporary, closed at the end of this
        // statement, so the file is complete when its path is returned. Each call replaces the
        // same log.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string dir;
};

// ffmpeg's and dot's messages alike: blank and space-only lines say nothing,
// and a CR from a program that ends lines with CR LF is not shown.
TEST_F(ChildProgram, LastLinesSkipBlankLinesAndCarriageReturns) {
    struct Case {
        const char* text;
        int count;
        const char* separator;
        const char* expected;
    } cases[] = {
        {"one\ntwo\nthree\nfour\n", 3, "; ", "two; three; four"},
        {"one\ntwo", 5, "\n", "one\ntwo"},
        {"one\r\n\n   \n\t\ntwo\r\n\n", 3, "; ", "one; two"},
        {"only\n", 1, "\n", "only"},
        {"", 3, "\n", ""},
        {"\n \n", 3, "\n", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(files::last_lines(write(c.text), c.count, c.separator), c.expected) << c.text;
    // A log that cannot be read gives an empty text, not a failure.
    EXPECT_EQ(files::last_lines(dir + "/absent", 3), "");
    EXPECT_EQ(files::last_lines(dir, 3), "") << "a folder is not read";
}

TEST_F(ChildProgram, StartsWithArgumentsAndReturnsTheExitStatus) {
    const std::string log = dir + "/sh.log";
    files::Child child;
    std::string error;
    // With sh -c, the word after the script becomes $0, so "a b" comes back in the log. The line
    // with only a space, printed after it, must be skipped by last_lines.
    ASSERT_TRUE(files::start_child("/bin/sh", {"sh", "-c", "echo \"$0\" >&2; printf ' \\n' >&2; exit 3", "a b"}, log,
                                   false, &child, &error))
        << error;
    EXPECT_EQ(files::finish_child(&child), 3);
    EXPECT_EQ(files::last_lines(log, 3), "a b") << "the argument reached it as one word, not through a shell";
    // The first call has already collected the exit status, so a second has no child left to wait
    // for.
    EXPECT_EQ(files::finish_child(&child), -1) << "finished once";
}

TEST_F(ChildProgram, FeedsItsInputThroughThePipe) {
    const std::string log = dir + "/cat.log";
    files::Child child;
    std::string error;
    ASSERT_TRUE(files::start_child("/bin/sh", {"sh", "-c", "cat >&2"}, log, true, &child, &error)) << error;
    ASSERT_GE(child.input, 0);
    ASSERT_EQ(::write(child.input, "fed\n", 4), 4);
    // The test leaves child.input open. cat ends only at the end of its input, so finish_child has
    // to close the pipe before it waits, or both would wait for ever.
    EXPECT_EQ(files::finish_child(&child), 0);
    EXPECT_EQ(files::last_lines(log, 1), "fed");
}

TEST_F(ChildProgram, SaysWhenTheProgramCannotStart) {
    files::Child child;
    std::string error;
    // The failure comes back from start_child itself, with the system's reason, not later as an
    // exit status.
    EXPECT_FALSE(files::start_child(dir + "/none", {"none"}, dir + "/x.log", true, &child, &error));
    EXPECT_EQ(error, "cannot start " + dir + "/none: No such file or directory");
    EXPECT_EQ(child.pid, -1);
}

}  // namespace
