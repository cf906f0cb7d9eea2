// Starting a child program (ffmpeg, Graphviz's dot) with an argument vector,
// never through a shell: its standard input a pipe from us or nothing, its
// messages into a log file whose last lines a tool shows when it fails.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace files {

struct Child {
    pid_t pid = -1;
    int input = -1;  // write end of the child's standard input; -1 when it reads nothing
};

// Starts `program` with `args` (argv[0] included). Standard output goes to
// `output` (a descriptor of ours; -1: /dev/null), standard error to the file
// `log`. With `with_input` the child's standard input is a pipe whose write
// end is returned in `child->input`.
bool start_child(const std::string& program, const std::vector<std::string>& args, const std::string& log,
                 bool with_input, Child* child, std::string* error, int output = -1);

// Closes the child's input, waits for it and returns its exit status (-1 when
// it did not exit normally).
int finish_child(Child* child);

// The last `count` lines of a text file that hold more than blanks, each
// without its CR, joined with `separator`; "" when the file cannot be read.
std::string last_lines(const std::string& path, int count, const std::string& separator = "\n");

}  // namespace files
