/*
 * Runs parse_live_options over a table of argument lists and checks either the options it filled
 * in or the exact error text, then searches the usage text for each key name listed.
 */
#include "programs/live/live_options.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    std::vector<std::string> args;
    bool ok;
    // Users count scenes from 1 but the parsed value counts from 0, so "--scene 3" gives 2. A -1
    // means the option was absent. Refused rows leave both numbers unread.
    int scene, order;
    // The expected folder when ok is true, the expected message when it is false.
    std::string dir_or_error;
};

TEST(LiveOptions, ReadsEachOptionAndRefusesBadOnes) {
    const Case cases[] = {
        {{}, true, -1, -1, ""},
        {{"-C", "prod", "--scene", "3"}, true, 2, -1, "prod"},
        {{"--scene", "1"}, true, 0, -1, ""},
        {{"--order", "0"}, true, -1, 0, ""},
        {{"--order", "255"}, true, -1, 255, ""},
        {{"--scene", "0"}, false, 0, 0, "--scene wants a scene number 1 ... 7"},
        {{"--scene", "8"}, false, 0, 0, "--scene wants a scene number 1 ... 7"},
        {{"--scene", "2x"}, false, 0, 0, "--scene wants a scene number 1 ... 7"},
        {{"--order", "-1"}, false, 0, 0, "--order wants an order number 0 ... 255"},
        {{"--order", "99999999999999999999"}, false, 0, 0, "--order wants an order number 0 ... 255"},
        {{"--scene"}, false, 0, 0, "--scene needs a value"},
        {{"-C"}, false, 0, 0, "-C needs a value"},
        {{"--scene", "2", "--order", "4"}, false, 0, 0, "--scene and --order cannot be given together"},
        {{"nivale.plg"}, false, 0, 0, "unknown argument 'nivale.plg'"},
    };
    for (const Case& c : cases) {
        LiveOptions o;
        std::string error;
        const bool ok = parse_live_options(c.args, o, error);
        const std::string name = c.args.empty() ? "(none)" : c.args[0] + " ...";
        // Must stop the test on a mismatch: the branch below picks its checks by ok, and would
        // otherwise compare this column with the wrong thing.
        ASSERT_EQ(ok, c.ok) << name << ": " << error;
        if (ok) {
            EXPECT_EQ(o.scene, c.scene) << name;
            EXPECT_EQ(o.order, c.order) << name;
            EXPECT_EQ(o.dir, c.dir_or_error) << name;
        } else {
            EXPECT_EQ(error, c.dir_or_error) << name;
        }
    }
}

TEST(LiveOptions, HelpListsEveryKey) {
    for (const char* key : {"F1 ... F7", "Page Up", "Page Down", "F9, Pause", "Home", "End", "F10", "F8", "F11", "F12",
                            "Up, Down", "Left, Right", "comma, period", "Backspace", "W, A, S, D", "Escape"})
        EXPECT_NE(std::string(kLiveUsage).find(key), std::string::npos) << key;
}

}  // namespace
