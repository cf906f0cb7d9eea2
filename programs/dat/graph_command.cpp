/*
 * Draws the plug-in graphs of a scene script, either one file per scene or all scenes in one
 * picture. The arguments are parsed into a GraphOptions, the script and the archive beside it are
 * diagnosed and read, and the graphs built from them become DOT text, which is written as it is or
 * turned into SVG by Graphviz's dot. Refusals are ordered from cheap to costly: usage, a missing
 * dot, then errors in the inputs, so none of these leaves an output behind. The exit status is 2
 * for a usage error and 1 for other failures.
 */
#include "programs/dat/graph_command.h"

#include <cstdio>
#include <filesystem>

#include "engine/scene_sections.h"
#include "libraries/files/input_file.h"
#include "libraries/files/output_file.h"
#include "libraries/files/printable.h"
#include "libraries/files/program_path.h"
#include "libraries/format_files/archive_file.h"
#include "libraries/diagnostics/diagnostics.h"
#include "libraries/graph/built_graphs.h"
#include "libraries/graph/dot_program.h"
#include "libraries/graph/graph_dot.h"

namespace tool {

namespace {

int usage_error(const std::string& msg) {
    std::fprintf(stderr, "kestrin-dat: %s\n(see kestrin-dat --help)\n", msg.c_str());
    return 2;
}

int fail(const std::string& msg) {
    std::fprintf(stderr, "kestrin-dat: %s\n", msg.c_str());
    return 1;
}

// After a successful parse exactly one of out_dir and out_file is non-empty, and graph_command
// chooses between the two layouts by testing out_file alone.
struct GraphOptions {
    std::string script = "nivale.plg";
    std::string out_dir, out_file;
    int scene = -1;  // 0 ... 6 (--scene 1 ... 7); -1: all
    bool dot_only = false;
};

// Parses the arguments; a usage problem in *problem.
bool parse(const std::vector<std::string>& args, GraphOptions* o, std::string* problem) {
    bool script_given = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool has_value = i + 1 < args.size();
        if (a == "--dot") {
            o->dot_only = true;
        } else if (a == "--out" || a == "-o" || a == "--scene") {
            // The comma expression stores the message and yields false. A value is taken as it
            // stands, even with a leading dash: "--out --dot" names a directory "--dot".
            if (!has_value) return *problem = a + " needs a value", false;
            const std::string& v = args[++i];
            if (a == "--out") o->out_dir = v;
            if (a == "-o") o->out_file = v;
            if (a == "--scene") {
                // The length test refuses "", "07" and "10", so v[0] - '0' below is 1 to 7.
                if (v.size() != 1 || v[0] < '1' || v[0] > '7') return *problem = "--scene takes 1 ... 7, not '" + files::printable(v) + "'", false;
                o->scene = scene_of_number(v[0] - '0');
            }
        } else if (!a.empty() && a[0] == '-') {
            return *problem = "unknown option '" + files::printable(a) + "'", false;
        } else if (script_given) {
            return *problem = "graph takes one scene script", false;
        } else {
            o->script = a;
            script_given = true;
        }
    }
    // The default directory is filled in only after this test; earlier, it would make a plain -o
    // look like a clash.
    if (!o->out_dir.empty() && !o->out_file.empty()) return *problem = "--out and -o exclude each other", false;
    if (o->out_dir.empty() && o->out_file.empty()) o->out_dir = ".";
    return true;
}

// The findings that stop a drawing: errors of the script and the archive
// (the song plays no part in a graph).
bool refused(const diagnostics::Report& report) {
    // The loop goes on after the first hit so that one run shows all the errors; warnings are
    // passed over in silence.
    bool any = false;
    for (const diagnostics::Finding& f : report.findings) {
        if (!f.error() || f.kind == diagnostics::Kind::kSongUnreadable) continue;
        std::fprintf(stderr, "%s\n", f.text().c_str());
        any = true;
    }
    return any;
}

}  // namespace

