#pragma once
// The camera frames the benchmarks feed: 640 x 480 BGR, as a camera hands them over (not
// mirrored), made from the project's photographs: nobody, one hand, two hands, a person with one
// or two hands raised beside them, and the person alone.
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace velquin::bench {

constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 480;

// A photograph as BGR, a transparent one composited over white; empty when it cannot be read.
inline cv::Mat photo_over_white(const std::filesystem::path& file) {
    cv::Mat img = cv::imread(file.string(), cv::IMREAD_UNCHANGED);
    if (img.empty() || img.channels() != 4) return img;
    cv::Mat bgr(img.rows, img.cols, CV_8UC3);
    for (int y = 0; y < img.rows; ++y)
        for (int x = 0; x < img.cols; ++x) {
            const auto p = img.at<cv::Vec4b>(y, x);
            for (int c = 0; c < 3; ++c)
                bgr.at<cv::Vec3b>(y, x)[c] = static_cast<uchar>((p[c] * p[3] + 255 * (255 - p[3])) / 255);
        }
    return bgr;
}

inline cv::Mat scaled_to_width(const cv::Mat& img, int width) {
    cv::Mat out;
    const double scale = static_cast<double>(width) / img.cols;
    cv::resize(img, out, cv::Size(), scale, scale, cv::INTER_AREA);
    return out;
}

// `img` pasted into `frame` with its top left corner at (x, y), cut to the frame.
inline void paste(cv::Mat& frame, const cv::Mat& img, int x, int y) {
    const cv::Rect target = cv::Rect(x, y, img.cols, img.rows) & cv::Rect(0, 0, frame.cols, frame.rows);
    if (target.area() > 0) img(cv::Rect(target.x - x, target.y - y, target.width, target.height)).copyTo(frame(target));
}

struct Scene {
    std::string name;
    // What a tracker should find in it.
    int hands = 0;
    bool person = false;
    cv::Mat frame;
};

// The scenes, from the thumbs-up photograph and the photograph of a person sitting.
inline std::vector<Scene> scenes(const std::filesystem::path& fixtures) {
    const cv::Mat hand = photo_over_white(fixtures / "hands" / "thumbs-up.png");
    const cv::Mat person = photo_over_white(fixtures / "pose" / "sitting.jpg");
    if (hand.empty() || person.empty()) return {};
    const cv::Mat white(kFrameHeight, kFrameWidth, CV_8UC3, cv::Scalar::all(255));

    cv::Mat one = white.clone();
    const cv::Mat big_hand = scaled_to_width(hand, kFrameWidth);
    paste(one, big_hand, 0, (kFrameHeight - big_hand.rows) / 2);

    // The photo and its mirror image, each cut at the middle of the frame (the hand lies right of
    // the photo's centre): a hand at each side, large enough for the palm detector to see both.
    cv::Mat two = white.clone();
    const cv::Mat side_hand = scaled_to_width(hand, 400);
    cv::Mat mirrored;
    cv::flip(side_hand, mirrored, 1);
    paste(two, mirrored, kFrameWidth / 2 - side_hand.cols, (kFrameHeight - side_hand.rows) / 2);
    paste(two, side_hand, kFrameWidth / 2, (kFrameHeight - side_hand.rows) / 2);

    // The person fills the lower frame; the hands are held up in the corners above.
    cv::Mat with_person = white.clone();
    const cv::Mat sitting = scaled_to_width(person, kFrameWidth);
    paste(with_person, sitting, 0, kFrameHeight - sitting.rows);
    const cv::Mat small_hand = scaled_to_width(hand, 260);
    cv::Mat small_mirrored;
    cv::flip(small_hand, small_mirrored, 1);
    cv::Mat person_one = with_person.clone();
    paste(person_one, small_hand, kFrameWidth - small_hand.cols, 0);
    cv::Mat person_two = person_one.clone();
    paste(person_two, small_mirrored, 0, 0);

    return {{"no hand", 0, false, white},
            {"one hand", 1, false, one},
            {"two hands", 2, false, two},
            {"person and one hand", 1, true, person_one},
            {"person and two hands", 2, true, person_two},
            {"person", 0, true, with_person}};
}

// The scenes a table measures: all but the person alone, which stands for a hand lost.
inline std::vector<Scene> table_scenes(const std::filesystem::path& fixtures) {
    auto all = scenes(fixtures);
    if (!all.empty()) all.pop_back();
    return all;
}

// A hand that comes and goes: the scene with one hand, and the same scene without it.
struct LostAndFound {
    Scene with_hand;
    Scene without;
};

inline std::vector<LostAndFound> lost_and_found(const std::filesystem::path& fixtures) {
    const auto all = scenes(fixtures);
    if (all.empty()) return {};
    return {{all[1], all[0]}, {all[3], all[5]}};
}

}  // namespace velquin::bench
