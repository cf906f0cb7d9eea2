// The scene scripts shown in README.md and docs/authoring.md run as written,
// and the guide's plug-in reference names what the scene language's table
// holds.
// A fenced block marked `plg` is a whole scene script: it is checked with
// kestrin-dat and played with kestrin-capture over an archive holding every
// picture, palette and animation it names. `plg fragment` marks a piece of
// a script, `sh` commands; a block with no mark is a fault of the docs.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "libraries/format_files/blend_writer.h"
#include "formats/animation_format.h"
#include "plugins/language.h"
#include "tests/support/tool_files.h"
#include "tests/support/tool_run.h"
#include "tests/support/testdata.h"

namespace {

using tt::Bytes;

struct Block {
    std::string info;  // the words after the opening fence
    std::string text;
    int line = 0;      // of the opening fence
};

// Fenced blocks, also those indented inside a list (the fence's indent is
// taken off every line of the block).
std::vector<Block> fenced_blocks(const std::string& markdown) {
    std::vector<Block> blocks;
    std::istringstream in(markdown);
    std::string line;
    Block* open = nullptr;
    size_t indent = 0;
    for (int number = 1; std::getline(in, line); ++number) {
        const size_t first = line.find_first_not_of(' ');
        const bool fence = first != std::string::npos && line.compare(first, 3, "```") == 0;
        if (fence && open) {
            open = nullptr;
        } else if (fence) {
            blocks.push_back({line.substr(first + 3), "", number});
            open = &blocks.back();
            indent = first;
        } else if (open) {
            open->text += line.substr(std::min(indent, line.find_first_not_of(' ') == std::string::npos
                                                           ? line.size()
                                                           : line.find_first_not_of(' '))) +
                          "\n";
        }
    }
    EXPECT_EQ(open, nullptr) << "a fence is not closed";
    return blocks;
}

// Every value of the parameter `key` ("in", "pal", ...) in the script.
std::set<std::string> values_of(const std::string& script, const std::string& key) {
    std::set<std::string> out;
    const std::regex re("[(,]" + key + "=([^,);]+)");
    for (std::sregex_iterator it(script.begin(), script.end(), re), end; it != end; ++it) out.insert((*it)[1]);
    return out;
}

// An archive with whatever the script names: pictures with many indices,
// a palette, animations of one turning box.
Bytes archive_for(const std::string& script) {
    std::vector<std::pair<std::string, Bytes>> entries;
    Bytes values(64 * 48);
    for (size_t i = 0; i < values.size(); ++i) values[i] = uint8_t(i * 7);
    for (const std::string& name : values_of(script, "in"))
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0)
            entries.push_back({name, tt::png8(64, 48, values)});
    for (const std::string& name : values_of(script, "pal")) entries.push_back({name, tt::palette_table()});
    const std::set<std::string> animations = values_of(script, "ani");
    if (!animations.empty()) {
        std::string error;
        AnimationFile anim;
        anim.table = "ramp";
        anim.layers.push_back({"box", 0, {10, 30}, {10, 20}, {0, 64}});
        Bytes data, layer;
        const Bytes box(16 * 16, 3);
        EXPECT_TRUE(animation_write(anim, &data, &error)) << error;
        EXPECT_TRUE(blend::encode_layer_png(16, 16, box.data(), &layer, &error)) << error;
        entries.push_back({"ramp.tab", blend::ramp_table(0, 13)});
        entries.push_back({"box.png", layer});
        for (const std::string& name : animations) entries.push_back({name, data});
    }
    return tt::raw_archive(entries);
}

class DocsExamples : public ::testing::TestWithParam<const char*> {};

TEST_P(DocsExamples, ScriptsRunAsWritten) {
    KESTRIN_NEEDS_TESTDATA();
    const Bytes md = tt::read(std::string(KESTRIN_SOURCE_DIR) + "/" + GetParam());
    ASSERT_FALSE(md.empty());
    int scripts = 0;
    for (const Block& b : fenced_blocks(std::string(md.begin(), md.end()))) {
        SCOPED_TRACE(std::string(GetParam()) + ":" + std::to_string(b.line));
        ASSERT_TRUE(b.info == "plg" || b.info == "plg fragment" || b.info == "sh")
            << "mark the block: plg, plg fragment or sh, not '" << b.info << "'";
        if (b.info != "plg") continue;
        ++scripts;
        tt::TempDir dir;
        tt::write(dir / "nivale.plg", b.text);
        tt::write(dir / "nivale.dat", archive_for(b.text));
        tt::write(dir / "nivale.xm", tt::read(std::string(KESTRIN_TESTDATA) + "/modules/ballz-finalman-quickie.xm"));
        const tt::Result check = tt::run(KESTRIN_DAT, {"check", "nivale.dat", "nivale.plg"}, dir.path());
        EXPECT_EQ(check.status, 0) << check.out << check.err;
        const tt::Result run = tt::run(KESTRIN_CAPTURE, {"--frames", "3"}, dir.path());
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("See you soon"), std::string::npos) << run.out;
    }
    EXPECT_GT(scripts, 0) << "no runnable script found";
}

