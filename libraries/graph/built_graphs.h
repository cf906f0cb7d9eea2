// The scenes of a production built by the engine (headless, no music, no
// frame drawn) only to picture their graphs.
#pragma once

#include <string>
#include <vector>

#include "libraries/graph/scene_graph.h"

namespace tool {
struct DatFile;
}

namespace graph {

// The graphs of the scenes in `scenes` (0 ... 6), built from the script at
// `script` whose text is `text` and the archive `dat`. False with the
// engine's located message in *error when a scene cannot be built.
bool built_graphs(const tool::DatFile& dat, const std::string& script, const std::string& text,
                  const std::vector<int>& scenes, std::vector<SceneGraph>* out, std::string* error);

}  // namespace graph
