/*
 * Finds one person in a frame and follows them through a video with two models. A detector
 * searches the whole frame when no region is being tracked; the landmark model then reads a
 * rotated crop around the body, and its points are sharpened by a heatmap, mapped to frame pixels,
 * optionally smoothed and normalised. Two of its extra points place the crop for the next frame,
 * which is how video mode avoids a new search. The factory checks options and files before the
 * tracker opens its models.
 */
#include "vision/pose_tracker.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/errors.hpp"
#include "vision/inference.hpp"
#include "vision/inference_threads.hpp"
#include "vision/model_checks.hpp"
#include "vision/regions.hpp"
#include "vision/smoothing.hpp"
#include "vision/tracker_stats.hpp"

namespace velquin {

namespace {

constexpr int kDetectorInput = 224;
constexpr int kDetectorKeypoints = 4;
constexpr int kLandmarkInput = 256;
// The landmark model gives 33 body points and two more (hip centre, scale point) for the region.
constexpr int kModelPoints = 39;
// Stride of one point: x, y and depth in crop pixels, then a visibility logit. The fifth value is
// copied along but not read here.
constexpr int kValuesPerPoint = 5;
constexpr int kHeatmapSide = 64;
// Video smoothing: frames are taken as 1/30 s apart. The body points follow fast moves closely;
// the region points, which only place the next crop, are smoothed harder.
constexpr float kFrameSeconds = 1.0F / 30.0F;
constexpr OneEuroSettings kBodySmoothing{0.05F, 80.0F, 1.0F};
constexpr OneEuroSettings kRegionSmoothing{0.01F, 10.0F, 1.0F};
constexpr float kVisibilityAlpha = 0.1F;

float sigmoid(float x) { return 1.0F / (1.0F + std::exp(-x)); }

// The body region: centred on the hips, turned so the body stands upright, sized to hold the
// whole body around the hip-to-scale-point distance.
RotatedRect body_region(Point2 hips, Point2 scale_point) {
    RotatedRect r;
    r.cx = hips.x;
    r.cy = hips.y;
    r.rotation = upright_rotation(hips, scale_point);
    // The side is 2.5 times the distance: points 100 pixels apart give a 250-pixel square. A scale
    // point straight above the hips gives rotation 0.
    r.width = r.height = 2.0F * std::hypot(scale_point.x - hips.x, scale_point.y - hips.y) * 1.25F;
    return r;
}

// The model's heatmap sharpens its points: each point moves to the confidence-weighted mean
// cell of the 7 x 7 heatmap cells around it, when one of them is confident enough.
void refine_from_heatmap(float* points, const float* heatmap) {
        constexpr int kReach = 3;
    constexpr float kMinConfidence = 0.5F;
    for (int i = 0; i < kModelPoints; ++i) {
        float* p = points + kValuesPerPoint * i;
        // A cell covers 256 / 64 = 4 crop pixels, so x = 130 falls in column 32. A point whose
        // cell lies off the heatmap keeps the model's own position.
        const int col = static_cast<int>(p[0] / kLandmarkInput * kHeatmapSide);
        const int row = static_cast<int>(p[1] / kLandmarkInput * kHeatmapSide);
        if (col < 0 || col >= kHeatmapSide || row < 0 || row >= kHeatmapSide) continue;
        float sum = 0.0F, at_col = 0.0F, at_row = 0.0F, best = 0.0F;
        // The window is cut at the heatmap's edges, so column 1 reads columns 0 to 4. The mean
        // then covers just the cells that exist.
        for (int r = std::max(0, row - kReach); r <= std::min(kHeatmapSide - 1, row + kReach); ++r)
            for (int c = std::max(0, col - kReach); c <= std::min(kHeatmapSide - 1, col + kReach); ++c) {
                // The heatmap is stored by row, then column, with the values of all 39 points side
                // by side in each cell; point i is therefore an offset within the cell.
                const float confidence = sigmoid(heatmap[(r * kHeatmapSide + c) * kModelPoints + i]);
                sum += confidence;
                at_col += static_cast<float>(c) * confidence;
                at_row += static_cast<float>(r) * confidence;
                best = std::max(best, confidence);
            }
        // A confidence of 0.5 is a logit of 0. If no cell in the window reaches it, the point
        // stays as the model gave it.
        if (best < kMinConfidence || sum <= 0.0F) continue;
        // Cell indices, not centres: this is how the model's points were trained to be read.
        p[0] = at_col / sum / kHeatmapSide * kLandmarkInput;
        // A mean row of 32.5 becomes 32.5 / 64 * 256 = 130 crop pixels. Depth and visibility are
        // left alone.
        p[1] = at_row / sum / kHeatmapSide * kLandmarkInput;
    }
}

class XnnPoseTracker : public PoseTracker {
public:
    XnnPoseTracker(const std::filesystem::path& dir, const PoseTrackerOptions& options)
        : options_(options),
          threads_("pose tracker", options.num_threads),
          detector_(dir / pose_model_files(options.model_complexity)[0], threads_.thread_pool()),
          landmarks_(dir / pose_model_files(options.model_complexity)[1], threads_.thread_pool(), {0, 1, 3}),
          anchors_(kDetectorInput, {8, 16, 32, 32, 32}, kDetectorKeypoints) {
        require_input(detector_.model(), kDetectorInput);
        // Strides 8, 16 and three times 32 over 224 pixels give 28 x 28 x 2 + 14 x 14 x 2 + 7 x 7
        // x 6 = 2254 anchors, each with 12 values, so 27048 are required. The decoder walks raw
        // pointers by anchor index and would run past the end of a smaller output.
        require_output(detector_.model(), 0, anchors_.num_anchors() * (4 + 2 * kDetectorKeypoints));
        require_output(detector_.model(), 1, anchors_.num_anchors());
        require_input(landmarks_.model(), kLandmarkInput);
        require_output(landmarks_.model(), 0, kModelPoints * kValuesPerPoint);
        require_output(landmarks_.model(), 1, 1);
        require_output(landmarks_.model(), 2, std::size_t{kHeatmapSide} * kHeatmapSide * kModelPoints);
        // Merging yields at most one detection per anchor, so this list never has to grow while
        // frames are processed.
        people_.reserve(anchors_.num_anchors());
        // The threads are chosen at the first frame, when every tracker of the process has its seat:
        // a pool sized for a tracker alone would be made and dropped at once.
    }

