#include "tools/json_editors/json_editor.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <utility>

#include "core/errors.hpp"
#include "tools/json_editors/distinct_values.hpp"
#include "tools/json_editors/json_format.hpp"
#include "tools/json_editors/value_conversion.hpp"

namespace velquin {

const std::map<std::string, std::string>& ERRORS() {
    static const std::map<std::string, std::string> errors{
        {"illegal_update",
         "Cannot update as path leads to a JSONobject, not an attribute. To change an entire "
         "JSON object, you need to do it manually: "},
        {"path_does_not_exist", "JSON path does not exist"},
        {"not_dynamic",
         "The file you are trying to update does not support dynamic update, try using the "
         ".update() method"},
        {"file_not_found", "Missing data file: "},
    };
    return errors;
}

std::vector<std::string> split_path(const std::string& path) {
    std::vector<std::string> keys;
    std::string::size_type start = 0;
    while (true) {
        auto slash = path.find('/', start);
        if (slash == std::string::npos) {
            keys.push_back(path.substr(start));
            return keys;
        }
        keys.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
}

namespace {

Value to_iter_at(const Value& value, const std::string& iter_type, const std::string& where);

[[noreturn]] void path_does_not_exist() { throw KeyError(ERRORS().at("path_does_not_exist")); }

bool ends_with(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string system_message(const std::string& what, const std::string& file, int err) {
    return what + " " + file + ": " + std::strerror(err);
}

// The whole content of a regular file. Opened without blocking, so that a FIFO in its place is
// refused at once instead of waiting for a writer.
std::string read_file(const std::string& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw RuntimeError(system_message("Cannot read data file", file, errno));
    struct stat st {};
    int err = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    if (!err && !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw RuntimeError("Cannot read data file " + file + ": not a regular file");
    }
    std::string text;
    char buffer[65536];
    while (!err) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) err = errno;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (err) throw RuntimeError(system_message("Cannot read data file", file, err));
    return text;
}

// A save's temporary lies beside its file as "." + file name + SAVING_INFIX + six characters.
// The save holds an exclusive lock on it while it lives; one nobody holds was left by a save
// that was killed, and the next save of that file removes it.
void remove_stale_temporaries(const std::filesystem::path& folder, const std::string& filename) {
    const std::string prefix = "." + filename + SAVING_INFIX;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
        // Only regular files are ours; anything else is left unopened (a FIFO would block the open).
        struct stat named {};
        if (::lstat(entry.path().c_str(), &named) != 0 || !S_ISREG(named.st_mode)) continue;
        int fd = ::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        // Once locked, the name must still be this file: a save may have renamed it into place
        // meanwhile, and then the name is free for another save's temporary.
        struct stat held {};
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::lstat(entry.path().c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            ::unlink(entry.path().c_str());
        ::close(fd);
    }
}

// A new temporary for `target`, locked. A sweep of another save may lock and remove it between
// its making and its locking; then another is made.
std::pair<int, std::string> locked_temporary(const std::filesystem::path& target, const std::string& file) {
    const std::string pattern =
        (target.parent_path() / ("." + target.filename().string() + SAVING_INFIX + "XXXXXX")).string();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) throw RuntimeError(system_message("Cannot write data file", file, errno));
        // Where the file system has no locks, saves go on unguarded.
        ::flock(fd, LOCK_EX);
        struct stat held {}, named {};
        if (::fstat(fd, &held) == 0 && held.st_nlink > 0 && ::lstat(name.data(), &named) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            return {fd, std::string(name.data())};
        ::close(fd);  // swept away: its name is gone
    }
    throw RuntimeError(system_message("Cannot write data file", file, EAGAIN));
}

// Writes `text` to `file` so that a crash leaves either the old or the new content.
void replace_file(const std::string& file, const std::string& text) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path target = fs::path(file);
    if (fs::is_symlink(target, ec)) target = fs::canonical(target, ec);
    const fs::path folder = target.parent_path();
    remove_stale_temporaries(folder, target.filename().string());
    const auto [fd, tmp] = locked_temporary(target, file);
    struct stat st {};
    ::fchmod(fd, ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
    const char* p = text.data();
    std::size_t left = text.size();
    int err = 0;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (!err && ::fsync(fd) != 0) err = errno;
    if (!err && ::rename(tmp.c_str(), target.c_str()) != 0) err = errno;
    if (err) ::unlink(tmp.c_str());
    // Closed only now: until the rename, the lock tells other saves the temporary is in use.
    ::close(fd);
    if (err) throw RuntimeError(system_message("Cannot write data file", file, err));
    // The rename lasts a power cut only once the folder is on disk too. The file is already
    // replaced, so a folder that cannot be synced (some file systems refuse) is not an error.
    int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace

std::string read_whole_file(const std::string& file) { return read_file(file); }

bool is_missing_file(const std::string& file) {
    // Only a name that leads nowhere is missing; one that cannot be followed (a link loop, no
    // access) is told by the read with the system's reason.
    struct stat st {};
    return ::stat(file.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

void replace_whole_file(const std::string& file, const std::string& text) { replace_file(file, text); }

JSONEditor::JSONEditor(const std::string& path_, bool /*dynamic_path*/, const std::string& iter_type)
    : JSONEditor(path_, iter_type, nullptr) {}

JSONEditor::JSONEditor(const std::string& name, const std::string& iter_type, DocumentCheck check)
    : path(get_data_path() + "/" + name), check_(check), iter_type_(iter_type) {
    if (is_missing_file(path) || !ends_with(path, ".json"))
        throw FileNotFoundError(ERRORS().at("file_not_found") + path);
    _read_data();
    if (!iter_type.empty()) {
        try {
            data = to_iter_at(data, iter_type, "");
        } catch (const TypeError& e) {
            throw TypeError("Malformed data file " + path + ": " + e.what());
        }
    }
}

Value& JSONEditor::_traverse_json(const std::vector<std::string>& keys) {
    return _traverse_json(keys, data);
}

const Value& JSONEditor::holder_of(const std::vector<std::string>& keys, const Value& current_obj) {
    const Value* holder = &current_obj;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!holder->is_object()) path_does_not_exist();
        auto it = holder->find(keys[i]);
        if (it == holder->end()) path_does_not_exist();
        if (i + 1 == keys.size()) break;
        holder = &*it;
    }
    return *holder;
}

Value& JSONEditor::_traverse_json(const std::vector<std::string>& keys, Value& current_obj) {
    return const_cast<Value&>(holder_of(keys, current_obj));
}

Value& JSONEditor::get_data(const std::string& path_) {
    return const_cast<Value&>(std::as_const(*this).get_data(path_));
}

const Value& JSONEditor::get_data(const std::string& path_) const {
    auto keys = split_path(path_);
    return holder_of(keys, data)[keys.back()];
}

void JSONEditor::update(const std::string& path_, const Value& val) {
    require_writable_depth(val);
    Value converted = _to_correct_type(val);
    require_utf8(converted);
    auto keys = split_path(path_);
    std::unique_lock lock(mutex_);
    _update(_traverse_json(keys), keys.back(), std::move(converted));
}

void JSONEditor::dynamic_update(const std::string&, const Value&) {
    throw RuntimeWarning(ERRORS().at("not_dynamic"));
}

void JSONEditor::add(const std::string& path_, const Value& val, const std::string& key) {
    require_writable_depth(val);
    require_utf8(val);
    require_utf8(Value(key));
    auto keys = split_path(path_);
    if (keys.size() == 1 && keys[0].empty()) keys.clear();
    std::unique_lock lock(mutex_);
    Value& holder = _traverse_json(keys);
    Value& target = keys.empty() ? holder : holder[keys.back()];
    if (!target.is_object())
        throw TypeError("Cannot add a member to a " + std::string(target.type_name()));
    target[key] = val;
}

void JSONEditor::save() {
    // Never write a file that would not load again: the text goes through everything a fresh
    // editor does with the file (the reader's limits, the file's checks, the list conversion).
    std::string text, problem;
    try {
        {
            std::shared_lock lock(mutex_);
            text = write_json(data);
        }
        Value document = read_json(text);
        if (check_) problem = check_(document);
        if (problem.empty() && !iter_type_.empty()) to_iter_at(document, iter_type_, "");
    } catch (const Error& e) {
        problem = e.what();
    }
    if (!problem.empty()) throw ValueError("Cannot save " + path + ": " + problem);
    replace_file(path, text);
}

void JSONEditor::_read_data() {
    const std::string text = read_file(path);
    Value document;
    try {
        document = read_json(text);
    } catch (const ValueError& e) {
        throw ValueError("Malformed data file " + path + ": " + e.what());
    }
    if (check_) {
        std::string problem = check_(document);
        if (!problem.empty()) throw ValueError("Malformed data file " + path + ": " + problem);
    }
    data = std::move(document);
}

void JSONEditor::_update(Value& obj, const std::string& key, Value val) {
    Value& old = obj[key];
    bool updatable = std::find(UPDATABLE_DICTS.begin(), UPDATABLE_DICTS.end(), key) != UPDATABLE_DICTS.end();
    if (old.is_object() && !updatable && !ends_with(path, "events.json"))
        throw RuntimeWarning(ERRORS().at("illegal_update"));
    old = std::move(val);
}

namespace {

// _to_iter, with `where` (the slash path of `value`) named in its errors.
Value to_iter_at(const Value& value, const std::string& iter_type, const std::string& where) {
    auto inside = [&](const std::string& key) { return where.empty() ? key : where + "/" + key; };
    if (value.is_array()) {
        if (iter_type != "tuple" && iter_type != "set")
            throw TypeError("Unknown list conversion '" + iter_type + "'");
        if (iter_type == "tuple") {
            Value out = Value::array();
            for (const auto& element : value) out.push_back(to_iter_at(element, iter_type, where));
            return out;
        }
        DistinctArray out;
        for (const auto& element : value) {
            Value converted = to_iter_at(element, iter_type, where);
            if (converted.is_structured())
                throw TypeError((where.empty() ? "" : where + ": ") + "unhashable type: '" +
                                (converted.is_array() ? "set" : "dict") + "' (a list held as a set cannot hold a " +
                                (converted.is_array() ? "list" : "map") + ")");
            out.add(std::move(converted));
        }
        return std::move(out.array());
    }
    if (value.is_object()) {
        Value out = Value::object();
        for (auto it = value.begin(); it != value.end(); ++it)
            out[it.key()] = to_iter_at(it.value(), iter_type, inside(it.key()));
        return out;
    }
    return value;
}

}  // namespace

Value JSONEditor::_to_iter(const Value& value, const std::string& iter_type) {
    return to_iter_at(value, iter_type, "");
}

Value JSONEditor::_to_correct_type(const Value& val) {
    if (val.is_string()) return convert_text(val.get_ref<const std::string&>());
    return val;
}

}  // namespace velquin
