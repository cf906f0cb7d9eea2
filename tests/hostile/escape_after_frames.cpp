// The console of kestrin-x11 for the hostile runs: the program's own SDL
// console, reporting Escape once the show has asked for a key a given number
// of times (once a frame), so a show that runs ends after that many frames as
// if the key had been pressed.
#include "kit/pixel_console.h"
#include "platform/common/console_layer.h"

namespace {

class EscapeAfterFrames : public kit::Console {
public:
    bool key() override {
        if (asked_ < KESTRIN_ESCAPE_AFTER_FRAMES) ++asked_;
        return asked_ >= KESTRIN_ESCAPE_AFTER_FRAMES || kit::Console::key();
    }
    kit::Key read() override {
        return asked_ >= KESTRIN_ESCAPE_AFTER_FRAMES ? kit::Key(27) : kit::Console::read();
    }

private:
    long asked_ = 0;
};

EscapeAfterFrames console;

}  // namespace

kit::BaseConsole& kit_console() { return console; }
