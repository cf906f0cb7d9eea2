// Placeholder until the Key plug-in lands: naming it in a script is an error.
#include "engine/plugin.h"
#include "plugins/plugins.h"

PlugIn* make_Key(Script*, PlugIn*) { PlugIn::Error("key: not built yet"); }
