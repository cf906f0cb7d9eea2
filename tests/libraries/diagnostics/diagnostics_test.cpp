// The diagnostics every program shares: the table of broken productions
// through kestrin-dat check and kestrin-capture (same line, same class), and
// the authoring guide's Messages section against the kinds of findings.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "tests/support/broken_productions.h"
#include "tests/support/tool_files.h"
#include "tests/support/tool_run.h"
#include "libraries/diagnostics/diagnostics.h"
#include "tests/support/testdata.h"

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

// The resident memory of process `pid` in kB, as /proc has it; -1 once it
// has ended (a zombie has none).
long resident_kb(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// The exponential script (every ':' line named twice by the next: about 20 GB
// of mixers if built) is refused from its count, by check and by capture,
// within a small bound of memory: each program is watched as it runs and
// killed the moment it passes the bound, so a regression cannot take the
// machine's memory.
TEST(Diagnostics, TheLimitOnPlugInsIsKnownBeforeAnythingIsBuilt) {
    constexpr long kBoundKb = 400 * 1024;  // the tools' own size, sanitized builds included
    tt::TempDir dir;
    x11test::Production p = x11test::Production::plain();
    p.sections[0] = broken::doubling_scene(21);
    p.write_to(dir.path());
    const std::vector<std::pair<std::string, std::vector<std::string>>> programs = {
        {KESTRIN_DAT, {"check", "nivale.dat", "nivale.plg"}}, {KESTRIN_CAPTURE, {"--frames", "2", "--out", "frames"}}};
    for (const auto& [program, args] : programs) {
        SCOPED_TRACE(program);
        tt::Started run(program, args, dir.path());
        long peak = 0;
        for (long now; (now = resident_kb(run.pid())) >= 0;) {
            peak = std::max(peak, now);
            if (now > kBoundKb) ::kill(run.pid(), SIGKILL);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        tt::Usage usage;
        const tt::Result r = run.wait(60, &usage);
        peak = std::max(peak, usage.peak_rss_kb);
        EXPECT_LE(peak, kBoundKb);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find("b0.plg: 1048576 plug-ins, over the limit of 16384 per scene"), std::string::npos)
            << r.out << r.err;
        EXPECT_EQ((r.out + r.err).find("not found"), std::string::npos) << r.out << r.err;
    }
    EXPECT_FALSE(tt::exists(dir / "frames"));
}

// A script saved with a UTF-8 byte-order mark: the players do not find the
// first section behind it, and the finding names the mark, not a missing section.
TEST(Diagnostics, AByteOrderMarkIsNamed) {
    tt::TempDir dir;
    x11test::Production::plain().write_to(dir.path());
    const tt::Bytes script = tt::read(dir / "nivale.plg");
    tt::Bytes marked(script.size() + 3);
    marked[0] = 0xEF, marked[1] = 0xBB, marked[2] = 0xBF;
    std::copy(script.begin(), script.end(), marked.begin() + 3);
    tt::write(dir / "nivale.plg", marked);

    diagnostics::Report report;
    std::string unread;
    ASSERT_TRUE(diagnostics::diagnose_files({dir / "nivale.dat", dir / "nivale.plg", dir / "nivale.xm"}, &report, &unread))
        << unread;
    // One finding about the script (scene 1's palette is then unused, and said so).
    std::vector<diagnostics::Finding> about_script;
    for (const diagnostics::Finding& f : report.findings)
        if (f.file == dir / "nivale.plg") about_script.push_back(f);
    ASSERT_EQ(about_script.size(), 1u);
    const diagnostics::Finding& f = about_script[0];
    EXPECT_EQ(f.kind, diagnostics::Kind::kByteOrderMark);
    EXPECT_TRUE(f.error());
    EXPECT_EQ(f.line, 1);
    EXPECT_EQ(f.section, "b0.plg");
    EXPECT_EQ(f.message,
              "the file begins with a UTF-8 byte-order mark (bytes EF BB BF), which the engine reads as part of line 1, "
              "so it finds no section there; save the file without it");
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
