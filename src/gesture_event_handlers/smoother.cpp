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
    if (static_cast<int>(_smoothing_buffer.size()) == _smoothing_frames)
        _smoothing_buffer.pop_front();
    _smoothing_buffer.push_back(val);
    double sum = 0;
    for (double v : _smoothing_buffer) sum += v;
    return sum / static_cast<double>(_smoothing_buffer.size());
}

}  // namespace velquin
