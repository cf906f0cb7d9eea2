// kestrin-dat check judges parameter values by the scene language's table:
// one small script per diagnostic, each with its class and its place.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/tool_files.h"
#include "tests/support/tool_run.h"
#include "tests/support/x11_support.h"

namespace {

using tt::Bytes;

// Seven scenes showing one picture; scene 1's statements are replaced by the
// case's own, from line 2 (a picture labelled t stands on line 2).
struct Production {
    // The program runs inside this folder, so its reports start with the bare file name that
    // script_lines looks for.
    tt::TempDir dir;

    explicit Production(const std::string& scene1) {
        Bytes values(8 * 6);
        // One byte for each of the 48 pixels; the largest is 47 * 5 = 235, so no value wraps
        // around in its byte.
        for (size_t i = 0; i < values.size(); ++i) values[i] = uint8_t(i * 5);
        // The entry names have to match the script, which reads pic.png in its picture line and
        // fire.pal in its output lines.
        tt::write(dir / "nivale.dat",
                  tt::raw_archive({{"pic.png", tt::png8(8, 6, values)}, {"fire.pal", tt::palette_table()}}));
        tt::write(dir / "nivale.xm", x11test::xm_bytes({.orders = 16, .patterns = 2, .rows = 64}));
        const std::string picture = "t = texture(in=pic.png);\n";
        std::string script = "b0.plg {\n" + picture + scene1 + "}\n";
        // Counts from 1 because b0 is already written; with b1 to b6 that makes seven. These
        // scenes hold just a picture and its output, so a script line in the report comes from the
        // case's own statements.
        for (int i = 1; i < 7; ++i)
            script += "b" + std::to_string(i) + ".plg {\n" + picture + "output: screen(pal=fire.pal,in=t);\n}\n";
        tt::write(dir / "nivale.plg", script);
    }

    // Both names are relative to the folder given as the last argument. A full path here would no
    // longer fit the expected lines, which begin with "nivale.plg:".
    tt::Result check() { return tt::run(KESTRIN_DAT, {"check", "nivale.dat", "nivale.plg"}, dir.path()); }
};

// The lines of check's report that are about the script.
std::vector<std::string> script_lines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    // rfind with position 0 can match only at the start of the line, which makes it a prefix test.
    // A line that names the script further on is left out, as is whatever the report says about
    // other files.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("nivale.plg", 0) == 0) lines.push_back(line);
    return lines;
}

