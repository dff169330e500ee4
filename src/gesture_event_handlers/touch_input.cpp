/*
 * Injects one or two synthetic touch contacts, frame by frame, and puts the mouse pointer back
 * after a lift. update() first settles whether the frame is single or multi touch, then picks a
 * down or an update flag for each contact and injects them together. The flags stored in the
 * contacts and the booleans beside them carry the state between frames, so touchup() has to end a
 * touch before an unrelated one begins. A refused frame lifts everything, and later frames try to
 * go down again.
 */
#include "gesture_event_handlers/touch_input.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "core/whole_number.hpp"
#include "platform/input_layers.hpp"

namespace velquin {

using namespace platform;

void reshow_pointer(POINT point) {
    auto& system = current_platform();
    const int left = system.GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int top = system.GetSystemMetrics(SM_YVIRTUALSCREEN);
    // At least 1, because both sizes are divisors below.
    const int width = std::max(1, system.GetSystemMetrics(SM_CXVIRTUALSCREEN));
    const int height = std::max(1, system.GetSystemMetrics(SM_CYVIRTUALSCREEN));
    MOUSEINPUT m;
    // Measured from the virtual desktop's left edge, which is negative when a monitor lies left of
    // the primary one. With left -1920 and width 3840, x = 0 gives 1920 * 65536 / 3840 + 1 =
    // 32769. The multiplication is done in double, so it cannot overflow an int.
    m.dx = saturating_int(std::floor(static_cast<double>(point.x - left) * 65536 / width) + 1);
    m.dy = saturating_int(std::floor(static_cast<double>(point.y - top) * 65536 / height) + 1);
    m.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
    system.SendInput(Layer::scan_code, "", INPUT::mouse(m));
    system.pause(Layer::scan_code, ScanCodeInput::PAUSE);
}

Touch::Touch(int FingerRadius) : finger_radius(FingerRadius) {
    pointerInfo.pointerType = PT_TOUCH;
    pointerInfo.pointerId = 0;
    pointerInfo.ptPixelLocation = POINT{950, 540};
    initialise_contacts();
    if (current_platform().InitializeTouchInjection(static_cast<std::uint32_t>(num_touches), TOUCH_FEEDBACK_DEFAULT))
        std::cout << "Initialized Touch Injection" << std::endl;
}

// Both contacts start at the same pixel and differ only in their id. With the default radius of 5,
// the contact area around (950, 540) runs from 945 to 955 and from 535 to 545.
void Touch::initialise_contacts() {
    const POINT c = pointerInfo.ptPixelLocation;
    for (int i = 0; i < num_touches; ++i) {
        POINTER_TOUCH_INFO contact{};
        contact.pointerInfo.pointerType = PT_TOUCH;
        contact.pointerInfo.pointerId = static_cast<std::uint32_t>(i);
        contact.pointerInfo.ptPixelLocation = c;
        contact.touchFlags = TOUCH_FLAG_NONE;
        contact.touchMask = TOUCH_MASK_ALL;
        contact.rcContact = RECT{c.x - finger_radius, c.y - finger_radius, c.x + finger_radius, c.y + finger_radius};
        contact.orientation = 90;
        contact.pressure = 32000;
        contacts[static_cast<std::size_t>(i)] = contact;
    }
}

// The contact area has to move together with the point. An index other than 0 or 1 throws
// std::out_of_range.
void Touch::set_contacts(POINT coordinate, int index) {
    auto& contact = contacts.at(static_cast<std::size_t>(index));
    contact.pointerInfo.ptPixelLocation = coordinate;
    contact.rcContact = RECT{coordinate.x - finger_radius, coordinate.y - finger_radius,
                             coordinate.x + finger_radius, coordinate.y + finger_radius};
}

// The first frame with two points lifts all contacts and sets multitouch_activated, and update()
// then puts both down. The second such frame sets multiple_flags_updated, which turns them into
// updates. A single point resets both, so the next second finger starts over; an empty list
// changes nothing.
void Touch::check_number_of_touchpoints(const std::vector<POINT>& coordinates) {
    if (coordinates.size() > 1) {
        if (!multitouch_activated) {
            touchup(std::nullopt);
            multitouch_activated = true;
        } else {
            multiple_flags_updated = true;
        }
    } else if (coordinates.size() == 1) {
        multitouch_activated = false;
        multiple_flags_updated = false;
    }
}

namespace {
// Brackets the lift and new down of every contact when a second one joins.
class Regroup {
public:
    explicit Regroup(bool on) : on_(on) {
        if (on_) current_platform().touch_regroup(true);
    }
    ~Regroup() {
        if (on_) current_platform().touch_regroup(false);
    }
    Regroup(const Regroup&) = delete;
    Regroup& operator=(const Regroup&) = delete;

private:
    bool on_;
};
}  // namespace

void Touch::update(const std::vector<POINT>& coordinates, bool press) {
    const std::size_t n = std::min(coordinates.size(), contacts.size());
    std::vector<POINTER_TOUCH_INFO> buffer(n);
    // Built before the check below, which sets multitouch_activated and would make this condition
    // false. It lives until update() returns, so it spans both the lift and the new down.
    Regroup regroup(coordinates.size() > 1 && !multitouch_activated);
    check_number_of_touchpoints(coordinates);
    for (std::size_t i = 0; i < n; ++i) {
        auto& flags = contacts[i].pointerInfo.pointerFlags;
        // A contact must go down before it can be updated. That holds for a new press and for the
        // first two-point frame, whose contacts were just lifted.
        if (!press || (multitouch_activated && coordinates.size() > 1 && !multiple_flags_updated))
            flags = CONTACT_DOWN;
        else if (_lifted_by_failure && flags == CONTACT_UP)
            flags = CONTACT_DOWN;  // the system dropped this touch: an update would be refused again
        else
            flags = CONTACT_UPDATE;
        set_contacts(coordinates[i], static_cast<int>(i));
        buffer[i] = contacts[i];
    }
    if (current_platform().InjectTouchInput(buffer)) {
        _lifted_by_failure = false;
        return;
    }
    // The flags chosen above say down or update, but the system took neither. Marking them up
    // makes the next pressed frame choose down again.
    if (_lifted_by_failure) {
        // Already lifted and re-shown by the first failure: only mark the contacts lifted.
        for (auto& c : contacts) c.pointerInfo.pointerFlags = CONTACT_UP;
        return;
    }
    touchup(coordinates.empty() ? std::nullopt : std::optional<POINT>(coordinates[0]));
    // Set after touchup(), which clears it.
    _lifted_by_failure = true;
}

// Both contacts are lifted, even when only one was in use.
void Touch::touchup(std::optional<POINT> coordinates) {
    _lifted_by_failure = false;
    for (auto& c : contacts) c.pointerInfo.pointerFlags = CONTACT_UP;
    current_platform().InjectTouchInput(contacts);
    mousejiggle(coordinates);
}

void Touch::mousejiggle(std::optional<POINT> coordinates) {
    if (coordinates) reshow_pointer(*coordinates);
}

void Touch::singletap(POINT coordinates) {
    auto& system = current_platform();
    auto& contact = contacts[0];
    set_contacts(coordinates, 0);
    contact.pointerInfo.pointerFlags = CONTACT_DOWN;
    if (!system.InjectTouchInput({&contact, 1}))
        std::cout << " Failed with Error: " << system.last_error_text() << std::endl;
    // The lift is sent even when the down was refused, and it leaves contact 0 marked up for the
    // next frame.
    contact.pointerInfo.pointerFlags = CONTACT_UP;
    if (!system.InjectTouchInput({&contact, 1}))
        std::cout << "Failed with Error: " << system.last_error_text() << std::endl;
    else
        std::cout << "Tap Succeeded!" << std::endl;
    mousejiggle(coordinates);
}

}  // namespace velquin
