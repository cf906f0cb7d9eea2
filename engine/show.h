// One show: everything a running production owns. The driver owns it; script
// lines and plug-ins reach it through their `show` pointer, never through a
// global, so two shows can live in one process (a player builds a new one
// beside the running one) and every test starts from a fresh one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gfx/archive.h"

class Script;
class ScriptText;
class PlugIn;
class GraphWatch;
struct GfxBitmap;

// The key of scene `scene` (0 ... 6) in Scripts and Outputs: the tables are
// indexed by character code, the scenes standing at '1' ... '7'.
constexpr int scene_slot(int scene) { return '1' + scene; }

struct Show {
    // The scenes' section heads and output plug-ins, at scene_slot(scene).
    Script* Scripts[256] = {};
    PlugIn* Outputs[256] = {};
    // The key read for the current frame (one frame long), scene start time,
    // shade request and time scale, as the plug-ins read them.
    uint8_t plg_KeyMap[256] = {};
    int plg_Shade = 0;
    float plg_Time = 0.0f;
    float plg_Freq = 0.0f;
    // The scene script file the loader opens.
    std::string script_file = "nivale.plg";
    // The scene script as read, when one reading serves several loads: the
    // build reads the file once for all its sections and includes, and a
    // checker hands in the text it read. Null: each load reads the file.
    std::shared_ptr<ScriptText> script_text;
    // The data archive every loader reads from.
    DatArchive dat;

    // The frame loop's place: the scene shown (0 ... 6), its output, the key to release.
    int scene = 0;
    PlugIn* output = nullptr;
    int last_key = 0;

    // Engine bookkeeping of a build or a frame in progress.
    std::vector<std::string> loading;  // sections being loaded, outermost first
    std::vector<Script*> building;     // lines whose plug-ins are being built, innermost last
    int request_depth = 0;             // requests in progress
    // The line of the innermost plug-in (built from a line) whose request an
    // error ended: where the error is placed. Cleared as each outermost
    // request begins.
    const Script* failed_line = nullptr;
    std::vector<GfxBitmap*> retired;   // bitmaps replaced during this frame
    char str_buffer[256] = {};         // str_Parse's one result buffer
    // Told of the graph as it is built and of every answer (engine/graph_watch.h);
    // null in a player. Not owned.
    GraphWatch* watch = nullptr;
    // Pixels of the bitmaps each scene's plug-ins hold (base/limits.h),
    // and the scene (0 ... 6) whose plug-ins allocate now: the one being
    // built, else the one shown.
    int64_t canvas_pixels[7] = {};
    int canvas_scene = 0;

    Show() = default;
    // Frees the scenes and every retired bitmap.
    ~Show();
    Show(const Show&) = delete;
    Show& operator=(const Show&) = delete;

    // Frees the scenes (and the retired bitmaps); the show can be built again.
    void free_scenes();
};
