// kestrin-dat graph: each scene's plug-in graph drawn as SVG through Graphviz.
#pragma once

#include <string>
#include <vector>

namespace tool {

// Runs the command on its arguments (after the word "graph"); the exit status.
int graph_command(const std::vector<std::string>& args);

}  // namespace tool
