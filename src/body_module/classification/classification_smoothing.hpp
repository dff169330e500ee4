#pragma once
// Smooths the pose classifier's votes over the last classified frames, so that one odd frame
// neither starts nor ends an exercise state.
#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "core/name_values.hpp"

namespace velquin {

// Pose class -> number of that class's samples among the nearest ones.
using PoseVotes = std::map<std::string, int>;
// Pose class -> smoothed votes.
using SmoothedVotes = std::map<std::string, double>;
// The same, each class once, in lists that keep their room from frame to frame.
using VoteList = NameValues<int>;
using ScoreList = NameValues<double>;

class EMASmoothing {
public:
    EMASmoothing();

    // Records this frame's votes and returns, for every class seen in the window, the
    // exponentially weighted mean of its counts (a result lacking the class counts 0).
    SmoothedVotes operator()(const PoseVotes& data);
    // The same into `scores`, on the window's own room: once the window and `scores` have held as
    // many classes, a call takes nothing from the heap.
    void smooth(const VoteList& data, ScoreList& scores);

    // The kept results, newest first.
    std::deque<PoseVotes> window_data() const;

    const int window_size = 10;
    const double alpha = 0.3;

private:
    // The entry `age` calls back (0: the newest).
    const VoteList& entry(std::size_t age) const;

    // A ring of window_size entries; `newest_` is the last call's, `kept_` how many are filled.
    std::vector<VoteList> ring_;
    std::size_t newest_ = 0;
    std::size_t kept_ = 0;
    // The classes of one call, sorted; they point into the ring.
    std::vector<const std::string*> classes_;
};

}  // namespace velquin
