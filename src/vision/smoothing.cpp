/*
 * Each coordinate has a one-euro filter of its own: the low-passed speed raises the cutoff of the
 * low-pass on the value itself, so fast changes pass with less lag.
 */
#include "vision/smoothing.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velquin {

float LowPassFilter::apply(float value, float alpha) {
    stored_ = started_ ? alpha * value + (1.0F - alpha) * stored_ : value;
    raw_ = value;
    started_ = true;
    return stored_;
}

namespace {

// At cutoff 1 and dt 1/30, tau is about 0.159 and alpha about 0.17; a higher cutoff brings alpha
// nearer to 1.
float alpha_for(float cutoff, float dt) {
    const float tau = 1.0F / (2.0F * std::numbers::pi_v<float> * cutoff);
    return 1.0F / (1.0F + tau / dt);
}

}  // namespace

float OneEuroFilter::apply(float value, float dt, float value_scale, const OneEuroSettings& s) {
    // Needs the previous raw value, so it comes before x_.apply, which overwrites it.
    const float speed = x_.started() ? (value - x_.last_raw()) * value_scale / dt : 0.0F;
    const float smooth_speed = dx_.apply(speed, alpha_for(s.derivative_cutoff, dt));
    const float cutoff = s.min_cutoff + s.beta * std::abs(smooth_speed);
    return x_.apply(value, alpha_for(cutoff, dt));
}

void OneEuroFilter::reset() {
    x_.reset();
    dx_.reset();
}

PointSmoother::PointSmoother(std::size_t points, OneEuroSettings settings)
    : settings_(settings), filters_(points * 3) {}

void PointSmoother::apply(float* xyz, float dt, float object_size) {
    const float size = std::max(object_size, 1e-6F);
    for (std::size_t i = 0; i < filters_.size(); ++i) xyz[i] = filters_[i].apply(xyz[i], dt, 1.0F / size, settings_);
}

void PointSmoother::reset() {
    for (auto& f : filters_) f.reset();
}

}  // namespace velquin
