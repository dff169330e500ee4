#pragma once
// A data folder for the body tests (the shipped config.json, the pose models, pose sample
// folders the tests fill), poses as the tracker reports them, scripted body modules, and a
// window on a fake clock.
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "body_module/body_module.hpp"
#include "core/clock.hpp"
#include "core/value.hpp"
#include "tools/config.hpp"
#include "tools/json_editors/data_path.hpp"
#include "tools/view.hpp"
#include "vision/pose_tracker.hpp"
#include "vision/scripted_trackers.hpp"

namespace velquin::body_fixtures {

namespace fs = std::filesystem;

struct TestDataFolder {
    fs::path dir;
    Value shipped_config;
    TestDataFolder() {
        dir = fs::temp_directory_path() / ("velquin-body-test-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "ml_models" / "body");
        const fs::path source = fs::path(VELQUIN_SOURCE_DIR) / "data";
        for (const char* name : {"config.json", "gestures.json", "events.json", "mode_controller.json"})
            fs::copy_file(source / name, dir / name);
        std::ifstream in(source / "config.json");
        shipped_config = Value::parse(in);
        if (fs::is_directory(source / "ml_models"))
            for (const auto& entry : fs::directory_iterator(source / "ml_models"))
                if (entry.path().extension() == ".tflite")
                    fs::create_symlink(entry.path(), dir / "ml_models" / entry.path().filename());
    }
    ~TestDataFolder() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

inline TestDataFolder& folder() {
    static TestDataFolder f;
    return f;
}

inline fs::path samples_dir() { return folder().dir / "ml_models" / "body"; }

// Points the shared configuration at the test folder, puts its document back to the shipped
// one and forgets what the body kind loaded, so each test starts afresh.
inline void use_test_config() {
    static const bool loaded = [] {
        set_data_path(folder().dir.string());
        (void)Config::instance();
        return true;
    }();
    (void)loaded;
    Config::instance().get_editor().get_all_data() = folder().shipped_config;
    BodyPosition::_reset_class_fields();
    BodyModule::kind().own_pre_initialized.reset();
    BodyPosition::pose_classification.reset();
    BodyPosition::filtered_pose_classification.reset();
}

inline Value& config_at(const std::string& path) { return Config::instance().get_editor().get_data(path); }

// Empty no_equipment and equipment folders.
inline void clear_samples() {
    fs::remove_all(samples_dir());
    fs::create_directories(samples_dir() / "no_equipment");
    fs::create_directories(samples_dir() / "equipment");
}

inline void write_file(const std::string& mode, const std::string& name, const std::string& text) {
    std::ofstream(samples_dir() / mode / name, std::ios::binary) << text;
}

// One sample row: the name and the 99 numbers.
inline std::string sample_row(const std::string& name, const PoseArray& pose) {
    std::ostringstream row;
    row.precision(9);
    row << name;
    for (const auto& p : pose) row << ',' << p[0] << ',' << p[1] << ',' << p[2];
    return row.str() + "\n";
}

inline void copy_shipped_samples() {
    fs::remove_all(samples_dir());
    fs::copy(fs::path(VELQUIN_SOURCE_DIR) / "data" / "ml_models" / "body", samples_dir(),
             fs::copy_options::recursive);
}

// The tracker's report of a pixel pose in a width x height frame; visibility for every point.
inline PoseResult pose_result(const PoseArray& pixels, float visibility = 0.9F, double width = 640,
                              double height = 480) {
    PoseResult r;
    for (std::size_t i = 0; i < PoseResult::kNumLandmarks; ++i)
        r.landmarks[i] = PoseLandmark{static_cast<float>(pixels[i][0] / width),
                                      static_cast<float>(pixels[i][1] / height), pixels[i][2],
                                      visibility};
    return r;
}

// Every body module made while it lives replays this script through its detector.
class ScriptedBody {
public:
    explicit ScriptedBody(std::vector<std::optional<PoseResult>> frames)
        : saved_(BodyModule::kind().own_landmark_detector_class) {
        BodyModule::kind().own_landmark_detector_class = [frames] {
            return std::make_unique<BodyLandmarkDetector>(
                [frames](const PoseTrackerOptions&) { return std::make_unique<ScriptedPoseTracker>(frames); });
        };
    }
    ~ScriptedBody() { BodyModule::kind().own_landmark_detector_class = saved_; }

private:
    LandmarkDetectorClass saved_;
};

// A window whose key wait moves a fake clock on by the time waited; "closed by the user" after
// a set number of shows.
class ClockedWindow : public WindowBackend {
public:
    explicit ClockedWindow(FakeClock& clock) : clock_(clock) {}
    void show_image(const std::string& name, const cv::Mat& image) override {
        names.push_back(name);
        shown.push_back(image.clone());
    }
    int wait_key(int milliseconds) override {
        waits.push_back(milliseconds);
        clock_.advance(milliseconds / 1000.0);
        return 27;  // Esc, which the calibration ignores
    }
    double visible(const std::string&) override {
        return close_after_shows >= 0 && static_cast<int>(shown.size()) >= close_after_shows ? 0.0 : 1.0;
    }
    void set_topmost(const std::string&) override {}
    void destroy_all_windows() override { ++destroyed; }

    std::vector<std::string> names;
    std::vector<cv::Mat> shown;
    std::vector<int> waits;
    int close_after_shows = -1;
    int destroyed = 0;

private:
    FakeClock& clock_;
};

}  // namespace velquin::body_fixtures
