#pragma once
// The base editor of one data file: the whole document in memory, read and changed by slash
// path ("general/view/window_name"), written back whole on save().
//
// Representation in a Value: tuples and sets are JSON arrays. A "set" editor holds each array
// with its repeated elements dropped (first occurrence kept); a literal set "{1, 2}" becomes
// such an array; a tuple "(1, 2)" an array in order. Map keys are always text: a literal key
// 1, 0.5, True or None is stored as "1", "0.5", "true" or "null".
#include <map>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/value.hpp"
#include "tools/json_editors/data_path.hpp"
#include "tools/json_editors/json_format.hpp"

namespace velquin {

// Message key -> message text of the editors' own errors.
const std::map<std::string, std::string>& ERRORS();

// Keys whose map value update() may replace whole in any file.
inline const std::vector<std::string> UPDATABLE_DICTS{"iteration_order"};

// A save writes ".<file name>.saving-XXXXXX" beside the file and renames it over the file.
inline constexpr const char* SAVING_INFIX = ".saving-";

// Splits a slash path at every "/": "" gives one empty key, "a//b" an empty key between.
std::vector<std::string> split_path(const std::string& path);

// The whole content of a regular file, as editors read theirs (RuntimeError with the reason).
std::string read_whole_file(const std::string& file);
// Whether nothing is at `file`: a link loop or a folder without access is there, unreadable.
bool is_missing_file(const std::string& file);
// Writes `text` in place of `file` as a save does: a crash leaves the old or the new content.
void replace_whole_file(const std::string& file, const std::string& text);

class JSONEditor {
public:
    // `path` is the file name inside the data folder; `iter_type` is "", "tuple" or "set".
    // Throws FileNotFoundError "Missing data file: <full path>" when nothing is there or the
    // name does not end in ".json", and ValueError naming the file for a malformed document.
    explicit JSONEditor(const std::string& path, bool dynamic_path = false,
                        const std::string& iter_type = "");
    // Checks a freshly read document's shape: "" when it is sound, else the problem.
    using DocumentCheck = std::string (*)(const Value& document);
    virtual ~JSONEditor() = default;
    JSONEditor(const JSONEditor&) = delete;
    JSONEditor& operator=(const JSONEditor&) = delete;

    // The live document and the live value under a slash path (KeyError
    // "JSON path does not exist"). What a caller changes in them is saved by the next save().
    Value& get_all_data() { return data; }
    Value& get_data(const std::string& path);
    const Value& get_data(const std::string& path) const;

    // Replaces the value of an existing key by `val` converted with _to_correct_type. Never
    // creates a key, never saves. A missing path raises KeyError and changes nothing.
    virtual void update(const std::string& path, const Value& val);
    // Always refused (no editor has a dynamic document).
    void dynamic_update(const std::string& path, const Value& val);
    // Sets member `key` of the object at `path` ("" is the root) to `val`, unconverted.
    virtual void add(const std::string& path, const Value& val, const std::string& key);
    // Writes the whole document through a temporary file renamed over the old one. A document
    // that would not load again (too deep, an integer out of range, what the file's checks or
    // list conversion refuse) is a ValueError "Cannot save <path>: <problem>", and nothing is
    // written.
    virtual void save();

    // A copy in which every array, at any depth, became a tuple or a set.
    static Value _to_iter(const Value& data, const std::string& iter_type);
    // Text is converted by its form (see value_conversion.hpp); any other value is kept.
    static Value _to_correct_type(const Value& val);

    // Guards the document of an editor shared between threads (the configuration):
    // update/add/save and the removals take it exclusively. A reader on another thread copies
    // under a shared lock (Config::get_data); references from get_data are for one thread.
    std::shared_mutex& mutex() const { return mutex_; }

    // Full path of the file.
    const std::string path;

protected:
    // The object that holds the last of `keys` (the root for no keys). KeyError when a key
    // on the way, or the last one, is missing.
    Value& _traverse_json(const std::vector<std::string>& keys);
    Value& _traverse_json(const std::vector<std::string>& keys, Value& current_obj);
    static const Value& holder_of(const std::vector<std::string>& keys, const Value& current_obj);
    void _read_data();
    void _update(Value& obj, const std::string& key, Value val);

    // For the editors of the known files: `check` runs on every document read.
    JSONEditor(const std::string& path, const std::string& iter_type, DocumentCheck check);

    Value data;
    bool _is_dynamic = false;

private:
    DocumentCheck check_ = nullptr;
    std::string iter_type_;
    mutable std::shared_mutex mutex_;
};

}  // namespace velquin
