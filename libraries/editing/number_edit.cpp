/*
 * Lists the numeric parameter values of a script section with their byte positions, and works out
 * the text a value gets when it is stepped. section_numbers walks the section and its includes;
 * add_statement reads each declaration's parameters from the joined text, and StatementBytes maps
 * them back to file offsets. unsteppable decides both whether a listed value is editable and
 * whether nudged accepts it. The offsets hold only for the bytes they were read from, so once
 * replaced has built a new file the list must be made again, where find_number finds the same
 * entry.
 */
#include "libraries/editing/number_edit.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "engine/script.h"
#include "engine/script_text.h"
#include "plugins/language.h"

namespace number_edit {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The parts of a number as the plug-ins read it (number_text): the longest
// prefix of sign, digits, fraction and exponent.
struct NumberParts {
    size_t length = 0;  // of the whole prefix; 0 when it holds no digit
    bool plus = false, minus = false;
    bool point = false;    // a decimal point is written
    size_t whole = 0;      // digits before the point
    size_t decimals = 0;   // digits after the point
    size_t mantissa = 0;   // length of sign, digits and fraction
    std::string exponent;  // "e2", "E-3" or ""
};

// A text without digits gives the default parts, whose length 0 unsteppable tests for; past that
// check the text is not empty, so s[0] can be read.
NumberParts number_parts(std::string_view s) {
    const NumberText read = number_text(s);
    if (!read.digits()) return NumberParts();
    NumberParts n;
    n.length = read.length;
    n.plus = s[0] == '+';
    n.minus = s[0] == '-';
    n.point = read.point;
    n.whole = read.whole;
    n.decimals = read.decimals;
    n.mantissa = read.mantissa;
    n.exponent = std::string(s.substr(read.mantissa, read.length - read.mantissa));
    return n;
}

// The allowed whole number nearest `from` on the side `direction` points to
// (`from` itself included); false when there is none.
bool allowed_from(std::span<const language::Span> valid, double from, int direction, double* out) {
    if (valid.empty()) {
        *out = from;
        return true;
    }
    bool found = false;
    for (const language::Span& s : valid) {
        const double first = double(s.first), last = double(s.last);
        // A span wholly behind `from` is skipped and any other is clamped to its nearer end: with
        // spans 0..3 and 8..10, 5 goes up to 8 and down to 3.
        if (direction > 0 ? last < from : first > from) continue;
        const double v = direction > 0 ? std::max(from, first) : std::min(from, last);
        if (!found || (direction > 0 ? v < *out : v > *out)) *out = v;
        found = true;
    }
    return found;
}

// `number` (printed with a leading "0" before the point) written in the
// form `parts` had: "+" kept, ".5" without its 0, "12." with its point.
std::string in_form_of(std::string number, const NumberParts& parts) {
    const size_t digits = number[0] == '-' ? 1 : 0;
    // With no digit before the point in the original, "0.6" becomes ".6" and "-0.4" becomes "-.4".
    if (parts.whole == 0 && number.compare(digits, 2, "0.") == 0) number.erase(digits, 1);
    if (parts.point && parts.decimals == 0 && number.find('.') == std::string::npos) number += '.';
    if (parts.plus && number[0] != '-') number.insert(0, "+");
    return number + parts.exponent;
}

// Where each character of a statement's joined text lies in the file.
class StatementBytes {
public:
    // The lines are joined with nothing between them, so the running sum of their sizes is where
    // each one starts in the joined text.
    StatementBytes(const std::vector<size_t>& line_starts, const std::vector<std::string>& lines, const Statement& s) {
        size_t joined = 0;
        for (int line : s.lines) {
            const size_t i = size_t(line - 1);
            pieces_.push_back({joined, line_starts[i], lines[i].size(), line});
            joined += lines[i].size();
        }
    }
    // False when the `length` characters at `at` do not lie on one line.
    bool place(size_t at, size_t length, size_t* offset, int* line) const {
        for (const Piece& p : pieces_)
            if (at >= p.joined && at < p.joined + p.size) {
                *offset = p.file + (at - p.joined);
                *line = p.line;
                // Offset and line are set even when the value runs on into the next line, so an
                // entry that is not editable still tells where it starts.
                return at + length <= p.joined + p.size;
            }
        return false;
    }

private:
    struct Piece {
        size_t joined, file, size;
        int line;
    };
    std::vector<Piece> pieces_;
};

void add_statement(const std::string& section, const Statement& s, const StatementBytes& bytes,
                   std::vector<ScriptNumber>& out) {
    // split_line gets a writable copy, and `base` is a pointer distance into it, so the copy must
    // stay in place until that is measured.
    std::string copy = s.text;
    const LineWords words = split_line(copy.data());
    const language::TypeWord* type = language::find_type(words.type);
    if (!type) return;
    const size_t base = size_t(words.word.data() - copy.data());
    const language::Param* list_param = nullptr;  // the list the bare values belong to
    std::string list_name;
    int list_index = 0;
    // The items as the line reads them: the first of a name is the one read.
    const std::string params = param_text(words.word);
    for (const ParamItem& item : param_items(params.c_str())) {
        const language::Param* param = nullptr;
        std::string name;
        if (item.named) {
            name = std::string(item.name);
            param = language::find_param(*type, name);
            list_param = param && param->kind == language::Kind::kList ? param : nullptr;
            list_name = name;
            list_index = 1;
            // A name that is unknown or not the one read also ends the list, so the bare values
            // after it are skipped instead of being counted to an earlier list.
            if (!param || !item.read) {
                list_param = nullptr;
                continue;
            }
        } else if (list_param) {
            param = list_param;
            // Counted before the checks below, so an empty value is not listed but still uses up
            // its index: after an empty y[2] comes y[3].
            ++list_index;
        } else {
            continue;
        }
        if (!language::takes_number(param->kind)) continue;
        const std::string_view value = item.value;
        if (value.empty()) continue;
        ScriptNumber n;
        n.section = section;
        n.label = s.label;
        n.param = param->kind == language::Kind::kList ? list_name + "[" + std::to_string(list_index) + "]" : name;
        n.integer = param->whole();
        n.valid = param->valid;
        n.what = std::string(param->what);
        const bool looks_numeric = names_number(value[0]);
        // item.at counts from the start of the parameters; a named item's value begins after the
        // name and one more character.
        const size_t joined = base + item.at + (item.named ? item.name.size() + 1 : 0);
        size_t offset = 0;
        const bool one_line = bytes.place(joined, value.size(), &offset, &n.line);
        n.text = std::string(value);
        const std::string problem = unsteppable(value);
        // Tested first, so that a word naming a label is noted as a label and not as "not a
        // number".
        if (language::takes_label(param->kind) && !looks_numeric) {
            n.note = "label: " + n.text;
        } else if (!problem.empty()) {
            n.note = "not stepped: " + problem;
        } else if (!one_line) {
            n.note = "not stepped: split over lines";
        } else {
            n.offset = offset;
            n.length = value.size();
            n.editable = true;
        }
        out.push_back(std::move(n));
    }
}

}  // namespace

