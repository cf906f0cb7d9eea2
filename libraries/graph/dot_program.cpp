/*
 * Passes a graph to dot and its SVG back through files in a temporary folder. The WorkFolder in
 * run_dot lives until the function returns, so the log and the SVG must be read into strings
 * before that, on failure as on success.
 */
#include "libraries/graph/dot_program.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "libraries/files/child_program.h"
#include "libraries/files/input_file.h"
#include "libraries/files/output_file.h"

namespace graph {

const char kDotMissing[] = "Graphviz's dot not found; install the Debian package 'graphviz'";

WorkFolder::WorkFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrin-graph-XXXXXX";
    // mkdtemp replaces the X's in place, so the pattern then holds the real name. On failure path_
    // stays empty, which run_dot tests.
    if (mkdtemp(pattern.data())) path_ = pattern;
}

WorkFolder::~WorkFolder() {
    // With an error code remove_all reports a failed removal instead of throwing out of the
    // destructor.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

bool run_dot(const std::string& dot, const std::string& text, std::string* svg, std::string* error) {
    WorkFolder work;
    if (work.path().empty()) {
        *error = std::string("cannot make a folder for dot: ") + std::strerror(errno);
        return false;
    }
    const std::string in = work / "graph.dot", out = work / "graph.svg", log = work / "dot.log";
    if (!files::write_file(in, text.data(), text.size(), error)) return false;

    files::Child child;
    if (!files::start_child(dot, {dot, "-Tsvg", "-o", out, in}, log, false, &child, error)) return false;
    if (files::finish_child(&child) != 0) {
        const std::string said = files::last_lines(log, 3, "; ");
        *error = "dot could not lay the graph out" + (said.empty() ? std::string() : " (" + said + ")");
        return false;
    }
    return files::read_regular_file(out, svg, error);
}

}  // namespace graph
