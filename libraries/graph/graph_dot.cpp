/*
 * Writes scene graphs as DOT, with nodes as HTML-like tables and edges between them. Both dot_text
 * functions start from the shared head, let write_scene add the nodes, clusters and edges, and
 * close the digraph themselves. A node's name is a prefix plus its index in SceneGraph::nodes, and
 * that name ties the edges to the boxes.
 */
#include "libraries/graph/graph_dot.h"

#include <map>

#include "engine/scene_sections.h"
#include "libraries/files/printable.h"

namespace graph {

// Makes the text printable first and then replaces the markup characters in one pass, so the & of
// a new entity is not escaped again: a<b becomes a&lt;b.
std::string dot_escape(const std::string& text) {
    std::string out;
    for (char c : files::printable(text)) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

namespace {

// Long parameter texts (a path's values) are cut in the box.
constexpr size_t kParamShown = 40;

// Builds the whole label value: the outer pair of angle brackets is DOT's mark for an HTML-like
// label, the inner one belongs to the table. Being unused decides the fill before the stream
// colour does.
std::string node_box(const Node& n, const NodeExtra* extra) {
    const char* fill = !n.used() ? "#eeeeee" : n.stream ? "#dbe9f7" : "#fbf1c7";
    const char* ink = n.used() ? "black" : "#999999";
    std::string s = "<<TABLE BORDER=\"1\" CELLBORDER=\"0\" CELLSPACING=\"0\" CELLPADDING=\"2\" BGCOLOR=\"";
    s += fill;
    s += "\" COLOR=\"";
    s += ink;
    s += "\">";
    s += "<TR><TD><FONT COLOR=\"" + std::string(ink) + "\"><B>" + dot_escape(n.label) + "</B>" +
         (n.shared ? " = " : ": ") + dot_escape(n.type) + "</FONT></TD></TR>";
    for (const std::string& p : n.params) {
        // Cut before escaping, so that no entity is split. A text of 40 bytes is shown whole; one
        // of 41 becomes its first 37 and three dots.
        const std::string shown = p.size() > kParamShown ? p.substr(0, kParamShown - 3) + "..." : p;
        s += "<TR><TD ALIGN=\"LEFT\"><FONT POINT-SIZE=\"10\" COLOR=\"" + std::string(ink) + "\">" + dot_escape(shown) +
             "</FONT></TD></TR>";
    }
    if (!n.used())
        s += "<TR><TD><FONT POINT-SIZE=\"9\" COLOR=\"#999999\">unused</FONT></TD></TR>";
    if (extra && !extra->image.empty()) s += "<TR><TD><IMG SRC=\"" + dot_escape(extra->image) + "\"/></TD></TR>";
    if (extra && !extra->value.empty())
        s += "<TR><TD><FONT POINT-SIZE=\"12\" COLOR=\"#1a5e1a\">" + dot_escape(extra->value) + "</FONT></TD></TR>";
    s += "</TABLE>>";
    return s;
}

// The nodes and edges of `g`, named with `prefix`, lines of included
// sections in clusters of their own.
void write_scene(std::string& out, const SceneGraph& g, const std::vector<NodeExtra>* extras, const std::string& prefix,
                 const std::string& indent) {
    // Nodes of included sections are held back so that each section's nodes come out together in
    // one cluster. The map sorts by section name, which keeps the cluster order the same from run
    // to run.
    std::map<std::string, std::vector<size_t>> included;  // section -> nodes
    for (size_t i = 0; i < g.nodes.size(); ++i) {
        const Node& n = g.nodes[i];
        const std::string line = indent + prefix + std::to_string(i) + " [label=" +
                                 node_box(n, extras && i < extras->size() ? &(*extras)[i] : nullptr) + "];\n";
        if (n.section != g.section)
            included[n.section].push_back(i);
        else
            out += line;
    }
    // Graphviz frames a subgraph only when its name starts with "cluster". The prefix keeps the
    // names of different scenes apart, as in cluster_s2ninc0.
    int cluster = 0;
    for (const auto& [section, members] : included) {
        out += indent + "subgraph cluster_" + prefix + "inc" + std::to_string(cluster++) + " {\n";
        out += indent + "  label=<&lt;" + dot_escape(section) + "&gt;>; style=dashed; color=\"#777777\";\n";
        for (size_t i : members)
            out += indent + "  " + prefix + std::to_string(i) + " [label=" +
                   node_box(g.nodes[i], extras && i < extras->size() ? &(*extras)[i] : nullptr) + "];\n";
        out += indent + "}\n";
    }
    // Edges are written outside the section clusters, because naming a node inside a subgraph
    // would make it a member of that cluster.
    for (const Edge& e : g.edges) {
        out += indent + prefix + std::to_string(e.user) + " -> " + prefix + std::to_string(e.input) + " [label=<" +
               dot_escape(e.param) + ">";
        if (e.feedback) out += " color=\"#c0392b\" fontcolor=\"#c0392b\" penwidth=2";
        out += "];\n";
    }
}

// Leaves the digraph's brace open for the caller to close. The nodes are plaintext because the
// table draws the border.
const char kHead[] =
    "digraph kestrin {\n"
    "  graph [fontname=\"Helvetica\" fontsize=12 rankdir=TB nodesep=0.3 ranksep=0.45];\n"
    "  node [shape=plaintext fontname=\"Helvetica\" fontsize=11];\n"
    "  edge [fontname=\"Helvetica\" fontsize=9 color=\"#555555\"];\n";

std::string scene_title(const SceneGraph& g) {
    return "scene " + std::to_string(scene_number(g.scene)) + " (" + dot_escape(g.section) + ")";
}

}  // namespace

std::string dot_text(const SceneGraph& g, const std::vector<NodeExtra>* extras) {
    std::string out = kHead;
    out += "  label=<" + scene_title(g) + ">; labelloc=t;\n";
    write_scene(out, g, extras, "n", "  ");
    out += "}\n";
    return out;
}

std::string dot_text(std::span<const SceneGraph> scenes) {
    std::string out = kHead;
    for (const SceneGraph& g : scenes) {
        const std::string number = std::to_string(scene_number(g.scene));
        // Node indices start at 0 in each graph; without the scene number in the prefix, two
        // scenes would share their node 0.
        const std::string prefix = "s" + number + "n";
        out += "  subgraph cluster_scene" + number + " {\n";
        out += "    label=<" + scene_title(g) + ">; style=solid; color=\"#333333\";\n";
        write_scene(out, g, nullptr, prefix, "    ");
        out += "  }\n";
    }
    out += "}\n";
    return out;
}

}  // namespace graph
