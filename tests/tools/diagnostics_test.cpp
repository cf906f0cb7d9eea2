// The diagnostics every program shares: the table of broken productions
// through kestrin-dat check and kestrin-capture (same line, same class), and
// the authoring guide's Messages section against the kinds of findings.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "tests/tools/broken_productions.h"
#include "tests/tools/tool_run.h"
#include "tools/diagnostics/diagnostics.h"
#include "tests/testdata.h"

namespace {

TEST(Diagnostics, CheckAndCaptureGiveEachFindingWithItsClassAndPlace) {
    KESTRIN_NEEDS_TESTDATA();
    for (const broken::Row& row : broken::rows(KESTRIN_TESTDATA)) {
        SCOPED_TRACE(row.what);
        tt::TempDir dir;
        x11test::Production p = x11test::Production::plain();
        row.spoil(p);
        p.write_to(dir.path());

        const tt::Result check = tt::run(KESTRIN_DAT, {"check", "nivale.dat", "nivale.plg"}, dir.path());
        EXPECT_NE(("\n" + check.out).find("\n" + row.line() + "\n"), std::string::npos) << row.line() << "\n" << check.out;
        if (row.error) {
            EXPECT_EQ(check.status, 1) << check.out;
        }

        const tt::Result capture = tt::run(KESTRIN_CAPTURE, {"--frames", "2", "--out", "frames"}, dir.path());
        EXPECT_NE(capture.err.find("kestrin-capture: " + row.line() + "\n"), std::string::npos) << capture.err;
        // Capture refuses what check refuses, and plays what check lets pass.
        EXPECT_EQ(capture.status, check.status) << check.out << capture.err;
        EXPECT_EQ(tt::exists(dir / "frames"), check.status == 0) << capture.err;
    }
}

// Every kind of finding has its line in the authoring guide's Messages
// section, "| `kind` | error or warning | how to fix it |", and every line
// there is a kind the code gives.
TEST(Diagnostics, MessagesSectionNamesEveryKindWithItsClass) {
    const tt::Bytes md = tt::read(std::string(KESTRIN_SOURCE_DIR) + "/docs/authoring.md");
    std::istringstream in(std::string(md.begin(), md.end()));
    std::map<std::string, std::string> documented;  // kind -> class
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("## ", 0) == 0) inside = line == "## Messages";
        if (!inside || line.rfind("| `", 0) != 0) continue;
        const size_t tick = line.find('`', 3), bar = line.find('|', tick), next = line.find('|', bar + 1);
        ASSERT_NE(next, std::string::npos) << line;
        std::string cls = line.substr(bar + 1, next - bar - 1);
        cls = cls.substr(cls.find_first_not_of(' '), cls.find_last_not_of(' ') - cls.find_first_not_of(' ') + 1);
        EXPECT_GT(line.size(), next + 4) << "no way to fix it: " << line;
        EXPECT_TRUE(documented.emplace(line.substr(3, tick - 3), cls).second) << "twice: " << line;
    }
    for (const diagnostics::KindInfo& k : diagnostics::kinds()) {
        const std::string id(k.id);
        const auto doc = documented.find(id);
        if (doc == documented.end()) {
            ADD_FAILURE() << "kind '" << id << "' has no line in the Messages section";
            continue;
        }
        EXPECT_EQ(doc->second, k.error ? "error" : "warning") << id;
        documented.erase(doc);
    }
    for (const auto& [id, cls] : documented) ADD_FAILURE() << "documented kind '" << id << "' is not one the code gives";
}

}  // namespace
