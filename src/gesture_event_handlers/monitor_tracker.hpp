#pragma once
#include <array>
#include <map>
#include <utility>
#include <vector>

#include "platform/records.hpp"

namespace velquin {

// Left, top, right and bottom of a monitor's work area in desktop pixels; right and bottom are
// exclusive.
using WorkArea = platform::RECT;

// The desktop's monitors (enumerated once) and the current one, whose work area turns fractions
// into desktop pixels.
class MonitorTracker {
public:
    // Enumerates the monitors through the platform layer and selects monitor 0.
    MonitorTracker();

    std::array<int, 2> get_monitor_size() const;
    double get_screen_ratio() const;
    void change_monitor();
    std::pair<double, double> convert_xy(double x_screen_percent, double y_screen_percent) const;


    static std::map<int, WorkArea> _init_monitors();

private:
    void _update_proportions();

    int _screen_width = 0;
    int _screen_height = 0;
    double _screen_ratio = 0;
    std::array<int, 2> _top_left{0, 0};
    int _current_monitor = -1;
    std::map<int, WorkArea> _monitors;
};

}  // namespace velquin
