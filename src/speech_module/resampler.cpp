/*
 * Low-pass filters and resamples in one step: each output is a sum of nearby input samples
 * weighted by a tabulated windowed sinc centred on its position. Positions are absolute input
 * indexes, and unused input is carried between calls, so block boundaries leave no seam. Equal
 * rates bypass all this.
 */
#include "speech_module/resampler.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velquin {

// From 48000 to 16000 the step is 3, the cutoff 0.95 / 3 = 0.317 and the half width ceil(50.5) =
// 51.
Resampler::Resampler(int from_rate, int to_rate)
    : _step(static_cast<double>(from_rate) / to_rate),
      _cutoff(std::min(1.0, static_cast<double>(to_rate) / from_rate) * 0.95),
      _half_width(static_cast<int>(std::ceil(16 / _cutoff))),
      _same_rate(from_rate == to_rate) {
    // The windowed sinc, tabulated finely enough to be read by linear interpolation.
    _kernel.resize(static_cast<std::size_t>(_half_width * table_steps) + 2);
    for (std::size_t i = 0; i < _kernel.size(); ++i) {
        double x = static_cast<double>(i) / table_steps;
        double arg = std::numbers::pi * _cutoff * x;
        double sinc = x == 0 ? 1.0 : std::sin(arg) / arg;
        double window = x >= _half_width ? 0.0
                                         : 0.42 + 0.5 * std::cos(std::numbers::pi * x / _half_width) +
                                               0.08 * std::cos(2 * std::numbers::pi * x / _half_width);
        _kernel[i] = static_cast<float>(_cutoff * sinc * window);
    }
}

float Resampler::_kernel_at(double x) const {
    double at = std::abs(x) * table_steps;
    auto i = static_cast<std::size_t>(at);
    // Interpolation reads two neighbouring entries, so anything past the table counts as zero.
    if (i + 1 >= _kernel.size()) return 0;
    double f = at - static_cast<double>(i);
    return static_cast<float>(_kernel[i] * (1 - f) + _kernel[i + 1] * f);
}

std::vector<std::int16_t> Resampler::process(const std::int16_t* samples, std::size_t count) {
    if (_same_rate) return {samples, samples + count};
    _input.insert(_input.end(), samples, samples + count);
    std::vector<std::int16_t> out;
    const double end = _base + static_cast<double>(_input.size());
    // The furthest sample read is floor(_next) + _half_width, so this keeps the index below within
    // _input. With a half width of 51, the first output waits for 52 samples.
    while (_next + _half_width < end) {
        const long centre = static_cast<long>(std::floor(_next));
        double sum = 0;
        for (long k = centre - _half_width + 1; k <= centre + _half_width; ++k) {
            double index = static_cast<double>(k) - _base;
            if (index < 0) continue;  // before the stream began
            sum += _input[static_cast<std::size_t>(index)] * _kernel_at(_next - static_cast<double>(k));
        }
        out.push_back(static_cast<std::int16_t>(std::clamp(std::lround(sum), -32768L, 32767L)));
        _next += _step;
    }
    // Keep only what later outputs still reach.
    double keep_from = std::floor(_next) - _half_width;
    if (keep_from > _base) {
        // A large step can put keep_from past the buffered input, hence the cap; _base then moves
        // by exactly what was erased, keeping absolute indexes valid.
        auto drop = static_cast<std::size_t>(std::min(keep_from - _base, static_cast<double>(_input.size())));
        _input.erase(_input.begin(), _input.begin() + static_cast<long>(drop));
        _base += static_cast<double>(drop);
    }
    return out;
}

}  // namespace velquin
