/*
 * Averages the latest values over a ring buffer, dropping the oldest before a new one is stored
 * once the window is full.
 */
#include "gesture_event_handlers/smoother.hpp"

#include <string>

#include "core/errors.hpp"

namespace velquin {

Smoother::Smoother(int smoothing_frames) : _smoothing_frames(smoothing_frames) {
    if (smoothing_frames < 1)
        throw ValueError({"Smoothing window must be a whole number of at least 1:",
                          std::to_string(smoothing_frames)});
}

double Smoother::smooth(double val) {
    const auto window = static_cast<std::size_t>(_smoothing_frames);
    if (_count == window) {
        _first = (_first + 1) % window;
        --_count;
    }
    // With a window of 3 holding 3, 6, 9, the value 12 moves _first to 1 and _count to 2, so slot
    // (1 + 2) % 3 = 0 is overwritten and the mean is 9.
    const std::size_t slot = (_first + _count) % window;
    if (slot == _smoothing_buffer.size())
        _smoothing_buffer.push_back(val);
    else
        _smoothing_buffer[slot] = val;
    ++_count;
    // Oldest first, as the values came.
    double sum = 0;
    for (std::size_t i = 0; i < _count; ++i) sum += _smoothing_buffer[(_first + i) % window];
    return sum / static_cast<double>(_count);
}

}  // namespace velquin
