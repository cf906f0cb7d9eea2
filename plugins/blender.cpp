// Placeholder until the Blender plug-in lands: naming it in a script is an error.
#include "engine/plugin.h"
#include "plugins/plugins.h"

PlugIn* make_Blender(Script*, PlugIn*) { PlugIn::Error("blender: not built yet"); }
