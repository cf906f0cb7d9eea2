// What a program that pictures a show's plug-in graph is told by the engine:
// every input a plug-in takes while it is built, and every answer a plug-in
// gives. A show without a watch (every player) pays one test per request.
#pragma once

#include "engine/plugin.h"
#include "engine/show.h"

class GraphWatch {
public:
    // `user`, being built, took `input` (a plug-in built from a line) for
    // its parameter `keyword` (" in=").
    virtual void input(const PlugIn* user, const char* keyword, const PlugIn* input) = 0;
    // `p` answered a stream request with `picture` (null: no picture) or a
    // value request with `value`. The picture is the caller's to draw into
    // once this returns, so a watch that keeps it copies it here.
    virtual void picture(const PlugIn* p, const GfxBitmap* picture) = 0;
    virtual void value(const PlugIn* p, float value) = 0;

protected:
    ~GraphWatch() = default;
};

// A plug-in's answer, shown to the show's watch on its way out.
inline GfxBitmap* plg_Answer(const PlugIn* p, GfxBitmap* picture) {
    if (p->show->watch) p->show->watch->picture(p, picture);
    return picture;
}
inline float plg_Answer(const PlugIn* p, float value) {
    if (p->show->watch) p->show->watch->value(p, value);
    return value;
}
