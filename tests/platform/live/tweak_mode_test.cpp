#include "platform/live/tweak_mode.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char kScript[] =
    "b0.plg {\n"
    "k: constant(k=2.5);\n"
    "output: screen(pal=red,shade=10);\n"
    "o: oscilator(amp=k);\n"
    "}\n";

class Tweak : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kestrin-tweak-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        script = (dir / "nivale.plg").string();
        save(kScript);
    }
    void TearDown() override { fs::remove_all(dir); }

    // An editor's save: a new file renamed over the script.
    void save(const std::string& text) const {
        const std::string temp = script + ".swp";
        std::ofstream(temp, std::ios::binary | std::ios::trunc) << text;
        fs::rename(temp, script);
    }
    std::string on_disk() const {
        std::ifstream in(script, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    // `text` with its one `from` replaced by `to`.
    static std::string with(std::string text, const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    }

    fs::path dir;
    std::string script;
};

TEST_F(Tweak, StepsAndUndoesItsOwnNumberKeepingAnEditorsSave) {
    TweakMode tweak(script);
    tweak.toggle(0);
    ASSERT_TRUE(tweak.on());
    tweak.choose(+1);  // k, then the shade
    std::string bytes;
    ASSERT_TRUE(tweak.nudge(+1, false, &bytes)) << tweak.text();
    const std::string first = with(kScript, "shade=10", "shade=11");
    EXPECT_EQ(bytes, first);
    EXPECT_EQ(on_disk(), first);
    EXPECT_TRUE(tweak.own_write());

    const std::string saved = with(first, "pal=red", "pal=green");
    save(saved);
    EXPECT_FALSE(tweak.own_write()) << "an editor's save taken for the tweak's own";
    ASSERT_TRUE(tweak.nudge(+1, true, &bytes)) << tweak.text();
    EXPECT_EQ(on_disk(), with(saved, "shade=11", "shade=11.1"));
    EXPECT_EQ(bytes, on_disk());

    ASSERT_TRUE(tweak.undo(&bytes)) << tweak.text();
    EXPECT_EQ(on_disk(), saved);
    ASSERT_TRUE(tweak.undo(&bytes)) << tweak.text();
    EXPECT_EQ(on_disk(), with(saved, "shade=11", "shade=10"));
    EXPECT_FALSE(tweak.undo(&bytes));
    EXPECT_NE(tweak.text().find("nothing to undo"), std::string::npos) << tweak.text();
}

TEST_F(Tweak, RefusesAChangeWhoseNumberAnEditorMovedOrChanged) {
    TweakMode tweak(script);
    tweak.toggle(0);
    tweak.choose(+1);
    std::string bytes;
    ASSERT_TRUE(tweak.nudge(+1, false, &bytes)) << tweak.text();

    // A line put in above the shade before the list was made again: the
    // step is refused and the editor's text stays.
    const std::string moved = with(on_disk(), "output:", "x: constant(k=1);\noutput:");
    save(moved);
    EXPECT_FALSE(tweak.nudge(+1, false, &bytes));
    EXPECT_NE(tweak.text().find("is no longer at"), std::string::npos) << tweak.text();
    EXPECT_EQ(on_disk(), moved);
    // Undo finds the shade gone from its place as well.
    EXPECT_FALSE(tweak.undo(&bytes));
    EXPECT_NE(tweak.text().find("was changed in the file since"), std::string::npos) << tweak.text();
    EXPECT_EQ(on_disk(), moved);

    // The number the tweak wrote, changed by the editor: undo leaves it.
    save(kScript);
    tweak.list(0);
    tweak.choose(+1);
    ASSERT_TRUE(tweak.nudge(-1, false, &bytes)) << tweak.text();
    const std::string changed = with(on_disk(), "shade=9", "shade=40");
    save(changed);
    EXPECT_FALSE(tweak.undo(&bytes));
    EXPECT_EQ(on_disk(), changed);
}

TEST_F(Tweak, ALabelIsListedButNotStepped) {
    TweakMode tweak(script);
    tweak.toggle(0);
    tweak.choose(-1);  // from the first, round to the last: amp=k names a line
    std::string bytes;
    EXPECT_FALSE(tweak.nudge(+1, false, &bytes));
    EXPECT_NE(tweak.text().find("label: k"), std::string::npos) << tweak.text();
    EXPECT_EQ(on_disk(), kScript);
    EXPECT_FALSE(tweak.own_write());
}

// A script that is a symbolic link (to the production's sources kept
// elsewhere): each change reaches the file the link leads to, and the link
// stays a link, so the script the author edits gets the change and live
// goes on watching that file.
TEST_F(Tweak, WritesThroughALinkedScript) {
    fs::create_directory(dir / "sources");
    const fs::path real = dir / "sources" / "show.plg";
    fs::rename(script, real);
    fs::create_symlink("sources/show.plg", script);
    TweakMode tweak(script);
    tweak.toggle(0);
    tweak.choose(+1);
    std::string bytes;
    ASSERT_TRUE(tweak.nudge(+1, false, &bytes)) << tweak.text();
    EXPECT_TRUE(fs::is_symlink(script));
    EXPECT_EQ(fs::read_symlink(script), "sources/show.plg");
    EXPECT_EQ(on_disk(), with(kScript, "shade=10", "shade=11"));
    EXPECT_TRUE(tweak.own_write());
    ASSERT_TRUE(tweak.undo(&bytes)) << tweak.text();
    EXPECT_TRUE(fs::is_symlink(script));
    EXPECT_EQ(on_disk(), kScript);
    EXPECT_EQ(std::vector<std::string>{"show.plg"}, [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir / "sources")) names.push_back(e.path().filename().string());
        return names;
    }());
}

}  // namespace
