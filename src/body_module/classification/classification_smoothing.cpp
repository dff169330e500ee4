#include "body_module/classification/classification_smoothing.hpp"

#include <set>

namespace velquin {

SmoothedVotes EMASmoothing::operator()(const PoseVotes& data) {
    window_data.push_front(data);
    while (window_data.size() > static_cast<std::size_t>(window_size)) window_data.pop_back();

    std::set<std::string> classes;
    for (const auto& entry : window_data)
        for (const auto& [name, count] : entry) classes.insert(name);

    SmoothedVotes smoothed;
    for (const auto& name : classes) {
        double factor = 1.0;
        double top_sum = 0.0;
        double bottom_sum = 0.0;
        for (const auto& entry : window_data) {
            auto found = entry.find(name);
            const double value = found == entry.end() ? 0.0 : found->second;
            top_sum += factor * value;
            bottom_sum += factor;
            factor *= (1.0 - alpha);
        }
        smoothed[name] = top_sum / bottom_sum;
    }
    return smoothed;
}

}  // namespace velquin
