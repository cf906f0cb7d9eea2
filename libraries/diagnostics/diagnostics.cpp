/*
 * Gives each kind of finding its id and class, words a finding for printing, and gathers the
 * findings of a whole production. diagnose_files reads the archive and the script and hands them
 * to diagnose, which checks the script before the entries because the entry check takes the uses
 * the script check collected. A finding does not store whether it is an error: that is looked up
 * in the table by its kind, and the counts, the text and the report's order rest on that lookup.
 */
#include "libraries/diagnostics/diagnostics.h"

#include <algorithm>

#include "libraries/files/input_file.h"
#include "libraries/files/printable.h"
#include "libraries/format_files/archive_file.h"
#include "libraries/diagnostics/archive_check.h"
#include "libraries/diagnostics/script_check.h"

namespace diagnostics {

namespace {

constexpr bool kError = true, kWarning = false;

// A new kind needs its row at the same position as in Kind. The last column decides the class:
// changing it moves the kind's findings to the other group of the script's part of the report,
// changes both counts, and adds or drops "warning: " in the text.
constexpr KindInfo kKinds[] = {
    {Kind::kEntryName, "entry-name", kError},
    {Kind::kEntryHidden, "entry-hidden", kError},
    {Kind::kEntryOutside, "entry-outside", kError},
    {Kind::kEntryUnknown, "entry-unknown", kWarning},
    {Kind::kPictureRejected, "picture-rejected", kError},
    {Kind::kPictureAlpha, "picture-alpha", kWarning},
    {Kind::kPicturePalette, "picture-palette", kWarning},
    {Kind::kPaletteSize, "palette-size", kError},
    {Kind::kPaletteRange, "palette-range", kWarning},
    {Kind::kTableSize, "table-size", kError},
    {Kind::kAnimationDamaged, "animation-damaged", kError},
    {Kind::kAnimationTable, "animation-table", kError},
    {Kind::kAnimationRejected, "animation-rejected", kError},
    {Kind::kLayerPicture, "layer-picture", kError},
    {Kind::kLayerValues, "layer-values", kWarning},
    {Kind::kLayerNotSquare, "layer-not-square", kWarning},
    {Kind::kLimitPlugIns, "limit-plug-ins", kError},
    {Kind::kLimitCanvas, "limit-canvas", kError},
    {Kind::kLimitPicture, "limit-picture", kError},
    {Kind::kSectionMissing, "section-missing", kError},
    {Kind::kByteOrderMark, "byte-order-mark", kError},
    {Kind::kOutputMissing, "output-missing", kError},
    {Kind::kIncludeMissing, "include-missing", kWarning},
    {Kind::kIncludePrefix, "include-prefix", kWarning},
    {Kind::kIncludeLabel, "include-label", kWarning},
    {Kind::kSemicolonBrace, "semicolon-brace", kError},
    {Kind::kSemicolonJoined, "semicolon-joined", kWarning},
    {Kind::kContinuationBlanks, "continuation-blanks", kWarning},
    {Kind::kTextAfterBlank, "text-after-blank", kWarning},
    {Kind::kTypeUnknown, "type-unknown", kError},
    {Kind::kParameterNotNamed, "parameter-not-named", kWarning},
    {Kind::kParameterCapitals, "parameter-capitals", kWarning},
    {Kind::kParameterUnknown, "parameter-unknown", kWarning},
    {Kind::kNumberLeadingPoint, "number-leading-point", kError},
    {Kind::kNotANumber, "not-a-number", kError},
    {Kind::kNumberForPicture, "number-for-picture", kError},
    {Kind::kNumberReadShort, "number-read-short", kWarning},
    {Kind::kNumberOverflows, "number-overflows", kWarning},
    {Kind::kLabelUndefined, "label-undefined", kError},
    {Kind::kLabelWrongKind, "label-wrong-kind", kError},
    {Kind::kLabelUnused, "label-unused", kWarning},
    {Kind::kValueOutOfSet, "value-out-of-set", kError},
    {Kind::kOscilatorOutOfSet, "oscilator-out-of-set", kError},
    {Kind::kOscilatorLeavesSet, "oscilator-leaves-set", kWarning},
    {Kind::kKeyNeverSeen, "key-never-seen", kWarning},
    {Kind::kNumAlternatives, "num-alternatives", kWarning},
    {Kind::kNumChoiceMissing, "num-choice-missing", kError},
    {Kind::kNumValues, "num-values", kWarning},
    {Kind::kNameMissing, "name-missing", kError},
    {Kind::kEntryMissing, "entry-missing", kError},
    {Kind::kPalNotPalette, "pal-not-palette", kError},
    {Kind::kCueStatement, "cue-statement", kError},
    {Kind::kCueJoined, "cue-joined", kWarning},
    {Kind::kCueScene, "cue-scene", kError},
    {Kind::kCueDuplicate, "cue-duplicate", kError},
    {Kind::kCuePlace, "cue-place", kError},
    {Kind::kCueParameter, "cue-parameter", kWarning},
    {Kind::kCueOrder, "cue-order", kError},
    {Kind::kCueOutsideSong, "cue-outside-song", kError},
    {Kind::kMusicChannel, "music-channel", kWarning},
    {Kind::kMusicInstrument, "music-instrument", kWarning},
    {Kind::kMusicSilent, "music-silent", kWarning},
    {Kind::kSongUnreadable, "song-unreadable", kError},
    {Kind::kSongSpeedZero, "song-speed-zero", kWarning},
    {Kind::kSceneUnreached, "scene-unreached", kWarning},
    {Kind::kEngineError, "engine-error", kError},
};

// The table is in the enumeration's order, so a kind is its own index.
constexpr bool in_order() {
    for (size_t i = 0; i < std::size(kKinds); ++i)
        if (size_t(kKinds[i].kind) != i) return false;
    // The loop alone would accept a table that stops early, so its length is compared too. This
    // relies on kEngineError being the last enumerator; a kind added after it must take its place
    // here.
    return size_t(Kind::kEngineError) + 1 == std::size(kKinds);
}
static_assert(in_order(), "kKinds follows the order of Kind, one row each");

}  // namespace

std::span<const KindInfo> kinds() { return kKinds; }

// There is no range check: the kind must be a real enumerator, and the assertion above guarantees
// it a row.
const KindInfo& info(Kind kind) { return kKinds[size_t(kind)]; }

std::string Finding::text() const {
    std::string s = file;
    if (line > 0) s += ":" + std::to_string(line);
    // The separator depends on what is there already, so a finding without a file starts directly
    // with its section.
    if (!section.empty()) s += (s.empty() ? "" : ": ") + files::printable(section);
    if (!label.empty()) s += " '" + files::printable(label) + "'";
    if (!s.empty()) s += ": ";
    return s + (error() ? "" : "warning: ") + files::printable(message);
}

int Report::errors() const {
    return int(std::count_if(findings.begin(), findings.end(), [](const Finding& f) { return f.error(); }));
}

// A kind has one of two classes, so whatever is not an error is a warning.
int Report::warnings() const { return int(findings.size()) - errors(); }

Report diagnose(const tool::DatFile& dat, const std::string& script, const std::string& script_text,
                const std::string& module) {
    tool::ScriptFindings found;
    // An empty path skips the check and leaves found empty: the entries are then judged with no
    // uses recorded, and the timeline stays empty.
    if (!script.empty()) found = tool::check_script(dat, script, script_text, module);
    Report report;
    report.findings = tool::check_entries(dat, found.uses);
    // The script's errors, then its warnings.
    std::stable_partition(found.findings.begin(), found.findings.end(), [](const Finding& f) { return f.error(); });
    // The partition is stable, so each class keeps the order in which the checker found things: W1
    // E1 W2 E2 is appended as E1 E2 W1 W2.
    for (Finding& f : found.findings) report.findings.push_back(std::move(f));
    report.timeline = std::move(found.timeline);
    return report;
}

bool diagnose_files(const Production& files, Report* report, std::string* error) {
    tool::DatFile dat;
    // The report is assigned only after both reads succeed, so on false the caller's report is
    // unchanged. The error pointer must not be null, as it is dereferenced here.
    if (!tool::read_archive(files.archive, dat, *error)) return false;
    std::string text;
    // The path, not the text, tells diagnose whether there is a script, so an empty script file is
    // still checked.
    if (!files.script.empty() && !files::read_regular_file(files.script, &text, error)) return false;
    *report = diagnose(dat, files.script, text, files.module);
    return true;
}

}  // namespace diagnostics
