#include "gesture_event_handlers/area_of_interest.hpp"

#include <algorithm>
#include <iostream>
#include <tuple>

#include "core/errors.hpp"
#include "gesture_event_handlers/monitor_tracker.hpp"
#include "platform/platform.hpp"
#include "tools/config_checks.hpp"

namespace velquin {

namespace {

const char* const OVERLAY = "area_of_interest_element";

// Linear map of v from [in_lo, in_hi] onto [0, out_hi], clamped at both ends.
double map_clamped(double v, double in_lo, double in_hi, double out_hi) {
    return std::clamp((v - in_lo) / (in_hi - in_lo) * out_hi, 0.0, out_hi);
}

std::vector<double> spacing_levels_from_config() { return config_checks::spacing_levels(shared_config()); }

}  // namespace

AreaOfInterest::AreaOfInterest(ViewAccess view, std::shared_ptr<MonitorTracker> monitor_tracker,
                               std::optional<int> current_spacing)
    : _monitor_tracker(std::move(monitor_tracker)), _view(std::move(view)) {
    auto& system = platform::current_platform();
    _screen_left = system.GetSystemMetrics(platform::SM_XVIRTUALSCREEN);
    _screen_top = system.GetSystemMetrics(platform::SM_YVIRTUALSCREEN);
    _screen_width = system.GetSystemMetrics(platform::SM_CXVIRTUALSCREEN);
    _screen_height = system.GetSystemMetrics(platform::SM_CYVIRTUALSCREEN);
    std::tie(_cam_height, _cam_width) = _view.get_frame_size();
    _cam_ratio = static_cast<double>(_cam_width) / static_cast<double>(_cam_height);
    _spacing_levels = spacing_levels_from_config();
    _cursorMode = shared_config().text("modules/hand/dom_hand");
    if (!current_spacing) {
        update_spacing_level(std::nullopt);
        return;
    }
    if (*current_spacing < 0 || *current_spacing >= static_cast<int>(_spacing_levels.size()))
        throw RuntimeError(_invalid_level_parts(*current_spacing, _spacing_levels.size()));
    _apply_level(*current_spacing);
}

std::vector<std::string> AreaOfInterest::_invalid_level_parts(int level, std::size_t levels) {
    return {"Attempt to set AOI to an invalid spacing level: ", std::to_string(level),
            ". Available levels are 0 - ", std::to_string(static_cast<int>(levels) - 1)};
}

void AreaOfInterest::update_spacing_level(std::optional<int> level) {
    if (!level) {
        _view.update_display_element(OVERLAY, Value::object());
        return;
    }
    if (*level < 0 || *level >= static_cast<int>(_spacing_levels.size())) {
        // The palm height event reports -1 below its first bound; that must not end the frame
        // loop, so the spacing in force stays. The levels come from the configuration, which does
        // not change while running: each invalid level is worth telling once.
        if (_reported_levels.insert(*level).second) {
            std::string text;
            for (const auto& p : _invalid_level_parts(*level, _spacing_levels.size())) text += p;
            std::cerr << text << "; the area of interest keeps its size" << std::endl;
        }
        return;
    }
    _apply_level(*level);
}

void AreaOfInterest::_apply_level(int level) {
    const double height_spacing = _spacing_levels[static_cast<std::size_t>(level)];
    const double width_spacing = height_spacing * _monitor_tracker->get_screen_ratio() / _cam_ratio;
    _current_height_spacing = height_spacing;
    _current_width_spacing = width_spacing;
    _view.update_display_element(OVERLAY,
                                 Value{{"width_spacing", width_spacing}, {"height_spacing", height_spacing}});
}

std::pair<double, double> AreaOfInterest::convert_xy(double x_cam_percent, double y_cam_percent) const {
    const double x = x_cam_percent * _cam_width;
    const double y = y_cam_percent * _cam_height;
    const double mapped_x = _cursorMode == "Left" ? map_clamped(x, 0, 320, 640) : map_clamped(x, 320, 640, 640);
    const double mapped_y = map_clamped(y, 0, 240, 480);
    // Counted from the virtual desktop's own corner, so monitors left of or above the primary
    // one are reached too.
    return {_screen_left + mapped_x / 640 * _screen_width, _screen_top + mapped_y / 480 * _screen_height};
}

}  // namespace velquin
