/*
 * Keeps the desktop's monitors under indices from 0 and steps through them in a ring. Each step
 * copies the new work area's corner and then derives its size and ratio, so the getters and
 * convert_xy() describe the same monitor. The list is not refreshed after construction.
 */
#include "gesture_event_handlers/monitor_tracker.hpp"

#include "core/errors.hpp"
#include "platform/platform.hpp"

namespace velquin {

std::map<int, WorkArea> MonitorTracker::_init_monitors() {
    std::map<int, WorkArea> out;
    const auto areas = platform::current_platform().monitor_work_areas();
    for (std::size_t i = 0; i < areas.size(); ++i) out[static_cast<int>(i)] = areas[i];
    return out;
}

MonitorTracker::MonitorTracker() : _monitors(_init_monitors()) {
    // Every later step needs a current monitor, so a desktop without one is refused here.
    if (_monitors.empty()) throw RuntimeError("No display monitor found");
    change_monitor();
}

std::array<int, 2> MonitorTracker::get_monitor_size() const { return {_screen_width, _screen_height}; }

double MonitorTracker::get_screen_ratio() const { return _screen_ratio; }

void MonitorTracker::change_monitor() {
    // The index starts at -1, so the constructor's call lands on monitor 0. With two monitors,
    // further calls give 1, 0, 1.
    if (_current_monitor == static_cast<int>(_monitors.size()) - 1)
        _current_monitor = 0;
    else
        ++_current_monitor;
    const WorkArea& area = _monitors.at(_current_monitor);
    _top_left = {area.left, area.top};
    _update_proportions();
}

void MonitorTracker::_update_proportions() {
    const WorkArea& area = _monitors.at(_current_monitor);
    _screen_width = area.right - area.left;
    _screen_height = area.bottom - area.top;
    _screen_ratio = static_cast<double>(_screen_width) / static_cast<double>(_screen_height);
}

// Fractions outside 0 to 1 are not clamped and give points beyond the work area. With left 1920
// and width 1920, an x of 0.5 gives 1920 + 960 = 2880.
std::pair<double, double> MonitorTracker::convert_xy(double x_screen_percent,
                                                     double y_screen_percent) const {
    return {_top_left[0] + x_screen_percent * _screen_width,
            _top_left[1] + y_screen_percent * _screen_height};
}

}  // namespace velquin