    using PoseTracker::process;
    // A bad frame is refused before any tracking state changes. The thread count is settled before
    // the models run, and `pose` is written only when the result is true.
    bool process(const cv::Mat& rgb, PoseResult& pose) override {
        if (rgb.empty() || rgb.type() != CV_8UC3) throw ValueError{"frame must be 8-bit RGB with 3 channels"};
        threads_.place();
        use_threads(threads_.wanted(true));
        const bool found = track(rgb, pose);
        threads_.after_frame();
        return found;
    }

    std::size_t detector_runs() const { return detector_runs_; }
    int threads() const { return threads_.threads(); }

private:
    bool track(const cv::Mat& rgb, PoseResult& pose) {
        // The tracked region is in the previous frame's pixels: a frame of another size starts afresh.
        if (rgb.size() != last_size_) tracking_ = false;
        last_size_ = rgb.size();
        if (options_.static_image_mode || !tracking_) {
            tracking_ = false;
            // A 640 x 480 frame gives a 640-pixel square centred on (320, 240), with 80 black rows
            // above and below. Passing the same square to the decoder brings its boxes and
            // keypoints back to frame pixels.
            const RotatedRect frame = letterbox_region(rgb.cols, rgb.rows);
            crop_to_tensor(rgb, frame, kDetectorInput, kDetectorInput, -1.0F, 1.0F, Border::black,
                           detector_.model().input());
            threads_.note(detector_.run());
            ++detector_runs_;
            anchors_.decode(detector_.model().output(0), detector_.model().output(1),
                            options_.min_detection_confidence, frame, people_);
            if (people_.empty()) return false;
            // Detections come highest score first, so the best one is followed. Its keypoints 0
            // and 1 serve as the hip centre and the scale point.
            region_ = body_region(people_[0].keypoints[0], people_[0].keypoints[1]);
        }
        crop_to_tensor(rgb, region_, kLandmarkInput, kLandmarkInput, 0.0F, 1.0F, Border::black,
                       landmarks_.model().input());
        threads_.note(landmarks_.run());
        const InferenceModel& landmarks = landmarks_.model();
        // The score is compared as it comes, without a sigmoid. On a miss the detector is not
        // tried again on this frame; clearing the flag makes the next frame start with a search.
        if (landmarks.output(1)[0] < options_.min_tracking_confidence) {
            tracking_ = false;
            return false;
        }
        // Refinement overwrites points in place, so it works on a copy rather than on the model's
        // output.
        std::copy(landmarks.output(0), landmarks.output(0) + kModelPoints * kValuesPerPoint, refined_.begin());
        refine_from_heatmap(refined_.data(), landmarks.output(2));

        // Frame pixels (depth in the same units as x), the body points then the two region points.
        for (int i = 0; i < kModelPoints; ++i) {
            const float* v = refined_.data() + kValuesPerPoint * i;
            // `region_` must still be the crop the model saw, which is why it is replaced only
            // after every point has been mapped. For depth, 64 in a 512-pixel-wide region becomes
            // 64 / 256 * 512 = 128.
            const Point2 p = region_to_frame(region_, v[0] / kLandmarkInput, v[1] / kLandmarkInput);
            pixels_[static_cast<std::size_t>(3 * i)] = p.x;
            pixels_[static_cast<std::size_t>(3 * i + 1)] = p.y;
            pixels_[static_cast<std::size_t>(3 * i + 2)] = v[2] / kLandmarkInput * region_.width;
        }
        if (options_.smooth_landmarks && !options_.static_image_mode) {
            // Here `tracking_` still tells how the previous frame ended. When it is false the pose
            // comes from a fresh detection, and old filter state would drag the points towards
            // where an earlier pose stood.
            if (!tracking_) reset_smoothing();
            body_smoother_.apply(pixels_.data(), kFrameSeconds, region_.width);
            region_smoother_.apply(pixels_.data() + 3 * PoseResult::kNumLandmarks, kFrameSeconds, region_.width);
        }
        const float w = static_cast<float>(rgb.cols);
        const float h = static_cast<float>(rgb.rows);
        for (int i = 0; i < PoseResult::kNumLandmarks; ++i) {
            auto& l = pose.landmarks[static_cast<std::size_t>(i)];
            l.x = pixels_[static_cast<std::size_t>(3 * i)] / w;
            l.y = pixels_[static_cast<std::size_t>(3 * i + 1)] / h;
            // Depth is divided by the width, like x, so both keep the same scale: in a
            // 640-pixel-wide frame a depth of 64 becomes 0.1.
            l.z = pixels_[static_cast<std::size_t>(3 * i + 2)] / w;
            const float visibility = sigmoid(refined_[static_cast<std::size_t>(kValuesPerPoint * i + 3)]);
            l.visibility = options_.smooth_landmarks && !options_.static_image_mode
                               ? visibility_[static_cast<std::size_t>(i)].apply(visibility, kVisibilityAlpha)
                               : visibility;
        }
        // The extra points start at value 99, after 33 points of three values. Indices 0 and 1 are
        // the hip centre, 3 and 4 the scale point; index 2 is a depth and is skipped.
        const float* aux = pixels_.data() + 3 * PoseResult::kNumLandmarks;
        region_ = body_region({aux[0], aux[1]}, {aux[3], aux[4]});
        // From here `region_` belongs to the next frame, which uses it without a search if its
        // size is unchanged. Static mode never sets the flag.
        tracking_ = !options_.static_image_mode;
        return true;
    }

