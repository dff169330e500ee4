#include "core/raw_data.hpp"

#include <atomic>
#include <functional>
#include <mutex>

#include "core/errors.hpp"
#include "core/spare_room.hpp"

namespace velquin {

namespace {

// The landmark maps of earlier frames. One that nothing but this list holds any more (its
// positions and frames are gone) is handed out again, cleared; new ones are made only when every
// map is still held.
class KeptMaps {
public:
    std::shared_ptr<LandmarkMap> take() {
        std::lock_guard lock(mutex_);
        for (std::size_t n = 0; n < maps_.size(); ++n) {
            next_ = next_ + 1 < maps_.size() ? next_ + 1 : 0;
            const std::shared_ptr<LandmarkMap>& map = maps_[next_];
            if (map.use_count() == 1) {
                // Pairs with the release of the last other holder, which may have read the map
                // on another thread just before it let go.
                std::atomic_thread_fence(std::memory_order_acquire);
                map->clear();
                return map;
            }
        }
        // One more than is held now: the turn above fills it in the frames after, while the loop
        // warms up, so a later frame that holds one map more than usual finds it with its room.
        maps_.push_back(std::make_shared<LandmarkMap>());
        maps_.push_back(std::make_shared<LandmarkMap>());
        next_ = maps_.size() - 2;
        return maps_[next_];
    }

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<LandmarkMap>> maps_;
    std::size_t next_ = 0;
};

// The lists of dropped RawData instances, emptied, with their room: a frame's instance takes a
// pair and gives it back when it goes. More are kept than are alive at once in a frame: the
// frame's own and one per module.
using SpareLists = SpareRoom<std::vector<std::string>, std::vector<std::shared_ptr<LandmarkMap>>>;

// Never destroyed: an instance kept by a static may go while the program ends.
KeptMaps& kept_maps() {
    static KeptMaps* const kept = new KeptMaps;
    return *kept;
}

SpareLists& spare_lists() {
    static SpareLists* const spares = new SpareLists(16);
    return *spares;
}

}  // namespace

std::size_t LandmarkMap::index_of(std::string_view landmark_name, std::size_t hash) const {
    for (std::size_t i = 0; i < used_; ++i) {
        if (hashes_[i] == hash && entries_[i].first == landmark_name) return i;
    }
    return std::string_view::npos;
}

const Coordinates* LandmarkMap::find(std::string_view landmark_name) const {
    const std::size_t i = index_of(landmark_name, std::hash<std::string_view>{}(landmark_name));
    return i == std::string_view::npos ? nullptr : &entries_[i].second;
}

void LandmarkMap::set(std::string_view landmark_name, Coordinates coordinates) {
    const std::size_t hash = std::hash<std::string_view>{}(landmark_name);
    const std::size_t i = index_of(landmark_name, hash);
    if (i != std::string_view::npos) {
        entries_[i].second = coordinates;
        return;
    }
    if (used_ < entries_.size()) {
        entries_[used_].first.assign(landmark_name);
        entries_[used_].second = coordinates;
        hashes_[used_] = hash;
    } else {
        entries_.emplace_back(std::string(landmark_name), coordinates);
        hashes_.push_back(hash);
    }
    ++used_;
}

RawData::RawData() { spare_lists().take(names_, maps_); }

RawData::~RawData() { spare_lists().give_back(names_, maps_); }

RawData& RawData::operator=(RawData&& other) noexcept {
    if (this != &other) {
        spare_lists().give_back(names_, maps_);
        names_ = std::move(other.names_);
        maps_ = std::move(other.maps_);
    }
    return *this;
}

const std::shared_ptr<LandmarkMap>* RawData::find_map(std::string_view bodypart_name) const {
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == bodypart_name) return &maps_[i];
    }
    return nullptr;
}

void RawData::add_landmark(std::string_view bodypart_name, std::string_view landmark_name,
                           Coordinates coordinates) {
    LandmarkMap* map = nullptr;
    if (const auto* found = find_map(bodypart_name)) {
        map = found->get();
    } else {
        maps_.push_back(kept_maps().take());
        map = maps_.back().get();
        try {
            names_.emplace_back(bodypart_name);
        } catch (...) {
            maps_.pop_back();
            throw;
        }
    }
    map->set(landmark_name, coordinates);
}

void RawData::combine(const RawData& raw_data) {
    for (const auto& name : raw_data.get_bodyparts()) {
        if (find_map(name)) {
            throw RuntimeError(
                "Attempt to combine two RawData instances that contain the same body parts");
        }
    }
    // Past the check only an empty instance can be combined with itself: nothing to adopt.
    if (&raw_data == this) return;
    names_.insert(names_.end(), raw_data.names_.begin(), raw_data.names_.end());
    maps_.insert(maps_.end(), raw_data.maps_.begin(), raw_data.maps_.end());
}

LandmarkMapPtr RawData::get_data(std::string_view bodypart_name) const {
    const auto* map = find_map(bodypart_name);
    return map ? *map : nullptr;
}

const Vec3* RawData::get_landmark(std::string_view bodypart_name,
                                  std::string_view landmark_name) const {
    const auto* map = find_map(bodypart_name);
    if (!map) return nullptr;
    const Coordinates* coordinates = (*map)->find(landmark_name);
    if (!coordinates || !coordinates->has_value()) return nullptr;
    return &**coordinates;
}

}  // namespace velquin
