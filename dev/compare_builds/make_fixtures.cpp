// Writes each broken production of the shared table into DIR/NN.
#include <cstdio>
#include <filesystem>
#include "broken_productions.h"
// Gives each row a fresh plain production to spoil, then prints the directory's number with what
// was broken. Numbers follow the order of the rows, and both arguments must be given.
int main(int argc, char** argv) {
    const std::string out = argv[1], testdata = argv[2];
    int n = 0;
    for (const broken::Row& row : broken::rows(testdata)) {
        char name[16];
        std::snprintf(name, sizeof name, "%02d", n++);
        const std::string dir = out + "/" + name;
        std::filesystem::create_directories(dir);
        x11test::Production p = x11test::Production::plain();
        row.spoil(p);
        p.write_to(dir);
        std::printf("%s\t%s\n", name, row.what);
    }
}
