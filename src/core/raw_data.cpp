#include "core/raw_data.hpp"

#include <functional>

#include "core/errors.hpp"

namespace velquin {

std::size_t LandmarkMap::index_of(std::string_view landmark_name, std::size_t hash) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (hashes_[i] == hash && entries_[i].first == landmark_name) return i;
    }
    return std::string_view::npos;
}

const Coordinates* LandmarkMap::find(std::string_view landmark_name) const {
    const std::size_t i = index_of(landmark_name, std::hash<std::string_view>{}(landmark_name));
    return i == std::string_view::npos ? nullptr : &entries_[i].second;
}

void LandmarkMap::set(const std::string& landmark_name, Coordinates coordinates) {
    const std::size_t hash = std::hash<std::string_view>{}(landmark_name);
    const std::size_t i = index_of(landmark_name, hash);
    if (i != std::string_view::npos) {
        entries_[i].second = std::move(coordinates);
        return;
    }
    entries_.emplace_back(landmark_name, std::move(coordinates));
    hashes_.push_back(hash);
}

std::shared_ptr<LandmarkMap> RawData::find_map(std::string_view bodypart_name) const {
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == bodypart_name) return maps_[i];
    }
    return nullptr;
}

void RawData::add_landmark(const std::string& bodypart_name, const std::string& landmark_name,
                           Coordinates coordinates) {
    auto map = find_map(bodypart_name);
    if (!map) {
        map = std::make_shared<LandmarkMap>();
        names_.push_back(bodypart_name);
        maps_.push_back(map);
    }
    map->set(landmark_name, std::move(coordinates));
}

void RawData::combine(const RawData& raw_data) {
    for (const auto& name : raw_data.get_bodyparts()) {
        if (find_map(name)) {
            throw RuntimeError(
                "Attempt to combine two RawData instances that contain the same body parts");
        }
    }
    // Copy the other's lists first: combining an empty instance with itself must not loop.
    const auto names = raw_data.names_;
    const auto maps = raw_data.maps_;
    names_.insert(names_.end(), names.begin(), names.end());
    maps_.insert(maps_.end(), maps.begin(), maps.end());
}

LandmarkMapPtr RawData::get_data(std::string_view bodypart_name) const {
    return find_map(bodypart_name);
}

const Vec3* RawData::get_landmark(std::string_view bodypart_name,
                                  std::string_view landmark_name) const {
    auto map = find_map(bodypart_name);
    if (!map) return nullptr;
    const Coordinates* coordinates = map->find(landmark_name);
    if (!coordinates || !coordinates->has_value()) return nullptr;
    return &**coordinates;
}

}  // namespace velquin
