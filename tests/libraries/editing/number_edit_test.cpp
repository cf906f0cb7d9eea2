/*
 * Parses small scripts held in memory, lists the numbers of a scene, steps them and writes them
 * back, with no file involved. section_numbers gives each number its place in the bytes, nudged
 * makes the new text, replaced puts it at that place, and find_number looks the number up in a
 * fresh listing of the edited script. Offsets belong to the exact bytes they were listed from, so
 * a script is listed again after an edit. The shared script is checked with both kinds of line
 * ends.
 */
#include "libraries/editing/number_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using number_edit::ScriptNumber;

namespace {

// Scene b0.plg with its own numbers and an include; the included section
// repeats a parameter and splits a number over two lines.
const char kScript[] =
    "b0.plg {\n"                                             // 1
    "# comment\n"                                            // 2
    "pic = texture(in=plasma.png);\n"                        // 3
    "fade: oscilator(fce=1,amp=128,add=-2.5,freq=fade2);\n"  // 4
    "k: constant(k=1.5e2);\n"                                // 5
    "<common>\n"                                             // 6
    "p: path(num=3,y=0,10.5,-20,time=t);\n"                  // 7
    "}\n"                                                    // 8
    "b1.plg {\n"                                             // 9
    "<common>\n"                                             // 10
    "}\n"                                                    // 11
    "common {\n"                                             // 12
    "mix: mixer(op=4,int=0.5,int=9,tex=pic);\n"              // 13
    "w: window(x=1\n"                                        // 14
    "2,y=3);\n"                                              // 15
    "}\n";                                                   // 16

// Puts a CR before each LF. The text must have plain LF line ends: a CR already there would be
// doubled.
std::string with_crlf(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// What one entry of section_numbers should hold. The byte offset is not here, since it differs
// between LF and CRLF; the tests check it against the script's bytes instead.
struct Listed {
    const char* section;
    int line;
    const char* label;
    const char* param;
    const char* text;
    // integer follows the parameter, not the way its value is written: amp is 128 and not integer,
    // int is 0.5 and integer.
    bool editable, integer;
    const char* note;
};

const Listed kListed[] = {
    {"b0.plg", 4, "fade", "fce", "1", true, true, ""},
    {"b0.plg", 4, "fade", "amp", "128", true, false, ""},
    {"b0.plg", 4, "fade", "add", "-2.5", true, false, ""},
    {"b0.plg", 4, "fade", "freq", "fade2", false, false, "label: fade2"},
    {"b0.plg", 5, "k", "k", "1.5e2", true, false, ""},
    {"b0.plg", 7, "p", "num", "3", true, true, ""},
    {"b0.plg", 7, "p", "y[1]", "0", true, false, ""},
    {"b0.plg", 7, "p", "y[2]", "10.5", true, false, ""},
    {"b0.plg", 7, "p", "y[3]", "-20", true, false, ""},
    {"b0.plg", 7, "p", "time", "t", false, false, "label: t"},
    {"common", 13, "mix", "op", "4", true, true, ""},
    {"common", 13, "mix", "int", "0.5", true, true, ""},
    {"common", 14, "w", "x", "12", false, true, "not stepped: split over lines"},
    {"common", 15, "w", "y", "3", true, true, ""},
};

TEST(NumberEdit, ListsASceneNumbersAtTheirBytesWithLfOrCrlf) {
    for (const std::string& bytes : {std::string(kScript), with_crlf(kScript)}) {
        const bool crlf = bytes.find('\r') != std::string::npos;
        const std::vector<ScriptNumber> got = number_edit::section_numbers(bytes, "b0.plg");
        // An ASSERT, because the loop below uses the same index in kListed and would run past its
        // end if more were found.
        ASSERT_EQ(got.size(), std::size(kListed)) << (crlf ? "CRLF" : "LF");
        for (size_t i = 0; i < got.size(); ++i) {
            const Listed& want = kListed[i];
            const ScriptNumber& n = got[i];
            SCOPED_TRACE(std::string(crlf ? "CRLF " : "LF ") + want.label + " " + want.param);
            EXPECT_EQ(n.section, want.section);
            EXPECT_EQ(n.line, want.line);
            EXPECT_EQ(n.label, want.label);
            EXPECT_EQ(n.param, want.param);
            EXPECT_EQ(n.text, want.text);
            EXPECT_EQ(n.editable, want.editable);
            EXPECT_EQ(n.integer, want.integer);
            EXPECT_EQ(n.note, want.note);
            // A number split over lines is left out: its text is 12, but its bytes have a line
            // break between the 1 and the 2.
            if (n.editable) {
                EXPECT_EQ(bytes.substr(n.offset, n.length), n.text);
            }
        }
    }
    // A section the script does not have gives an empty list.
    EXPECT_TRUE(number_edit::section_numbers(kScript, "b5.plg").empty());
}

// The values listed are the items the line itself reads (engine/script.h's
// param_items): the first of a name in small letters, and a list's fields
// without empty ones, which are no items ("y=1,,2": 2 is y[2], not y[3]).
TEST(NumberEdit, ListsTheItemsTheLineReads) {
    const std::string script = "b0.plg {\np: path(num=3,y=1,,2,NUM=4,num=5,time=0);\n}\n";
    std::vector<std::string> got;
    const std::vector<ScriptNumber> numbers = number_edit::section_numbers(script, "b0.plg");
    for (const ScriptNumber& n : numbers) got.push_back(n.param + "=" + n.text);
    EXPECT_EQ(got, (std::vector<std::string>{"num=3", "y[1]=1", "y[2]=2", "time=0"}));
    // Guards numbers[2] below; the EXPECT above would let the test go on with a shorter list.
    ASSERT_EQ(numbers.size(), 4u);
    EXPECT_TRUE(numbers[2].editable);
    // find gives the first comma, and two bytes on is the digit 2: the empty field is no item, but
    // its comma still counts in the offset.
    EXPECT_EQ(numbers[2].offset, script.find(",,2") + 2);
}

// Each edit starts from the unchanged bytes, so edits do not add up and the offsets listed at the
// start stay valid throughout the loop.
TEST(NumberEdit, AnEditChangesOneNumberAndFindsItAgain) {
    for (const std::string& bytes : {std::string(kScript), with_crlf(kScript)}) {
        for (const ScriptNumber& n : number_edit::section_numbers(bytes, "b0.plg")) {
            if (!n.editable) continue;
            SCOPED_TRACE(n.label + " " + n.param);
            const std::string now = number_edit::nudged(n.text, +1, false, n.integer);
            // Empty is nudged's answer for text that is no number; written back, it would delete
            // the value.
            ASSERT_FALSE(now.empty());
            const std::string edited = number_edit::replaced(bytes, n.offset, n.length, now);
            // Every byte before and after the number is as it was.
            EXPECT_EQ(edited.substr(0, n.offset), bytes.substr(0, n.offset));
            // The new text may have another length, so each side skips its own: when y[1] goes
            // from 0 to 0.1, the rest starts 3 bytes after the offset in edited and 1 byte after
            // it in bytes.
            EXPECT_EQ(edited.substr(n.offset + now.size()), bytes.substr(n.offset + n.length));
            const std::vector<ScriptNumber> again = number_edit::section_numbers(edited, "b0.plg");
            // n still carries the old text, so the match cannot rest on the value.
            const ScriptNumber* found = number_edit::find_number(again, n);
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->text, now);
        }
    }
}

TEST(NumberEdit, FindsANumberAgainOnlyAtItsPlace) {
    const std::vector<ScriptNumber> before = number_edit::section_numbers(kScript, "b0.plg");
    // Second in kListed; the check below stops the test if that order changes.
    const ScriptNumber& amp = before[1];
    ASSERT_EQ(amp.param, "amp");
    const std::string script(kScript);
    // A later line edited: the number is where it was.
    std::string later = script;
    later.replace(later.find("op=4"), 4, "op=5");
    const std::vector<ScriptNumber> after_later = number_edit::section_numbers(later, "b0.plg");
    ASSERT_NE(number_edit::find_number(after_later, amp), nullptr);
    EXPECT_EQ(number_edit::find_number(after_later, amp)->offset, amp.offset);
    // A line put in above it: it is no longer at its place.
    std::string above = script;
    above.insert(above.find("pic ="), "x: constant(k=1);\n");
    EXPECT_EQ(number_edit::find_number(number_edit::section_numbers(above, "b0.plg"), amp), nullptr);
}

// A coarse step is a tenth of the leading digit's place, a fine one a tenth of that: 128 moves by
// 10 or 1, 0.5 by 0.01 or 0.001. Zero has no leading digit and moves by 0.1 or 0.01. Integers move
// by at least 1, so 4 goes to 5 but 320 to 330. A written plus sign, closing zeros and the
// exponent stay: 2.50 becomes 2.60, 1.5e2 becomes 1.6e2.
TEST(NumberEdit, NudgesByTheNumbersMagnitude) {
    struct Case {
        const char* text;
        // +1 raises the value, whatever its sign: -2.5 becomes -2.4.
        int direction;
        bool fine, integer;
        // Empty where the text is not wholly a number, as in "1.5x" or a lone "-".
        const char* want;
    };
    const Case cases[] = {
        {"128", +1, false, false, "138"},
        {"128", +1, true, false, "129"},
        {"128", -1, false, false, "118"},
        {"0.5", +1, false, false, "0.51"},
        {"0.5", -1, true, false, "0.499"},
        {"-2.5", +1, false, false, "-2.4"},
        {"-0.01", +1, false, false, "-0.009"},
        {"0.1", -1, false, false, "0.09"},
        {"0", +1, false, false, "0.1"},
        {"0", -1, true, false, "-0.01"},
        {"2.50", +1, false, false, "2.60"},
        {"+3.0", -1, false, false, "+2.9"},
        {"1.5e2", +1, false, false, "1.6e2"},
        {"2E-3", -1, true, false, "1.99E-3"},
        {"4", +1, false, true, "5"},
        {"4", -1, true, true, "3"},
        {"320", +1, false, true, "330"},
        {"320", +1, true, true, "321"},
        {"0", -1, false, true, "-1"},
        {"4.7", +1, false, true, "5"},
        {"fade", +1, false, false, ""},
        {"1.5x", +1, false, false, ""},
        {"-", +1, false, false, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(number_edit::nudged(c.text, c.direction, c.fine, c.integer), c.want)
            << c.text << " " << c.direction << (c.fine ? " fine" : " coarse") << (c.integer ? " integer" : "");
}

}  // namespace
