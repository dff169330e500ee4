#pragma once
// How often a real tracker ran its detector: tracking should spare the detector while the
// tracked hands or the pose hold. Zero for trackers that are not the engine's own.
#include <cstddef>

namespace velquin {

class HandTracker;
class PoseTracker;

std::size_t palm_detector_runs(const HandTracker& tracker);
std::size_t pose_detector_runs(const PoseTracker& tracker);

// The inference threads a real tracker runs at most at once, as its share and any fall-back left
// it; zero for other trackers.
int inference_threads(const HandTracker& tracker);
int inference_threads(const PoseTracker& tracker);

}  // namespace velquin
