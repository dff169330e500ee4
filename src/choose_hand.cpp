/*
 * Shows a camera dialog in which a fingertip picks the dominant hand, and stores the settings that
 * depend on it. The loop in run mirrors each frame, hands it to the tracker and draws either a
 * prompt or the two circles, against which set_dom_hand tests the fingertip. A hit sets domHand,
 * has write_choice save both files and ends the loop. However the loop ends,
 * agree_walking_mode_with_dom_hand runs last and mends a walking mode that still holds the other
 * hand's events.
 */
#include "choose_hand.hpp"

#include <cmath>
#include <iostream>
#include <set>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "core/errors.hpp"
#include "core/stop_signal.hpp"
#include "tools/config.hpp"
#include "tools/json_editors/data_path.hpp"
#include "tools/json_editors/mode_editor.hpp"

namespace velquin {

namespace {

struct Circle {
    const char* name;
    cv::Point centre;
};
// Centres are pixels of the mirrored 640 x 480 frame, so "Right" lies on the user's own right.
const Circle CIRCLES[] = {{"Left", {140, 220}}, {"Right", {500, 220}}};
constexpr int RADIUS = 35;
constexpr int INDEX_FINGER_TIP = 8;

// (key, value when "Right" is chosen, value when "Left" is chosen), in the order written.
struct ConfigEntry {
    const char* key;
    const char* right;
    const char* left;
};
// The wrist is the one opposite the dominant hand: a right-handed user walks with the left wrist
// at targets between x = 80 and 230, a left-handed one with the right wrist between 380 and 520.
constexpr ConfigEntry CONFIG_ENTRIES[] = {
    {"modules/hand/dom_hand", "Right", "Left"},
    {"body_gestures/extremity_triggers/left_walking/coordinates", "[80,200]", "[380,200]"},
    {"body_gestures/extremity_triggers/left_walking/landmark", "left_wrist_extremity", "right_wrist_extremity"},
    {"body_gestures/extremity_triggers/right_walking/coordinates", "[230,200]", "[520,200]"},
    {"body_gestures/extremity_triggers/right_walking/landmark", "left_wrist_extremity", "right_wrist_extremity"},
    {"body_gestures/extremity_triggers/up_walking/coordinates", "[150,130]", "[450,130]"},
    {"body_gestures/extremity_triggers/up_walking/landmark", "left_wrist_extremity", "right_wrist_extremity"},
    {"body_gestures/extremity_triggers/down_walking/coordinates", "[150,280]", "[450,280]"},
    {"body_gestures/extremity_triggers/down_walking/landmark", "left_wrist_extremity", "right_wrist_extremity"},
};

// The null entry holds the place of the zoom event, whose name takes no hand suffix;
// walking_mode_events fills it in.
constexpr const char* HAND_EVENTS[] = {
    "palm_height_change_aoi_resize", "index_pulldown_left_press", nullptr /* zoom */,
    "palm_center_move_mouse",        "middle_pinch_right_press",  "pinky_pinch_monitor_change",
    "fist_doubleclick",              "index_pinch_left_press",    "index_middle_scroll"};

constexpr const char* SPEECH_EVENTS[] = {
    "speech_close",       "speech_escape",       "speech_volume_down",      "speech_right_clicking",
    "speech_revert",      "speech_print",        "speech_macros",           "speech_paste",
    "speech_double_clicking", "speech_cut",      "speech_volume_up",        "speech_help",
    "speech_left_arrow",  "speech_page_down",    "speech_clicking",         "speech_next_mode",
    "speech_space",       "speech_save",         "speech_page_up",          "speech_windows_key",
    "speech_right_arrow", "speech_switch",       "speech_copy",             "speech_start_transcribe",
    "speech_full_screen", "speech_windows_run",  "speech_stop_transcribe"};

// A normalised point as a pixel of a 640 x 480 frame; none when it lies outside the frame.
std::optional<cv::Point> to_pixel(double x, double y) {
    if (x < 0 || x > 1 || y < 0 || y > 1) return std::nullopt;
    // An edge value of exactly 1 counts as inside: x = 1 gives 640, which is clamped to 639, the
    // last column.
    return cv::Point(std::min(static_cast<int>(std::floor(x * 640)), 639),
                     std::min(static_cast<int>(std::floor(y * 480)), 479));
}

HandTrackerOptions dialog_tracker_options() {
    HandTrackerOptions options;
    options.max_num_hands = 2;
    options.min_detection_confidence = 0.6F;
    options.min_tracking_confidence = 0.6F;
    return options;
}

std::unique_ptr<FrameSource> open_camera_0() {
    // A camera may hang in its open; nothing is held or written yet, so a stop from outside may
    // end the process there.
    StopEndsAtOnce stop_at_once;
    auto cap = std::make_unique<VideoCaptureSource>(0);
    // Properties 3 and 4 are OpenCV's frame width and height; the circles and to_pixel are laid
    // out for this size.
    cap->set(3, 640);
    cap->set(4, 480);
    return cap;
}

}  // namespace

// When the camera is not open, hands stays null; run tests is_opened before it uses the tracker.
ChooseHand::ChooseHand() : cap(open_camera_0()), _window(opencv_window_backend()) {
    // Without a camera the dialog ends at once; the models are not needed then.
    if (cap->is_opened())
        hands = create_hand_tracker(get_data_path() + "/ml_models", dialog_tracker_options());
}

ChooseHand::ChooseHand(std::unique_ptr<FrameSource> cap_, std::unique_ptr<HandTracker> hands_,
                       std::shared_ptr<WindowBackend> window)
    : cap(std::move(cap_)), hands(std::move(hands_)), _window(std::move(window)) {}

std::vector<std::string> ChooseHand::walking_mode_events(const std::string& dom_hand) {
    // Anything but "Left" gets the right-hand names.
    const std::string suffix = dom_hand == "Left" ? "_left_hand" : "_right_hand";
    std::vector<std::string> events{"gaming_extremity_walking_event"};
    for (const char* e : HAND_EVENTS) events.push_back(e ? e + suffix : "double_index_pinch_zoom");
    for (const char* e : SPEECH_EVENTS) events.emplace_back(e);
    return events;
}

std::string ChooseHand::walking_mode_events_text(const std::string& dom_hand) {
    std::string text = "[";
    for (const auto& e : walking_mode_events(dom_hand)) {
        // Only the opening bracket is there before the first name, so no comma precedes it.
        if (text.size() > 1) text += ',';
        text += "'" + e + "'";
    }
    return text + "]";
}

void ChooseHand::run() {
    cv::Mat captured, frame, rgb;
    while (true) {
        // A stop from outside ends the dialog as a closed window does, before it can choose.
        if (!cap->is_opened() || stop_requested()) break;
        // A camera that stops delivering ends the dialog as a closed window does; one that hangs
        // in its read is left to a stop from outside, which ends the process there: nothing is
        // written before a hand is chosen.
        bool read = false;
        {
            // The guard lasts for the read alone; it is gone before set_dom_hand can write the
            // files.
            StopEndsAtOnce stop_at_once;
            read = cap->read(captured);
        }
        if (!read || captured.empty()) break;
        // Mirrored so that a hand moved to the right also moves right on screen. The RGB copy is
        // made before any box or circle is drawn, so the tracker does not see them.
        cv::flip(captured, frame, 1);
        // The tracker takes RGB, as the hand module's detector gives it.
        cv::cvtColor(frame, rgb, cv::COLOR_BGR2RGB);
        hands->process(rgb, _camdata);
        if (_camdata.empty()) display_instruction(frame);
        if (!_camdata.empty() && !domHand) set_dom_hand(_camdata, frame);
        if (domHand) break;
        _window->show_image(window_name, frame);
        _window->set_topmost(window_name);
        _window->wait_key(1);
        // Asked only after the image was shown and the window had its turn to handle events;
        // before the first show there is no window to be visible.
        if (_window->visible(window_name) < 1) break;
    }
    cap->release();
    _window->destroy_all_windows();
    agree_walking_mode_with_dom_hand();
}

// Compares the stored event list, as a set, with the lists for both hands, so order and duplicates
// do not matter. A missing or wrongly typed entry returns false and nothing is written.
bool ChooseHand::agree_walking_mode_with_dom_hand() {
    // Missing entries are not this check's to report: whoever reads them does.
    Value stored;
    try {
        stored = Config::instance().get_data("modules/hand/dom_hand");
    } catch (const KeyError&) {
        return false;
    }
    if (!stored.is_string()) return false;
    const std::string hand = stored.get<std::string>();
    auto as_set = [](const auto& names) { return std::set<std::string>(names.begin(), names.end()); };
    const auto wanted = as_set(walking_mode_events(hand));
    const auto other = as_set(walking_mode_events(hand == "Left" ? "Right" : "Left"));
    ModeEditor mode_editor;
    const Value& doc = mode_editor.get_all_data();
    const auto modes = doc.find("modes");
    if (modes == doc.end() || !modes->is_object()) return false;
    const auto events = modes->find("gaming_extremity_walking");
    if (events == modes->end() || !events->is_array()) return false;
    std::set<std::string> held;
    for (const auto& e : *events) {
        if (!e.is_string()) return false;
        held.insert(e.get<std::string>());
    }
    // Only an exact match with the other hand's set is rewritten. With one event of the user's own
    // added, held has 38 names instead of 37 and the list is kept.
    if (held != other || held == wanted) return false;
    mode_editor.update("modes/gaming_extremity_walking", Value(walking_mode_events_text(hand)));
    mode_editor.save();
    std::cout << "gaming_extremity_walking: events rewritten for the dominant hand " << hand << std::endl;
    return true;
}

void ChooseHand::draw_box(cv::Mat& image, cv::Point bottom_right,
                          const std::vector<std::string>& lines) {
    cv::Mat overlay = image.clone();
    cv::rectangle(overlay, cv::Point(45, 20), bottom_right, cv::Scalar(255, 255, 255), cv::FILLED);
    // Outside the rectangle both images are equal, so the blend changes nothing there; inside, a
    // channel value of 101 becomes (255 + 101) / 2 = 178. The text comes afterwards and so stays
    // fully black.
    cv::addWeighted(overlay, 0.5, image, 0.5, 0, image);
    int y = 50;
    for (const auto& line : lines) {
        cv::putText(image, line, cv::Point(50, y), cv::FONT_HERSHEY_SIMPLEX, 0.6,
                    cv::Scalar(0, 0, 0), 2);
        y += 30;
    }
}

void ChooseHand::display_instruction(cv::Mat& image) {
    draw_box(image, cv::Point(250, 60), {"Raise hand to start"});
}

void ChooseHand::set_dom_hand(const std::vector<HandResult>& camdata, cv::Mat& image) {
    draw_box(image, cv::Point(490, 90),
             {"If right-handed move hand to circle on right",
              "If left-handed move hand to circle on left"});
    // The caller must pass at least one hand; when two are seen, only the first counts.
    const Landmark& tip = camdata.front().landmarks[INDEX_FINGER_TIP];
    const auto pixel = to_pixel(tip.x, tip.y);
    for (const auto& circle : CIRCLES) {
        if (!pixel) continue;
        const double dx = pixel->x - circle.centre.x, dy = pixel->y - circle.centre.y;
        // A tip at (0.75, 0.5) becomes pixel (480, 240), which is 20 off in x and y from the right
        // circle: about 28.3, under 35, so "Right" is chosen.
        if (std::sqrt(dx * dx + dy * dy) < RADIUS) {
            hand1 = circle.name;
            break;
        }
        cv::circle(image, circle.centre, RADIUS, cv::Scalar(0, 0, 255), cv::FILLED);
    }
    if (!hand1) return;
    domHand = hand1;
    write_choice(*domHand);
}

void ChooseHand::write_choice(const std::string& hand) {
    // Read now, so the file's current content is what gets saved back.
    ModeEditor mode_editor;
    auto& config = Config::instance().get_editor();
    // Selects the column of CONFIG_ENTRIES; the values go to the editor as text, coordinates
    // included.
    const bool right = hand == "Right";
    for (const auto& entry : CONFIG_ENTRIES)
        config.update(entry.key, Value(right ? entry.right : entry.left));
    config.save();
    mode_editor.update("modes/gaming_extremity_walking", Value(walking_mode_events_text(hand)));
    mode_editor.save();
}

}  // namespace velquin
