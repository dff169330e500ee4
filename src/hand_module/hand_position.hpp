#pragma once
// The state of one hand in one frame: its 22 primitives and the landmark queries of hand events.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/position.hpp"
#include "core/raw_data.hpp"

namespace velquin {

// Euclidean distance over all three components.
double dist(const Vec3& x, const Vec3& y);

class HandPosition : public Position {
public:
    static constexpr std::size_t kNumPrimitives = 22;

    // raw_hand_data: the hand's landmark map, or nullptr when the hand is not in the frame.
    // used_primitives: the names computed now; no value for all 22. Reads the three position
    // keys of modules/hand (KeyError "JSON path does not exist" when one is missing), then,
    // with landmarks, computes every used primitive.
    explicit HandPosition(LandmarkMapPtr raw_hand_data, UsedPrimitives used_primitives = {});

    // No value without landmarks (whatever the name); otherwise the state, computed on first
    // request. A name outside the primitive table is a RuntimeError.
    PrimitiveState get_primitive(const std::string& name) override;
    const Vec3* get_landmark(const std::string& name) override;
    const NameSet& get_primitives_names() override;

    // KeyError naming the landmark when either is missing.
    double get_landmarks_distance(const std::string& name1, const std::string& name2);
    // d(middle_base, wrist); no value when either is missing.
    std::optional<double> get_palm_height();
    // Perimeter of the wrist / index base / pinky base triangle; KeyError when one is missing.
    double get_palm_scalar();
    // Tip x below wrist x; no value when the tip or the wrist is missing.
    std::optional<bool> get_finger_tilted_left(const std::string& finger_name);
    std::optional<bool> get_finger_tilted_right(const std::string& finger_name);

    // The primitive names in table order.
    static const std::array<std::string, kNumPrimitives>& primitive_table_names();

    double _pinch_sensitivity;
    double _scissor_sensitivity;
    double _threshold_distance;

private:
    struct Calculator;
    static const std::array<Calculator, kNumPrimitives>& primitive_table();
    static std::optional<std::size_t> primitive_place(std::string_view name);

    void _calculate_primitives();
    void _calculate_primitive(const std::string& primitive_name);
    void _update_threshold_distance();

    void _calculate_folded(std::string_view finger, std::size_t place);
    void _calculate_pinched(std::string_view finger, std::size_t place);
    void _calculate_stretched(std::string_view finger, std::size_t place);
    void _calculate_pulldown(std::string_view finger, std::size_t place);
    void _calculate_scissor(std::string_view finger1, std::string_view finger2_joint,
                            std::size_t place);
    void _calculate_palm_facing_camera(std::size_t place);
    void _calculate_hand_closed(std::size_t place);

    // Fails with a KeyError naming the landmark when it is missing.
    const Vec3& landmark(std::string_view name) const;
    double distance(std::string_view name1, std::string_view name2) const;
    double palm_scalar() const;

    LandmarkMapPtr _landmarks;
    // One state per table place; no value until its calculator has run.
    std::array<std::optional<bool>, kNumPrimitives> _primitives{};
    UsedPrimitives _used_primitives;
};

}  // namespace velquin
