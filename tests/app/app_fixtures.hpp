#pragma once
// A private copy of the shipped data folder, a blank camera and a window that only counts, for the
// tests of the program's top level.
#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "core/value.hpp"
#include "hand_module/hand_landmark_detector.hpp"
#include "hand_module/hand_module.hpp"
#include "tools/frame_source.hpp"
#include "tools/json_editors/temp_data_dir.hpp"
#include "tools/view.hpp"

namespace velquin::testing {

// A private copy of the shipped data files; every editor built while it lives reads from it.
// One folder serves the whole test program, emptied and filled afresh for each instance: the
// shared configuration copy keeps the path it was first read from.
class AppDataDir : public TempDataDir {
public:
    AppDataDir() : TempDataDir(Kept{folder().string()}) {
        for (const char* name : {"config.json", "gestures.json", "events.json", "mode_controller.json",
                                 "in_air_keyboard.json"})
            copy_shipped(name);
    }
    Value read_json(const std::string& name) const { return Value::parse(read(name)); }
    void write_json(const std::string& name, const Value& v) const { write(name, v.dump(4)); }

private:
    static const std::filesystem::path& folder() {
        static const struct Folder {
            std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                        ("velquin-app-data-" + std::to_string(::getpid()));
            Folder() { std::filesystem::create_directories(dir); }
            ~Folder() {
                std::error_code ec;
                std::filesystem::remove_all(dir, ec);
            }
        } f;
        return f.dir;
    }
};

// A camera that always has a new blank frame.
class BlankCamera : public FrameSource {
public:
    bool is_opened() const override { return true; }
    void set(int, double) override {}
    bool read(cv::Mat& image) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        image = cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(0));
        return true;
    }
    void release() override {}
    std::string describe() const override { return "blank test camera"; }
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
