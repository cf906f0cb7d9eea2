// The headless platform's state, shared by its console, music and frame loop.
#include "libraries/headless/headless.h"

namespace headless {

volatile std::sig_atomic_t interrupted = 0;

namespace {

Outputs quiet;  // what a program that keeps nothing gets

// Never freed at exit: what a run that ends by an engine error leaves in it
// (the music renderer) stays reachable, as the process ends anyway.
State* current_state = new State;

}  // namespace

State::State() : outputs(&quiet) {}

State& state() { return *current_state; }

void reset_state() {
    delete current_state;
    current_state = new State;
}

}  // namespace headless
