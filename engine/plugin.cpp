/*
 * Links plug-ins into an owned chain and guards the requests that pass between them. A Request
 * held during an answer counts the nesting on the show and on the plug-in, refuses loops and
 * excessive depth, and notes the script line when an error unwinds through it.
 */
#include "engine/plugin.h"

#include <exception>

#include "engine/error.h"
#include "engine/graph_watch.h"
#include "engine/script.h"
#include "engine/show.h"

PlugIn::PlugIn(Script* line, PlugIn* prev_plugin) : show(line->show), script(line), prev(prev_plugin) {
    line->plugin = this;
}

PlugIn::PlugIn(Show* owner, PlugIn* prev_plugin) : show(owner), script(nullptr), prev(prev_plugin) {}

PlugIn::~PlugIn() {
    // Free the ownership chain behind this plug-in iteratively: chains of
    // parameter constants can be long.
    PlugIn* p = prev;
    while (p) {
        PlugIn* before = p->prev;
        // Cut before the delete, so p's own destructor finds an empty chain and does not recurse.
        p->prev = nullptr;
        delete p;
        p = before;
    }
}

void PlugIn::Error(const char* msg) { throw EngineError(EngineError::Kind::kPlugIn, msg); }

namespace {

[[noreturn]] void request_error(const PlugIn* p, const char* what) {
    char msg[256];
    // The label is cut at 120 characters, which leaves room for the reason after it.
    std::snprintf(msg, sizeof msg, "plugin '%.120s' %s", p->script ? p->script->label : "(parameter)", what);
    PlugIn::Error(msg);
}

}  // namespace

Request::Request(PlugIn* p, bool may_reenter) : plugin_(p), uncaught_(std::uncaught_exceptions()) {
    // Depth 0 is an outermost request, so a line noted by an earlier error no longer counts.
    if (p->show->request_depth == 0) p->show->failed_line = nullptr;
    if (plg_UnderConstruction(p)) request_error(p, "is requested while it is being built");
    if (p->answering && !may_reenter) request_error(p, "is requested again while it answers a request");
    // At depth 511 a request still enters and makes it 512; the next is refused. The checks stand
    // before the increments because a constructor that throws runs no destructor to undo them.
    if (p->show->request_depth >= kMaxGraphDepth) request_error(p, "is requested through too many plug-ins");
    ++p->show->request_depth;
    ++p->answering;
}

Request::~Request() {
    // An error leaving the request: the innermost plug-in with a line that
    // it passes is where it is placed.
    if (std::uncaught_exceptions() > uncaught_ && plugin_->script && !plugin_->show->failed_line)
        plugin_->show->failed_line = plugin_->script;
    --plugin_->answering;
    --plugin_->show->request_depth;
}

GfxBitmap* Value::Plug(int, int) { Error("stream request on value plugin"); }

float Stream::Plug() { Error("value request on stream plugin"); }

Constant::Constant(Script* line, PlugIn* prev_plugin) : Value(line, prev_plugin) { value = number_of(*line); }

float Constant::number_of(Script& line) { return line.num_Parse(" k=", 0.0f); }

// Passes the show rather than the line to the base, so the line's registered plug-in is not
// replaced by its parameter.
Constant::Constant(Script* line, const char* keyword, PlugIn* prev_plugin) : Value(line->show, prev_plugin) {
    value = line->num_Parse(keyword, 0.0f);
}

Constant::Constant(Show* owner, float v, PlugIn* prev_plugin) : Value(owner, prev_plugin), value(v) {}

float Constant::Plug() { return plg_Answer(this, value); }
