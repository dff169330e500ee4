/*
 * Derives yes/no primitives for one hand by comparing distances and coordinates of its landmarks.
 * The constructor reads the settings and, given landmarks, computes the threshold and then the
 * used primitives; get_primitive() computes others on demand and keeps the result. A table row
 * gives each primitive its calculator and arguments, and the row's index is also its slot in
 * _primitives. Pinch and scissor distances are divided by the palm perimeter, so one sensitivity
 * serves hands that appear large or small.
 */
#include "hand_module/hand_position.hpp"

#include <cmath>
#include <map>

#include "core/errors.hpp"
#include "hand_module/hand_config.hpp"

namespace velquin {

double dist(const Vec3& x, const Vec3& y) {
    double sum = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) sum += (x[i] - y[i]) * (x[i] - y[i]);
    return std::sqrt(sum);
}

namespace {

enum class Kind { palm_facing_camera, hand_closed, pulldown, scissor, folded, stretched, pinched };

const char* const kFingersButThumb[] = {"index", "middle", "ring", "pinky"};

std::string landmark_name(std::string_view finger, std::string_view suffix) {
    std::string name(finger);
    name += suffix;
    return name;
}

}  // namespace

// One row of the primitive table. arg1 is a finger name without suffix, arg2 a full landmark name
// that only the scissor kind uses; an argument the kind does not take is empty.
struct HandPosition::Calculator {
    const char* name;
    Kind kind;
    const char* arg1;
    const char* arg2;
};

const std::array<HandPosition::Calculator, HandPosition::kNumPrimitives>&
HandPosition::primitive_table() {
    // Row order fixes the slots in _primitives and the order of primitive_table_names(). Keep
    // kNumPrimitives equal to the number of rows: with fewer rows the rest would be filled with
    // null names, from which no string can be made.
    static const std::array<Calculator, kNumPrimitives> table{{
        {"palm_facing_camera", Kind::palm_facing_camera, "", ""},
        {"hand_closed", Kind::hand_closed, "", ""},
        {"index_pulldown", Kind::pulldown, "index", ""},
        {"middle_pulldown", Kind::pulldown, "middle", ""},
        {"ring_pulldown", Kind::pulldown, "ring", ""},
        {"index_scissor", Kind::scissor, "index", "middle_tip"},
        {"thumb_scissor", Kind::scissor, "thumb", "index_base"},
        {"thumb_folded", Kind::folded, "thumb", ""},
        {"index_folded", Kind::folded, "index", ""},
        {"middle_folded", Kind::folded, "middle", ""},
        {"ring_folded", Kind::folded, "ring", ""},
        {"pinky_folded", Kind::folded, "pinky", ""},
        {"thumb_stretched", Kind::stretched, "thumb", ""},
        {"index_stretched", Kind::stretched, "index", ""},
        {"middle_stretched", Kind::stretched, "middle", ""},
        {"ring_stretched", Kind::stretched, "ring", ""},
        {"pinky_stretched", Kind::stretched, "pinky", ""},
        {"thumb_pinched", Kind::pinched, "thumb", ""},
        {"index_pinched", Kind::pinched, "index", ""},
        {"middle_pinched", Kind::pinched, "middle", ""},
        {"ring_pinched", Kind::pinched, "ring", ""},
        {"pinky_pinched", Kind::pinched, "pinky", ""},
    }};
    return table;
}

const std::array<std::string, HandPosition::kNumPrimitives>& HandPosition::primitive_table_names() {
    static const std::array<std::string, kNumPrimitives> names = [] {
        std::array<std::string, kNumPrimitives> n;
        for (std::size_t i = 0; i < kNumPrimitives; ++i) n[i] = primitive_table()[i].name;
        return n;
    }();
    return names;
}

std::optional<std::size_t> HandPosition::primitive_place(std::string_view name) {
    // The transparent std::less<> lets find() take a string_view without building a string.
    static const std::map<std::string, std::size_t, std::less<>> places = [] {
        std::map<std::string, std::size_t, std::less<>> m;
        for (std::size_t i = 0; i < kNumPrimitives; ++i) m.emplace(primitive_table()[i].name, i);
        return m;
    }();
    auto it = places.find(name);
    if (it == places.end()) return std::nullopt;
    return it->second;
}