int graph_command(const std::vector<std::string>& args) {
    // Help is looked for before parsing, so it wins over a faulty command line: "--scene --help"
    // prints the usage instead of complaining about the value.
    for (const std::string& a : args)
        if (a == "--help" || a == "-h") {
            std::puts("usage: kestrin-dat graph [--scene N] [--out DIR | -o FILE] [--dot] [SCRIPT]\n"
                      "(kestrin-dat --help says what each part does)");
            return 0;
        }
    GraphOptions o;
    std::string problem;
    if (!parse(args, &o, &problem)) return usage_error(problem);

    // Stays empty with --dot; further down, an empty path means that Graphviz is not run.
    std::string dot;
    if (!o.dot_only) {
        dot = files::find_program("dot");
        if (dot.empty()) return fail(graph::kDotMissing);
    }
    // A script "show/my.plg" is paired with "show/nivale.dat" and "show/nivale.xm"; a bare file
    // name has an empty parent, which leaves both names relative to the current directory.
    const std::filesystem::path folder = std::filesystem::path(o.script).parent_path();
    const diagnostics::Production production{(folder / "nivale.dat").string(), o.script, (folder / "nivale.xm").string()};
    diagnostics::Report report;
    std::string error;
    // A false return means that the check itself could not be carried out; problems found in the
    // inputs arrive in the report and are judged by refused().
    if (!diagnostics::diagnose_files(production, &report, &error)) return fail(error);
    if (refused(report)) return fail("the production has errors; nothing drawn");

    // The check hands back only its report, so the archive and the script text are read here for
    // the drawing.
    DatFile dat;
    std::string text;
    if (!read_archive(production.archive, dat, error) || !files::read_regular_file(o.script, &text, &error))
        return fail(error);
    std::vector<int> scenes;
    for (int s = 0; s < kSceneCount; ++s)
        if (o.scene < 0 || o.scene == s) scenes.push_back(s);
    std::vector<graph::SceneGraph> graphs;
    if (!graph::built_graphs(dat, o.script, text, scenes, &graphs, &error)) return fail(error);

    // Every output is prepared first and renamed into place only when all are.
    std::vector<std::pair<std::string, std::string>> outputs;  // target, DOT text
    // With --scene there is a single graph and its own overload of dot_text; otherwise the list
    // goes into one DOT text.
    if (!o.out_file.empty()) {
        outputs.emplace_back(o.out_file, graphs.size() == 1 ? graph::dot_text(graphs[0]) : graph::dot_text(graphs));
    } else {
        std::error_code made;
        std::filesystem::create_directories(o.out_dir, made);
        // The section name is cut at its first dot: "b0.plg" becomes "b0.svg", or "b0.dot" with
        // --dot.
        for (const graph::SceneGraph& g : graphs)
            outputs.emplace_back(o.out_dir + "/" + g.section.substr(0, g.section.find('.')) + (o.dot_only ? ".dot" : ".svg"),
                                 graph::dot_text(g));
    }
    // The song is protected too, although it is not drawn.
    files::ProtectedFiles inputs;
    inputs.add(production.script);
    inputs.add(production.archive);
    inputs.add(production.module);
    std::vector<files::OutputFile> files_out(outputs.size());
    for (size_t i = 0; i < outputs.size(); ++i) {
        // Begins as the DOT text, which is what gets written when run_dot is skipped.
        std::string body = outputs[i].second;
        if (!dot.empty() && !graph::run_dot(dot, outputs[i].second, &body, &error)) return fail(error);
        // allows() must come before open(), so that an output naming an input is refused before
        // anything is opened for it. write() is given no error string, hence the message made up
        // below when error is empty.
        if (!inputs.allows(outputs[i].first, &error) || !files_out[i].open(outputs[i].first, &error) ||
            !files_out[i].write(body.data(), body.size()))
            return fail(error.empty() ? "cannot write " + files::printable(outputs[i].first) : error);
    }
    for (files::OutputFile& f : files_out)
        if (!f.commit(&error)) return fail(error);
    // Names are printed only after all commits have succeeded, so standard output lists finished
    // files.
    for (const auto& [target, text_out] : outputs) std::printf("%s\n", files::printable(target).c_str());
    return 0;
}

}  // namespace tool
