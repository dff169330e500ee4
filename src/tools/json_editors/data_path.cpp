/*
 * Resolves the data folder from three places in falling priority: the path set by the program, a
 * non-empty VELQUIN_DATA_DIR, then "data" beside the executable. The choice is made on each call,
 * so a changed override takes effect at the next one.
 */
#include "tools/json_editors/data_path.hpp"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace velquin {
namespace {

std::mutex& path_mutex() {
    static std::mutex m;
    return m;
}

std::optional<std::string>& override_path() {
    static std::optional<std::string> p;
    return p;
}

std::string normalised(const std::filesystem::path& p) {
    // Works on the text alone: "/srv/a/../data/" becomes "/srv/data", symbolic links stay
    // unresolved, and a lone "/" is kept.
    std::string s = std::filesystem::absolute(p).lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

std::filesystem::path executable_folder() {
    std::error_code ec;
    auto exe = std::filesystem::canonical("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path();
    return exe.parent_path();
}

}  // namespace

std::string get_data_path() {
    {
        std::lock_guard lock(path_mutex());
        if (override_path()) return normalised(*override_path());
    }
    const char* env = std::getenv("VELQUIN_DATA_DIR");
    if (env && *env) return normalised(env);
    return normalised(executable_folder() / "data");
}

void set_data_path(std::optional<std::string> path) {
    std::lock_guard lock(path_mutex());
    override_path() = std::move(path);
}

}  // namespace velquin
