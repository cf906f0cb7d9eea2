// Small generated modules, each exercising one group of effects, played by
// both players in the comparison tests, the fuzzer's seeds and the benchmark.
#pragma once

#include <string>
#include <vector>

#include "programs/nivale-gen/xm_writer.h"

namespace xmtest {

struct TestModule {
    std::string name;
    gen::XmSong song;
};

std::vector<TestModule> test_modules();

}  // namespace xmtest