std::vector<ScriptNumber> section_numbers(std::string_view bytes, std::string_view section) {
    std::vector<ScriptNumber> out;
    ScriptText script(bytes);
    std::vector<size_t> line_starts;
    // These starts must match script.lines() line for line, since StatementBytes looks up both
    // with one index.
    for (size_t start = 0; start < bytes.size();) {
        line_starts.push_back(start);
        const size_t end = bytes.find('\n', start);
        start = end == std::string_view::npos ? bytes.size() : end + 1;
    }
    std::vector<std::string> names{std::string(section)};
    std::set<int> read;  // header lines of the sections listed
    // `names` grows while it is walked, which is why the loop goes by index; an included section
    // waits behind those already queued.
    for (size_t i = 0; i < names.size(); ++i) {
        const SectionText* text = script.section(names[i]);
        // Remembering the header line ends include cycles and lists a section once even when two
        // names lead to it.
        if (!text || !read.insert(text->header_line).second) continue;
        for (const Statement& s : text->statements) {
            if (s.kind == Statement::Kind::kInclude) names.push_back(s.include);
            if (s.kind == Statement::Kind::kDeclaration)
                add_statement(names[i], s, StatementBytes(line_starts, script.lines(), s), out);
        }
    }
    return out;
}

// Text and offset are not compared, since an edit changes them. The pointer leads into `numbers`
// and lasts only while that vector is unchanged.
const ScriptNumber* find_number(const std::vector<ScriptNumber>& numbers, const ScriptNumber& place) {
    for (const ScriptNumber& n : numbers)
        if (n.section == place.section && n.line == place.line && n.label == place.label && n.param == place.param)
            return &n;
    return nullptr;
}

