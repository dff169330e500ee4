#pragma once
// Smooths the pose classifier's votes over the last classified frames, so that one odd frame
// neither starts nor ends an exercise state.
#include <deque>
#include <map>
#include <string>

namespace velquin {

// Pose class -> number of that class's samples among the nearest ones.
using PoseVotes = std::map<std::string, int>;
// Pose class -> smoothed votes.
using SmoothedVotes = std::map<std::string, double>;

class EMASmoothing {
public:
    EMASmoothing() = default;

    // Records this frame's votes and returns, for every class seen in the window, the
    // exponentially weighted mean of its counts (a result lacking the class counts 0).
    SmoothedVotes operator()(const PoseVotes& data);

    const int window_size = 10;
    const double alpha = 0.3;
    // Newest first.
    std::deque<PoseVotes> window_data;
};

}  // namespace velquin
