// Placeholder until the Path plug-in lands: naming it in a script is an error.
#include "engine/plugin.h"
#include "plugins/plugins.h"

PlugIn* make_Path(Script*, PlugIn*) { PlugIn::Error("path: not built yet"); }
