// Loads arbitrary bytes as an extended module and, when they load, plays a
// few seconds of them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/xm/xm_module.h"
#include "kit/xm/xm_player.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kestrin::xm::Module module;
    std::string reason;
    if (!kestrin::xm::load_module(data, size, module, reason)) return 0;
    kestrin::xm::Player player(module, 44100);
    std::vector<int16_t> out(2 * 4096);
    for (int i = 0; i < 3 * 44100 / 4096; ++i) player.render(out.data(), 4096);
    return 0;
}
