#pragma once
// Trackers that replay prepared results, one entry per processed frame, for tests of the
// modules that read hands and poses. Past the end of the script every frame has nothing.
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "vision/hand_tracker.hpp"
#include "vision/pose_tracker.hpp"

namespace velquin {

class ScriptedHandTracker : public HandTracker {
public:
    explicit ScriptedHandTracker(std::vector<std::vector<HandResult>> frames = {}) : frames_(std::move(frames)) {}
    using HandTracker::process;
    void process(const cv::Mat& rgb, std::vector<HandResult>& hands) override {
        frames_seen.push_back(rgb.clone());
        hands.clear();
        if (next_ < frames_.size()) hands = frames_[next_];
        ++next_;
    }
    void push(std::vector<HandResult> hands) { frames_.push_back(std::move(hands)); }
    // Every frame handed to process, in order.
    std::vector<cv::Mat> frames_seen;

private:
    std::vector<std::vector<HandResult>> frames_;
    std::size_t next_ = 0;
};

class ScriptedPoseTracker : public PoseTracker {
public:
    explicit ScriptedPoseTracker(std::vector<std::optional<PoseResult>> frames = {}) : frames_(std::move(frames)) {}
    using PoseTracker::process;
    bool process(const cv::Mat& rgb, PoseResult& pose) override {
        frames_seen.push_back(rgb.clone());
        const bool found = next_ < frames_.size() && frames_[next_].has_value();
        if (found) pose = *frames_[next_];
        ++next_;
        return found;
    }
    void push(std::optional<PoseResult> pose) { frames_.push_back(std::move(pose)); }
    std::vector<cv::Mat> frames_seen;

private:
    std::vector<std::optional<PoseResult>> frames_;
    std::size_t next_ = 0;
};

}  // namespace velquin
