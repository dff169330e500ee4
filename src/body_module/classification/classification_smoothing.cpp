/*
 * Smooths per-class counts over the latest calls. A call overwrites the oldest slot of a ring,
 * gathers the class names found in the filled slots, and gives each name a weighted mean whose
 * weights shrink with age. The ring persists between calls, so results depend on call order; the
 * map-based operator wraps the list-based method.
 */
#include "body_module/classification/classification_smoothing.hpp"

#include <algorithm>

namespace velquin {

EMASmoothing::EMASmoothing() : ring_(static_cast<std::size_t>(window_size)) {}

const VoteList& EMASmoothing::entry(std::size_t age) const { return ring_[(newest_ + age) % ring_.size()]; }

void EMASmoothing::smooth(const VoteList& data, ScoreList& scores) {
    // In front of the window; the oldest leaves once it is full.
    newest_ = (newest_ + ring_.size() - 1) % ring_.size();
    kept_ = std::min(kept_ + 1, ring_.size());
    VoteList& newest = ring_[newest_];
    newest.clear();
    for (const auto& [name, count] : data) newest.set(name, count);

    // These pointers refer to names inside the ring, so they hold only until the next call
    // rewrites a slot.
    classes_.clear();
    for (std::size_t age = 0; age < kept_; ++age)
        for (const auto& [name, count] : entry(age)) classes_.push_back(&name);
    std::sort(classes_.begin(), classes_.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    classes_.erase(std::unique(classes_.begin(), classes_.end(),
                               [](const std::string* a, const std::string* b) { return *a == *b; }),
                   classes_.end());

    scores.clear();
    for (const std::string* name : classes_) {
        double factor = 1.0;
        double top_sum = 0.0;
        double bottom_sum = 0.0;
        for (std::size_t age = 0; age < kept_; ++age) {
            const int* found = entry(age).find(*name);
            // With alpha 0.3, counts of 10 now and 0 one call ago give 10 / 1.7, about 5.88;
            // dividing by the weights actually used keeps a part-filled window on the same scale.
            const double value = found ? *found : 0.0;
            top_sum += factor * value;
            bottom_sum += factor;
            factor *= (1.0 - alpha);
        }
        scores.set(*name, top_sum / bottom_sum);
    }
}

SmoothedVotes EMASmoothing::operator()(const PoseVotes& data) {
    VoteList votes;
    for (const auto& [name, count] : data) votes.set(name, count);
    ScoreList scores;
    smooth(votes, scores);
    SmoothedVotes smoothed;
    for (const auto& [name, score] : scores) smoothed.emplace(name, score);
    return smoothed;
}

std::deque<PoseVotes> EMASmoothing::window_data() const {
    std::deque<PoseVotes> window;
    for (std::size_t age = 0; age < kept_; ++age) window.emplace_back(entry(age).begin(), entry(age).end());
    return window;
}

}  // namespace velquin
