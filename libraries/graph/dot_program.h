// Graphviz's dot, run as a child program to lay a graph out as SVG.
#pragma once

#include <string>

namespace graph {

// What a tool says when Graphviz is not installed.
extern const char kDotMissing[];

// A private folder for the files handed to dot, removed with its contents
// when the object goes.
class WorkFolder {
public:
    WorkFolder();
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    // "" when the folder could not be made.
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Lays out the DOT text with the program `dot` (an absolute path): the SVG in
// *svg, or false with *error holding dot's last message lines.
bool run_dot(const std::string& dot, const std::string& text, std::string* svg, std::string* error);

}  // namespace graph
