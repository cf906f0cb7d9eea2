// A scene graph as Graphviz's DOT text: one box per node (label, type word,
// parameters, and what it answered when that is known), an arrow from each
// user to each input it names, the arrows of a feedback loop in red, the
// lines of an included section in a dashed cluster and unused lines greyed.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "libraries/graph/scene_graph.h"

namespace graph {

// What a node shows besides its line: a picture file (a thumbnail) or a value.
struct NodeExtra {
    std::string image;  // a PNG file for dot to place; "" none
    std::string value;  // "" none
};

// The scene's graph as one digraph; `extras`, when given, runs parallel to
// g.nodes.
std::string dot_text(const SceneGraph& g, const std::vector<NodeExtra>* extras = nullptr);

// Several scenes in one digraph, each in a cluster of its own.
std::string dot_text(std::span<const SceneGraph> scenes);

// `text` for an HTML-like DOT label: bytes outside printable ASCII as \xNN,
// and &, <, >, " as entities.
std::string dot_escape(const std::string& text);

}  // namespace graph