    void use_threads(int threads) {
        // An unchanged count leaves the pool alone. Otherwise both models must be told, because
        // they were built on the same pool.
        if (threads == threads_.threads()) return;
        threads_.change(threads, threads, [this] {
            detector_.pool_resized();
            landmarks_.pool_resized();
        });
    }

    std::size_t detector_runs_ = 0;
    cv::Size last_size_;
    std::array<float, kModelPoints * kValuesPerPoint> refined_{};
    PoseTrackerOptions options_;
    // Before the models, which go first: it holds their pool.
    TrackerThreads threads_;
    GuardedModel detector_;
    GuardedModel landmarks_;
    AnchorDecoder anchors_;
    std::vector<Detection> people_;
    // Meaningful only while `tracking_` is true, or within a frame once a detection has set it.
    RotatedRect region_;
    bool tracking_ = false;
    std::array<float, 3 * kModelPoints> pixels_{};
    PointSmoother body_smoother_{PoseResult::kNumLandmarks, kBodySmoothing};
    PointSmoother region_smoother_{kModelPoints - PoseResult::kNumLandmarks, kRegionSmoothing};
    std::array<LowPassFilter, PoseResult::kNumLandmarks> visibility_{};

    // The three sets of filters are cleared together, so positions and visibility restart from the
    // same frame.
    void reset_smoothing() {
        body_smoother_.reset();
        region_smoother_.reset();
        for (auto& v : visibility_) v.reset();
    }
};

}  // namespace

// Other implementations, such as a scripted tracker, report 0. For the real one the count includes
// searches that found nobody and stands still while a pose is tracked.
std::size_t pose_detector_runs(const PoseTracker& tracker) {
    const auto* real = dynamic_cast<const XnnPoseTracker*>(&tracker);
    return real != nullptr ? real->detector_runs() : 0;
}

int inference_threads(const PoseTracker& tracker) {
    const auto* real = dynamic_cast<const XnnPoseTracker*>(&tracker);
    return real != nullptr ? real->threads() : 0;
}

// The order matters: the constructor takes entry 0 as the detector and entry 1 as the landmark
// model. Any value other than 0 or 2 selects the full model, so the table is never indexed out of
// range.
std::vector<std::filesystem::path> pose_model_files(int model_complexity) {
    static const char* const landmark[] = {"pose_landmark_lite.tflite", "pose_landmark_full.tflite",
                                           "pose_landmark_heavy.tflite"};
    return {"pose_detection.tflite", landmark[model_complexity == 0 ? 0 : model_complexity == 2 ? 2 : 1]};
}

std::unique_ptr<PoseTracker> create_pose_tracker(const std::filesystem::path& models_dir,
                                                 const PoseTrackerOptions& options) {
    // Checked first because the file list would quietly turn a complexity of 7 into the full
    // model.
    if (options.model_complexity < 0 || options.model_complexity > 2)
        throw ValueError{"model_complexity must be 0, 1 or 2, got", std::to_string(options.model_complexity)};
    check_confidences(options.min_detection_confidence, options.min_tracking_confidence);
    require_model_files(models_dir, pose_model_files(options.model_complexity));
    return std::make_unique<XnnPoseTracker>(models_dir, options);
}

}  // namespace velquin