std::string unsteppable(std::string_view text) {
    const NumberParts parts = number_parts(text);
    if (parts.length == 0) return "not a number";
    if (parts.length != text.size()) return "not a plain decimal number";
    // Leading and trailing zeros count too: "0.10" has 3 digits.
    if (parts.whole + parts.decimals > kMaxDigits) return "more than " + std::to_string(kMaxDigits) + " digits";
    const size_t exponent_digits = size_t(std::count_if(parts.exponent.begin(), parts.exponent.end(), is_digit));
    if (exponent_digits > 3) return "more than 3 exponent digits";
    const double v = std::strtod(std::string(text).c_str(), nullptr);
    // strtod gives infinity for a number beyond a double's range, which fails this test as well.
    if (!(std::fabs(v) <= FLT_MAX)) return "beyond a float's range";
    if (v != 0 && std::fabs(v) < FLT_MIN) return "too small for a float";
    return "";
}

std::string nudged(std::string_view text, int direction, bool fine, bool integer,
                   std::span<const language::Span> valid) {
    if (!unsteppable(text).empty()) return "";
    const NumberParts parts = number_parts(text);
    const std::string number(text);
    char out[64];
    if (integer) {
        const double v = std::trunc(std::strtod(number.c_str(), nullptr));
        const double size = std::fabs(v) >= 1 ? std::pow(10.0, std::floor(std::log10(std::fabs(v)))) : 1.0;
        // 250 has size 100 and steps by 10, or by 1 when fine; 7 has size 1, whose tenth floors to
        // 0, so the step is raised to 1.
        const double step = std::max(1.0, std::floor(size / (fine ? 100 : 10)));
        double next = 0;
        if (!allowed_from(valid, v + direction * step, direction, &next) || std::fabs(next) > 2147483647.0) return "";
        std::snprintf(out, sizeof out, "%.0f", next);
        NumberParts whole = parts;
        // The exponent is already counted in `v`, so writing it again would apply it twice: "2e3"
        // steps up to "2100".
        whole.exponent.clear();
        whole.whole = 1;
        return in_form_of(out, whole);
    }
    // Only the mantissa is stepped and the exponent is put back unchanged: "2.5e3" goes up to
    // "2.6e3".
    const double m = std::strtod(number.substr(0, parts.mantissa).c_str(), nullptr);
    // Zero has no order of magnitude; it is given size 1, so "0" steps up to "0.1".
    const double size = m != 0 ? std::pow(10.0, std::floor(std::log10(std::fabs(m)))) : 1.0;
    const double step = size / (fine ? 100 : 10);
    // The 1e-9 keeps a log10 that lands just under a whole number from flooring one too low and
    // adding a decimal. "12" stepped finely moves by 0.1, needs 1 decimal and becomes "12.1".
    const int step_decimals = std::max(0, int(-std::floor(std::log10(step) + 1e-9)));
    const int decimals = std::max(int(parts.decimals), step_decimals);
    const double scale = std::pow(10.0, decimals);
    double next = std::round((m + direction * step) * scale) / scale;
    if (next == 0) next = 0;  // no "-0"
    std::snprintf(out, sizeof out, "%.*f", decimals, next);
    const std::string stepped = in_form_of(out, parts);
    // A step can add digits or carry the value out of a float's range, so the result has to pass
    // the same test as the input.
    return unsteppable(stepped).empty() ? stepped : "";
}

// Neither `offset` nor `offset + length` may lie past the end of `bytes`, or substr throws
// std::out_of_range.
std::string replaced(std::string_view bytes, size_t offset, size_t length, std::string_view text) {
    std::string out(bytes.substr(0, offset));
    out += text;
    out += bytes.substr(offset + length);
    return out;
}

}  // namespace number_edit
