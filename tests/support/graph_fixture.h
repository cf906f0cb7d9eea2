// A small production for the graph's tests: the first scene as the test
// writes it, over a section "parts" it may include; scenes 2 ... 7 a plain
// picture each. Its archive holds the palette p.pal, a flat 4 x 4 picture
// a.png and the 32 x 24 picture g.png of values (5 x + 3 y) & 255.
#pragma once

#include <string>

#include "tests/support/tool_files.h"

namespace graph_test {

inline tt::Bytes gradient() {
    tt::Bytes v;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x) v.push_back(uint8_t((5 * x + 3 * y) & 255));
    return v;
}

struct Production {
    tt::TempDir dir;
    explicit Production(const std::string& first_scene) {
        tt::write(dir / "nivale.dat", tt::raw_archive({{"p.pal", tt::palette_table()},
                                                      {"a.png", tt::png8(4, 4, tt::Bytes(16, 7))},
                                                      {"g.png", tt::png8(32, 24, gradient())}}));
        std::string script = "b0.plg {\n" + first_scene + "}\n";
        for (int k = 2; k <= 7; ++k)
            script += "b" + std::to_string(k - 1) + ".plg {\nt = texture(in=a.png);\noutput: screen(pal=p.pal,in=t);\n}\n";
        tt::write(dir / "nivale.plg", script + "parts {\nwave: oscilator(fce=1,freq=2);\nspare: constant(k=3);\n}\n");
    }
};

}  // namespace graph_test
