/*
 * Turns pen strokes and taps into injected pointer input by editing a single pen record and
 * sending it after each change. A stroke runs pendown(), any number of update_pen_info() calls,
 * then penup(); pentap() does the down and the lift in one call. Since the record persists,
 * whatever a call leaves unset carries over from the call before.
 */
#include "gesture_event_handlers/pen_input.hpp"

#include <iostream>

#include "gesture_event_handlers/touch_input.hpp"

namespace velquin {

using namespace platform;

Pen::Pen() {
    pointerTypeInfo.type = PT_PEN;
    auto& info = pen();
    info.pointerInfo.pointerType = PT_PEN;
    info.pointerInfo.pointerId = 0;
    info.pointerInfo.ptPixelLocation = POINT{950, 540};
    info.penFlags = PEN_FLAG_NONE;
    info.penMask = PEN_MASK_PRESSURE;
    info.pressure = 1000;
    dev = current_platform().CreateSyntheticPointerDevice(PT_PEN, 1, POINTER_FEEDBACK_DEFAULT);
    if (dev) std::cout << "Initalised Pen Input" << std::endl;
}

// The platform takes a span of records; this one covers the single pen record, matching the
// device's count of 1.
bool Pen::inject() { return current_platform().InjectSyntheticPointerInput(dev, {&pointerTypeInfo, 1}); }

// Only fills the record; the caller injects it, which lets pentap() test the result while
// pendown() ignores it.
void Pen::down(POINT coordinates, std::uint32_t pressure, bool erase) {
    auto& info = pen();
    info.penFlags = erase ? PEN_FLAG_ERASER : PEN_FLAG_NONE;
    info.pointerInfo.ptPixelLocation = coordinates;
    info.pressure = pressure;
    info.penMask = PEN_MASK_PRESSURE;
    info.pointerInfo.pointerFlags = CONTACT_DOWN;
}

void Pen::pentap(POINT coordinates, std::uint32_t pressure, bool erase) {
    down(coordinates, pressure, erase);
    if (!inject())
        std::cout << "Failed with Error: " << current_platform().last_error_text() << std::endl;
    else
        std::cout << "Pen Down Succeeded!" << std::endl;
    // A tap lifts at once: a pen left down would turn the next move into a drag. The lift goes
    // out even when the down was refused, so nothing can stay in contact.
    pen().pointerInfo.pointerFlags = CONTACT_UP;
    inject();
    mousejiggle(coordinates);
}

void Pen::pendown(POINT coordinates, std::uint32_t pressure, bool erase) {
    down(coordinates, pressure, erase);
    inject();
    pen().pointerInfo.pointerFlags = CONTACT_UPDATE;
}

// The pen flags are left alone, so a stroke begun with the eraser goes on erasing until the next
// down chooses again.
void Pen::update_pen_info(POINT coordinates, std::uint32_t pressure) {
    auto& info = pen();
    info.pointerInfo.pointerFlags = CONTACT_UPDATE;
    info.pressure = pressure;
    info.pointerInfo.ptPixelLocation = coordinates;
    inject();
}

// The lift goes out at the position last stored in the record. The coordinates given here only
// decide where the mouse pointer is shown again.
void Pen::penup(POINT coordinates) {
    pen().pointerInfo.pointerFlags = CONTACT_UP;
    inject();
    std::cout << "released pen" << std::endl;
    mousejiggle(coordinates);
}

void Pen::mousejiggle(POINT coordinates) { reshow_pointer(coordinates); }

}  // namespace velquin
