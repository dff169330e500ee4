#pragma once
// Small helpers for checking what an overlay drew into a synthetic frame.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "core/value.hpp"
#include "tools/config_reader.hpp"

namespace velquin::test {

inline const cv::Scalar kGrey(128, 128, 128);

inline cv::Mat grey_frame(int height = 480, int width = 640) { return cv::Mat(height, width, CV_8UC3, kGrey); }

inline cv::Vec3b bgr(int b, int g, int r) {
    return cv::Vec3b(static_cast<uchar>(b), static_cast<uchar>(g), static_cast<uchar>(r));
}

inline cv::Vec3b at(const cv::Mat& image, int x, int y) { return image.at<cv::Vec3b>(y, x); }

// Bounding box of the pixels of `colour`, each channel within `tolerance` (anti-aliased text
// has few exact pixels); empty when there are none.
inline cv::Rect box_of(const cv::Mat& image, cv::Vec3b colour, cv::Rect within = {}, int tolerance = 0) {
    if (within.area() == 0) within = cv::Rect(0, 0, image.cols, image.rows);
    within &= cv::Rect(0, 0, image.cols, image.rows);
    cv::Mat mask;
    cv::Scalar lo(colour[0] - tolerance, colour[1] - tolerance, colour[2] - tolerance);
    cv::Scalar hi(colour[0] + tolerance, colour[1] + tolerance, colour[2] + tolerance);
    cv::inRange(image(within), lo, hi, mask);
    cv::Rect r = cv::boundingRect(mask);
    if (r.area() == 0) return {};
    return r + within.tl();
}

inline int count_of(const cv::Mat& image, cv::Vec3b colour) {
    cv::Mat mask;
    cv::inRange(image, cv::Scalar(colour[0], colour[1], colour[2]), cv::Scalar(colour[0], colour[1], colour[2]),
                mask);
    return cv::countNonZero(mask);
}

inline bool unchanged(const cv::Mat& image) { return count_of(image, bgr(128, 128, 128)) == image.rows * image.cols; }

// The configuration the overlays read, with a chosen dominant hand and key transparency.
inline ConfigReader overlay_config(const std::string& dom_hand = "Left", double transparency = 1.0) {
    return document_config_reader({{"general",
                                    {{"camera", {{"camera_nr", 0}, {"camera_w", 640}, {"camera_h", 480}}},
                                     {"view", {{"window_name", "Velquin test window"}, {"show_mode_name", true}}}}},
                                   {"modules", {{"hand", {{"dom_hand", dom_hand}}}}},
                                   {"events", {{"keyboard", {{"default_transparency", transparency}}}}}});
}

}  // namespace velquin::test
