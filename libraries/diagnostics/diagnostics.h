// The diagnostics of a production, shared by the programs that judge one
// before playing it (kestrin-dat check, kestrin-capture, kestrin-live): every
// mistake found in one pass over its archive, scene script and song, each
// with its class and its place.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "libraries/song/song_path.h"

namespace tool {
struct DatFile;
}

namespace diagnostics {

// Every kind of finding. Its class (error or warning) belongs to the kind:
// an error where the engine stops, leaves the result undefined, or a file is
// not what its place needs; a warning where the engine plays it but the
// author likely meant something else.
enum class Kind : uint8_t {
    // The archive's entries.
    kEntryName, kEntryHidden, kEntryOutside, kEntryUnknown, kPictureRejected, kPictureAlpha, kPicturePalette,
    kPaletteSize, kPaletteRange, kTableSize, kAnimationDamaged, kAnimationTable, kAnimationRejected, kLayerPicture,
    kLayerValues, kLayerNotSquare,
    // The engine's limits (base/limits.h).
    kLimitPlugIns, kLimitCanvas, kLimitPicture,
    // How the script's statements are read.
    kSectionMissing, kByteOrderMark, kOutputMissing, kIncludeMissing, kIncludePrefix, kIncludeLabel,
    kSemicolonBrace, kSemicolonJoined, kContinuationBlanks, kTextAfterBlank,
    // The statements, against the scene language.
    kTypeUnknown, kParameterNotNamed, kParameterCapitals, kParameterUnknown, kNumberLeadingPoint, kNotANumber,
    kNumberForPicture, kNumberReadShort, kNumberOverflows, kLabelUndefined, kLabelWrongKind, kLabelUnused, kValueOutOfSet, kOscilatorOutOfSet,
    kOscilatorLeavesSet, kKeyNeverSeen, kNumAlternatives, kNumChoiceMissing, kNumValues, kNameMissing, kEntryMissing, kPalNotPalette,
    // The cues: where the song starts each scene.
    kCueStatement, kCueJoined, kCueScene, kCueDuplicate, kCuePlace, kCueParameter, kCueOrder, kCueOutsideSong,
    // The music values (note, volume) against the song.
    kMusicChannel, kMusicInstrument, kMusicSilent,
    // The song, and the show as the engine builds it.
    kSongUnreadable, kSongSpeedZero, kSceneUnreached, kEngineError,
};

struct KindInfo {
    Kind kind;
    std::string_view id;  // stable name, the key of the authoring guide's Messages section
    bool error;
};

// Every kind, in the order of the enumeration.
std::span<const KindInfo> kinds();
const KindInfo& info(Kind kind);

// One finding. Findings about an archive entry have no file (the message
// names the entry); those about the script or the song name the file, and
// for a statement its line, section and label.
struct Finding {
    Kind kind;
    std::string file;
    int line = 0;  // 0: not a line of the file
    std::string section, label, message;

    bool error() const { return info(kind).error; }
    // "FILE:LINE: SECTION 'LABEL': [warning: ]MESSAGE", the parts known;
    // everything but the file's own path shown with control bytes escaped.
    std::string text() const;
};

// The production's three files: the archive is required; without a script
// only the archive is judged, and the song is judged only with a script.
struct Production {
    std::string archive, script, module;
};

// What a pass over a production found, in the order kestrin-dat check prints
// it: the entries' findings, then the script's errors, then its warnings.
struct Report {
    std::vector<Finding> findings;
    // Every scene's start, when there is a script and the song is read;
    // empty otherwise.
    std::vector<SceneStart> timeline;
    int errors() const;
    int warnings() const;
};

// Judges the archive `dat` (read already) with the script at `script`, whose
// text is `script_text` (empty path: no script), and the song at `module`.
Report diagnose(const tool::DatFile& dat, const std::string& script, const std::string& script_text,
                const std::string& module);

// Reads the production's files and judges them. False, with `error` in the
// files' own words, when the archive or the script cannot be read at all
// (the engine reports that itself when it opens them).
bool diagnose_files(const Production& files, Report* report, std::string* error);

}  // namespace diagnostics
