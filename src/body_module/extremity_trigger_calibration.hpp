#pragma once
// A camera window of its own in which the user sets new targets for selected extremity
// triggers: a wrist or ankle target is where that point is when a countdown ends; a head target
// is the nose position farthest from where the nose was while the user stood idle. A target too
// near where its point rests is refused and the old one stays (clear_of_rest). The targets are
// written into the shared configuration copy, which is then saved.
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "core/clock.hpp"
#include "tools/frame_source.hpp"
#include "tools/view.hpp"
#include "vision/pose_tracker.hpp"

namespace velquin {

class ExtremityTriggerCalibration {
public:
    using Point2 = std::array<double, 2>;
    using Pixel = std::array<long long, 2>;
    // Label ("Right Wrist", ..., "Head") -> fractional pixel position.
    using ExtremityLandmarks = std::map<std::string, Point2>;

    static constexpr const char* kWindowName = "Extremity Trigger Calibration";

    // Camera 0 (V4L2 on Linux, 640 x 480 requested), the real pose tracker, an
    // OpenCV window and the system clock. No window is opened yet. RuntimeError ("Could not read
    // the frame", as the camera window says) when the camera does not open.
    ExtremityTriggerCalibration();
    ExtremityTriggerCalibration(std::unique_ptr<FrameSource> cap, std::unique_ptr<PoseTracker> pose,
                                std::shared_ptr<WindowBackend> window,
                                Clock& clock = Clock::system());

    // KeyError "JSON path does not exist" for a trigger without a record or landmark; KeyError
    // carrying the landmark when it is none of the five. A name listed twice counts once.
    void set_selected_triggers(const std::vector<std::string>& trigger_list);
    // Runs the window from the first countdown to the end screen; a stop from outside
    // (stop_signal.hpp) ends it as a closed window does, without the end screen. RuntimeError
    // after it when the targets could not be written or saved; the shared copy and the file keep
    // the old ones.
    void calibrate();
    const std::optional<Pixel>& find_extremity_head(const cv::Mat& image, int frameHeight,
                                                    int frameWidth);
    const std::vector<std::pair<std::string, Pixel>>& find_extremity_limb(
        const ExtremityLandmarks& extremityLandmarks, int round);
    void _update_config();
    // Whether a new target lies clear of where its point rests: farther than two target radii
    // on either axis (the trigger's own square measure), so that the square around the target
    // and the square around the resting point do not meet and ordinary sway at rest does not
    // reach the target. Both are truncated to whole pixels, as the trigger test does.
    static bool clear_of_rest(const Pixel& target, const Point2& rest, double radius);
    // Releases the camera and destroys every window.
    void close();

    const std::map<std::string, std::string> _landmark_name_dict{
        {"left_wrist_extremity", "Left Wrist"},
        {"right_wrist_extremity", "Right Wrist"},
        {"left_ankle_extremity", "Left Ankle"},
        {"right_ankle_extremity", "Right Ankle"},
        {"nose_extremity", "Head"},
    };
    const std::vector<std::string> limb_landmark_names{"Right Wrist", "Left Wrist", "Right Ankle",
                                                       "Left Ankle", "Head"};
    const std::vector<int> limb_landmark_index{15, 16, 27, 28, 0};

    // New targets in the order measured.
    std::vector<std::pair<std::string, Pixel>> coordinates_dict;
    std::optional<Point2> idle_head_coordinates;
    // Every point's position at the end of the idle stage (label -> pixels).
    ExtremityLandmarks idle_coordinates;
    // One line per trigger whose new target was refused, saying why; shown on the end screen.
    std::vector<std::string> refused;
    std::optional<Pixel> max_changed_coordinate;
    // Trigger name -> label, in first-appearance order.
    std::vector<std::pair<std::string, std::string>> selected_extremity_triggers_dict;
    std::vector<std::string> extremity_trigger_names;
    int headExtremityCount = 0;

    std::unique_ptr<FrameSource> cap;
    std::unique_ptr<PoseTracker> pose;

private:
    bool _detect(const cv::Mat& bgr, PoseResult& result);
    void _draw_targets(cv::Mat& image) const;
    const std::string& _label_of(const std::string& trigger_name) const;
    // Keeps the target unless it lies too near where its point rested in the idle stage; a
    // refused target is printed and listed in `refused`.
    bool _take(const std::string& name, const Pixel& target);
    void _show_end_screen();

    std::shared_ptr<WindowBackend> _window;
    Clock* _clock;
    cv::Mat _rgb;
};

}  // namespace velquin
