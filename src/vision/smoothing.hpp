#pragma once
// Temporal smoothing of tracked points in video mode: a one-euro filter on positions (little
// lag when a point moves fast, little jitter when it stays) and a low-pass on visibilities.
#include <cstddef>
#include <vector>

namespace velquin {

class LowPassFilter {
public:
    float apply(float value, float alpha);
    bool started() const { return started_; }
    float last_raw() const { return raw_; }
    void reset() { started_ = false; }

private:
    bool started_ = false;
    float raw_ = 0.0F;
    float stored_ = 0.0F;
};

struct OneEuroSettings {
    float min_cutoff;
    float beta;
    float derivative_cutoff;
};

class OneEuroFilter {
public:
    // `dt`: seconds since the previous value; `value_scale` turns value changes into the units
    // the settings are made for (one over the object's size).
    float apply(float value, float dt, float value_scale, const OneEuroSettings& settings);
    void reset();

private:
    LowPassFilter x_;
    LowPassFilter dx_;
};

// Smooths a set of points given in frame pixels (x, y, z).
class PointSmoother {
public:
    PointSmoother(std::size_t points, OneEuroSettings settings);
    // xyz: points * 3 values, smoothed in place; `object_size` in pixels sets how fast counts as fast.
    void apply(float* xyz, float dt, float object_size);
    void reset();

private:
    OneEuroSettings settings_;
    std::vector<OneEuroFilter> filters_;
};

}  // namespace velquin
