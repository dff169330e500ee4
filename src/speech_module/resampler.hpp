#pragma once
// Converts a stream of 16-bit mono samples from one rate to another, block by block, with a
// windowed-sinc low-pass so that nothing above the lower rate's Nyquist frequency folds back.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velquin {

class Resampler {
public:
    Resampler(int from_rate, int to_rate);

    // The output samples that the input so far determines; the rest follow with later input.
    std::vector<std::int16_t> process(const std::int16_t* samples, std::size_t count);

private:
    static constexpr int table_steps = 512;  // kernel table entries per input sample
    float _kernel_at(double distance) const;

    std::vector<float> _kernel;  // from distance 0 on, in steps of 1 / table_steps
    double _step;     // input samples per output sample
    double _cutoff;   // of the input's Nyquist frequency
    int _half_width;  // input samples on each side of an output position
    bool _same_rate;
    std::vector<float> _input;  // input from absolute index _base on
    double _base = 0;
    double _next = 0;  // absolute input position of the next output sample
};

}  // namespace velquin
