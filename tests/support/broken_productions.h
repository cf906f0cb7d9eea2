// One table of broken productions for every program that judges one: each
// row a change to a small sound production and the finding it must give,
// with its class and its place. kestrin-dat check, kestrin-capture and
// kestrin-live each run the rows and must give the same line.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/support/session.h"

namespace broken {

struct Row {
    const char* what;
    std::function<void(x11test::Production&)> spoil;  // applied to Production::plain()
    bool error;           // the finding's class
    std::string place;    // "FILE:LINE: SECTION 'LABEL'" as far as known; "" for an archive entry
    std::string message;  // after the place (and "warning: ")
    // The line every program gives for it, without the program's own lead.
    std::string line() const { return place + (place.empty() ? "" : ": ") + (error ? "" : "warning: ") + message; }
};

// The rows; `testdata` is the shared test data folder (pictures from the PNG suite).
std::vector<Row> rows(const std::string& testdata);

// Scene 1 in `lines` lines, each ':' line naming the one before twice: the
// scene builds 2^(lines - 1) plug-ins.
std::vector<std::string> doubling_scene(int lines);

}  // namespace broken
