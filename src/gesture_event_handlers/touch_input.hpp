#pragma once
// The synthetic touch screen: two contacts injected through the platform's touch injection, and
// the pointer re-shown after a lift.
#include <array>
#include <optional>
#include <vector>

#include "platform/platform.hpp"

namespace velquin {

// The three flag words a touch contact or the pen record carries.
inline constexpr std::int32_t CONTACT_DOWN =
    platform::POINTER_FLAG_DOWN | platform::POINTER_FLAG_INRANGE | platform::POINTER_FLAG_INCONTACT;
inline constexpr std::int32_t CONTACT_UPDATE =
    platform::POINTER_FLAG_UPDATE | platform::POINTER_FLAG_INRANGE | platform::POINTER_FLAG_INCONTACT;
inline constexpr std::int32_t CONTACT_UP = platform::POINTER_FLAG_UP;

// Makes the mouse pointer visible again at a desktop pixel after touch or pen input: one
// absolute move record normalised over the whole virtual desktop (so a point on any monitor is
// reached), then the scan-code layer's pause. It never trips the corner fail-safe: a pointer
// resting at (0, 0) must not end the program.
void reshow_pointer(platform::POINT point);

class Touch {
public:
    explicit Touch(int FingerRadius = 5);

    // One frame of touch input with one or two points; press false puts the contacts down.
    void update(const std::vector<platform::POINT>& coordinates, bool press);
    // Lifts every contact, then re-shows the pointer at the point when one is given.
    void touchup(std::optional<platform::POINT> coordinates);
    // Contact 0 down and up at the point, with the results printed.
    void singletap(platform::POINT coordinates);

    void check_number_of_touchpoints(const std::vector<platform::POINT>& coordinates);
    void set_contacts(platform::POINT coordinate, int index);
    void initialise_contacts();
    void mousejiggle(std::optional<platform::POINT> coordinates);

    int finger_radius;
    int num_touches = 2;
    std::array<platform::POINTER_TOUCH_INFO, 2> contacts{};
    platform::POINTER_INFO pointerInfo{};
    bool multitouch_activated = false;
    bool multiple_flags_updated = false;

private:
    // Set from a refused frame until an injection succeeds or the contacts are released: the
    // contacts were lifted by the failure, so they go down again, and the pointer is re-shown
    // once, not every frame.
    bool _lifted_by_failure = false;
};

}  // namespace velquin