HandPosition::HandPosition(LandmarkMapPtr raw_hand_data, UsedPrimitives used_primitives)
    : _pinch_sensitivity(shared_config().number("modules/hand/position_pinch_sensitivity")),
      _scissor_sensitivity(shared_config().number("modules/hand/position_scissor_sensitivity")),
      _threshold_distance(shared_config().number("modules/hand/position_threshold_distance")),
      _landmarks(std::move(raw_hand_data)),
      _used_primitives(std::move(used_primitives)) {
    // This must come before the calculation below, which walks the set. The full set is built once
    // and then reused for later positions.
    if (!_used_primitives) {
        static const UsedPrimitives all = [] {
            const auto& names = primitive_table_names();
            return UsedPrimitives(NameSet(names.begin(), names.end()));
        }();
        _used_primitives = all;
    }
    if (_landmarks) _calculate_primitives();
}

PrimitiveState HandPosition::get_primitive(const std::string& name) {
    if (!_landmarks) return std::nullopt;
    const auto place = primitive_place(name);
    // A name outside the table has no slot; _calculate_primitive() throws for it, so the return
    // below is reached only with a valid place.
    if (!place || !_primitives[*place]) _calculate_primitive(name);
    return _primitives[*place];
}

const Vec3* HandPosition::get_landmark(const std::string& name) {
    if (!_landmarks) return nullptr;
    const Coordinates* c = _landmarks->find(name);
    // An entry can exist without coordinates, which gives null just like a missing one. The result
    // points at the stored landmark, not at a copy.
    return c && *c ? &**c : nullptr;
}

const NameSet& HandPosition::get_primitives_names() { return *_used_primitives; }

double HandPosition::get_landmarks_distance(const std::string& name1, const std::string& name2) {
    return distance(name1, name2);
}

std::optional<double> HandPosition::get_palm_height() {
    const Vec3* wrist = get_landmark("wrist");
    const Vec3* middle_base = get_landmark("middle_base");
    if (!wrist || !middle_base) return std::nullopt;
    return dist(*middle_base, *wrist);
}

double HandPosition::get_palm_scalar() { return palm_scalar(); }

std::optional<bool> HandPosition::get_finger_tilted_left(const std::string& finger_name) {
    const Vec3* wrist = get_landmark("wrist");
    const Vec3* tip = get_landmark(finger_name + "_tip");
    if (!wrist || !tip) return std::nullopt;
    return (*tip)[0] < (*wrist)[0];
}

std::optional<bool> HandPosition::get_finger_tilted_right(const std::string& finger_name) {
    const auto left = get_finger_tilted_left(finger_name);
    if (!left) return std::nullopt;
    // The left test is strict, so a tip exactly above the wrist (equal x) counts as tilted right.
    return !*left;
}

void HandPosition::_calculate_primitives() {
    // The threshold comes first because _calculate_folded() reads it; until this call it holds the
    // configured value.
    _update_threshold_distance();
    for (const auto& name : *_used_primitives) _calculate_primitive(name);
}

void HandPosition::_calculate_primitive(const std::string& primitive_name) {
    const auto place = primitive_place(primitive_name);
    if (!place) {
        throw RuntimeError(
            std::string("Attempth to calculate an invalid primitive for the Hand mosule: ") +
            primitive_name);
    }
    const Calculator& c = primitive_table()[*place];
    switch (c.kind) {
        case Kind::palm_facing_camera: _calculate_palm_facing_camera(*place); break;
        case Kind::hand_closed: _calculate_hand_closed(*place); break;
        case Kind::pulldown: _calculate_pulldown(c.arg1, *place); break;
        case Kind::scissor: _calculate_scissor(c.arg1, c.arg2, *place); break;
        case Kind::folded: _calculate_folded(c.arg1, *place); break;
        case Kind::stretched: _calculate_stretched(c.arg1, *place); break;
        case Kind::pinched: _calculate_pinched(c.arg1, *place); break;
    }
}

void HandPosition::_update_threshold_distance() {
    // Replaces the configured value with 1.1 times the span between the two bases, so the
    // threshold follows the hand's size in the frame: a span of 0.2 gives 0.22.
    _threshold_distance = distance("index_base", "pinky_base") * 1.1;
}