INSTANTIATE_TEST_SUITE_P(Markdown, DocsExamples, ::testing::Values("README.md", "docs/authoring.md"),
                         [](const auto& info) { return std::string(info.param[0] == 'R' ? "Readme" : "Authoring"); });

// --- the plug-in reference against the language's table --------------------

// One documented parameter row: its names and, where the table has a
// default column, what it says for each.
struct DocParam {
    std::string name;     // "s#" for `s1` … `sN`
    std::string def;      // "" without a default column
};

// Type word -> its documented parameters, from the "#### word, word (kind)"
// headings under "### Plug-ins" and the first "| name |" table below each.
std::map<std::string, std::vector<DocParam>> documented_plugins(const std::string& markdown) {
    std::map<std::string, std::vector<DocParam>> out;
    std::istringstream in(markdown);
    std::string line;
    bool inside = false, table_done = false, has_default = false;
    std::vector<std::string> words;
    const std::regex ticked("`([^`]+)`");
    const auto cells = [](const std::string& row) {
        std::vector<std::string> c;
        std::stringstream ss(row.substr(1));
        for (std::string cell; std::getline(ss, cell, '|');) {
            const size_t a = cell.find_first_not_of(' '), b = cell.find_last_not_of(' ');
            c.push_back(a == std::string::npos ? "" : cell.substr(a, b - a + 1));
        }
        return c;
    };
    while (std::getline(in, line)) {
        if (line.rfind("### ", 0) == 0) inside = line == "### Plug-ins";
        if (!inside) continue;
        if (line.rfind("#### ", 0) == 0) {
            words.clear();
            std::stringstream heading(line.substr(5, line.find(" (") - 5));
            for (std::string w; std::getline(heading, w, ',');) words.push_back(w.substr(w.find_first_not_of(' ')));
            for (const std::string& w : words) out[w];
            table_done = false;
            continue;
        }
        if (words.empty() || table_done || line.rfind("|", 0) != 0) {
            if (!words.empty() && line.empty() && !out[words[0]].empty()) table_done = true;
            continue;
        }
        const std::vector<std::string> c = cells(line);
        if (c.empty() || c[0] == "---") continue;
        if (c[0] == "name") {
            has_default = c.size() > 1 && c[1] == "default";
            continue;
        }
        if (c[0].find('`') == std::string::npos) {  // another table (the mixer's ops)
            table_done = true;
            continue;
        }
        std::vector<std::string> names;
        for (std::sregex_iterator it(c[0].begin(), c[0].end(), ticked), end; it != end; ++it) {
            const std::string n = (*it)[1];
            if (n.back() == 'N') names.push_back(n.substr(0, n.size() - 1) + "#");
            else if (n.back() != '1') names.push_back(n);
        }
        std::vector<std::string> defaults;
        if (has_default && c.size() > 1) {
            std::stringstream ds(c[1]);
            for (std::string d; std::getline(ds, d, ',');) defaults.push_back(d.substr(d.find_first_not_of(' ')));
        }
        for (size_t i = 0; i < names.size(); ++i)
            for (const std::string& w : words)
                out[w].push_back({names[i], i < defaults.size() ? defaults[i] : ""});
    }
    return out;
}

TEST(DocsReference, NamesEveryTypeWordAndParameterOfTheLanguage) {
    const Bytes md = tt::read(std::string(KESTRIN_SOURCE_DIR) + "/docs/authoring.md");
    const std::map<std::string, std::vector<DocParam>> docs = documented_plugins(std::string(md.begin(), md.end()));
    std::set<std::string> words;
    for (const language::TypeWord& t : language::type_words()) {
        const std::string word(t.word);
        words.insert(word);
        SCOPED_TRACE(word);
        const auto doc = docs.find(word);
        if (doc == docs.end()) {
            ADD_FAILURE() << "type word not in the plug-in reference";
            continue;
        }
        std::set<std::string> table_params, doc_params;
        for (const language::Param& p : t.params) table_params.emplace(p.name);
        for (const DocParam& d : doc->second) {
            doc_params.insert(d.name);
            const language::Param* p = language::find_param(t, d.name.back() == '#' ? d.name.substr(0, d.name.size() - 1) + "1" : d.name);
            if (!p || d.def.empty()) continue;
            SCOPED_TRACE(d.name + " default '" + d.def + "'");
            if (d.def.rfind("(required", 0) == 0) {
                EXPECT_TRUE(p->required);
            } else if (d.def == "blank layer") {
                EXPECT_EQ(p->kind, language::Kind::kStream);
            } else {
                EXPECT_FALSE(p->required);
                EXPECT_FLOAT_EQ(std::stof(d.def), p->def);
            }
        }
        EXPECT_EQ(doc_params, table_params);
    }
    for (const auto& [word, params] : docs) EXPECT_TRUE(words.count(word)) << "documented type word '" << word << "' is not in the language";
}

}  // namespace
