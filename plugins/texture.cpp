// Placeholder until the Texture plug-in lands: naming it in a script is an error.
#include "engine/plugin.h"
#include "plugins/plugins.h"

PlugIn* make_Texture(Script*, PlugIn*) { PlugIn::Error("texture: not built yet"); }
