#pragma once
// Maps a camera point onto the desktop through the dominant hand's upper quadrant of the frame,
// and shows the area-of-interest rectangle on the camera view at a spacing level.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gesture_event_handlers/handler_support.hpp"

namespace velquin {

class MonitorTracker;

class AreaOfInterest {
public:
    // Applies `current_spacing` at once (none shows nothing); an invalid starting level is a
    // RuntimeError, so a configuration without levels is refused when the handler is made.
    AreaOfInterest(ViewAccess view, std::shared_ptr<MonitorTracker> monitor_tracker,
                   std::optional<int> current_spacing = 0);

    // None hides the rectangle. A level outside the configured ones keeps the spacing in force
    // and is reported on standard error, once for each invalid level in the object's life.
    void update_spacing_level(std::optional<int> level = std::nullopt);
    // Camera fractions -> desktop pixels (fractional).
    std::pair<double, double> convert_xy(double x_cam_percent, double y_cam_percent) const;

private:
    void _apply_level(int level);
    static std::vector<std::string> _invalid_level_parts(int level, std::size_t levels);

    int _screen_left;
    int _screen_top;
    int _screen_width;
    int _screen_height;
    int _cam_height;
    int _cam_width;
    double _cam_ratio;
    std::shared_ptr<MonitorTracker> _monitor_tracker;
    ViewAccess _view;
    std::vector<double> _spacing_levels;
    std::string _cursorMode;
    double _current_height_spacing = 0;
    double _current_width_spacing = 0;
    std::set<int> _reported_levels;
};

}  // namespace velquin
