/*
 * Checks how scene script text becomes a chain of statements, and which place an error is pinned
 * to. The first group writes nivale.plg into a temporary directory and goes through Load_Script,
 * comparing the labels and parameters found along the chain's next pointers. The StatementReader
 * tests use ScriptText directly and look at kinds, line ranges and labels before any Script
 * exists. Tests that ask for a label load first, then call set_Master on the head, then plg_Get,
 * and delete the head at the end whether or not an error was raised.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/error.h"
#include "engine/plugin.h"
#include "engine/script.h"
#include "engine/script_text.h"
#include "engine/show.h"
#include "tests/support/engine_errors.h"
#include "tests/support/test_support.h"

namespace {

using testsupport::write_file;

// Two parallel lists: index i in both belongs to the same statement of the chain.
struct Loaded {
    std::vector<std::string> labels;  // head first
    std::vector<std::string> params;
};

// Uses a Show of its own, so one call inherits nothing from the fixture's show or from an earlier
// call. The text is copied into strings before the head is deleted. A section that adds nothing
// gives a null head, which leaves both lists empty.
Loaded load(const char* section) {
    Loaded out;
    Show show;
    Script* head = Load_Script(show, section, nullptr);
    for (Script* s = head; s; s = s->next) {
        out.labels.emplace_back(s->label);
        out.params.emplace_back(s->params);
    }
    delete head;
    return out;
}

class Loader : public testsupport::TempDirTest {
protected:
    Show show;
};

// Both the ':' and the '=' form are declarations. The line for c stands after the closing brace,
// so it must not appear in the chain.
TEST_F(Loader, ReadsASectionWithTheLastDeclarationAtTheHead) {
    write_file("nivale.plg", "b0.plg {\n# test\na: screen(in=b);\nb = texture(in=pic.png);\n}\nc: constant(k=1);\n");
    const Loaded l = load("b0.plg");
    EXPECT_EQ(l.labels, (std::vector<std::string>{"b", "a"}));
}

// A comma between parameters comes out as a space, and a line end inside a statement adds nothing,
// so stray "hello" fuses with the next label into "helloa". Indenting a continued line cuts the
// parameters there: yres=240 is lost and only " xres=320 " remains.
TEST_F(Loader, JoinsStatementsAndDropsCommentsAndBlankLines) {
    struct Case {
        const char* name;
        const char* body;
        std::vector<std::string> labels;
        std::vector<std::string> params;
    } cases[] = {
        {"two lines", "a: screen(xres=320,\nyres=240,in=b);\n", {"a"}, {" xres=320 yres=240 in=b"}},
        {"comment inside", "a: screen(xres=320,\n# note\nyres=240,in=b);\n", {"a"}, {" xres=320 yres=240 in=b"}},
        {"indented continuation", "a: screen(xres=320,\n  yres=240);\n", {"a"}, {" xres=320 "}},
        {"stray text", "hello\na: screen(in=b);\n", {"helloa"}, {" in=b"}},
        {"blank lines", "\na: constant(k=1);\n\n\nb: constant(k=2);\n", {"b", "a"}, {" k=2", " k=1"}},
        {"brace joined to unfinished", "x: constant(k=1)\n}\ny: constant(k=2);\n", {"x"}, {" k=1"}},
        {"unfinished at the end", "a: constant(k=1);\nb: constant(k=2)", {"a"}, {" k=1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The brace added here matters to two rows. Where x lacks its ';', the statement swallows
        // its own '}' and the whole y line, and this brace closes the section. Where b lacks its
        // ';', this brace is swallowed too, the file ends inside the statement, and b is dropped.
        write_file("nivale.plg", std::string("b1.plg {\n") + c.body + "\n}\n");
        const Loaded l = load("b1.plg");
        EXPECT_EQ(l.labels, c.labels);
        EXPECT_EQ(l.params, c.params);
    }
}

// The text mixes a comment, a blank line inside a statement, an include and a header without a
// brace, so a carriage return left behind at any of these would show up as a different label or
// parameter.
TEST_F(Loader, LineFeedAndCarriageReturnLineFeedFilesLoadAlike) {
    const std::string lf =
        "common\nshared = constant(k=7);\n}\n\nb0.plg {\n# c\na: screen(xres=1,\n\nyres=2);\n<common>\nz: "
        "constant(k=1);\n}\n";
    std::string crlf;
    for (char c : lf) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    write_file("nivale.plg", lf);
    const Loaded a = load("b0.plg");
    write_file("nivale.plg", crlf);
    const Loaded b = load("b0.plg");
    EXPECT_EQ(a.labels, (std::vector<std::string>{"z", "shared", "a"}));
    EXPECT_EQ(a.labels, b.labels);
    EXPECT_EQ(a.params, b.params);
}

// The request "b1.plg" is a prefix of the earlier line "b1.plgx", so that section is taken, and
// the exact header further down is not reached.
TEST_F(Loader, HeaderMatchesByPrefixFromTheFileStart) {
    write_file("nivale.plg", "b1.plgx\na: constant(k=1);\n}\nb1.plg {\nb: constant(k=2);\n}\n");
    EXPECT_EQ(load("b1.plg").labels, std::vector<std::string>{"a"});
}

// The included lines take the place of <lib> between first and last, and the chain then reads in
// reverse. An include of an undefined section is skipped without an error.
TEST_F(Loader, IncludesLoadIntoTheSameChainInPlace) {
    write_file("nivale.plg",
               "lib {\nl1: constant(k=1);\nl2: constant(k=2);\n}\n"
               "b0.plg\nfirst: constant(k=0);\n<lib>\nlast: constant(k=3);\n<missing>\n}\n");
    EXPECT_EQ(load("b0.plg").labels, (std::vector<std::string>{"last", "l2", "l1", "first"}));
}

// The script file exists here, so an unknown section gives null; a script file that cannot be
// opened raises an error instead.
TEST_F(Loader, AMissingSectionAddsNothing) {
    write_file("nivale.plg", "b0.plg\na: constant(k=1);\n}\n");
    EXPECT_EQ(Load_Script(show, "b9.plg", nullptr), nullptr);
}

// The comment is longer than the 255 characters allowed for a statement and ends in ';'. Neither
// may count, and the tail must not be taken for the start of the next statement.
TEST_F(Loader, ALongCommentStaysAComment) {
    write_file("nivale.plg", "b0.plg\n#" + std::string(600, 'x') + ";\na: constant(k=1);\n}\n");
    EXPECT_EQ(load("b0.plg").labels, std::vector<std::string>{"a"});
}

// The first check relies on no script having been written yet. In the last one no single line is
// too long: the pieces have 16, 201 and 62 characters, and only their sum of 279 breaks the limit.
TEST_F(Loader, BadFilesFailWithAMessageNamingTheCause) {
    KESTRIN_EXPECT_ENGINE_REPORT(Load_Script(show, "b0.plg", nullptr), 1,
                               "-> Error: Load_Script(): cannot open scene script 'nivale.plg' !\n");
    write_file("nivale.plg", "b0.plg\n<loop>\n}\nloop\n<again>\n}\nagain\n<loop>\n}\n");
    KESTRIN_EXPECT_ENGINE_REPORT(Load_Script(show, "b0.plg", nullptr), 1, "-> Error: Load_Script(): section 'loop' includes itself !\n");
    write_file("nivale.plg", "b0.plg\na: constant(k=1,\n" + std::string(200, 'q') + ",\n" + std::string(60, 'r') + ");\n}\n");
    KESTRIN_EXPECT_ENGINE_REPORT(Load_Script(show, "b0.plg", nullptr), 1,
                               "-> Error: Load_Script(): statement longer than 255 characters in section 'b0.plg' !\n");
}

TEST_F(Loader, AStatementOfExactly255CharactersFits) {
    // 254 characters of text plus its line end.
    std::string decl = "a: constant(k=1,x=" + std::string(254 - 20, 'y') + ");";
    // The text around the filler is 18 + 2 = 20 characters, hence 254 - 20 of 'y'. This stops the
    // test if an edit to that text moves it off the boundary.
    ASSERT_EQ(decl.size(), 254u);
    write_file("nivale.plg", "b0.plg\n" + decl + "\n}\n");
    EXPECT_EQ(load("b0.plg").labels, std::vector<std::string>{"a"});
}

TEST_F(Loader, ErrorsNameTheLineWhereTheirStatementStarted) {
    write_file("nivale.plg",
               "b0.plg {\n"                    // 1
               "# a comment\n"                 // 2
               "a: constant(k=1);\n"           // 3
               "<inc>\n"                       // 4
               "b: window(x=1,\n"              // 5
               "in=nobody);\n"                 // 6
               "d: path(num=3);\n"             // 7
               "}\n"                           // 8
               "inc\n"                         // 9
               "c: Screen(pal=p);\n"           // 10
               "}\n"                           // 11
               "long\n"                        // 12
               "e: constant(k=1);\n"           // 13
               "f: constant(\n" +              // 14
                   std::string(300, 'q') + "\n}\n");
    const struct {
        const char* section;  // loaded
        const char* label;    // then asked for; null: the load fails
        std::string text, where_section, where_label;
        int where_line;
    } cases[] = {
        {"b0.plg", "b", "plg_Get(): label 'nobody' doesn't exists", "b0.plg", "b", 5},
        {"b0.plg", "c", "plg_Get(): plugin 'Screen' doesn't exists", "inc", "c", 10},
        {"b0.plg", "d", "lst_Parse(): parameter y= is compulsory", "b0.plg", "d", 7},
        {"long", nullptr, "Load_Script(): statement longer than 255 characters in section 'long'", "long", "", 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Stays null when the load itself throws, so the delete after the handler is harmless for
        // that row.
        Script* head = nullptr;
        try {
            head = Load_Script(show, c.section, nullptr);
            // A row without a label expects the load to throw, so getting here with one is already
            // a failure.
            ASSERT_NE(c.label, nullptr) << "loaded";
            head->set_Master(head);
            head->plg_Get(c.label);
            ADD_FAILURE() << "no error";
        } catch (const EngineError& e) {
            // The text is the bare message; the "-> Error: " in front and the " !" behind belong
            // to the printed report.
            EXPECT_EQ(e.text, c.text);
            EXPECT_EQ(e.section, c.where_section);
            EXPECT_EQ(e.label, c.where_label);
            EXPECT_EQ(e.file, "nivale.plg");
            EXPECT_EQ(e.line, c.where_line);
        }
        delete head;
    }
}

// --- the statement reader ---------------------------------------------------

TEST(StatementReader, YieldsEachStatementWithItsLinesAndLabel) {
    using K = Statement::Kind;
    ScriptText text("b0.plgx\n"          // 1: a longer name: b0.plg's header is here
                    "b0.plg {\n"         // 2
                    "# a comment\n"      // 3
                    "a: screen(x=1,\n"   // 4
                    "\n"                 // 5
                    "# inside\n"         // 6
                    "y=2);\n"            // 7
                    "<lib>\n"            // 8
                    "\n"                 // 9
                    "hello\n"            // 10
                    "b = mixer(op=1);\n" // 11
                    "c: constant(k=1)\n" // 12
                    "}\n"                // 13
                    "d: constant(k=2);\n" // 14
                    "}\n"                // 15
                    "lib\n"              // 16
                    "e: constant(k=3)");  // 17: the file ends inside it
    struct Expected {
        K kind;
        int first, last;
        // The lines that make up the statement. Comment lines are left out, but a blank line
        // inside it counts: the first statement spans 2 to 7 and lists 2, 4, 5, 7.
        std::vector<int> lines;
        std::string label, include;
    };
    const SectionText* s = text.section("b0.plg");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->header_line, 1);
    EXPECT_EQ(text.section("b0"), s) << "one header, read once, whatever the name";
    EXPECT_EQ(text.section("b1.plg"), nullptr);
    const std::vector<Expected> want = {
        {K::kDeclaration, 2, 7, {2, 4, 5, 7}, "b0.plg", ""},  // "b0.plg {" begins a statement
        {K::kInclude, 8, 8, {8}, "", "lib"},
        {K::kDeclaration, 10, 11, {10, 11}, "hellob", ""},
        {K::kDeclaration, 12, 14, {12, 13, 14}, "c", ""},
        {K::kEnd, 15, 15, {15}, "", ""},
    };
    // Must stop the test on a mismatch, because the loop below indexes both lists by the same i.
    ASSERT_EQ(s->statements.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        const Statement& got = s->statements[i];
        EXPECT_EQ(got.kind, want[i].kind);
        EXPECT_EQ(got.first_line, want[i].first);
        EXPECT_EQ(got.last_line, want[i].last);
        EXPECT_EQ(got.lines, want[i].lines);
        EXPECT_EQ(got.label, want[i].label);
        EXPECT_EQ(got.include, want[i].include);
    }
    const SectionText* lib = text.section("lib");
    ASSERT_NE(lib, nullptr);
    // With no '}' before the end of the file there is no kEnd entry, only the unfinished
    // statement, whose label is still read.
    ASSERT_EQ(lib->statements.size(), 1u);
    EXPECT_EQ(lib->statements[0].kind, K::kUnfinished);
    EXPECT_EQ(lib->statements[0].label, "e");
    EXPECT_EQ(lib->statements[0].first_line, 17);
}

// After the too-long statement nothing more is read, neither b nor the closing brace, so the list
// has one entry. Its last line is 3, the line that went over the limit. The NUL is added as a
// separate string because a plain literal would end there.
TEST(StatementReader, StopsAtAStatementTooLongAndTakesIncludeNamesUpToANul) {
    ScriptText text("s\na: constant(k=1,\n" + std::string(300, 'q') + "\nb: constant(k=2);\n}\nt\n<li" +
                    std::string(1, '\0') + "x>\n}\n");
    const SectionText* s = text.section("s");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->statements.size(), 1u);
    EXPECT_EQ(s->statements[0].kind, Statement::Kind::kTooLong);
    EXPECT_EQ(s->statements[0].first_line, 2);
    EXPECT_EQ(s->statements[0].last_line, 3);
    const SectionText* t = text.section("t");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->statements[0].include, "li");
}

TEST_F(Loader, LoadsFromTheShowsReadingWithoutTheFile) {
    show.script_text = std::make_shared<ScriptText>("b0.plg\na: constant(k=1);\n<lib>\n}\nlib\nb: constant(k=2);\n}\n");
    Script* head = Load_Script(show, "b0.plg", nullptr);
    ASSERT_NE(head, nullptr);
    EXPECT_STREQ(head->label, "b");
    // A statement keeps the section it is written in, not the one asked for, and its line is
    // counted from the start of the whole text.
    EXPECT_EQ(head->section, "lib");
    EXPECT_EQ(head->line_number, 6);
    ASSERT_NE(head->next, nullptr);
    EXPECT_STREQ(head->next->label, "a");
    delete head;
}

// Errors found while a show is built or runs name the statement involved:
// an include that cannot be followed where it stands, a request that fails
// at the plug-in whose request it ended.
TEST_F(Loader, ErrorsOfIncludesAndRequestsNameTheirPlace) {
    std::string deep = "b0.plg\n<s1>\n}\n";  // s1 includes s2 ... until the loader refuses
    for (int i = 1; i <= 70; ++i) deep += "s" + std::to_string(i) + "\n<s" + std::to_string(i + 1) + ">\n}\n";
    const struct {
        const char* what;
        std::string script;
        const char* label;  // asked for a picture after the load; null: the load fails
        std::string text, section, where_label;
        int line;
    } cases[] = {
        {"cycle", "b0.plg\n<loop>\n}\nloop\n<again>\n}\nagain\n<loop>\n}\n", nullptr,
         "Load_Script(): section 'loop' includes itself", "again", "", 8},
        {"nested too deeply", deep, nullptr, "Load_Script(): includes nested too deeply in section 's64'", "s63", "",
         3 * 63 + 2},
        {"a label for a picture names a value", "b0.plg\nc: constant(k=1);\nm: mixer(op=0,in=c);\n}\n", "m",
         "stream request on value plugin", "b0.plg", "m", 3},
        {"a number for a picture", "b0.plg\nx: constant(k=1);\nm: mixer(op=0,in=5);\n}\n", "m",
         "stream request on value plugin", "b0.plg", "m", 3},
        {"through a line that gives no place", "b0.plg\nc: constant(k=1);\nm: mixer(op=0,in=c);\nw: mixer(op=0,in=m);\n}\n",
         "w", "stream request on value plugin", "b0.plg", "m", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file("nivale.plg", c.script);
        Script* head = nullptr;
        try {
            head = Load_Script(show, "b0.plg", nullptr);
            ASSERT_NE(c.label, nullptr) << "loaded";
            head->set_Master(head);
            head->plg_Get(c.label)->Plug(4, 4);
            ADD_FAILURE() << "no error";
        } catch (EngineError& e) {
            // Runs before the place is compared, and for load errors too: those rows also check
            // that the include's own place survives the call.
            e.at_failed_request(show);
            EXPECT_EQ(e.text, c.text);
            EXPECT_EQ(e.file, "nivale.plg");
            EXPECT_EQ(e.section, c.section);
            EXPECT_EQ(e.label, c.where_label);
            EXPECT_EQ(e.line, c.line);
        }
        delete head;
    }
}

}  // namespace
