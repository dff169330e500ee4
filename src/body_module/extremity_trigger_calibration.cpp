/*
 * Works out pixel targets for the selected triggers by having the person stand idle and then move
 * one body part per trigger before the camera, and stores them in the shared configuration.
 * Triggers have to be selected first, since calibrate() takes its rounds and their order from that
 * list. A limb is measured on a single frame after a countdown, the head by its farthest position
 * during it, and both are compared with the idle pose before they count. Accepted targets collect
 * in one list, drawn on the picture as it grows and written at the end, also when the rounds break
 * off early.
 */
#include "body_module/extremity_trigger_calibration.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <iostream>

#include <opencv2/imgproc.hpp>

#include "body_module/body_landmark_detector.hpp"
#include "core/errors.hpp"
#include "core/stop_signal.hpp"
#include "tools/config.hpp"
#include "tools/config_reader.hpp"

namespace velquin {

namespace {

constexpr int kCountdownWaitMs = 125;
constexpr int kPauseMs = 2000;
constexpr int kNose = 0;
// Colours are in OpenCV's blue, green, red order, as the camera frames are.
const cv::Scalar kYellow(0, 255, 255);
const cv::Scalar kRed(0, 0, 255);
const cv::Scalar kBlue(255, 0, 0);

void text(cv::Mat& image, const std::string& s, cv::Point origin, double scale,
          const cv::Scalar& colour) {
    cv::putText(image, s, origin, cv::FONT_HERSHEY_SIMPLEX, scale, colour, 3, cv::LINE_AA);
}

// Draws a line of small text wrapped at words to the image's width from the baseline y on;
// returns the baseline of its last row.
int wrapped(cv::Mat& image, const std::string& line, int y) {
    // The lambda holds y by reference, so each step of 24 below moves the row that is drawn next.
    constexpr double kScale = 0.6;
    auto draw = [&](const std::string& row) {
        cv::putText(image, row, {25, y}, cv::FONT_HERSHEY_SIMPLEX, kScale, kBlue, 1, cv::LINE_AA);
    };
    std::string row;
    std::size_t start = 0;
    while (start < line.size()) {
        std::size_t end = line.find(' ', start);
        if (end == std::string::npos) end = line.size();
        const std::string word = line.substr(start, end - start);
        const std::string longer = row.empty() ? word : row + " " + word;
        int baseline = 0;
        // A row may be cols - 40 wide, 600 pixels on a 640 wide image, and starts at x = 25, so it
        // ends by 625. A single word wider than that is drawn uncut, because an empty row is not
        // broken.
        if (!row.empty() &&
            cv::getTextSize(longer, cv::FONT_HERSHEY_SIMPLEX, kScale, 1, &baseline).width > image.cols - 40) {
            draw(row);
            y += 24;
            row = word;
        } else {
            row = longer;
        }
        start = end + 1;
    }
    // The loop draws a row only when the next word does not fit, so the last one is still waiting
    // here.
    draw(row);
    return y + 24;
}

// std::tolower is undefined for negative values other than EOF, hence the unsigned char parameter.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Cuts toward zero: (319.9, 240.2) becomes (319, 240).
ExtremityTriggerCalibration::Pixel truncated(const ExtremityTriggerCalibration::Point2& p) {
    return {static_cast<long long>(std::trunc(p[0])), static_cast<long long>(std::trunc(p[1]))};
}

std::unique_ptr<FrameSource> open_camera_0() {
#ifdef _WIN32
    const int api = cv::CAP_ANY;
#else
    // OpenCV's default here would try V4L2 and then, without a camera, libraries that probe USB
    // and keep what they allocate; V4L2 is what it would pick for a camera anyway.
    const int api = cv::CAP_V4L2;
#endif
    // A camera may hang in its open; nothing is measured yet, so a stop from outside may end the
    // process there.
    StopEndsAtOnce stop_at_once;
    auto cap = std::make_unique<VideoCaptureSource>(0, api);
    // Properties 3 and 4 are OpenCV's frame width and height. This is a request that a camera may
    // not meet, so the measuring code scales by the size of the frame it gets.
    cap->set(3, 640);
    cap->set(4, 480);
    return cap;
}

}  // namespace

ExtremityTriggerCalibration::ExtremityTriggerCalibration()
    : ExtremityTriggerCalibration(open_camera_0(),
                                  real_pose_tracker_factory()(body_pose_tracker_options()),
                                  opencv_window_backend()) {}

ExtremityTriggerCalibration::ExtremityTriggerCalibration(std::unique_ptr<FrameSource> cap_,
                                                         std::unique_ptr<PoseTracker> pose_,
                                                         std::shared_ptr<WindowBackend> window,
                                                         Clock& clock)
    : cap(std::move(cap_)), pose(std::move(pose_)), _window(std::move(window)), _clock(&clock) {
    // Without a camera there is nothing to calibrate; nothing is written or saved then. The
    // words are the camera window's, so the program stops with the same line either way.
    if (!cap->is_opened()) throw RuntimeError({"Could not read the frame", cap->describe() + " could not be opened"});
}

void ExtremityTriggerCalibration::set_selected_triggers(const std::vector<std::string>& trigger_list) {
    selected_extremity_triggers_dict.clear();
    for (const auto& name : trigger_list) {
        const Value landmark =
            shared_config().value("body_gestures/extremity_triggers/" + name + "/landmark");
        // Two ways lead to end(): a setting that is not a string and a landmark name without a
        // label. Both raise KeyError, the first with the value's JSON text, as there is no name to
        // report.
        auto label = landmark.is_string() ? _landmark_name_dict.find(landmark.get<std::string>())
                                          : _landmark_name_dict.end();
        if (label == _landmark_name_dict.end())
            throw KeyError(landmark.is_string() ? landmark.get<std::string>() : landmark.dump());
        const bool listed = std::any_of(selected_extremity_triggers_dict.begin(),
                                        selected_extremity_triggers_dict.end(),
                                        [&](const auto& entry) { return entry.first == name; });
        // A trigger named twice gets one round, at its first place in the list.
        if (!listed) selected_extremity_triggers_dict.emplace_back(name, label->second);
    }
    headExtremityCount = 0;
    // The names keep the order of the label list; calibrate() finds the trigger of round r at
    // index r - 1.
    extremity_trigger_names.clear();
    for (const auto& [name, label] : selected_extremity_triggers_dict) {
        if (label == "Head") ++headExtremityCount;
        extremity_trigger_names.push_back(name);
    }
}

// The reference points into the trigger list and is good until set_selected_triggers() runs again.
const std::string& ExtremityTriggerCalibration::_label_of(const std::string& trigger_name) const {
    for (const auto& [name, label] : selected_extremity_triggers_dict)
        if (name == trigger_name) return label;
    throw KeyError(trigger_name);
}

bool ExtremityTriggerCalibration::_detect(const cv::Mat& bgr, PoseResult& result) {
    // The pose model reads RGB.
    cv::cvtColor(bgr, _rgb, cv::COLOR_BGR2RGB);
    return pose->process(_rgb, result);
}

void ExtremityTriggerCalibration::_draw_targets(cv::Mat& image) const {
    for (const auto& [name, target] : coordinates_dict)
        cv::circle(image, cv::Point(static_cast<int>(target[0]), static_cast<int>(target[1])), 30,
                   kRed, -1);
}

void ExtremityTriggerCalibration::calibrate() {
    // Round 0 is the idle pose and round r the r-th trigger. The get-ready pass steps round back
    // and count up, so it uses up neither. With two triggers, count at the start of the passes is
    // 2, 2, 1, 0: get ready, idle, first trigger, second trigger; then it is -1 and the loop ends.
    int round = 0;
    int count = static_cast<int>(selected_extremity_triggers_dict.size());
    int TIMER = 3;
    double prev = _clock->wall();
    bool getReadyFlag = true;

    // A stop from outside ends the calibration as a closed window does (what was measured is
    // kept), without the end screen: the program is ending.
    while (count >= 0 && !stop_requested()) {
        while (TIMER >= 0 && !stop_requested()) {
            cv::Mat frame;
            if (!cap->read(frame) || frame.empty()) {
                std::cout << "Cannot grab frame, camera may not be functioning." << std::endl;
                // Leaves only the countdown. The read after it decides: if that fails too, the
                // calibration ends, otherwise the round is measured on the new frame.
                break;
            }
            // Mirrored so that the person sees themselves as in a mirror. The frame measured after
            // the countdown is flipped too; idle pose, targets and drawn circles share these
            // mirrored coordinates, so the two flips must stay alike.
            cv::flip(frame, frame, 1);
            _draw_targets(frame);
            if (getReadyFlag) {
                text(frame, "Get ready.", {25, 40}, 1.5, kYellow);
            } else if (round == 0) {
                text(frame, "Stay idle.", {25, 40}, 1.5, kYellow);
            } else {
                const std::string& name = extremity_trigger_names[static_cast<std::size_t>(round - 1)];
                const std::string& label = _label_of(name);
                if (label == "Head") {
                    // Runs on every countdown frame, since the peak of a jump would rarely fall on
                    // the one frame taken afterwards. It comes before the words are drawn, which
                    // could cover the person.
                    find_extremity_head(frame, frame.rows, frame.cols);
                    text(frame, "Head extremity: " + name, {25, 25}, 1, kYellow);
                    text(frame, "Jump or move your head.", {25, 60}, 1, kYellow);
                } else {
                    text(frame, "Extremity: " + name, {25, 25}, 1, kYellow);
                    text(frame, "Move your: " + lower(label), {25, 60}, 1, kYellow);
                }
            }
            text(frame, std::to_string(TIMER), {270, 270}, 6, kYellow);
            _window->show_image(kWindowName, frame);
            _window->wait_key(kCountdownWaitMs);
            const double cur = _clock->wall();
            if (cur - prev >= 1) {
                prev = cur;
                --TIMER;
            }
            if (_window->visible(kWindowName) < 1) close();
        }
        if (stop_requested()) break;

        cv::Mat frame;
        if (!cap->read(frame) || frame.empty()) break;
        cv::flip(frame, frame, 1);
        PoseResult found;
        // Without a pose the whole calibration ends here, not just this round; targets taken in
        // earlier rounds are still saved below.
        if (!_detect(frame, found)) {
            text(frame, "Landmark not detected.", {25, 25}, 0.8, kBlue);
            _window->show_image(kWindowName, frame);
            _window->wait_key(kPauseMs);
            break;
        }
        ExtremityLandmarks extremityLandmarks;
        // The tracker's coordinates are fractions of the frame: x = 0.5 on a 640 wide frame gives
        // 320.
        for (std::size_t i = 0; i < limb_landmark_index.size(); ++i) {
            const PoseLandmark& p = found.landmarks[static_cast<std::size_t>(limb_landmark_index[i])];
            extremityLandmarks[limb_landmark_names[i]] = {static_cast<double>(p.x) * frame.cols,
                                                          static_cast<double>(p.y) * frame.rows};
        }

        if (getReadyFlag) {
            getReadyFlag = false;
            --round;
            ++count;
        } else if (round == 0) {
            // Kept as the reference for the later rounds, where _take() measures how far a target
            // lies from it.
            idle_coordinates = extremityLandmarks;
            if (headExtremityCount > 0) {
                idle_head_coordinates = extremityLandmarks.at("Head");
                max_changed_coordinate = truncated(*idle_head_coordinates);
            }
        } else {
            const std::string& name = extremity_trigger_names[static_cast<std::size_t>(round - 1)];
            if (_label_of(name) == "Head") {
                if (max_changed_coordinate && _take(name, *max_changed_coordinate))
                    coordinates_dict.emplace_back(name, *max_changed_coordinate);
                // Back to the resting place, so that the next head trigger does not inherit this
                // one's farthest point.
                if (idle_head_coordinates) max_changed_coordinate = truncated(*idle_head_coordinates);
            } else {
                find_extremity_limb(extremityLandmarks, round);
            }
        }

        // Drawn after the pose was read, so the circles do not cover the person while measuring
        // and the target just taken is shown.
        _draw_targets(frame);
        _window->show_image(kWindowName, frame);
        _window->wait_key(kPauseMs);
        TIMER = 3;
        --count;
        ++round;
    }

    // The end screen comes all the same; then the user is told that the targets did not keep.
    std::exception_ptr not_saved;
    try {
        _update_config();
    } catch (...) {
        // Held back so that the camera and the windows are released before the error leaves this
        // method.
        not_saved = std::current_exception();
    }
    cap->release();
    if (!stop_requested()) _show_end_screen();
    _window->destroy_all_windows();
    if (not_saved) {
        try {
            std::rethrow_exception(not_saved);
        } catch (const std::exception& e) {
            throw RuntimeError({"The calibrated targets were not saved, the old ones stay", e.what()});
        }
    }
}

const std::optional<ExtremityTriggerCalibration::Pixel>& ExtremityTriggerCalibration::find_extremity_head(
    const cv::Mat& image, int frameHeight, int frameWidth) {
    PoseResult found;
    // Without a pose in this frame, or before the idle round has set the resting place, the
    // farthest point stays as it is.
    if (!_detect(image, found) || !idle_head_coordinates || !max_changed_coordinate)
        return max_changed_coordinate;
    const PoseLandmark& nose = found.landmarks[kNose];
    const Point2 n{static_cast<double>(nose.x) * frameWidth, static_cast<double>(nose.y) * frameHeight};
    const Point2& idle = *idle_head_coordinates;
    const Pixel& best = *max_changed_coordinate;
    const double to_nose = std::hypot(n[0] - idle[0], n[1] - idle[1]);
    const double to_best =
        std::hypot(static_cast<double>(best[0]) - idle[0], static_cast<double>(best[1]) - idle[1]);
    // With the head resting at (320, 200), a nose at (320, 120) is 80 away and becomes the
    // farthest point; a later one at (320, 150) is only 50 away and changes nothing.
    if (to_nose > to_best) max_changed_coordinate = truncated(n);
    return max_changed_coordinate;
}

const std::vector<std::pair<std::string, ExtremityTriggerCalibration::Pixel>>&
ExtremityTriggerCalibration::find_extremity_limb(const ExtremityLandmarks& extremityLandmarks,
                                                 int round) {
    // Rounds count from 1; round 0 would wrap to a huge index, which at() answers with
    // std::out_of_range.
    const std::string& name = extremity_trigger_names.at(static_cast<std::size_t>(round - 1));
    const Pixel target = truncated(extremityLandmarks.at(_label_of(name)));
    if (!_take(name, target)) return coordinates_dict;
    auto it = std::find_if(coordinates_dict.begin(), coordinates_dict.end(),
                           [&](const auto& entry) { return entry.first == name; });
    if (it == coordinates_dict.end()) {
        coordinates_dict.emplace_back(name, target);
    } else {
        it->second = target;
    }
    return coordinates_dict;
}

bool ExtremityTriggerCalibration::clear_of_rest(const Pixel& target, const Point2& rest, double radius) {
    const Pixel at_rest = truncated(rest);
    // The larger of the two axis distances has to exceed twice the radius, so circles of that
    // radius around both points cannot touch. With radius 50 and rest (320, 240), a target at
    // (420, 240) is refused and one at (421, 240) is taken.
    const long long apart = std::max(std::llabs(target[0] - at_rest[0]), std::llabs(target[1] - at_rest[1]));
    return static_cast<double>(apart) > 2 * radius;
}

bool ExtremityTriggerCalibration::_take(const std::string& name, const Pixel& target) {
    const std::string& label = _label_of(name);
    const auto rest = idle_coordinates.find(label);
    // With no idle position for this label there is nothing to compare with, so the target is
    // accepted.
    if (rest == idle_coordinates.end()) return true;
    const double radius = static_cast<double>(shared_config().integer("modules/body/extremity_circle_radius"));
    if (clear_of_rest(target, rest->second, radius)) return true;
    const std::string why = label == "Head"
                                ? "the head did not move far enough from where it rests: jump higher or come closer."
                                : "the " + lower(label) +
                                      " did not move far enough from where it rests: move it farther or come closer.";
    // A refused target is not added to the list, so the configured one is left alone; the reason
    // is kept for the end screen.
    refused.push_back(name + ": the old target stays; " + why);
    std::cout << refused.back() << std::endl;
    return false;
}

void ExtremityTriggerCalibration::_show_end_screen() {
    // The image has one channel, so only the first number of a colour counts: kBlue's 255 comes
    // out white, while kYellow's 0 would be invisible.
    cv::Mat end_screen(480, 640, CV_8UC1, cv::Scalar(0));
    text(end_screen, "Calibration ended.", {25, 25}, 1, kBlue);
    text(end_screen, "Window will now close.", {25, 60}, 1, kBlue);
    int y = 100;
    for (const std::string& line : refused) y = wrapped(end_screen, line, y) + 10;
    _window->show_image(kWindowName, end_screen);
    _window->wait_key(kPauseMs);
}

void ExtremityTriggerCalibration::_update_config() {
    ConfigEditor& editor = Config::instance().get_editor();
    // What the shared copy held, put back when the file cannot be saved: the copy and the file
    // keep the same targets.
    std::vector<std::pair<std::string, Value>> old;
    try {
        for (const auto& [name, target] : coordinates_dict) {
            const std::string path = "body_gestures/extremity_triggers/" + name + "/coordinates";
            // Noted before the update, so that a failure in the update itself can also be undone.
            old.emplace_back(path, editor.get_data(path));
            // The text form of the pair, which the editor turns into a list of two integers.
            std::string pair = "[";
            pair.append(std::to_string(target[0])).append(", ").append(std::to_string(target[1])).append("]");
            editor.update(path, Value(pair));
        }
        // Saved once after all updates, so a failure in any of them leaves the file unwritten.
        editor.save();
    } catch (...) {
        for (auto& [path, value] : old) editor.get_data(path) = std::move(value);
        throw;
    }
}

// Called from within the countdown when the window is gone. It does not stop the loop itself: the
// released camera gives no more frames, and the failed reads lead calibrate() to its end. That
// releases the camera and destroys the windows once more, so both calls must bear repeating.
void ExtremityTriggerCalibration::close() {
    cap->release();
    _window->destroy_all_windows();
}

}  // namespace velquin
