#pragma once
#include <deque>

namespace velquin {

// Moving average over the last N values; the window is not padded, so the first call returns its
// own value. Nothing ever empties it.
class Smoother {
public:
    explicit Smoother(int smoothing_frames);
    double smooth(double val);

private:
    std::deque<double> _smoothing_buffer;
    int _smoothing_frames;
};

}  // namespace velquin
