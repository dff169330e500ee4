// Load and save time of data files as they grow: an object of n members (config.json), a mode
// of n events with repeats (mode_controller.json, turned into a set when loaded), a section of n
// gestures (gestures.json, with the typed view the gesture loader reads) and a literal set of n
// numbers handed to an update. Printed per size, with the time per member, so that
// linear growth shows as a flat last column.
//
//   build/bench/data_files_bench [largest size, default 100000]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "support/usage.hpp"
#include "tools/json_editors/config_editor.hpp"
#include "tools/json_editors/data_path.hpp"
#include "tools/json_editors/gesture_editor.hpp"
#include "tools/json_editors/mode_editor.hpp"

using namespace velquin;

namespace {

double seconds(const std::function<void()>& run) {
    auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void write(const std::string& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

std::string config_text(int n) {
    std::string s = "{\n    \"general\": {\n        \"camera\": {\n            \"camera_nr\": 0\n        }\n    }";
    for (int i = 0; i < n; ++i) s += ",\n    \"setting_" + std::to_string(i) + "\": " + std::to_string(i);
    return s + "\n}";
}

// n event names, every name twice.
std::string modes_text(int n) {
    std::string s = "{\"modes\": {\"big\": [";
    for (int i = 0; i < n; ++i) s += (i ? ", \"event_" : "\"event_") + std::to_string(i / 2) + "\"";
    return s + "]}, \"iteration_order\": {\"big\": \"big\"}, \"current_mode\": \"big\"}";
}

// n gestures in one section.
std::string gestures_text(int n) {
    std::string s = "{\"hand\": {";
    for (int i = 0; i < n; ++i) s += (i ? ", \"g" : "\"g") + std::to_string(i) + "\": {\"index_pinched\": true}";
    return s + "}}";
}

std::string set_literal(int n) {
    std::string s = "{";
    for (int i = 0; i < n; ++i) s += (i ? ", " : "") + std::to_string(i);
    return s + "}";
}

void row(const char* what, int n, double load, double save) {
    std::printf("%-22s %8d %11.2f %11.2f %12.3f\n", what, n, load * 1e3, save * 1e3, (load + save) * 1e6 / n);
}

// Load (the editor's constructor, and the typed view its users take) and save of one file per size.
template <class Editor>
void bench_file(const char* what, const std::string& file, std::string (*text)(int), const std::vector<int>& sizes) {
    for (int n : sizes) {
        write(file, text(n));
        std::unique_ptr<Editor> editor;
        double load = seconds([&] {
            editor = std::make_unique<Editor>();
            if constexpr (std::is_same_v<Editor, GestureEditor>) (void)editor->get_all_data();
            if constexpr (std::is_same_v<Editor, ModeEditor>) (void)editor->get_modes();
        });
        double save = seconds([&] { editor->save(); });
        row(what, n, load, save);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const bench::Usage usage{"data_files_bench",
                             "usage: data_files_bench [LARGEST]\n"
                             "  load and save time of the data files at sizes from 1000 members up to LARGEST\n"
                             "  (default 100000)\n"};
    long largest = 100000;
    if (const auto status = bench::one_count(args, usage, "LARGEST", largest)) return *status;
    std::string pattern = (std::filesystem::temp_directory_path() / "velquin-bench-XXXXXX").string();
    const std::string dir = mkdtemp(pattern.data());
    set_data_path(dir);
    std::printf("%-22s %8s %11s %11s %12s\n", "file", "members", "load ms", "save ms", "us/member");
    std::vector<int> sizes;
    for (int n : {1000, 2000, 5000, 10000, 20000, 50000, 100000, 200000, 500000, 1000000})
        if (n <= largest) sizes.push_back(n);
    bench_file<ConfigEditor>("config.json object", dir + "/config.json", config_text, sizes);
    bench_file<ModeEditor>("mode of n events", dir + "/mode_controller.json", modes_text, sizes);
    bench_file<GestureEditor>("gestures.json section", dir + "/gestures.json", gestures_text, sizes);
    write(dir + "/config.json", config_text(0));
    ConfigEditor editor;
    for (int n : sizes) {
        const std::string literal = set_literal(n);
        double update = seconds([&] { editor.update("general/camera/camera_nr", literal); });
        double save = seconds([&] { editor.save(); });
        row("literal set update", n, update, save);
    }
    set_data_path(std::nullopt);
    std::filesystem::remove_all(dir);
    return 0;
}
