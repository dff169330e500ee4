#pragma once
// A private copy of the shipped data folder, a blank camera and a window that only counts, for
// the tests of the program's top level.
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "core/value.hpp"
#include "hand_module/hand_landmark_detector.hpp"
#include "hand_module/hand_module.hpp"
#include "tools/config.hpp"
#include "tools/frame_source.hpp"
#include "tools/json_editors/temp_data_dir.hpp"
#include "tools/view.hpp"

namespace velquin::testing {

// A fresh copy of the shipped data files; every editor built while it lives reads from it. The
// shared configuration copy is made once per process and stays bound to its file, so the folder
// is the same one for every test of the process, and the configuration copy is given the file's
// content whenever config.json is written here.
class AppDataDir {
public:
    AppDataDir() : path(folder().path) {
        for (const char* name : {"config.json", "gestures.json", "events.json", "mode_controller.json",
                                 "in_air_keyboard.json", "speech_command_bars.json"})
            folder().copy_shipped(name);
        set_data_path(path);
        refresh_config();
    }
    ~AppDataDir() { set_data_path(std::nullopt); }
    AppDataDir(const AppDataDir&) = delete;
    AppDataDir& operator=(const AppDataDir&) = delete;

    void write(const std::string& name, const std::string& text) const {
        folder().write(name, text);
        if (name == "config.json") refresh_config();
    }
    std::string read(const std::string& name) const { return folder().read(name); }
    Value read_json(const std::string& name) const { return Value::parse(read(name)); }
    void write_json(const std::string& name, const Value& v) const { write(name, v.dump(4)); }

    const std::string path;

private:
    static TempDataDir& folder() {
        static TempDataDir dir;
        return dir;
    }
    void refresh_config() const {
        if (!Config::is_created()) return;
        // A test that writes a malformed file on purpose wants the program to meet it, not this.
        const Value shipped = Value::parse(read("config.json"), nullptr, false);
        if (shipped.is_discarded()) return;
        auto& editor = Config::instance().get_editor();
        std::unique_lock lock(editor.mutex());
        editor.get_all_data() = shipped;
    }
};

// A camera that always has a new blank frame, black unless told otherwise.
class BlankCamera : public FrameSource {
public:
    explicit BlankCamera(cv::Scalar colour = cv::Scalar::all(0)) : colour_(colour) {}
    bool is_opened() const override { return true; }
    void set(int, double) override {}
    bool read(cv::Mat& image) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        image = cv::Mat(480, 640, CV_8UC3, colour_);
        return true;
    }
    void release() override {}
    std::string describe() const override { return "blank test camera"; }

private:
    cv::Scalar colour_;
};

// Counts what a window would show; "closed by the user" after a set number of shows.
class FakeWindow : public WindowBackend {
public:
    void show_image(const std::string&, const cv::Mat& image) override {
        ++shown;
        last = image.clone();
        if (on_show) on_show(shown);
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
    // Called with the number of frames shown so far, inside the show.
    std::function<void(int)> on_show;
    bool destroyed = false;
    std::deque<int> keys;
    cv::Mat last;
};

// While it lives, every hand module the program makes sees the hands of this script, one entry
// per processed frame (no hand once it is used up), instead of running the models.
class ScriptedHands {
public:
    ScriptedHands() : saved_(HandModule::kind().own_landmark_detector_class) {
        set({});
        HandModule::kind().own_landmark_detector_class = [] {
            return std::make_unique<HandLandmarkDetector>(
                [](const HandTrackerOptions&) { return std::make_unique<Tracker>(); });
        };
    }
    ~ScriptedHands() { HandModule::kind().own_landmark_detector_class = saved_; }
    ScriptedHands(const ScriptedHands&) = delete;
    ScriptedHands& operator=(const ScriptedHands&) = delete;

    static void set(std::vector<std::vector<HandResult>> frames) {
        std::lock_guard lock(mutex());
        script().assign(frames.begin(), frames.end());
    }

private:
    class Tracker : public HandTracker {
    public:
        using HandTracker::process;
        void process(const cv::Mat&, std::vector<HandResult>& hands) override {
            std::lock_guard lock(mutex());
            hands.clear();
            if (!script().empty()) {
                hands = script().front();
                script().pop_front();
            }
        }
    };
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::deque<std::vector<HandResult>>& script() {
        static std::deque<std::vector<HandResult>> s;
        return s;
    }
    LandmarkDetectorClass saved_;
};

}  // namespace velquin::testing
