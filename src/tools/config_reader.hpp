#pragma once
// The one typed reader of configuration values. Every part that takes a setting from config.json
// reads it here, by slash path, from the shared copy or (in tests and benchmarks) from a fixed
// document. A missing key is KeyError "config.json: <path> is missing"; a value of the wrong kind
// or out of range is a TypeError or ValueError that names the file and the key, and shows the
// value as the file would hold it.
#include <array>
#include <cfloat>
#include <climits>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/errors.hpp"
#include "core/setting_limits.hpp"
#include "core/value.hpp"

namespace velquin {

// A key that config.json lacks: KeyError "config.json: <path> is missing".
class MissingSetting : public KeyError {
public:
    using KeyError::KeyError;
    [[noreturn]] void rethrow_prefixed(const std::string& first) const override {
        throw MissingSetting(prefixed(first));
    }
};

class ConfigReader {
public:
    // Where values come from: the value at a slash path, KeyError when there is none.
    using Source = std::function<Value(const std::string& path)>;

    // A reader with no source; it converts to false (callers then take the shared copy).
    ConfigReader() = default;
    template <class F, std::enable_if_t<std::is_invocable_r_v<Value, F&, const std::string&> &&
                                            !std::is_same_v<std::decay_t<F>, ConfigReader>,
                                        int> = 0>
    ConfigReader(F source) : source_(std::move(source)) {}
    // A reader of another settings file, named in its errors.
    ConfigReader(Source source, std::string file) : source_(std::move(source)), file_(std::move(file)) {}

    explicit operator bool() const { return shared_ || static_cast<bool>(source_); }
    // The file its errors name.
    const std::string& file() const { return file_; }

    // The value as stored.
    Value value(std::string_view path) const;
    // Whether the path leads to a value.
    bool has(std::string_view path) const;
    Value operator()(std::string_view path) const { return value(path); }

    // The reads below without a range take the setting's bound from the one table of bounds
    // (core/setting_limits.hpp), so that the start-up checks and every reader use the same; a
    // setting the table lacks is unbounded.

    // A whole number (core/whole_number.hpp) from `min` to `max`.
    int integer(std::string_view path) const;
    int integer(std::string_view path, int min, int max = INT_MAX) const;
    // The same, or nothing for JSON null.
    std::optional<int> optional_integer(std::string_view path) const;
    std::optional<int> optional_integer(std::string_view path, int min, int max = INT_MAX) const;
    // A finite number, integer or fractional, from `min` to `max`.
    double number(std::string_view path) const;
    double number(std::string_view path, double min, double max = DBL_MAX) const;
    bool boolean(std::string_view path) const;
    std::string text(std::string_view path) const;
    // Whether the value is this very text (a value of another kind is not), read in place.
    bool is_text(std::string_view path, std::string_view text) const;
    // A text that is one of `choices`.
    std::string choice(std::string_view path, const std::vector<std::string>& choices) const;
    // A list of finite numbers, each from `min` to `max`.
    std::vector<double> numbers(std::string_view path) const;
    std::vector<double> numbers(std::string_view path, double min, double max = DBL_MAX) const;
    // A list of whole numbers, each from `min` to `max`.
    std::vector<int> integers(std::string_view path) const;
    std::vector<int> integers(std::string_view path, int min, int max = INT_MAX) const;
    std::vector<std::string> texts(std::string_view path) const;
    // A pixel position of the camera image: [x, y], two numbers within the table's bound
    // (-PIXEL_LIMIT to PIXEL_LIMIT where it has none), each truncated toward zero.
    std::array<int, 2> pixel_position(std::string_view path) const;
    static constexpr int PIXEL_LIMIT = limits::PIXEL;
    // The name of one folder inside the folder the setting names it in: a text that is neither
    // empty, "." nor "..", with no "/".
    std::string folder_name(std::string_view path, const std::string& folder) const;
    // A map (a JSON object), as stored.
    Value map(std::string_view path) const;

    // Throws ValueError "config.json: <path> must be <kind>, not <the value>", for rules of a
    // caller's own.
    [[noreturn]] void refuse(std::string_view path, const std::string& kind) const;

private:
    friend const ConfigReader& shared_config();
    struct Shared {};
    // The reader of the shared copy: it reads in place, where a source copies the value, so a
    // number, a truth value or a short text read every frame takes nothing from the heap.
    explicit ConfigReader(Shared) : shared_(true) {}

    // `use(value)` on the value at `path` (the stored one itself for the shared copy, a copy from
    // a source); `use` throws nothing. MissingSetting when the path leads nowhere.
    template <class F>
    void visit(std::string_view path, F&& use) const;

    // The table's bound of `path`, or none.
    std::pair<double, double> bound(std::string_view path) const;
    std::pair<int, int> whole_bound(std::string_view path) const;

    Source source_;
    bool shared_ = false;
    std::string file_ = "config.json";
};

// Reads through the process-wide configuration copy.
const ConfigReader& shared_config();

// Reads from a fixed document (tests, benchmarks, files read whole); fails as the shared copy does,
// naming `file`.
ConfigReader document_config_reader(Value document, std::string file = "config.json");

}  // namespace velquin
