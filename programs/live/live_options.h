// kestrin-live's command line.
#pragma once

#include <string>
#include <vector>

struct LiveOptions {
    std::string dir;  // the production's folder; empty: the working directory
    int scene = -1;   // 0–6 (--scene 1 ... 7): start there (-1: from the song's start)
    int order = -1;   // start at this order of the song
    bool help = false;
    bool version = false;
};

// Reads the arguments after the program's name. On a usage error returns
// false with the reason in `error`.
bool parse_live_options(const std::vector<std::string>& args, LiveOptions& options, std::string& error);

extern const char* const kLiveUsage;
