#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/error.h"
#include "engine/script.h"
#include "engine/show.h"
#include "tests/fakes/test_support.h"

namespace {

using testsupport::write_file;

struct Loaded {
    std::vector<std::string> labels;  // head first
    std::vector<std::string> params;
};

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

TEST_F(Loader, ReadsASectionWithTheLastDeclarationAtTheHead) {
    write_file("nivale.plg", "b0.plg {\n# test\na: screen(in=b);\nb = texture(in=pic.png);\n}\nc: constant(k=1);\n");
    const Loaded l = load("b0.plg");
    EXPECT_EQ(l.labels, (std::vector<std::string>{"b", "a"}));
}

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
        write_file("nivale.plg", std::string("b1.plg {\n") + c.body + "\n}\n");
        const Loaded l = load("b1.plg");
        EXPECT_EQ(l.labels, c.labels);
        EXPECT_EQ(l.params, c.params);
    }
}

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

TEST_F(Loader, HeaderMatchesByPrefixFromTheFileStart) {
    write_file("nivale.plg", "b1.plgx\na: constant(k=1);\n}\nb1.plg {\nb: constant(k=2);\n}\n");
    EXPECT_EQ(load("b1.plg").labels, std::vector<std::string>{"a"});
}

TEST_F(Loader, IncludesLoadIntoTheSameChainInPlace) {
    write_file("nivale.plg",
               "lib {\nl1: constant(k=1);\nl2: constant(k=2);\n}\n"
               "b0.plg\nfirst: constant(k=0);\n<lib>\nlast: constant(k=3);\n<missing>\n}\n");
    EXPECT_EQ(load("b0.plg").labels, (std::vector<std::string>{"last", "l2", "l1", "first"}));
}

TEST_F(Loader, AMissingSectionAddsNothing) {
    write_file("nivale.plg", "b0.plg\na: constant(k=1);\n}\n");
    EXPECT_EQ(Load_Script(show, "b9.plg", nullptr), nullptr);
}

TEST_F(Loader, ALongCommentStaysAComment) {
    write_file("nivale.plg", "b0.plg\n#" + std::string(600, 'x') + ";\na: constant(k=1);\n}\n");
    EXPECT_EQ(load("b0.plg").labels, std::vector<std::string>{"a"});
}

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
        Script* head = nullptr;
        try {
            head = Load_Script(show, c.section, nullptr);
            ASSERT_NE(c.label, nullptr) << "loaded";
            head->set_Master(head);
            head->plg_Get(c.label);
            ADD_FAILURE() << "no error";
        } catch (const EngineError& e) {
            EXPECT_EQ(e.text, c.text);
            EXPECT_EQ(e.section, c.where_section);
            EXPECT_EQ(e.label, c.where_label);
            EXPECT_EQ(e.file, "nivale.plg");
            EXPECT_EQ(e.line, c.where_line);
        }
        delete head;
    }
}

}  // namespace
