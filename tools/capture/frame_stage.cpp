// The frames of a run kept in a private folder until the run is complete.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tools/capture/capture.h"

namespace capture {

bool FrameStage::begin(const std::string& folder, std::string* error) {
    folder_ = folder;
    // The folders this run makes, deepest first, removed again when it fails.
    std::vector<std::filesystem::path> missing;
    std::error_code ec;
    for (std::filesystem::path p = folder; !p.empty() && !std::filesystem::exists(p, ec); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        *error = "cannot create '" + folder + "': " + ec.message();
        return false;
    }
    made_ = missing;
    std::string stage = folder + "/.frames.part-XXXXXX";
    if (!mkdtemp(stage.data())) {
        *error = "cannot create a folder in '" + folder + "': " + std::strerror(errno);
        discard();
        return false;
    }
    stage_ = stage;
    return true;
}

bool FrameStage::commit(std::string* error) {
    for (const std::string& name : names_) {
        const std::string target = folder_ + "/" + name;
        if (std::rename(path(name).c_str(), target.c_str()) != 0) {
            *error = "cannot write '" + target + "': " + std::strerror(errno);
            discard();
            return false;
        }
    }
    names_.clear();
    made_.clear();  // the folders now hold the frames
    discard();
    return true;
}

void FrameStage::discard() {
    std::error_code ec;
    if (!stage_.empty()) std::filesystem::remove_all(stage_, ec);
    stage_.clear();
    names_.clear();
    for (const std::filesystem::path& p : made_) std::filesystem::remove(p, ec);  // only while empty
    made_.clear();
}

}  // namespace capture
