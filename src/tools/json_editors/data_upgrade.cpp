/*
 * Merges newly shipped JSON files into the user's copies by comparing three states at each path:
 * what was shipped before, what the user has and what is shipped now. upgrade_data_folder first
 * reads and merges each file that needs it in memory, then lets carry_bars adjust the speech bars
 * to the merged gestures, and only then writes. The earlier state reaches the Merger through a
 * Before function, built from the recorded text or, failing that, from the best matching earlier
 * build. The FileUpgrade map carries documents, kept paths and notes from one phase to the next.
 */
#include "tools/json_editors/data_upgrade.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

#include "core/errors.hpp"
#include "tools/json_editors/data_path.hpp"
#include "tools/json_editors/document_checks.hpp"
#include "tools/json_editors/json_editor.hpp"
#include "tools/json_editors/json_format.hpp"

namespace velquin::data_upgrade {
namespace {

namespace fs = std::filesystem;

// Gives the form reported to the user: {"speech", "wave"} becomes "speech/wave", and the root path
// becomes an empty text.
std::string joined(const Path& path) {
    std::string out;
    for (const auto& key : path) out += (out.empty() ? "" : "/") + key;
    return out;
}

// Takes the path by value, so the caller's path stays unchanged for the next sibling.
Path with(Path path, const std::string& key) {
    path.push_back(key);
    return path;
}

// A null pointer becomes absent. An object keeps no members in its state, so two objects compare
// equal whatever they hold; differences inside are found at the members' own paths.
State state_of(const Value* v) {
    if (!v) return {};
    if (v->is_object()) return {State::Kind::object, {}};
    return {State::Kind::value, *v};
}

// The elements of an array as the modes file holds them: a set, whatever their order.
std::vector<std::string> as_set(const Value& array) {
    std::vector<std::string> out;
    for (const auto& e : array) out.push_back(e.dump());
    // std::unique drops only neighbouring duplicates, so the sort must come first: ["b", "a", "b"]
    // becomes "a", "b".
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// The kinds must match before values count, so an absent path never equals a null value. Only with
// `sets` do arrays ignore order and duplicates; otherwise ["a", "b"] and ["b", "a"] differ.
bool same_state(const State& a, const State& b, bool sets) {
    if (a.kind != b.kind) return false;
    if (sets && a.value.is_array() && b.value.is_array()) return as_set(a.value) == as_set(b.value);
    return a.value == b.value;
}

class Merger {
public:
    Merger(const Before& before, bool sets, std::vector<std::string>& kept)
        : before_(before), sets_(sets), kept_(kept) {}

    // Returns what the path shall hold, or nullopt to leave it out; a null argument means that
    // side lacks the path. With 5 shipped before and 7 now, a user's 5 becomes 7, while a user's 6
    // stays and the path goes to `kept`. Had 5 been shipped again, the 6 would stay unreported.
    std::optional<Value> merge(const Path& path, const Value* user, const Value* shipped) {
        // Two objects are never judged as a whole: the decision is made member by member, so one
        // changed member does not hold back its siblings.
        if (user && shipped && user->is_object() && shipped->is_object()) return members(path, *user, shipped);
        const State now = state_of(shipped), mine = state_of(user);
        // Both sides already agree, so no history is needed. The shipped copy is returned, which
        // for sets also brings its element order.
        if (same(mine, now)) return present(shipped);
        const auto states = before_(path);
        if (user && user->is_object()) {
            // Shipped as nothing or a value here: what the user's object holds of the user's own stays.
            Value rest = *members(path, *user, nullptr);
            // Nothing of the user's own is left and an object was shipped here earlier, so the
            // path follows the shipped file: it turns into the new value or disappears.
            if (rest.empty() && has(states, State{State::Kind::object, {}})) return present(shipped);
            // The path is gone from the shipped file. Members that were merely shipped earlier go
            // with it and the user's own remain; if none remain, the object itself was not shipped
            // as one, so it stays as it was.
            if (!shipped) return rest.empty() ? *user : rest;
            // A shipped value and the user's object cannot share one path, so the whole object
            // wins, including its members that came from the earlier file.
            kept_.push_back(joined(path));
            return *user;
        }
        if (!user && shipped && shipped->is_object()) {
            // New in the shipped file, or removed by the user from a file that had it.
            if (has(states, State{})) return *shipped;
            // The user's removal stands. It is reported only if something in the shipped object
            // differs from before, since otherwise there is no news to miss.
            if (changed_within(path, *shipped)) kept_.push_back(joined(path));
            return std::nullopt;
        }
        // The user's side, a value or a missing path, is what was shipped earlier, so it was not
        // touched and follows the new file. A value removed by the user gets past this test,
        // because absent is not what was shipped.
        if (has(states, mine)) return present(shipped);
        if (changed(path, now)) kept_.push_back(joined(path));
        return present(user);
    }

private:
    static std::optional<Value> present(const Value* v) { return v ? std::optional<Value>(*v) : std::nullopt; }

    // The shipped members in their order, then the user's own.
    std::optional<Value> members(const Path& path, const Value& user, const Value* shipped) {
        Value out = Value::object();
        if (shipped)
            for (auto it = shipped->begin(); it != shipped->end(); ++it) {
                // A member the user lacks is passed as null, which lets merge tell a new shipped
                // member from one the user removed.
                auto mine = user.find(it.key());
                if (auto v = merge(with(path, it.key()), mine == user.end() ? nullptr : &*mine, &*it))
                    out[it.key()] = *v;
            }
        // These members are not in the shipped object. merge drops those that are unchanged since
        // they were shipped and keeps those the user added or altered.
        for (auto it = user.begin(); it != user.end(); ++it)
            if (!shipped || !shipped->contains(it.key()))
                if (auto v = merge(with(path, it.key()), &*it, nullptr)) out[it.key()] = *v;
        return out;
    }

    bool same(const State& a, const State& b) const { return same_state(a, b, sets_); }
    bool has(const std::vector<State>& states, const State& s) const {
        return std::any_of(states.begin(), states.end(), [&](const State& t) { return same(t, s); });
    }
    // Whether an earlier shipped file held something else at `path`.
    bool changed(const Path& path, const State& now) const {
        const auto states = before_(path);
        return std::any_of(states.begin(), states.end(), [&](const State& t) { return !same(t, now); });
    }
    // An object's own state says nothing about its members, so the shipped tree is walked down
    // until one path differs from its earlier state.
    bool changed_within(const Path& path, const Value& now) const {
        if (changed(path, state_of(&now))) return true;
        if (now.is_object())
            for (auto it = now.begin(); it != now.end(); ++it)
                if (changed_within(with(path, it.key()), *it)) return true;
        return false;
    }

    // Held by reference, as is kept_, so both must outlive the Merger; the free function merge
    // keeps it only for one call.
    const Before& before_;
    bool sets_;
    std::vector<std::string>& kept_;
};

// A data file read and saved as its own editor does: the same checks on the way in and out.
class DataFile : public JSONEditor {
public:
    explicit DataFile(const std::string& name) : JSONEditor(name, iter_type(name), check(name)) {}
    Value& document() { return data; }

private:
    static std::string iter_type(const std::string& name) {
        return name == "events.json" ? "tuple" : name == "mode_controller.json" ? "set" : "";
    }
    static DocumentCheck check(const std::string& name) {
        if (name == "gestures.json") return &document_checks::gestures;
        if (name == "events.json") return &document_checks::events;
        if (name == "mode_controller.json") return &document_checks::modes;
        if (name == "in_air_keyboard.json") return &document_checks::in_air_keyboard;
        // Files without a check of their own, such as config.json, need only be an object at the
        // root.
        return &document_checks::object_root;
    }
};

// ["value", 5] gives the value 5, ["object"] an object state without members and ["absent"] the
// default state. Anything that does not start with a text is refused.
State state_from_row(const Value& row) {
    if (!row.is_array() || row.empty() || !row[0].is_string())
        throw ValueError("a state of " + std::string(EARLIER_BUILDS) +
                         " must be [\"value\", v], [\"object\"] or [\"absent\"]");
    if (row[0] == "value" && row.size() == 2) return {State::Kind::value, row[1]};
    if (row[0] == "object") return {State::Kind::object, {}};
    return {};
}

// The file's path inside the data folder, or in one of its two folders of shipped files.
std::string in(const std::string& folder, const std::string& name) {
    // An empty folder adds no separator of its own, so in("", "config.json") ends in
    // "/config.json" directly below the data folder. An empty name gives the folder itself with a
    // trailing slash.
    return get_data_path() + (folder.empty() ? "" : "/" + folder) + "/" + name;
}

// Keeps a missing file (nullopt) apart from an empty one (an empty text).
std::optional<std::string> text_if_there(const std::string& path) {
    if (is_missing_file(path)) return std::nullopt;
    return read_whole_file(path);
}

Value* speech_bars_in(Value& document, const std::vector<std::string>& keys) {
    Value* node = &document;
    for (const auto& key : keys) {
        // Tested before the [] below, which on a document that may be changed would create the
        // missing key.
        if (!node->is_object() || !node->contains(key)) return nullptr;
        node = &(*node)[key];
    }
    return node->is_object() ? node : nullptr;
}

// An entry without shipped_text was loaded only for the speech bars; it may be saved, but gets no
// new record in ".applied".
struct FileUpgrade {
    std::unique_ptr<DataFile> file;
    Value before_upgrade;                     // the user's, as it was
    Value result;                             // what it becomes
    std::optional<std::string> shipped_text;  // for .applied, when the shipped file changed
    std::vector<std::string> kept, notes;
};

}  // namespace

State state_at(const Value& document, const Path& path) {
    const Value* node = &document;
    for (const auto& key : path) {
        // A path that leads through a value or a missing key counts as absent, not as an error.
        // The empty path gives the state of the root.
        if (!node->is_object()) return {};
        auto it = node->find(key);
        if (it == node->end()) return {};
        node = &*it;
    }
    return state_of(node);
}

Before before_from(Value applied) {
    // The document is moved into the function object, so the result does not depend on the
    // caller's copy. The list always has one state.
    return [applied = std::move(applied)](const Path& path) { return std::vector<State>{state_at(applied, path)}; };
}

// Each version scores a point for every listed path where its state equals the user's. If version
// 0 had 5 at a path and version 1 had 4, a user's 4 scores for version 1. The version with the
// highest score then supplies all the earlier states.
Before before_from_earlier(const Value& rows, const Value& user, bool sets) {
    // Each row: [path, [[state, [versions that had it]], ...]].
    std::vector<std::pair<Path, std::vector<std::pair<State, std::vector<std::size_t>>>>> table;
    std::vector<std::size_t> matches;
    if (rows.is_array())
        for (const auto& row : rows) {
            if (!row.is_array() || row.size() != 2 || !row[0].is_array() || !row[1].is_array())
                throw ValueError("a row of " + std::string(EARLIER_BUILDS) + " must be [path, states]");
            auto& [path, states] = table.emplace_back();
            for (const auto& key : row[0]) path.push_back(key.get<std::string>());
            const State mine = state_at(user, path);
            for (const auto& entry : row[1]) {
                auto& [state, versions] = states.emplace_back(state_from_row(entry.at(0)), std::vector<std::size_t>{});
                for (const auto& v : entry.at(1)) {
                    versions.push_back(v.get<std::size_t>());
                    // Version numbers serve as indexes, so the counters grow before one is used;
                    // versions in between start at zero.
                    if (matches.size() <= versions.back()) matches.resize(versions.back() + 1);
                    if (same_state(state, mine, sets)) ++matches[versions.back()];
                }
            }
        }
    // The version the user's file is nearest to; of equally near ones the newest (0).
    const std::size_t made_from =
        static_cast<std::size_t>(std::max_element(matches.begin(), matches.end()) - matches.begin());
    // max_element returns the first of equal maxima, so scores of 3, 7, 7 choose version 1.
    // Without rows the index is 0 and this map stays empty. It is shared so that copies of the
    // returned function do not copy the table.
    auto version = std::make_shared<std::map<Path, State>>();
    for (const auto& [path, states] : table)
        for (const auto& [state, versions] : states)
            if (std::find(versions.begin(), versions.end(), made_from) != versions.end()) (*version)[path] = state;
    return [version](const Path& path) {
        // A path the chosen version does not list counts as absent from it, so a user's value
        // there is taken as the user's own.
        auto it = version->find(path);
        return std::vector<State>{it == version->end() ? State{} : it->second};
    };
}

// Starts at the empty path, which stands for the whole document. A root that merges to nothing
// becomes an empty object, so the result is always a document.
Value merge(const Value& user, const Before& before, const Value& shipped, bool sets, std::vector<std::string>& kept) {
    Merger merger(before, sets, kept);
    return merger.merge({}, &user, &shipped).value_or(Value::object());
}

void carry_bars(Value& bars, const Value& speech_now, const std::vector<const Value*>& speech_then,
                std::vector<std::string>& notes) {
    auto requires_phrase = [](const Value& primitives, const std::string& phrase) {
        return primitives.is_object() && primitives.contains(phrase) && primitives[phrase] == true;
    };
    // The keys are copied first because the loop below adds and erases members of `bars`. A phrase
    // that receives a bar during the loop is therefore not visited again.
    std::vector<std::string> phrases;
    for (auto it = bars.begin(); it != bars.end(); ++it) phrases.push_back(it.key());
    for (const auto& phrase : phrases) {
        // One gesture that requires the phrase now is enough to leave its bar alone.
        if (std::any_of(speech_now.begin(), speech_now.end(),
                        [&](const Value& g) { return requires_phrase(g, phrase); }))
            continue;
        // The gesture that listened for it, and the one phrase it listens for now.
        std::string now;
        for (const Value* then : speech_then)
            for (auto g = then->begin(); then->is_object() && g != then->end() && now.empty(); ++g) {
                // The gesture must have required the phrase then and must still exist under the
                // same name.
                if (!requires_phrase(*g, phrase) || !speech_now.contains(g.key())) continue;
                std::vector<std::string> heard;
                for (const auto& [name, state] : speech_now[g.key()].items())
                    if (state == true) heard.push_back(name);
                // The target must be the only choice and have no bar yet. If "wave" required
                // "hello" and now requires just "hi", the bar moves to "hi"; if it requires two
                // phrases, nothing tells which one should get it. An existing bar is not
                // overwritten.
                if (heard.size() == 1 && !bars.contains(heard[0])) now = heard[0];
            }
        if (!now.empty()) {
            bars[now] = bars[phrase];
            notes.push_back("the bar of \"" + phrase + "\" now stands under \"" + now + "\"");
        } else {
            notes.push_back("the bar of \"" + phrase + "\" is dropped: no gesture listens for that phrase");
        }
        // Runs in both cases: a carried bar has been copied to its new phrase by now.
        bars.erase(phrase);
    }
}

std::vector<std::string> upgrade_data_folder() {
    std::error_code ec;
    // The error code keeps a failed lookup from throwing; without the folder there is nothing to
    // bring up to date.
    if (!fs::is_directory(in(SHIPPED, ""), ec)) return {};
    std::optional<Value> earlier;
    std::map<std::string, FileUpgrade> files;
    for (const auto& name : FILES) {
        auto shipped_text = text_if_there(in(SHIPPED, name));
        // Both copies must exist; a data file the user lacks is not created here.
        if (!shipped_text || is_missing_file(in("", name))) continue;
        const auto applied_text = text_if_there(in(APPLIED, name));
        // Compares the raw text, so a shipped file that is identical to the one last recorded
        // costs no parsing or merging.
        if (applied_text == shipped_text) continue;
        Value shipped;
        try {
            shipped = read_json(*shipped_text);
        } catch (const ValueError& e) {
            throw ValueError("Malformed data file " + in(SHIPPED, name) + ": " + e.what());
        }
        FileUpgrade& up = files[name];
        // Reads the user's file through its editor, so a malformed one throws here, before the
        // writing loop at the end.
        up.file = std::make_unique<DataFile>(name);
        up.before_upgrade = up.file->document();
        up.shipped_text = shipped_text;
        Before before;
        try {
            before = before_from(read_json(applied_text.value_or("")));
        } catch (const ValueError&) {
            // No record of what it was brought up to: a folder of a build before the records.
            if (!earlier) earlier = read_json(text_if_there(in(SHIPPED, EARLIER_BUILDS)).value_or("{}"));
            // A file the table does not name gives no rows, so all its paths count as absent
            // before: the user's values stay and missing shipped ones are added.
            before = before_from_earlier(earlier->value(name, Value::array()), up.before_upgrade,
                                         name == "mode_controller.json");
        }
        up.result = merge(up.before_upgrade, before, shipped, name == "mode_controller.json", up.kept);
    }
    if (files.empty()) return {};

    // A bar of a phrase that a gesture no longer listens for follows the gesture.
    auto current = [&](const std::string& name) -> FileUpgrade& {
        FileUpgrade& up = files[name];
        // The file was not due for an upgrade. Its result starts equal to what was read, so it is
        // saved only if its bars change.
        if (!up.file) {
            up.file = std::make_unique<DataFile>(name);
            up.before_upgrade = up.result = up.file->document();
        }
        return up;
    };
    const Value speech_now = current("gestures.json").result.value("speech", Value::object());
    // The call to current above must come first, as it makes sure that this entry is loaded.
    const Value speech_mine = files["gestures.json"].before_upgrade.value("speech", Value::object());
    // The shipped gestures serve as a second source: a newly shipped bar may belong to a phrase
    // the user had already replaced in that gesture, and this section still links the two.
    const Value speech_shipped =
        read_json(text_if_there(in(SHIPPED, "gestures.json")).value_or("{}")).value("speech", Value::object());
    const std::pair<const char*, std::vector<std::string>> bars_maps[] = {
        {"config.json", {"modules", "speech", "command_bars"}}, {"speech_command_bars.json", {"command_bars"}}};
    for (const auto& [name, keys] : bars_maps) {
        if (is_missing_file(in("", name))) continue;
        FileUpgrade& up = current(name);
        // The pointer leads into up.result, so moved bars show up in the comparison that decides
        // about saving.
        if (Value* bars = speech_bars_in(up.result, keys))
            carry_bars(*bars, speech_now, {&speech_mine, &speech_shipped}, up.notes);
    }

    std::vector<std::string> lines;
    for (const auto& name : FILES) {
        auto it = files.find(name);
        if (it == files.end()) continue;
        FileUpgrade& up = it->second;
        // An unchanged document is not rewritten, but its record below is still renewed.
        if (up.result != up.before_upgrade) {
            up.file->document() = up.result;
            up.file->save();
        }
        if (up.shipped_text) {
            fs::create_directories(in(APPLIED, ""));
            // Written after the user's file: if the save throws, the old record remains and the
            // next run merges again. The text is stored verbatim because the next run compares
            // text.
            replace_whole_file(in(APPLIED, name), *up.shipped_text);
        }
        std::string line;
        if (!up.kept.empty()) {
            line = "kept yours where the shipped file changed: ";
            for (std::size_t i = 0; i < up.kept.size(); ++i) line += (i ? ", " : "") + up.kept[i];
        }
        for (const auto& note : up.notes) line += (line.empty() ? "" : "; ") + note;
        if (!line.empty()) lines.push_back(name + ": " + line);
    }
    return lines;
}

}  // namespace velquin::data_upgrade
