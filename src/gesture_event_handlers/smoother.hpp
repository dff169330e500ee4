#pragma once
#include <cstddef>
#include <vector>

namespace velquin {

// Moving average over the last N values; the window is not padded, so the first call returns its
// own value, also the first call after clear().
class Smoother {
public:
    explicit Smoother(int smoothing_frames);
    double smooth(double val);
    void clear() {
        _first = 0;
        _count = 0;
    }

private:
    // The window as a ring that keeps its room: it grows while it fills, then each value takes
    // the oldest one's place, so smoothing every frame takes nothing from the heap.
    std::vector<double> _smoothing_buffer;
    std::size_t _first = 0;
    std::size_t _count = 0;
    int _smoothing_frames;
};

}  // namespace velquin
