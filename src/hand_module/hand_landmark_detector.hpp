#pragma once
// Finds the hands in a frame and records 16 of their points, the palm centre and the palm
// normal point under each hand's "Left"/"Right" label.
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "core/module.hpp"
#include "core/raw_data.hpp"
#include "vision/hand_tracker.hpp"

namespace velquin {

// Makes the hand tracker for the options read from the configuration.
using HandTrackerFactory = std::function<std::unique_ptr<HandTracker>(const HandTrackerOptions&)>;

// The folder of the hand models: data/ml_models beside the program.
std::filesystem::path hand_models_dir();
// The real tracker, loaded from hand_models_dir() (FileNotFoundError naming a missing model).
HandTrackerFactory real_hand_tracker_factory();

class HandLandmarkDetector : public LandmarkDetector {
public:
    // Reads modules/hand/min_detection_confidence, min_tracking_confidence and max_num_hands
    // (KeyError "JSON path does not exist" when one is missing) and creates the tracker.
    HandLandmarkDetector();
    explicit HandLandmarkDetector(const HandTrackerFactory& make_tracker);

    // Records every hand found in the BGR frame, in the tracker's order; the frame is not changed.
    void get_raw_data(RawData& raw_data, const cv::Mat& image) override;

    // Tracker point index -> landmark name, in recording order.
    static const std::vector<std::pair<int, std::string>>& point_table();

    HandTracker& hands() { return *_hands; }
    const std::vector<std::pair<int, std::string>> landmark_names = point_table();

private:
    void _add_base_landmarks(RawData& raw_data, const std::string& bodypart_name,
                             const std::array<Landmark, HandResult::kNumLandmarks>& landmarks);
    void _add_derived_landmarks(RawData& raw_data, const std::string& bodypart_name);
    void _add_palm_center(RawData& raw_data, const std::string& bodypart_name);
    void _add_palm_normal(RawData& raw_data, const std::string& bodypart_name);

    std::unique_ptr<HandTracker> _hands;
    // Kept across frames so a warm detector allocates nothing per frame.
    cv::Mat _rgb;
    std::vector<HandResult> _found;
};

}  // namespace velquin
