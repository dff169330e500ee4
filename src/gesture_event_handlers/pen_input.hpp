#pragma once
// One synthetic pen device: each operation edits the one pen record in place and injects it.
#include <cstdint>

#include "gesture_event_handlers/touch_input.hpp"
#include "platform/platform.hpp"

namespace velquin {

class Pen {
public:
    // Creates the device; prints "Initalised Pen Input" when that worked. The device is never
    // destroyed: it lasts until the process ends.
    Pen();

    // A down and a lift at the point (the down's result printed), then the pointer shown there.
    void pentap(platform::POINT coordinates, std::uint32_t pressure, bool erase);
    void pendown(platform::POINT coordinates, std::uint32_t pressure, bool erase);
    void penup(platform::POINT coordinates);
    void update_pen_info(platform::POINT coordinates, std::uint32_t pressure);
    void mousejiggle(platform::POINT coordinates);

    platform::POINTER_TYPE_INFO pointerTypeInfo{};
    platform::HSYNTHETICPOINTERDEVICE dev = nullptr;

private:
    platform::POINTER_PEN_INFO& pen() { return pointerTypeInfo.DUMMYUNIONNAME.penInfo; }
    void down(platform::POINT coordinates, std::uint32_t pressure, bool erase);
    bool inject();
};

}  // namespace velquin
