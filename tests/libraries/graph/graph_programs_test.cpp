// kestrin-dat graph and kestrin-capture --graph run as programs: the pictures
// they write, the thumbnails in the capture's page against what each plug-in
// gave, and what they refuse.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/graph_fixture.h"
#include "tests/support/tool_files.h"
#include "tests/support/tool_run.h"
#include "libraries/format_files/blend_writer.h"
#include "tests/support/testdata.h"

namespace {

const std::string kDat = KESTRIN_DAT;
const std::string kCapture = KESTRIN_CAPTURE;
const std::string kProduction = std::string(KESTRIN_SOURCE_DIR) + "/production";
const std::string kModule = std::string(KESTRIN_TESTDATA) + "/modules/ballz-finalman-quickie.xm";
// Both tools must give this same text: kestrin-dat graph and kestrin-capture --graph are each
// checked against it.
const char kNoDot[] = "Graphviz's dot not found; install the Debian package 'graphviz'";

std::string text_of(const std::string& path) {
    const tt::Bytes b = tt::read(path);
    return std::string(b.begin(), b.end());
}

TEST(DatGraph, DrawsEveryScenesGraphOfTheBundledProduction) {
    tt::TempDir out;
    // The folder "pictures" does not exist yet, so the tool has to make it.
    const tt::Result r = tt::run(kDat, {"graph", "--out", out / "pictures", kProduction + "/nivale.plg"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> want = {"b0.svg", "b1.svg", "b2.svg", "b3.svg", "b4.svg", "b5.svg", "b6.svg"};
    // The whole list is compared, so a missing picture fails the test, and so does an extra or
    // temporary file.
    EXPECT_EQ(tt::list_dir(out / "pictures"), want);
    // Scenes count from 1 but files from 0: s = 4 looks in b3.svg for "scene 4 (b3.plg)".
    for (int s = 1; s <= 7; ++s) {
        const std::string svg = text_of(out / ("pictures/" + want[size_t(s - 1)]));
        EXPECT_NE(svg.find("<svg"), std::string::npos);
        EXPECT_NE(svg.find("scene " + std::to_string(s) + " (b" + std::to_string(s - 1) + ".plg)"), std::string::npos);
        EXPECT_NE(svg.find(">output</text>"), std::string::npos) << want[size_t(s - 1)];
        EXPECT_EQ(r.out.find(want[size_t(s - 1)]) != std::string::npos, true) << r.out;
    }
    // One picture of one scene; the lens scene's loop drawn in red.
    const tt::Result one = tt::run(kDat, {"graph", "--scene", "4", "-o", out / "lens.svg", kProduction + "/nivale.plg"});
    ASSERT_EQ(one.status, 0) << one.err;
    const std::string lens = text_of(out / "lens.svg");
    EXPECT_NE(lens.find(">lens_effect</text>"), std::string::npos);
    EXPECT_NE(lens.find("stroke=\"#c0392b\""), std::string::npos);
    // Scene 1's title must be absent, which shows that --scene kept the other scenes out of the
    // picture.
    EXPECT_EQ(lens.find("scene 1 ("), std::string::npos);
}

// Each refusal: its status, its message, and no picture left behind.
TEST(DatGraph, RefusesWithItsMessageAndWritesNothing) {
    struct Case {
        const char* what;
        std::string first_scene;
        std::vector<std::string> args;  // after "graph"
        bool without_dot;               // PATH with no dot on it
        // 1 when the run fails on its script, its files or a missing dot; 2 when the options
        // themselves are wrong.
        int status;
        std::string says;
    };
    const std::string fine = "t = texture(in=a.png);\noutput: screen(pal=p.pal,in=t);\n";
    const Case cases[] = {
        {"Graphviz missing", fine, {"-o", "g.svg"}, true, 1, kNoDot},
        {"an error in the script", "output: screen(pal=p.pal,in=nothing);\n", {"-o", "g.svg"}, false, 1,
         "nivale.plg:2: b0.plg 'output': in=nothing: label 'nothing' is not defined"},
        {"an unknown type word", "t = textur(in=a.png);\noutput: screen(pal=p.pal,in=t);\n", {"-o", "g.svg"}, false, 1,
         "unknown type word 'textur'; did you mean texture?"},
        {"the output over an input", fine, {"-o", "nivale.plg"}, false, 1, "is an input of this run"},
        {"a scene that is none", fine, {"--scene", "8", "-o", "g.svg"}, false, 2, "--scene takes 1 ... 7"},
        {"two places to write", fine, {"--out", "d", "-o", "g.svg"}, false, 2, "--out and -o exclude each other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new production, so nothing one case leaves behind can affect the next.
        const graph_test::Production p(c.first_scene);
        // Kept for the case whose -o names the script itself: the refusal must come before the
        // file is touched.
        const std::string script_before = text_of(p.dir / "nivale.plg");
        std::vector<std::string> args = {"graph"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The production's folder holds only nivale.dat and nivale.plg, so with it as the PATH no
        // dot can be found.
        const tt::Result r = tt::run(kDat, args, p.dir.path(), c.without_dot ? p.dir.path() : "");
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(tt::list_dir(p.dir.path()), (std::vector<std::string>{"nivale.dat", "nivale.plg"}));
        EXPECT_EQ(text_of(p.dir / "nivale.plg"), script_before);
    }
    // DOT text needs no Graphviz.
    const graph_test::Production p(fine);
    // Again a PATH with no dot, but this run must succeed. With no output named, b0.dot lands in
    // the working folder.
    const tt::Result dot = tt::run(kDat, {"graph", "--dot", "--scene", "1"}, p.dir.path(), p.dir.path());
    ASSERT_EQ(dot.status, 0) << dot.err;
    EXPECT_EQ(text_of(p.dir / "b0.dot").rfind("digraph kestrin {", 0), 0u);
}

// Turns decimal character references back into characters, so that labels and values compare as
// plain text: in "&#45;8" the digits "45" become '-', and the result is "-8". Named references
// such as "&amp;" stay as they are. The number must be decimal and fit one char; std::stoi throws
// on a hexadecimal one.
std::string unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "&#") == 0 && text.find(';', i) != std::string::npos) {
            const size_t end = text.find(';', i);
            out += char(std::stoi(text.substr(i + 2, end - i - 2)));
            // Leaves i on the ';', which the loop's own step then passes.
            i = end;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Decodes up to the first character that is not a base64 digit, so '=' padding or the end of the
// text stops it and leftover bits are dropped. "TWE=" has the digits 19, 22, 4: after two, acc is
// 1238 with 12 bits, and 1238 >> 4 gives 77 'M'; after the third, 79236 >> 2 cut to a byte gives
// 97 'a'.
tt::Bytes from_base64(const std::string& text) {
    const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    tt::Bytes out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        const size_t d = digits.find(c);
        if (d == std::string::npos) break;
        acc = acc << 6 | uint32_t(d);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // Bits already given out stay in the upper part of acc; the cast to a byte drops them,
            // so acc is never cleared.
            out.push_back(uint8_t(acc >> bits));
        }
    }
    return out;
}

// What each box of the page shows, by its label: its picture's palette
// indices, or its value's text.
struct Box {
    // Both stay 0, and indices empty, for a box without a picture.
    int width = 0, height = 0;
    tt::Bytes indices;
    std::string value;
};

// Cuts the page into pieces, each from one node's opening tag to the next one's, and reads each
// piece by searching its text. The first bold text is the label and the key in the map; two nodes
// with the same label would share one Box.
std::map<std::string, Box> boxes_of(const std::string& page) {
    std::map<std::string, Box> boxes;
    for (size_t at = page.find("<g id=\"node"); at != std::string::npos;) {
        const size_t next = page.find("<g id=\"node", at + 1);
        const std::string node = page.substr(at, next == std::string::npos ? std::string::npos : next - at);
        // Moves on before the checks below, so that the continue for a node without bold text
        // cannot loop forever.
        at = next;
        const size_t bold = node.find("font-weight=\"bold\"");
        if (bold == std::string::npos) continue;
        const size_t lo = node.find('>', bold) + 1;
        // Makes the entry even if neither picture nor value follows, so a box that shows nothing
        // can still be looked up.
        Box& box = boxes[unescape(node.substr(lo, node.find('<', lo) - lo))];
        const std::string uri = "data:image/png;base64,";
        const size_t image = node.find(uri);
        if (image != std::string::npos) {
            const size_t from = image + uri.size();
            std::string error;
            // A picture that does not decode is reported here, and the remaining boxes are still
            // read.
            EXPECT_TRUE(blend::decode_indexed_png(from_base64(node.substr(from, node.find('"', from) - from)), &box.width,
                                                  &box.height, &box.indices, &error))
                << error;
        }
        // The '>' is the end of the text's tag, so this finds text that begins with "= ". The '>'
        // is skipped and the sign kept: ">= &#45;8<" gives "= -8".
        const size_t value = node.find(">= ");
        if (value != std::string::npos) box.value = unescape(node.substr(value + 1, node.find('<', value) - value - 1));
    }
    return boxes;
}

// A copy of the picture that the next plug-in inverts in place: the copy's
// box shows the picture as the copy gave it, not as the frame ended.
TEST(CaptureGraph, EachBoxShowsWhatItsPlugInGaveAtThatFrame) {
    KESTRIN_NEEDS_TESTDATA();
    // dim feeds the screen's shade and shows a value, not a picture. pick passes on top, so
    // unasked_pic belongs to the graph without being asked for its picture.
    graph_test::Production p(
        "pic = texture(in=g.png);\n"
        "copy: mixer(op=2,tex=pic);\n"
        "top: mixer(op=12,in=copy);\n"
        "dim: oscilator(fce=4,freq=2,phase=-10);\n"
        "pick: fork(type=3,num=2,t1=-1,t2=1000,s1=top,s2=unasked_pic);\n"
        "unasked_pic: texture(in=a.png);\n"
        "output: screen(pal=p.pal,xres=32,yres=24,in=pick,shade=dim);\n");
    tt::write(p.dir / "nivale.xm", tt::read(kModule));
    const tt::Result r = tt::run(kCapture, {"--graph", "60", "page.html", "--out", "frames"}, p.dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // Frames count from 0, so 0 ... 60 makes 61 files.
    EXPECT_EQ(tt::list_dir(p.dir / "frames").size(), 61u);  // the run ends at the graph's frame
    EXPECT_EQ(r.err.find("never reached"), std::string::npos) << "the graph's frame ended the run: " << r.err;
    const std::string page = text_of(p.dir / "page.html");
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    // Pictures must be inside the page as data, the only form boxes_of reads; a path starting with
    // "/" would tie the page to this machine.
    EXPECT_EQ(page.find("xlink:href=\"/"), std::string::npos) << "the page refers to a file";
    const std::map<std::string, Box> boxes = boxes_of(page);

    const tt::Bytes g = graph_test::gradient();
    tt::Bytes inverted;
    // What top should give: each palette index v becomes 255 - v, so 10 becomes 245.
    for (uint8_t v : g) inverted.push_back(uint8_t(255 - v));
    tt::Bytes frame;
    int fw = 0, fh = 0;
    std::string error;
    // The output box is compared with the frame the same run wrote, so the effect of shade need
    // not be worked out here.
    ASSERT_TRUE(blend::decode_indexed_png(tt::read(p.dir / "frames/frame-000060.png"), &fw, &fh, &frame, &error)) << error;
    const struct {
        const char* label;
        // A reference, so g, inverted and frame must outlive the table.
        const tt::Bytes& indices;
    } pictures[] = {{"pic", g}, {"copy", g}, {"top", inverted}, {"pick", inverted}, {"output", frame}};
    for (const auto& want : pictures) {
        SCOPED_TRACE(want.label);
        // Stops the test with the label named, before boxes.at would throw for a missing box.
        ASSERT_TRUE(boxes.count(want.label));
        const Box& box = boxes.at(want.label);
        EXPECT_EQ(box.width, 32);
        EXPECT_EQ(box.height, 24);
        EXPECT_EQ(box.indices, want.indices);
    }
    // Scene time 1 s at frame 60: the ramp 2 t - 10.
    EXPECT_EQ(boxes.at("dim").value, "= -8");
    // The fork asked only its first input.
    EXPECT_EQ(boxes.at("unasked_pic").indices.size(), 0u);
    EXPECT_NE(page.find("(not asked in this frame)"), std::string::npos);
}

TEST(CaptureGraph, RefusesWithoutGraphvizOrBeyondTheRun) {
    KESTRIN_NEEDS_TESTDATA();
    graph_test::Production p("t = texture(in=a.png);\noutput: screen(pal=p.pal,in=t);\n");
    tt::write(p.dir / "nivale.xm", tt::read(kModule));
    // The PATH is the production's folder, which has no dot in it.
    const tt::Result no_dot = tt::run(kCapture, {"--graph", "5", "page.html"}, p.dir.path(), p.dir.path());
    EXPECT_EQ(no_dot.status, 1);
    EXPECT_NE(no_dot.err.find(kNoDot), std::string::npos) << no_dot.err;
    // Ten frames are 0 ... 9, so frame 50 would never come. That is an error in the options, hence
    // status 2.
    const tt::Result late = tt::run(kCapture, {"--graph", "50", "page.html", "--frames", "10"}, p.dir.path());
    EXPECT_EQ(late.status, 2);
    EXPECT_NE(late.err.find("--graph: frame 50 is after the run's last frame 9"), std::string::npos) << late.err;
    // Checked once for both runs, which share the folder: neither may leave a page, frames or a
    // temporary file.
    EXPECT_EQ(tt::list_dir(p.dir.path()), (std::vector<std::string>{"nivale.dat", "nivale.plg", "nivale.xm"}));
}

}  // namespace