// Runs the real program once per case and compares both its exit status and its report. An error
// gives status 1; a warning or silence gives 0. An op certain to be wrong, from a number, a
// constant or an oscilator held at one time, is an error, while one that only passes through wrong
// values is a warning. A missing alternative is a warning in a fork, which shows a blank picture,
// but an error in a selector, where choosing it stops the show.
TEST(LanguageCheck, ParameterValuesAreJudgedByTheTable) {
    const std::string show_m = "output: screen(pal=fire.pal,in=m);\n";
    const std::string show_f = "output: screen(pal=fire.pal,in=f);\n";
    // Left open on purpose: the case adds the label it tests and the closing ");".
    const std::string shade_by = "output: screen(pal=fire.pal,in=t,shade=";
    struct Case {
        const char* what;
        std::string scene1;
        // False stands for a warning as well as for no report; the line below tells the two apart.
        bool error;
        std::string line;  // the one report line about the script; "" for none
    };
    // The ops allowed are 0-13 and 21, and the oscilator cases are worked out against them. Sine:
    // add 12 and amp 3 give 9-15, so 14 is the first outside; add 5 gives 2-8, which fits. Square
    // takes just two values: 12 - 9 = 3 and 12 + 9 = 21 are both allowed, 12 + 4 = 16 is not. A
    // ramp up from 0 first fails at 14, one down from 5 at -1. Sawtooth runs from 9.5 to below
    // 13.5, cut to 9-13. With num=6 and s1, s3 given, three missing names are listed and s6 is
    // counted.
    const Case cases[] = {
        {"constant op outside the operations", "m: mixer(in=t,op=14);\n" + show_m, true,
         "nivale.plg:3: b0.plg 'm': mixer op 14 is not an operation: 0-13, 21"},
        {"op cut toward zero before it is judged", "m: mixer(in=t,op=22.5);\n" + show_m, true,
         "nivale.plg:3: b0.plg 'm': mixer op 22 is not an operation: 0-13, 21"},
        {"op 21 is an operation", "m: mixer(in=t,op=21,int=1);\n" + show_m, false, ""},
        {"op through a constant line", "k = constant(k=17);\nm: mixer(in=t,op=k);\n" + show_m, true,
         "nivale.plg:4: b0.plg 'm': op=k: constant 'k' gives mixer op 17, which is not an operation: 0-13, 21"},
        {"sine op leaving the operations", "o: oscilator(fce=1,amp=3,add=12);\nm: mixer(in=t,op=o);\n" + show_m,
         false,
         "nivale.plg:4: b0.plg 'm': warning: op=o: oscilator 'o' gives mixer op 14, which is not an operation: "
         "0-13, 21 (it gives 9-15)"},
        {"sine op inside the operations", "o: oscilator(fce=1,amp=3,add=5);\nm: mixer(in=t,op=o);\n" + show_m, false,
         ""},
        {"square op jumping over the gap", "o: oscilator(fce=2,amp=9,add=12);\nm: mixer(in=t,op=o);\n" + show_m,
         false, ""},
        {"square op landing in the gap", "o: oscilator(fce=2,amp=4,add=12);\nm: mixer(in=t,op=o);\n" + show_m,
         false, "nivale.plg:4: b0.plg 'm': warning: op=o: oscilator 'o' gives mixer op 16, which is not an operation: "
                "0-13, 21 (it gives 8, 16)"},
        {"ramp op grows without end", "o: oscilator(fce=4,freq=2);\nm: mixer(in=t,op=o);\n" + show_m, false,
         "nivale.plg:4: b0.plg 'm': warning: op=o: oscilator 'o' gives mixer op 14, which is not an operation: "
         "0-13, 21 (it gives at least 0)"},
        {"ramp op running down without end", "o: oscilator(fce=4,freq=-1,phase=5);\nm: mixer(in=t,op=o);\n" + show_m,
         false, "nivale.plg:4: b0.plg 'm': warning: op=o: oscilator 'o' gives mixer op -1, which is not an operation: "
                "0-13, 21 (it gives at most 5)"},
        {"oscilator held at one time outside the operations",
         "o: oscilator(fce=1,amp=0,add=16,time=2);\nm: mixer(in=t,op=o);\n" + show_m, true,
         "nivale.plg:4: b0.plg 'm': op=o: oscilator 'o' gives mixer op 16, which is not an operation: 0-13, 21 (it "
         "gives 16)"},
        {"sawtooth op from phase to below phase + amp", "o: oscilator(fce=0,amp=4,phase=9.5);\nm: mixer(in=t,op=o);\n" + show_m,
         false, ""},
        {"op from an oscilator with a changing amplitude is not judged",
         "a: oscilator(fce=4);\no: oscilator(fce=1,amp=a);\nm: mixer(in=t,op=o);\n" + show_m, false, ""},
        {"oscilator function outside its set", "o: oscilator(fce=7);\n" + shade_by + "o);\n", true,
         "nivale.plg:3: b0.plg 'o': oscilator fce 7 is not a function: 0-4"},
        {"fork with fewer alternatives than num", "f: fork(num=3,type=3,t1=0,t2=1,s1=t,s2=t);\n" + show_f, false,
         "nivale.plg:3: b0.plg 'f': warning: num=3 but s3 is not given: the fork shows a blank picture there"},
        {"fork with many missing", "f: fork(num=6,type=3,s1=t,s3=t);\n" + show_f, false,
         "nivale.plg:3: b0.plg 'f': warning: num=6 but s2, s4, s5 and 1 more are not given: the fork shows a blank picture "
         "there"},
        {"selector with fewer values than num", "s: selector(num=3,type=2,key='a,v1=1,v2=2);\n" + shade_by + "s);\n",
         true, "nivale.plg:3: b0.plg 's': num=3 but v3 is not given: choosing it stops the show"},
        {"fork num below two", "f: fork(num=1,type=3,s1=t);\n" + show_f, true,
         "nivale.plg:3: b0.plg 'f': fork num 1 is not a number of alternatives: 2-4096"},
        {"path with fewer values than num", "p: path(num=5,time=1,y=0,10,20);\n" + shade_by + "p);\n", false,
         "nivale.plg:3: b0.plg 'p': warning: num=5 but y= gives 3 values: the missing ones read as 0"},
        {"path with its values", "p: path(num=3,time=1,y=0,10,20);\n" + shade_by + "p);\n", false, ""},
        {"key code above 255 in a timed fork", "f: fork(num=2,type=3,on=300,s1=t,s2=t);\n" + show_f, true,
         "nivale.plg:3: b0.plg 'f': fork on 300 is not a key code: 0-255"},
        {"key list code above 255", "s: selector(num=2,type=1,k1='a,k2=256,v1=1,v2=2);\n" + shade_by + "s);\n", true,
         "nivale.plg:3: b0.plg 's': selector k2 256 is not a key code: 0-255"},
        {"negative key code", "s: selector(num=2,type=0,inc=-1,dec='b,v1=1,v2=2);\n" + shade_by + "s);\n", true,
         "nivale.plg:3: b0.plg 's': selector inc -1 is not a key code: 0-255"},
        {"key code no key gives", "s: selector(num=2,type=2,key=0,v1=1,v2=2);\n" + shade_by + "s);\n", false,
         "nivale.plg:3: b0.plg 's': warning: key=0: no key gives code 0; the selector never sees it"},
        {"Escape as a key", "f: fork(num=2,type=2,on='x,key=27,s1=t,s2=t);\n" + show_f, false,
         "nivale.plg:3: b0.plg 'f': warning: key=27: code 27 is Escape, which ends the show; the fork never sees it"},
        {"number where a picture is needed", "m: mixer(in=t,tex=5);\n" + show_m, true,
         "nivale.plg:3: b0.plg 'm': tex=5: a number cannot stand here; tex= takes the label of a line that gives "
         "pictures"},
        {"picture where a number is needed", shade_by + "t);\n", true,
         "nivale.plg:3: b0.plg 'output': shade=t: 't' is a texture, which gives pictures; a number is needed here"},
        {"screen resolution zero", "output: screen(pal=fire.pal,in=t,xres=0);\n", true,
         "nivale.plg:3: b0.plg 'output': screen xres 0 is not a resolution: at least 1"},
        {"alternative named by a wrong label", "f: fork(num=2,type=3,s1=t,s2=u);\n" + show_f, true,
         "nivale.plg:3: b0.plg 'f': s2=u: label 'u' is not defined"},
        {"intensity in capitals", "m: mixer(in=t,op=3,Int=9);\n" + show_m, false,
         "nivale.plg:3: b0.plg 'm': warning: parameter 'Int' is written in capitals and ignored; write int="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder and new files for each case, so nothing a case writes can reach the next
        // one.
        Production p(c.scene1);
        const tt::Result r = p.check();
        EXPECT_EQ(r.status, c.error ? 1 : 0) << r.out << r.err;
        const std::vector<std::string> lines = script_lines(r.out);
        // A case without a line must be silent about the script: an unexpected warning fails here,
        // though it would leave the exit status at 0.
        if (c.line.empty()) {
            EXPECT_TRUE(lines.empty()) << r.out;
        } else {
            // Exactly one line, so a mistake that sets off a second report fails too. It is an
            // ASSERT because lines[0] is read next; when it fails the whole test ends, and the
            // cases after this one are not run.
            ASSERT_EQ(lines.size(), 1u) << r.out;
            EXPECT_EQ(lines[0], c.line);
        }
    }
}

}  // namespace
