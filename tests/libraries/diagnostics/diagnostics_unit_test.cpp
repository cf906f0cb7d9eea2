// The diagnostics in process, as every program calls them: the table of
// broken productions, and the parameters read as the engine reads them (the
// item its look-up finds, the numbers it takes, the range of an oscilator's
// waves), each case with the exact finding it must give.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "libraries/diagnostics/diagnostics.h"
#include "tests/support/testdata.h"
#include "tests/support/broken_productions.h"
#include "tests/support/tool_files.h"

namespace {

// The findings of `p`, written in a folder of its own and judged there under
// the names the programs use.
std::vector<diagnostics::Finding> judge(const x11test::Production& p) {
    tt::TempDir dir;
    p.write_to(dir.path());
    char was[PATH_MAX];
    EXPECT_NE(::getcwd(was, sizeof was), nullptr);
    EXPECT_EQ(::chdir(dir.path().c_str()), 0);
    diagnostics::Report report;
    std::string error;
    const bool read = diagnostics::diagnose_files({"nivale.dat", "nivale.plg", "nivale.xm"}, &report, &error);
    EXPECT_EQ(::chdir(was), 0);
    EXPECT_TRUE(read) << error;
    return report.findings;
}

std::string listed(const std::vector<diagnostics::Finding>& findings) {
    std::string text;
    for (const diagnostics::Finding& f : findings) text += f.text() + "\n";
    return text;
}

TEST(DiagnosticsInProcess, EachBrokenProductionGivesItsFindingWithItsClassAndPlace) {
    KESTRIN_NEEDS_TESTDATA();
    for (const broken::Row& row : broken::rows(KESTRIN_TESTDATA)) {
        SCOPED_TRACE(row.what);
        x11test::Production p = x11test::Production::plain();
        row.spoil(p);
        const std::vector<diagnostics::Finding> found = judge(p);
        bool given = false;
        for (const diagnostics::Finding& f : found)
            if (f.text() == row.line()) {
                given = true;
                EXPECT_EQ(f.error(), row.error);
            }
        EXPECT_TRUE(given) << row.line() << "\n" << listed(found);
    }
}

TEST(DiagnosticsInProcess, ThePlainProductionHasNoFinding) {
    EXPECT_EQ(listed(judge(x11test::Production::plain())), "");
}

// Scene 1's statements (from line 3) and the script's findings, in order.
struct ReadCase {
    const char* what;
    std::vector<std::string> scene1;
    std::vector<std::string> findings;
};

const std::string kShowM = "output: screen(pal=pal0,in=m);";

const ReadCase kReadCases[] = {
    // A parameter written twice: the line's look-up finds the first, which is judged; the second is not read.
    {"the first of a name is read", {"m: mixer(op=14,op=2);", kShowM},
     {"nivale.plg:3: b0.plg 'm': mixer op 14 is not an operation: 0-13, 21"}},
    {"a later one is not read", {"m: mixer(op=2,op=14);", kShowM}, {}},
    // In capitals, the look-up (lower-case) passes it over for the one in small letters.
    {"capitals are passed over", {"output: screen(pal=pal0,XRES=64,xres=0);"},
     {"nivale.plg:3: b0.plg 'output': screen xres 0 is not a resolution: at least 1",
      "nivale.plg:3: b0.plg 'output': warning: parameter 'XRES' is written in capitals and ignored; write xres="}},
    // What the line takes for a number: a sign or a digit first; ".5" names a label.
    {"a leading point is no number", {"m: mixer(op=.5);", kShowM},
     {"nivale.plg:3: b0.plg 'm': op=.5: '.5' is not a number here: write 0.5"}},
    {"the decimal prefix is read", {"m: mixer(op=+1e1x);", kShowM},
     {"nivale.plg:3: b0.plg 'm': warning: op=+1e1x: the engine reads '+1e1x' as 10, its leading decimal number "
      "'+1e1'; 'x' is ignored"}},
    {"an exponent without digits is not read", {"m: mixer(op=3e);", kShowM},
     {"nivale.plg:3: b0.plg 'm': warning: op=3e: the engine reads '3e' as 3, its leading decimal number '3'; 'e' is "
      "ignored"}},
    // A constant line stands for its k= (0 when absent), as an input and as an oscilator's input.
    {"a constant's number", {"k: constant(k=14);", "m: mixer(op=k);", kShowM},
     {"nivale.plg:4: b0.plg 'm': op=k: constant 'k' gives mixer op 14, which is not an operation: 0-13, 21"}},
    {"an absent k= is 0", {"k: constant();", "m: mixer(op=k);", kShowM}, {}},
    {"an oscilator's constant input", {"a: constant(k=3);", "o: oscilator(fce=1,amp=a,add=12);", "m: mixer(op=o);", kShowM},
     {"nivale.plg:5: b0.plg 'm': warning: op=o: oscilator 'o' gives mixer op 14, which is not an operation: 0-13, 21 "
      "(it gives 9-15)"}},
    // Each wave's range, from the one description the plug-in computes its value with.
    // A sawtooth never reaches phase + amp, but its value nearest below rounds to it as a float.
    {"sawtooth", {"o: oscilator(fce=0,amp=30);", "m: mixer(op=o);", kShowM},
     {"nivale.plg:4: b0.plg 'm': warning: op=o: oscilator 'o' gives mixer op 14, which is not an operation: 0-13, 21 "
      "(it gives 0-30)"}},
    {"sine at one time", {"o: oscilator(fce=1,amp=0,add=14,time=1);", "m: mixer(op=o);", kShowM},
     {"nivale.plg:4: b0.plg 'm': op=o: oscilator 'o' gives mixer op 14, which is not an operation: 0-13, 21 "
      "(it gives 14)"}},
    {"square", {"o: oscilator(fce=2,amp=4,add=12);", "m: mixer(op=o);", kShowM},
     {"nivale.plg:4: b0.plg 'm': warning: op=o: oscilator 'o' gives mixer op 16, which is not an operation: 0-13, 21 "
      "(it gives 8, 16)"}},
    {"step", {"o: oscilator(fce=3,amp=2);", "m: mixer(op=o);", kShowM}, {}},
    {"ramp down", {"o: oscilator(fce=4,freq=-1,phase=5);", "m: mixer(op=o);", kShowM},
     {"nivale.plg:4: b0.plg 'm': warning: op=o: oscilator 'o' gives mixer op -1, which is not an operation: 0-13, 21 "
      "(it gives at most 5)"}},
    {"no such wave", {"o: oscilator(fce=5);", "output: screen(pal=pal0,shade=o);"},
     {"nivale.plg:3: b0.plg 'o': oscilator fce 5 is not a function: 0-4"}},
};

TEST(DiagnosticsInProcess, ParametersAreReadAsTheEngineReadsThem) {
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.what);
        x11test::Production p = x11test::Production::plain();
        p.sections[0] = c.scene1;
        std::string want;
        for (const std::string& f : c.findings) want += f + "\n";
        EXPECT_EQ(listed(judge(p)), want);
    }
}

}  // namespace