void HandPosition::_calculate_folded(std::string_view finger, std::size_t place) {
    const std::string tip = landmark_name(finger, "_tip");
    _primitives[place] = false;
    if (distance(tip, "palm_center") < distance(landmark_name(finger, "_base"), "palm_center")) {
        _primitives[place] = true;
    }
    if (distance("palm_center", tip) < _threshold_distance) _primitives[place] = true;
}

void HandPosition::_calculate_pinched(std::string_view finger, std::size_t place) {
    _primitives[place] = false;
    // Tips 0.03 apart on a palm perimeter of 0.6 give 0.05, which is pinched only if the
    // sensitivity is greater than that.
    const auto pinched_with_thumb = [this](std::string_view other) {
        return distance(landmark_name(other, "_tip"), "thumb_tip") / palm_scalar() <
               _pinch_sensitivity;
    };
    if (finger != "thumb") {
        if (pinched_with_thumb(finger)) _primitives[place] = true;
        return;
    }
    // The thumb tip against itself would read as pinched in every frame: the thumb is pinched
    // with whichever fingertip is within pinch distance.
    for (const char* other : kFingersButThumb) {
        if (pinched_with_thumb(other)) _primitives[place] = true;
    }
}

void HandPosition::_calculate_stretched(std::string_view finger, std::size_t place) {
    const std::string tip = landmark_name(finger, "_tip");
    const std::string upperj = landmark_name(finger, "_upperj");
    _primitives[place] = false;
    // The thumb bends towards the palm, the fingers about their base.
    const std::string origin = finger == "thumb" ? "palm_center" : landmark_name(finger, "_base");
    if (distance(tip, origin) > distance(upperj, origin)) _primitives[place] = true;
}

void HandPosition::_calculate_pulldown(std::string_view finger, std::size_t place) {
    const double to_tip = distance("wrist", landmark_name(finger, "_tip"));
    const double to_upperj = distance("wrist", landmark_name(finger, "_upperj"));
    _primitives[place] = false;
    // Equal distances count as pulled down, as does a tip at 0.25 from the wrist with the upper
    // joint at 0.30.
    if (to_tip <= to_upperj) _primitives[place] = true;
}

// The second argument is already a full landmark name, so no suffix is added: index_scissor
// measures index_tip to middle_tip, thumb_scissor thumb_tip to index_base.
void HandPosition::_calculate_scissor(std::string_view finger1, std::string_view finger2_joint,
                                      std::size_t place) {
    _primitives[place] = false;
    const double ratio = distance(landmark_name(finger1, "_tip"), finger2_joint) / palm_scalar();
    if (ratio < _scissor_sensitivity) _primitives[place] = true;
}

void HandPosition::_calculate_palm_facing_camera(std::size_t place) {
    // Subtracting the centre undoes the offset added when the normal was recorded. A normal point
    // at depth -0.01 with the centre at 0.01 gives -0.02, so the palm faces the camera.
    _primitives[place] = landmark("palm_normal")[2] - landmark("palm_center")[2] < 0;
}

void HandPosition::_calculate_hand_closed(std::size_t place) {
    // Only y is compared: index tip 0.6 and thumb tip 0.5 give true, equal values false.
    _primitives[place] = landmark("index_tip")[1] > landmark("thumb_tip")[1];
}

// The map itself is tested too, because get_landmarks_distance() and get_palm_scalar() can be
// called on a position built without landmarks; they then end in this KeyError.
const Vec3& HandPosition::landmark(std::string_view name) const {
    const Coordinates* c = _landmarks ? _landmarks->find(name) : nullptr;
    if (!c || !*c) throw KeyError({"Hand landmark not found:", std::string(name)});
    return **c;
}

double HandPosition::distance(std::string_view name1, std::string_view name2) const {
    return dist(landmark(name1), landmark(name2));
}

double HandPosition::palm_scalar() const {
    // Sides of 0.25, 0.25 and 0.1 give 0.6, the divisor for pinch and scissor distances.
    return distance("wrist", "index_base") + distance("wrist", "pinky_base") +
           distance("pinky_base", "index_base");
}

}  // namespace velquin
