#pragma once
#include <deque>

namespace velquin {

// Moving average over the last N values; the window is not padded, so the first call returns its
// own value, also the first call after clear().
class Smoother {
public:
    explicit Smoother(int smoothing_frames);
    double smooth(double val);
    void clear() { _smoothing_buffer.clear(); }

private:
    std::deque<double> _smoothing_buffer;
    int _smoothing_frames;
};

}  // namespace velquin
