// The plug-in model: base classes, the plug-in error and the constant.
#pragma once

struct GfxBitmap;
class Script;
struct Show;

class PlugIn {
public:
    Show* show;      // the show it belongs to
    Script* script;  // line built from; null for parameter plug-ins
    PlugIn* prev;    // owned: the plug-in built before this one on the chain
    int answering = 0;  // 1 while a request to this plug-in is in progress

    // Built from a line: registers itself as the line's plugin.
    PlugIn(Script* line, PlugIn* prev);
    // Built for a parameter of a line of `show`: no line of its own.
    PlugIn(Show* show, PlugIn* prev);
    virtual float Plug() = 0;
    virtual GfxBitmap* Plug(int w, int h) = 0;
    virtual ~PlugIn();
    PlugIn(const PlugIn&) = delete;
    PlugIn& operator=(const PlugIn&) = delete;

    // Raises the plug-in error: the driver stops the music and closes the
    // display before it shows the message; status 1.
    [[noreturn]] static void Error(const char* msg);
};

// Deepest nesting of lines being built, and of requests in progress. A graph
// deeper than this ends with an error naming the line or plug-in where the
// limit was reached, long before the stack runs out.
constexpr int kMaxGraphDepth = 512;

// Held by a plug-in's request for as long as it asks its inputs. A request
// that reaches a plug-in still answering an earlier one (a loop through '='
// lines) ends in the plug-in error naming its label, as do a request to a
// plug-in still being built and a request nested deeper than kMaxGraphDepth. A plug-in that answers its own re-entry (the
// Window's feedback crop) passes may_reenter and checks `answering` itself.
class Request {
public:
    explicit Request(PlugIn* p, bool may_reenter = false);
    ~Request();
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

private:
    PlugIn* plugin_;
    int uncaught_;  // exceptions in flight when the request began
};

// True while `p`'s constructor runs (it reads its parameters, which may name
// its own shared line): such a plug-in cannot answer a request yet.
bool plg_UnderConstruction(const PlugIn* p);

class Value : public PlugIn {
public:
    using PlugIn::PlugIn;
    GfxBitmap* Plug(int w, int h) override;
    using PlugIn::Plug;
};

class Stream : public PlugIn {
public:
    using PlugIn::PlugIn;
    float Plug() override;
    using PlugIn::Plug;
};

class Constant : public Value {
public:
    float value;
    // From a line (type word "constant"): number_of(line).
    Constant(Script* line, PlugIn* prev);
    // The number a constant line gives: its k=, 0 when absent.
    static float number_of(Script& line);
    // For a parameter: the line's number under the keyword, default 0.
    Constant(Script* line, const char* keyword, PlugIn* prev);
    // For a default of a parameter of a line of `show`.
    Constant(Show* show, float value, PlugIn* prev);
    float Plug() override;
    using Value::Plug;
};
