#include "speech_module/noise_suppressor.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace velquin {

namespace {

using Complex = std::complex<double>;

constexpr int frame = 512;  // 32 ms at 16 kHz
constexpr int hop = frame / 2;
constexpr int bins = frame / 2 + 1;
// The share of the frames, the quietest, that make the noise estimate.
constexpr double quiet_share = 0.15;
// How fast the estimate of the speech in each bin follows the sound (decision-directed).
constexpr double smoothing = 0.98;
// The least gain: suppressing further leaves "musical" noise that the recogniser hears as sounds.
constexpr double least_gain = 0.08;
// Frames quieter than this (RMS, in sample units) are digital silence rather than noise.
constexpr double silent_rms = 1.0;

void fft(std::vector<Complex>& a, bool inverse) {
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const double angle = 2 * std::numbers::pi / static_cast<double>(length) * (inverse ? 1 : -1);
        const Complex step(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += length) {
            Complex w(1);
            for (std::size_t j = 0; j < length / 2; ++j) {
                const Complex u = a[i + j], v = a[i + j + length / 2] * w;
                a[i + j] = u + v;
                a[i + j + length / 2] = u - v;
                w *= step;
            }
        }
    }
    if (inverse)
        for (auto& x : a) x /= static_cast<double>(n);
}

}  // namespace

std::vector<std::int16_t> suppress_noise(const std::vector<std::int16_t>& samples) {
    if (samples.size() < static_cast<std::size_t>(4 * frame)) return samples;
    // A square-root Hann window before and after: at half overlap the two add up to one.
    std::vector<double> window(frame);
    for (int i = 0; i < frame; ++i) window[i] = std::sqrt(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / frame));
    // Padded by a frame at each end, so that every sample lies in two frames.
    const std::size_t frames = (samples.size() + frame) / hop + 1;
    std::vector<double> padded(frames * hop + frame, 0.0);
    std::copy(samples.begin(), samples.end(), padded.begin() + frame);

    std::vector<std::vector<Complex>> spectra(frames, std::vector<Complex>(frame));
    std::vector<std::vector<double>> power(frames, std::vector<double>(bins));
    std::vector<double> energy(frames, 0);
    std::vector<std::size_t> sounding;  // frames wholly inside the sound and not digital silence
    for (std::size_t t = 0; t < frames; ++t) {
        double square_sum = 0;
        for (int i = 0; i < frame; ++i) {
            const double x = padded[t * hop + i];
            square_sum += x * x;
            spectra[t][i] = x * window[i];
        }
        fft(spectra[t], false);
        for (int k = 0; k < bins; ++k) energy[t] += power[t][k] = std::norm(spectra[t][k]);
        const bool inside = t * hop >= frame && t * hop <= samples.size();
        if (inside && std::sqrt(square_sum / frame) >= silent_rms) sounding.push_back(t);
    }
    if (sounding.empty()) return samples;
    std::sort(sounding.begin(), sounding.end(), [&](std::size_t a, std::size_t b) { return energy[a] < energy[b]; });
    const std::size_t quiet = std::max<std::size_t>(1, static_cast<std::size_t>(sounding.size() * quiet_share));
    std::vector<double> noise(bins, 0);
    for (std::size_t q = 0; q < quiet; ++q)
        for (int k = 0; k < bins; ++k) noise[k] += power[sounding[q]][k] / static_cast<double>(quiet);
    for (auto& n : noise) n = std::max(n, 1.0);

    std::vector<double> previous(bins, 0);  // the last frame's speech power, as filtered
    std::vector<double> out(padded.size(), 0.0);
    for (std::size_t t = 0; t < frames; ++t) {
        for (int k = 0; k < bins; ++k) {
            const double posterior = power[t][k] / noise[k];
            const double prior = smoothing * previous[k] / noise[k] + (1 - smoothing) * std::max(posterior - 1, 0.0);
            const double gain = std::max(prior / (1 + prior), least_gain);
            previous[k] = gain * gain * power[t][k];
            spectra[t][k] *= gain;
            if (k > 0 && k < frame / 2) spectra[t][frame - k] *= gain;
        }
        fft(spectra[t], true);
        for (int i = 0; i < frame; ++i) out[t * hop + i] += spectra[t][i].real() * window[i];
    }
    std::vector<std::int16_t> result(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        result[i] = static_cast<std::int16_t>(std::clamp(std::lround(out[i + frame]), -32768L, 32767L));
    return result;
}

}  // namespace velquin
