/*
 * Turns configuration values into checked C++ values, and turns a refusal into an error that
 * carries the file, the path and, for a bad value, the value itself. Single numbers, truth values
 * and texts go through visit(), whose lambda only records a result or keeps the refused value; the
 * throw follows once visit() has returned. Lists, choices and maps work on a copy from value().
 * The overloads without a range look up their limits with bound() or whole_bound() and hand them
 * to the ranged overloads, so each check exists once.
 */
#include "tools/config_reader.hpp"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/errors.hpp"
#include "core/whole_number.hpp"
#include "tools/config.hpp"
#include "tools/json_editors/json_format.hpp"

namespace velquin {

namespace {

// Builds the sentence shared by the type and range errors, so `kind` has to read well after "must
// be", as "a text" or "a map" do.
std::string message(const std::string& file, std::string_view path, const std::string& kind, const Value& v) {
    return file + ": " + std::string(path) + " must be " + kind + ", not " + write_json_line(v);
}

[[noreturn]] void wrong(const std::string& file, std::string_view path, const std::string& kind, const Value& v) {
    throw TypeError(message(file, path, kind, v));
}

// `culprit` is the number that is no whole number in range: `v` itself or one of its elements.
[[noreturn]] void not_whole(const std::string& file, std::string_view path, const std::string& kind, const Value& v,
                             const Value& culprit) {
    // For a list, `v` is the entire list and `culprit` one element: the element picks the error
    // class while the message shows the list. A refused integer is a ValueError, a refused text or
    // fractional number a TypeError.
    if (culprit.is_number_integer()) throw ValueError(message(file, path, kind, v));  // the right kind, out of range
    throw TypeError(message(file, path, kind, v));
}

std::string number_text(double d) {
    // A bound of 5.0 reads "5" here. The size test also keeps the cast within long long, and it
    // stops infinity, which equals its own truncation.
    if (d == std::trunc(d) && std::fabs(d) < 1e15) return std::to_string(static_cast<long long>(d));
    return format_float(d);
}

// "finite number", "number from 0 to 1", ...; `noun` is "number" or "numbers".
std::string numbers_words(double min, double max, const std::string& noun) {
    // -DBL_MAX and DBL_MAX are what bound() returns for an open side, so the wording leaves such a
    // side out: 0 with DBL_MAX gives "finite number of at least 0". The case open on both sides
    // must come first, or the next line would print -DBL_MAX as a minimum.
    if (min == -DBL_MAX && max == DBL_MAX) return "finite " + noun;
    if (max == DBL_MAX) return "finite " + noun + " of at least " + number_text(min);
    if (min == -DBL_MAX) return "finite " + noun + " of at most " + number_text(max);
    return noun + " from " + number_text(min) + " to " + number_text(max);
}

bool in_range(const Value& v, double min, double max) {
    const double d = v.get<double>();
    // Both ends are included. NaN and the infinities are refused even where a setting has no
    // bound.
    return std::isfinite(d) && d >= min && d <= max;
}

}  // namespace

Value ConfigReader::value(std::string_view path) const {
    // Tested before the read, since calling an empty std::function would throw
    // std::bad_function_call, which names neither file nor path.
    if (!*this) throw RuntimeError(file_ + ": no configuration to read " + std::string(path) + " from");
    try {
        return shared_ ? Config::instance().get_data(path) : source_(std::string(path));
    } catch (const KeyError&) {
        // The source's own KeyError text is dropped for one with the file and path. MissingSetting
        // is still a KeyError, so has() and callers that catch KeyError keep working.
        throw MissingSetting(file_ + ": " + std::string(path) + " is missing");
    }
}

template <class F>
void ConfigReader::visit(std::string_view path, F&& use) const {
    // value() already turns a missing key into MissingSetting, so this branch needs no handler of
    // its own.
    if (!shared_) {
        const Value v = value(path);
        use(v);
        return;
    }
    try {
        // `use` runs inside the try block, so a KeyError thrown by it would be reported as a
        // missing setting; this is one reason why it must not throw.
        Config::instance().with_data(path, use);
    } catch (const KeyError&) {
        throw MissingSetting(file_ + ": " + std::string(path) + " is missing");
    }
}

bool ConfigReader::has(std::string_view path) const {
    try {
        (void)value(path);
        // A stored JSON null counts as present, because only a KeyError gives false. Other errors
        // pass through to the caller.
        return true;
    } catch (const KeyError&) {
        return false;
    }
}

std::pair<double, double> ConfigReader::bound(std::string_view path) const {
    // The table is searched by file as well as path, so the same path in another settings file can
    // have another bound.
    if (const auto* b = limits::setting_bound(file_, path)) return {b->min, b->max};
    return {-DBL_MAX, DBL_MAX};
}

std::pair<int, int> ConfigReader::whole_bound(std::string_view path) const {
    const auto [min, max] = bound(path);
    // Rounds inward, so that no whole number outside the fractional bound gets in: 0.5 to 9.5
    // becomes 1 to 9. Limits at or beyond the int range are clamped before the cast, which would
    // be undefined for -DBL_MAX.
    return {min <= INT_MIN ? INT_MIN : static_cast<int>(std::ceil(min)),
            max >= INT_MAX ? INT_MAX : static_cast<int>(std::floor(max))};
}

int ConfigReader::integer(std::string_view path) const {
    const auto [min, max] = whole_bound(path);
    return integer(path, min, max);
}

std::optional<int> ConfigReader::optional_integer(std::string_view path) const {
    const auto [min, max] = whole_bound(path);
    return optional_integer(path, min, max);
}

double ConfigReader::number(std::string_view path) const {
    const auto [min, max] = bound(path);
    return number(path, min, max);
}

std::vector<double> ConfigReader::numbers(std::string_view path) const {
    const auto [min, max] = bound(path);
    return numbers(path, min, max);
}

std::vector<int> ConfigReader::integers(std::string_view path) const {
    const auto [min, max] = whole_bound(path);
    return integers(path, min, max);
}

int ConfigReader::integer(std::string_view path, int min, int max) const {
    std::optional<long long> n;
    Value refused;
    visit(path, [&](const Value& v) {
        n = whole_number(v, min, max);
        // The refused value is copied out because the reference belongs to visit() and must not be
        // used after it returns. The usual path makes no copy.
        if (!n) refused = v;
    });
    if (!n) not_whole(file_, path, whole_number_words(min, max), refused, refused);
    return static_cast<int>(*n);
}

std::optional<int> ConfigReader::optional_integer(std::string_view path, int min, int max) const {
    const Value v = value(path);
    // Null is an accepted answer, but a missing key is not: value() has already thrown for that.
    if (v.is_null()) return std::nullopt;
    auto n = whole_number(v, min, max);
    if (!n) not_whole(file_, path, "null or " + whole_number_words(min, max), v, v);
    return static_cast<int>(*n);
}

double ConfigReader::number(std::string_view path, double min, double max) const {
    std::optional<double> n;
    Value refused;
    visit(path, [&](const Value& v) {
        // The kind is tested first, so in_range() converts nothing but numbers.
        if (v.is_number() && in_range(v, min, max))
            n = v.get<double>();
        else
            refused = v;
    });
    if (n) return *n;
    const std::string kind = "a " + numbers_words(min, max, "number");
    // A value of another kind is a TypeError; a number that gets past this line was out of range
    // or not finite, hence a ValueError.
    if (!refused.is_number()) wrong(file_, path, kind, refused);
    throw ValueError(message(file_, path, kind, refused));
}

bool ConfigReader::boolean(std::string_view path) const {
    std::optional<bool> b;
    Value refused;
    visit(path, [&](const Value& v) {
        if (v.is_boolean())
            b = v.get<bool>();
        else
            refused = v;
    });
    if (!b) wrong(file_, path, "true or false", refused);
    return *b;
}

std::string ConfigReader::text(std::string_view path) const {
    std::optional<std::string> t;
    Value refused;
    visit(path, [&](const Value& v) {
        if (v.is_string())
            t = v.get_ref<const std::string&>();
        else
            refused = v;
    });
    if (!t) wrong(file_, path, "a text", refused);
    // The move hands over the string already copied from the stored value instead of copying it
    // again.
    return std::move(*t);
}

bool ConfigReader::is_text(std::string_view path, std::string_view text) const {
    bool same = false;
    // A value of another kind gives false, yet a missing path still throws MissingSetting.
    visit(path, [&](const Value& v) { same = v.is_string() && v.get_ref<const std::string&>() == text; });
    return same;
}

std::string ConfigReader::choice(std::string_view path, const std::vector<std::string>& choices) const {
    const Value v = value(path);
    std::string kind;
    // The separator depends on the position: three choices are joined by ", " and then " or ", two
    // by " or " alone.
    for (std::size_t i = 0; i < choices.size(); ++i)
        kind += (i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ") + write_json_line(choices[i]);
    if (!v.is_string()) wrong(file_, path, kind, v);
    if (std::find(choices.begin(), choices.end(), v.get_ref<const std::string&>()) == choices.end())
        throw ValueError(message(file_, path, kind, v));
    return v.get<std::string>();
}

std::vector<double> ConfigReader::numbers(std::string_view path, double min, double max) const {
    const Value v = value(path);
    const std::string kind = "a list of " + numbers_words(min, max, "numbers");
    if (!v.is_array()) wrong(file_, path, kind, v);
    std::vector<double> out;
    for (const auto& e : v) {
        // One bad element refuses the list, and the message shows all of it. An empty list passes
        // and gives an empty vector.
        if (!e.is_number()) wrong(file_, path, kind, v);
        if (!in_range(e, min, max)) throw ValueError(message(file_, path, kind, v));
        out.push_back(e.get<double>());
    }
    return out;
}

std::vector<int> ConfigReader::integers(std::string_view path, int min, int max) const {
    const Value v = value(path);
    const std::string kind = "a list of whole numbers from " + std::to_string(min) + " to " + std::to_string(max);
    if (!v.is_array()) wrong(file_, path, kind, v);
    std::vector<int> out;
    for (const auto& e : v) {
        auto n = whole_number(e, min, max);
        // The element decides between TypeError and ValueError, while the list `v` is what the
        // message shows.
        if (!n) not_whole(file_, path, kind, v, e);
        out.push_back(static_cast<int>(*n));
    }
    return out;
}

std::vector<std::string> ConfigReader::texts(std::string_view path) const {
    const Value v = value(path);
    if (!v.is_array()) wrong(file_, path, "a list of texts", v);
    std::vector<std::string> out;
    for (const auto& e : v) {
        if (!e.is_string()) wrong(file_, path, "a list of texts", v);
        out.push_back(e.get<std::string>());
    }
    return out;
}

std::array<int, 2> ConfigReader::pixel_position(std::string_view path) const {
    const Value v = value(path);
    double min = -PIXEL_LIMIT, max = PIXEL_LIMIT;
    // A bound from the table replaces both default limits; it is not intersected with them.
    if (const auto* b = limits::setting_bound(file_, path)) min = b->min, max = b->max;
    const std::string kind = "a pixel position [x, y] of two " + numbers_words(min, max, "numbers");
    if (!v.is_array() || v.size() != 2) wrong(file_, path, kind, v);
    std::array<int, 2> out{};
    for (std::size_t i = 0; i < 2; ++i) {
        if (!v[i].is_number()) wrong(file_, path, kind, v);
        // The range is checked on the fractional value, before truncation: with limits 0 to 100,
        // 100.5 is refused although it would truncate to 100. Within range, 10.9 gives 10. The
        // check also keeps the cast defined.
        if (!in_range(v[i], min, max)) throw ValueError(message(file_, path, kind, v));
        out[i] = static_cast<int>(std::trunc(v[i].get<double>()));
    }
    return out;
}

std::string ConfigReader::folder_name(std::string_view path, const std::string& folder) const {
    // text() deals with a missing key or a wrong kind, so only the name's form is left to check.
    // An embedded NUL is refused because C file calls would end the name there.
    std::string name = text(path);
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        throw ValueError(message(file_, path, "the name of a folder in " + folder, Value(name)));
    return name;
}

Value ConfigReader::map(std::string_view path) const {
    Value v = value(path);
    // An empty map passes; the caller gets a copy and may change it.
    if (!v.is_object()) wrong(file_, path, "a map", v);
    return v;
}

void ConfigReader::refuse(std::string_view path, const std::string& kind) const {
    // Reads the value again for the message, so a path that leads nowhere ends in MissingSetting
    // instead of ValueError.
    throw ValueError(message(file_, path, kind, value(path)));
}

const ConfigReader& shared_config() {
    // Built on the first call and shared from then on; C++ makes this initialisation safe between
    // threads.
    static const ConfigReader reader{ConfigReader::Shared{}};
    return reader;
}

ConfigReader document_config_reader(Value document, std::string file) {
    // The closure owns the document, so the reader does not depend on the caller's copy. Copying
    // the reader copies the document with it.
    auto source = [document = std::move(document)](const std::string& path) -> Value {
        const Value* node = &document;
        std::size_t start = 0;
        while (true) {
            // Takes one key per round: "a/b" looks up "a", then "b" inside it, and the last key is
            // the one with no slash after it. A list cannot be entered by index, since each step
            // needs an object.
            std::size_t slash = path.find('/', start);
            std::string key = path.substr(start, slash == std::string::npos ? slash : slash - start);
            if (!node->is_object() || !node->contains(key)) throw KeyError("JSON path does not exist");
            node = &(*node)[key];
            if (slash == std::string::npos) return *node;
            start = slash + 1;
        }
    };
    return ConfigReader(std::move(source), std::move(file));
}

}  // namespace velquin
