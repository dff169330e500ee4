#pragma once
// 21-point hands as the tracker reports them, built point by point. Every coordinate is a
// multiple of 1/64, so sums, halves, differences and products stay exact and a case built on
// two equal distances really has them equal.
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <opencv2/core.hpp>

#include "core/raw_data.hpp"
#include "hand_module/hand_landmark_detector.hpp"
#include "tools/config.hpp"
#include "tools/json_editors/data_path.hpp"
#include "vision/hand_tracker.hpp"
#include "vision/scripted_trackers.hpp"

namespace velquin::hand_fixtures {

enum Point : int {
    WRIST = 0, THUMB_CMC, THUMB_MCP, THUMB_IP, THUMB_TIP,
    INDEX_MCP, INDEX_PIP, INDEX_DIP, INDEX_TIP,
    MIDDLE_MCP, MIDDLE_PIP, MIDDLE_DIP, MIDDLE_TIP,
    RING_MCP, RING_PIP, RING_DIP, RING_TIP,
    PINKY_MCP, PINKY_PIP, PINKY_DIP, PINKY_TIP,
};

struct Hand {
    std::array<Landmark, HandResult::kNumLandmarks> p{};

    Hand& at(int point, float x, float y, float z = 0.0F) {
        p[point] = Landmark{x, y, z};
        return *this;
    }
    HandResult result(const std::string& label) const {
        HandResult r;
        r.landmarks = p;
        r.label = label;
        r.handedness_score = 0.9F;
        return r;
    }
};

// A right hand in the mirrored frame, palm towards the camera, fingers straight up, thumb out to
// the left. Knuckles at y 0.5 (index 0.4375 .. pinky 0.625), wrist at (0.5, 0.75), so the palm
// centre is (0.5, 0.625) and the measured threshold distance 1.1 x 0.1875. Every finger is
// stretched, none folded, pinched or pulled down.
inline Hand open_hand() {
    Hand h;
    h.at(WRIST, 0.5F, 0.75F);
    h.at(THUMB_CMC, 0.4375F, 0.6875F).at(THUMB_MCP, 0.375F, 0.625F);
    h.at(THUMB_IP, 0.3125F, 0.5625F).at(THUMB_TIP, 0.25F, 0.5F);
    const float xs[4] = {0.4375F, 0.5F, 0.5625F, 0.625F};
    for (int f = 0; f < 4; ++f) {
        const int mcp = INDEX_MCP + 4 * f;
        h.at(mcp, xs[f], 0.5F).at(mcp + 1, xs[f], 0.375F).at(mcp + 2, xs[f], 0.3125F).at(mcp + 3, xs[f], 0.25F);
    }
    return h;
}

// The hand keys of config.json with the values the tests start from.
inline Value hand_config_defaults() {
    return Value{{"gestures_max_pos_queue", 5},         {"min_detection_confidence", 0.5},
                 {"min_tracking_confidence", 0.5},      {"max_num_hands", 2},
                 {"position_pinch_sensitivity", 0.1},   {"position_scissor_sensitivity", 0.05},
                 {"position_threshold_distance", 0.0},  {"dom_hand", "Right"}};
}

// A data folder of this test process, removed at exit: config.json with the hand keys, and the
// project's ml_models.
struct TestDataFolder {
    std::filesystem::path dir;
    TestDataFolder() {
        namespace fs = std::filesystem;
        dir = fs::temp_directory_path() / ("velquin-hand-test-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        std::ofstream(dir / "config.json")
            << Value{{"modules", {{"hand", hand_config_defaults()}}}}.dump(4);
        const fs::path models = fs::path(VELQUIN_SOURCE_DIR) / "data" / "ml_models";
        if (fs::is_directory(models)) fs::create_directory_symlink(models, dir / "ml_models");
    }
    ~TestDataFolder() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// Points the shared configuration at the test data folder and puts the hand keys back to their
// defaults.
inline void use_test_config() {
    static const TestDataFolder folder;
    static const bool loaded = [] {
        set_data_path(folder.dir.string());
        (void)Config::instance();
        return true;
    }();
    (void)loaded;
    Config::instance().get_editor().get_data("modules/hand") = hand_config_defaults();
}

inline void set_hand_config(const std::string& key, const Value& value) {
    Config::instance().get_editor().get_data("modules/hand")[key] = value;
}

// The landmark map the detector records for one scripted hand.
inline LandmarkMapPtr detect(const Hand& hand, const std::string& label = "Right") {
    HandLandmarkDetector detector([&](const HandTrackerOptions&) {
        return std::make_unique<ScriptedHandTracker>(
            std::vector<std::vector<HandResult>>{{hand.result(label)}});
    });
    RawData raw_data;
    detector.get_raw_data(raw_data, cv::Mat(4, 4, CV_8UC3, cv::Scalar(0, 0, 0)));
    return raw_data.get_data(label);
}

}  // namespace velquin::hand_fixtures
