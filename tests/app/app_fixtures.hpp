#pragma once
// A private copy of the shipped data folder and a window that only counts, for the tests of the
// program's top level.
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <opencv2/core.hpp>

#include "core/value.hpp"
#include "tools/json_editors/data_path.hpp"
#include "tools/view.hpp"

namespace velquin::testing {

class AppDataDir {
public:
    AppDataDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velquin-app-XXXXXX").string();
        path = mkdtemp(pattern.data());
        for (const char* name : {"config.json", "gestures.json", "events.json", "mode_controller.json",
                                 "in_air_keyboard.json"})
            std::filesystem::copy_file(std::string(VELQUIN_SOURCE_DIR) + "/data/" + name, path + "/" + name);
        set_data_path(path);
    }
    ~AppDataDir() {
        set_data_path(std::nullopt);
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    AppDataDir(const AppDataDir&) = delete;
    AppDataDir& operator=(const AppDataDir&) = delete;

    std::string read(const std::string& name) const {
        std::ifstream in(path + "/" + name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(path + "/" + name, std::ios::binary) << text;
    }
    Value read_json(const std::string& name) const { return Value::parse(read(name)); }
    void write_json(const std::string& name, const Value& v) const { write(name, v.dump(4)); }

    std::string path;
};

// Counts what a window would show; "closed by the user" after a set number of shows.
class FakeWindow : public WindowBackend {
public:
    void show_image(const std::string&, const cv::Mat& image) override {
        ++shown;
        last = image.clone();
    }
    int wait_key(int) override {
        if (keys.empty()) return -1;
        int k = keys.front();
        keys.pop_front();
        return k;
    }
    double visible(const std::string&) override {
        return close_after_shows >= 0 && shown >= close_after_shows ? 0.0 : 1.0;
    }
    void set_topmost(const std::string&) override { ++topmost; }
    void destroy_all_windows() override { destroyed = true; }

    int shown = 0;
    int topmost = 0;
    int close_after_shows = -1;
    bool destroyed = false;
    std::deque<int> keys;
    cv::Mat last;
};

}  // namespace velquin::testing
