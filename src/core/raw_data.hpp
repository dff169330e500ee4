#pragma once
// The landmarks that the tracking modules found in one frame: body part -> landmark -> coordinates.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velquin {

// x, y, z in that order.
using Vec3 = std::array<double, 3>;
// No value is a legal coordinate (the speech landmark carries only its name).
using Coordinates = std::optional<Vec3>;

// One body part's landmarks in insertion order; storing a name again replaces the value in place.
class LandmarkMap {
public:
    using Entry = std::pair<std::string, Coordinates>;

    // The stored entry's coordinates, or nullptr when the name is absent.
    const Coordinates* find(std::string_view landmark_name) const;
    bool contains(std::string_view landmark_name) const { return find(landmark_name) != nullptr; }
    void set(std::string_view landmark_name, Coordinates coordinates);
    // Forgets every landmark, keeping the room they took for the next ones.
    void clear() { used_ = 0; }

    std::size_t size() const { return used_; }
    bool empty() const { return used_ == 0; }
    const Entry& front() const { return entries_.front(); }
    std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    std::vector<Entry>::const_iterator end() const {
        return entries_.begin() + static_cast<std::ptrdiff_t>(used_);
    }

private:
    // Index of the entry, or npos. Hashes are compared before names: the names of one body part
    // often share long prefixes.
    std::size_t index_of(std::string_view landmark_name, std::size_t hash) const;

    // The first used_ entries are the map; those after them are kept from before a clear(), so
    // their names' room is there for the next frame's.
    std::vector<Entry> entries_;
    std::vector<std::size_t> hashes_;
    std::size_t used_ = 0;
};

// Landmark maps are shared, never copied: positions keep the map they were built from, and
// combined RawData instances hold the very same maps. A map that nothing holds any more is
// cleared and filled again by a later frame, so a warm frame loop makes no new maps.
using LandmarkMapPtr = std::shared_ptr<const LandmarkMap>;

class RawData {
public:
    RawData();
    ~RawData();
    RawData(const RawData&) = default;
    RawData& operator=(const RawData&) = default;
    RawData(RawData&& other) noexcept = default;
    RawData& operator=(RawData&& other) noexcept;

    void add_landmark(std::string_view bodypart_name, std::string_view landmark_name,
                      Coordinates coordinates);
    void add_landmark(std::string_view bodypart_name, std::string_view landmark_name,
                      const Vec3& coordinates) {
        add_landmark(bodypart_name, landmark_name, Coordinates(coordinates));
    }

    // Adopts the other instance's body parts (their maps, not copies) after this one's own.
    // RuntimeError when the two share a body part; then nothing changes.
    void combine(const RawData& raw_data);

    // Live view of the body part names in insertion order.
    const std::vector<std::string>& get_bodyparts() const { return names_; }

    // The stored map itself, or nullptr when the body part is absent.
    LandmarkMapPtr get_data(std::string_view bodypart_name) const;

    // The stored coordinates, or nullptr when the body part or landmark is absent or the stored
    // coordinates are no value.
    const Vec3* get_landmark(std::string_view bodypart_name, std::string_view landmark_name) const;

private:
    const std::shared_ptr<LandmarkMap>* find_map(std::string_view bodypart_name) const;

    // Both lists come from instances dropped before (see raw_data.cpp), with their room.
    std::vector<std::string> names_;
    std::vector<std::shared_ptr<LandmarkMap>> maps_;
};

}  // namespace velquin
