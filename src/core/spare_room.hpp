#pragma once
// The containers of per-frame objects that went, emptied, with their room: an object takes a set
// when it is made and gives it back when it goes, so a warm frame loop makes no new ones. Taken
// and given back on any thread.
#include <cstddef>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

namespace velquin {

// Each of Lists has clear() that keeps its room and capacity().
template <class... Lists>
class SpareRoom {
public:
    // At most `kept` sets are held; more than the objects alive at once is enough.
    explicit SpareRoom(std::size_t kept) : kept_(kept) { spares_.reserve(kept); }

    // A set given back before, or the lists left as they are when there is none.
    void take(Lists&... lists) {
        std::lock_guard lock(mutex_);
        if (spares_.empty()) return;
        std::tie(lists...) = std::move(spares_.back());
        spares_.pop_back();
    }
    void give_back(Lists&... lists) {
        if (((lists.capacity() == 0) && ...)) return;
        (lists.clear(), ...);
        std::lock_guard lock(mutex_);
        if (spares_.size() == kept_) return;
        spares_.emplace_back(std::move(lists)...);
    }

private:
    const std::size_t kept_;
    std::mutex mutex_;
    std::vector<std::tuple<Lists...>> spares_;
};

}  // namespace velquin
