// The frames of a run kept in a private folder until the run is complete.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "programs/capture/capture.h"
#include "libraries/files/output_file.h"

namespace capture {

bool frame_place(const std::string& target, files::OutputPlace* place, std::string* error) {
    if (!files::output_place(target, place, error)) return false;
    if (place->streamed) {
        *error = target + ": is not a regular file; frames are written as files";
        return false;
    }
    return true;
}

bool FrameStage::begin(const std::string& folder, std::string* error) {
    folder_ = folder;
    // Many frames need a folder: anything else at that name is refused (a
    // link to a folder is that folder).
    struct stat st;
    if (lstat(folder.c_str(), &st) == 0) {
        if (stat(folder.c_str(), &st) != 0) {
            *error = folder + ": is a symbolic link to nothing; frames are written into a folder";
            return false;
        }
        if (!S_ISDIR(st.st_mode)) {
            *error = folder + ": is not a folder; frames are written into a folder";
            return false;
        }
    }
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
        // A frame already there as a link is replaced where the link leads.
        const std::string target = folder_ + "/" + name;
        files::OutputPlace place;
        if (!frame_place(target, &place, error)) {
            discard();
            return false;
        }
        if (std::rename(path(name).c_str(), place.path.c_str()) != 0) {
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
