/*
 * Builds the test clip from a photograph and paces its delivery. hand_photo() prepares the
 * picture, clip_frame() places it for one frame number, and write_clip() calls that for each frame
 * of the plan. FrameGate lets a test thread decide when a reading thread may take its next frame.
 */
#include "e2e/clip.hpp"

#include <algorithm>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "core/errors.hpp"

namespace velquin::e2e {

cv::Mat hand_photo(const std::filesystem::path& png, int width) {
    cv::Mat rgba = cv::imread(png.string(), cv::IMREAD_UNCHANGED);
    if (rgba.empty()) return {};
    cv::Mat bgr(rgba.rows, rgba.cols, CV_8UC3);
    if (rgba.channels() == 4) {
        for (int y = 0; y < rgba.rows; ++y)
            for (int x = 0; x < rgba.cols; ++x) {
                const auto p = rgba.at<cv::Vec4b>(y, x);
                // Blends over white by alpha: a value of 100 with alpha 51 gives (5100 + 52020) /
                // 255 = 224. Alpha 0 gives pure white, 255 the colour itself.
                for (int c = 0; c < 3; ++c)
                    bgr.at<cv::Vec3b>(y, x)[c] = static_cast<uchar>((p[c] * p[3] + 255 * (255 - p[3])) / 255);
            }
    } else if (rgba.channels() == 1) {
        cv::cvtColor(rgba, bgr, cv::COLOR_GRAY2BGR);
    } else {
        bgr = rgba;
    }
    cv::Mat fitted;
    const double scale = static_cast<double>(width) / bgr.cols;
    cv::resize(bgr, fitted, cv::Size(), scale, scale, cv::INTER_AREA);
    return fitted;
}

cv::Mat clip_frame(const cv::Mat& photo, const ClipPlan& plan, int frame) {
    cv::Mat out(plan.height, plan.width, CV_8UC3, cv::Scalar::all(255));
    if (!plan.shows_hand(frame) || photo.empty()) return out;
    // With the default plan the left edge is at -40 in frame 8 and at 36 in frame 27, the last
    // with the hand.
    const int left = plan.start_x + (frame - plan.blank_before) * plan.step_x;
    const int top = (plan.height - photo.rows) / 2;
    // The part of the photo that lands inside the frame.
    const cv::Rect target = cv::Rect(left, top, photo.cols, photo.rows) & cv::Rect(0, 0, plan.width, plan.height);
    // The overlap is empty when the photo has moved wholly outside, and the frame stays white.
    // Otherwise the offsets turn frame positions back into photo positions.
    if (target.area() > 0)
        photo(cv::Rect(target.x - left, target.y - top, target.width, target.height)).copyTo(out(target));
    return out;
}

void write_clip(const std::filesystem::path& file, const cv::Mat& photo, const ClipPlan& plan) {
    cv::VideoWriter writer(file.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), plan.fps,
                           cv::Size(plan.width, plan.height));
    if (!writer.isOpened()) throw RuntimeError({"The clip could not be written:", file.string()});
    for (int i = 0; i < plan.frames(); ++i) writer.write(clip_frame(photo, plan, i));
    writer.release();
}

void FrameGate::permit() {
    {
        std::lock_guard lock(_mutex);
        ++_permits;
    }
    _changed.notify_all();
}

void FrameGate::open() {
    {
        std::lock_guard lock(_mutex);
        _open = true;
    }
    _changed.notify_all();
}

void FrameGate::wait_for_permit() {
    std::unique_lock lock(_mutex);
    _changed.wait_for(lock, _timeout, [this] { return _open || _permits > 0; });
    // Uses up one permit. After a timeout or on an opened gate there may be none, and the count
    // must not fall below zero.
    if (_permits > 0) --_permits;
}

}  // namespace velquin::e2e
