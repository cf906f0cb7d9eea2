/*
 * Loads the requested scenes one after another into a single Show and converts each to a
 * SceneGraph as soon as its output plug-in exists. The recorder, set as the show's watch before
 * any loading, supplies the inputs that scene_graph follows.
 */
#include "libraries/graph/built_graphs.h"

#include <memory>

#include "engine/error.h"
#include "base/limits.h"
#include "engine/instance_count.h"
#include "engine/scene_sections.h"
#include "engine/script.h"
#include "engine/script_text.h"
#include "engine/show.h"
#include "libraries/format_files/archive_file.h"
#include "libraries/diagnostics/archive_check.h"

namespace graph {

bool built_graphs(const tool::DatFile& dat, const std::string& script, const std::string& text,
                  const std::vector<int>& scenes, std::vector<SceneGraph>* out, std::string* error) {
    Recorder recorder;  // outlives the show, which holds it
    Show show;
    show.dat = tool::engine_archive(dat);
    show.script_file = script;
    show.script_text = std::make_shared<ScriptText>(text);
    show.watch = &recorder;
    for (int scene : scenes) {
        const char* section = kSceneSections[scene];
        const int slot = scene_slot(scene);
        try {
            Script* head = Load_Script(show, section, nullptr);
            if (!head) plg_Fatal("section '%s' not found in '%s'", section, script.c_str());
            show.Scripts[slot] = head;
            head->set_Master(head);
            limits::check_scene(head, section);
            show.canvas_scene = scene;
            show.Outputs[slot] = head->plg_Get("output");
        } catch (EngineError& e) {
            // Only blanks are filled in, so a place the error already names is kept.
            if (e.section.empty()) e.section = section;
            if (e.file.empty()) e.file = script;
            *error = e.located_text();
            return false;
        }
        // Graphs of earlier scenes stay in *out when a later one fails. The show ends with this
        // function, so afterwards Node::plugin may be tested for null, as used() does, but not
        // followed.
        out->push_back(scene_graph(show, scene, recorder));
    }
    return true;
}

}  // namespace graph
