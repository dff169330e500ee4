#pragma once
// A scripted camera and pose tracker for the calibration tests.
#include <array>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "body_fixtures.hpp"
#include "tools/frame_source.hpp"
#include "vision/pose_tracker.hpp"

namespace velquin::calibration_fixtures {

using body_fixtures::pose_result;

// Frames 256 rows x 512 columns, so pixel positions survive the round trip through
// normalised coordinates exactly. The left half is white: mirrored, it shows on the right.
inline constexpr int kRows = 256;
inline constexpr int kCols = 512;

// What the camera and the tracker saw, kept by the test beyond the calibration's life.
struct CameraLog {
    int reads = 0;
    bool released = false;
    std::set<int> failing;
};

class Camera : public FrameSource {
public:
    explicit Camera(CameraLog& log) : log_(log) {}
    bool is_opened() const override { return !log_.released; }
    void set(int property, double value) override { properties.emplace_back(property, value); }
    bool read(cv::Mat& image) override {
        const int index = log_.reads++;
        if (log_.released || log_.failing.contains(index)) return false;
        image = cv::Mat(kRows, kCols, CV_8UC3, cv::Scalar(0, 0, 0));
        image(cv::Rect(0, 0, kCols / 2, kRows)).setTo(cv::Scalar(255, 255, 255));
        return true;
    }
    void release() override { log_.released = true; }
    std::string describe() const override { return "scripted camera"; }
    std::vector<std::pair<int, double>> properties;

private:
    CameraLog& log_;
};

// A pose with the five calibrated points where the test puts them (pixels of the frame).
struct Points {
    std::array<float, 2> nose{100, 200};
    std::array<float, 2> point15{300, 120};  // the user's right wrist
    std::array<float, 2> point16{128.5F, 100.75F};
};

inline PoseResult pose_at(const Points& p) {
    PoseArray pixels(33, PoseRow{250, 128, 0});
    pixels[0] = {p.nose[0], p.nose[1], 0};
    pixels[15] = {p.point15[0], p.point15[1], 0};
    pixels[16] = {p.point16[0], p.point16[1], 0};
    return pose_result(pixels, 0.9F, kCols, kRows);
}

// Answers each detection by its number (0 = the get-ready stage's capture).
class Tracker : public PoseTracker {
public:
    using Script = std::function<std::optional<PoseResult>(int call)>;
    Tracker(Script script, int& calls) : script_(std::move(script)), calls_(calls) {}
    using PoseTracker::process;
    bool process(const cv::Mat& rgb, PoseResult& pose) override {
        EXPECT_EQ(rgb.type(), CV_8UC3);
        auto found = script_(calls_++);
        if (found) pose = *found;
        return found.has_value();
    }

private:
    Script script_;
    int& calls_;
};

}  // namespace velquin::calibration_fixtures
