// `cmake --install` into a fresh prefix: the programs, the docs and the
// bundled production land where the README says, and they work from there.
#include <gtest/gtest.h>

#include "tests/support/tool_files.h"
#include "tests/support/tool_run.h"

namespace {

TEST(Install, PutsProgramsDocsAndTheProductionUnderThePrefix) {
    tt::TempDir prefix;
    const tt::Result r = tt::run(CMAKE_COMMAND, {"--install", KESTRIN_BUILD_DIR, "--prefix", prefix.path()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    for (const char* file : {"share/doc/kestrin/authoring.md", "share/doc/kestrin/README.md",
                             "share/kestrin/nivale/nivale.plg", "share/kestrin/nivale/nivale.dat",
                             "share/kestrin/nivale/nivale.xm", "bin/kestrin-x11", "bin/kestrin-live"})
        EXPECT_TRUE(tt::exists(prefix / file)) << file;
    // The tools answer --version with the one version of the build.
    for (const std::string tool : {"kestrin-live", "kestrin-capture", "kestrin-dat", "kestrin-blend", "kestrin-xm"}) {
        const tt::Result v = tt::run(prefix / "bin/" + tool, {"--version"});
        EXPECT_EQ(v.status, 0) << tool;
        EXPECT_EQ(v.out, tool + " " + KESTRIN_VERSION + "\n");
    }
    // The installed production is whole: the installed tools read it.
    const std::string show = prefix / "share/kestrin/nivale";
    const tt::Result check =
        tt::run(prefix / "bin/kestrin-dat", {"check", show + "/nivale.dat", show + "/nivale.plg"}, show);
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    const tt::Result play = tt::run(prefix / "bin/kestrin-capture", {"-C", show, "--frames", "2", "--out", prefix / "f"});
    EXPECT_EQ(play.status, 0) << play.out << play.err;
    EXPECT_EQ(tt::list_dir(prefix / "f").size(), 2u);
    // The installed song's rows and seconds, for placing cues.
    const tt::Result rows = tt::run(prefix / "bin/kestrin-xm", {"timeline", show + "/nivale.xm", "1"});
    EXPECT_EQ(rows.status, 0) << rows.err;
    EXPECT_EQ(rows.out.rfind("0 0 0\n", 0), 0u) << rows.out;
}

}  // namespace
