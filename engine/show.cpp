/*
 * Nulls each scene and output slot as it frees, so the destructor after an earlier free_scenes
 * deletes no scene twice.
 */
#include "engine/show.h"

#include "engine/plugin.h"
#include "engine/retired.h"
#include "engine/script.h"

Show::~Show() { free_scenes(); }

void Show::free_scenes() {
    for (int i = 0; i < 256; ++i) {
        delete Scripts[i];
        Scripts[i] = nullptr;
        Outputs[i] = nullptr;
    }
    output = nullptr;
    plg_FreeRetired(*this);
}
