// Makers of the plug-in classes, one per factory type word.
#pragma once

class Script;
class PlugIn;
struct Show;

PlugIn* make_texture(Script* line, PlugIn* prev);
PlugIn* make_screen(Script* line, PlugIn* prev);
PlugIn* make_oscilator(Script* line, PlugIn* prev);
PlugIn* make_window(Script* line, PlugIn* prev);
PlugIn* make_mixer(Script* line, PlugIn* prev);
PlugIn* make_path(Script* line, PlugIn* prev);
PlugIn* make_key(Script* line, PlugIn* prev);
PlugIn* make_fork(Script* line, PlugIn* prev);
PlugIn* make_mouse(Script* line, PlugIn* prev);
PlugIn* make_selector(Script* line, PlugIn* prev);
PlugIn* make_blender(Script* line, PlugIn* prev);
PlugIn* make_note(Script* line, PlugIn* prev);
PlugIn* make_volume(Script* line, PlugIn* prev);
PlugIn* make_beat(Script* line, PlugIn* prev);
// The empty canvas made for an absent stream parameter of a line of `show`.
PlugIn* make_empty_layer(Show* show, PlugIn* prev);
