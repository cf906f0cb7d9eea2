// The project's own BASS.DLL: loads one extended module from a file and plays
// it with the portable XM player (kit/xm), reporting the order and row being
// heard. The seven entry points of bass_api.h are exported (bass.def), and
// BASS_MusicGetValue, the music values of the place last reported.
// Every call comes from the program's main thread; the music plays on a
// thread of the Playback's own.
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "kit/bass/bass_api.h"
#include "kit/bass/playback.h"
#include "kit/xm/xm_module.h"

namespace {

constexpr uint32_t kMusicHandle = 0x4D550001;  // the one module this library holds

struct Library {
    int error = bass::kOk;
    bool initialised = false;
    int rate = 0;
    std::unique_ptr<bass::Playback> playback;
    std::unique_ptr<kestrin::xm::Module> module;
    // The song where BASS_ChannelGetPosition last found it heard.
    std::unique_ptr<kit::music::HeardSong> heard = std::make_unique<kit::music::HeardSong>();
};

// Never destroyed: at process exit the playing thread is already gone and
// must not be joined; BASS_Free is how the music is stopped.
Library& library = *new Library;

int fail(int code) {
    library.error = code;
    return 0;
}

int succeed() {
    library.error = bass::kOk;
    return 1;
}

bool read_file(const char* name, uint32_t offset, uint32_t length, std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(name, "rb");
    if (!f) return false;
    bool ok = std::fseek(f, long(offset), SEEK_SET) == 0;
    uint8_t chunk[65536];
    while (ok && (length == 0 || bytes.size() < length)) {
        size_t want = sizeof chunk;
        if (length != 0 && length - bytes.size() < want) want = length - bytes.size();
        const size_t got = std::fread(chunk, 1, want, f);
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (got < want) {
            ok = !std::ferror(f);
            break;
        }
    }
    std::fclose(f);
    return ok;
}

}  // namespace

extern "C" {

int BASS_CALL BASS_ErrorGetCode() { return library.error; }

int BASS_CALL BASS_Init(int device, uint32_t rate, uint32_t flags, void* /*window*/) {
    if (library.initialised) return fail(bass::kErrorAlreadyInitialised);
    if ((device != -1 && device != 0) || rate < 8000 || rate > 96000 || flags != 0)
        return fail(bass::kErrorIllegalParameter);
    auto playback = std::unique_ptr<bass::Playback>(new (std::nothrow) bass::Playback(int(rate)));
    if (!playback) return fail(bass::kErrorMemory);
    playback->open_device(device == -1);
    library.playback = std::move(playback);
    library.rate = int(rate);
    library.initialised = true;
    return succeed();
}

int BASS_CALL BASS_Free() {
    if (!library.initialised) return fail(bass::kErrorNotInitialised);
    library.playback.reset();
    library.module.reset();
    library.initialised = false;
    return succeed();
}

// The output runs from BASS_Init on; starting it again changes nothing.
int BASS_CALL BASS_Start() {
    if (!library.initialised) return fail(bass::kErrorNotInitialised);
    return succeed();
}

uint32_t BASS_CALL BASS_MusicLoad(int mem, const void* file, uint32_t offset, uint32_t length, uint32_t flags) {
    if (!library.initialised) return uint32_t(fail(bass::kErrorNotInitialised));
    if (mem != 0 || !file || (flags & ~(bass::kLoop | bass::kOrderRow)) != 0)
        return uint32_t(fail(bass::kErrorIllegalParameter));
    std::vector<uint8_t> bytes;
    try {
        if (!read_file(static_cast<const char*>(file), offset, length, bytes))
            return uint32_t(fail(bass::kErrorFileOpen));
        auto module = std::make_unique<kestrin::xm::Module>();
        std::string reason;
        if (!kestrin::xm::load_module(bytes.data(), bytes.size(), *module, reason))
            return uint32_t(fail(bass::kErrorFileFormat));
        // A new module replaces the one held, which stops playing.
        library.playback->stop();
        library.module = std::move(module);
    } catch (const std::bad_alloc&) {
        return uint32_t(fail(bass::kErrorMemory));
    }
    succeed();
    return kMusicHandle;
}

int BASS_CALL BASS_MusicPlay(uint32_t music) {
    if (!library.initialised) return fail(bass::kErrorNotInitialised);
    if (music != kMusicHandle || !library.module) return fail(bass::kErrorHandle);
    if (!library.playback->play(*library.module)) return fail(bass::kErrorThread);
    return succeed();
}

uint32_t BASS_CALL BASS_ChannelGetPosition(uint32_t music) {
    constexpr uint32_t kNoPosition = 0xFFFFFFFF;
    if (!library.initialised) {
        fail(bass::kErrorNotInitialised);
        return kNoPosition;
    }
    if (music != kMusicHandle || !library.module) {
        fail(bass::kErrorHandle);
        return kNoPosition;
    }
    succeed();
    return library.playback->heard(library.heard.get());
}

double BASS_CALL BASS_MusicGetValue(uint32_t music, int kind, int channel, int instrument, int note, int rows) {
    if (!library.initialised) {
        fail(bass::kErrorNotInitialised);
        return kit::music::HeardSong::silence(kind);
    }
    if (music != kMusicHandle || !library.module) {
        fail(bass::kErrorHandle);
        return kit::music::HeardSong::silence(kind);
    }
    succeed();
    return library.heard->answer(kind, channel, instrument, note, rows);
}

}  // extern "C"
