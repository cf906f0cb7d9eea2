/*
 * Turns a scene or an order into a place by copying the first matching step of a SongPath, so the
 * scene in the place is the one the path carried there, not a fresh table lookup.
 */
#include "libraries/song/scene_seek.h"

#include "engine/scene_sections.h"

namespace {

SongPlace place_of(const SongPath::Step& step) { return SongPlace{step.order, step.row, step.scene}; }

}  // namespace

bool scene_place(const SongPath& path, int scene, SongPlace& place, std::string& error) {
    const SongPath::Step* step = path.first_showing(scene);
    if (step) {
        place = place_of(*step);
        return true;
    }
    error = "the song's first pass never shows scene " + std::to_string(scene_number(scene));
    return false;
}

bool order_place(const SongPath& path, int order, SongPlace& place, std::string& error) {
    const SongPath::Step* step = path.first_in_order(order);
    if (step) {
        place = place_of(*step);
        return true;
    }
    error = "the song's first pass never plays order " + std::to_string(order);
    return false;
}

bool start_place(const SongPath& path, int scene, int order, SongPlace& place, std::string& error) {
    // Reset first: true with order still -1 means no seek, and a failed search leaves the same -1
    // behind.
    place = SongPlace{};
    // The scene wins when both are given; the order is then not looked at, even if the scene is
    // never shown.
    if (scene >= 0) return scene_place(path, scene, place, error);
    if (order >= 0) return order_place(path, order, place, error);
    return true;
}
