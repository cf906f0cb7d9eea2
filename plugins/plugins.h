// Makers of the plug-in classes, one per factory type word.
#pragma once

class Script;
class PlugIn;
struct Show;

PlugIn* make_Texture(Script* line, PlugIn* prev);
PlugIn* make_Screen(Script* line, PlugIn* prev);
PlugIn* make_Oscilator(Script* line, PlugIn* prev);
PlugIn* make_Window(Script* line, PlugIn* prev);
PlugIn* make_Mixer(Script* line, PlugIn* prev);
PlugIn* make_Path(Script* line, PlugIn* prev);
PlugIn* make_Key(Script* line, PlugIn* prev);
PlugIn* make_Fork(Script* line, PlugIn* prev);
PlugIn* make_Mouse(Script* line, PlugIn* prev);
PlugIn* make_Selector(Script* line, PlugIn* prev);
PlugIn* make_Blender(Script* line, PlugIn* prev);
// The empty canvas made for an absent stream parameter of a line of `show`.
PlugIn* make_EmptyLayer(Show* show, PlugIn* prev);
