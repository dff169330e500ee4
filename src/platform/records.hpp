/*
 * Defines the plain records that carry input from the handlers to a back end, and the flag values
 * that give their fields meaning. A keyboard or mouse event travels as an INPUT and a pen event as
 * a POINTER_TYPE_INFO, each a type number followed by a union, so the type and the filled member
 * must agree. Touch contacts travel as bare POINTER_TOUCH_INFO records. Fields have defaults, so a
 * sender sets just what it needs, and the size checks stop the build if a changed field breaks the
 * 64-bit layout.
 */
#pragma once
// The input and pointer records the handlers build and hand to the platform, with the values
// the desktop's input interfaces give them. Laid out as a 64-bit process expects them, so a
// record can be compared field by field with what a handler meant to send.
#include <cstddef>
#include <cstdint>

namespace velquin::platform {

struct POINT {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const POINT&, const POINT&) = default;
};

// Right and bottom are exclusive.
struct RECT {
    // Width is right - left with no extra 1: 0 to 1920 covers columns 0 to 1919.
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    friend bool operator==(const RECT&, const RECT&) = default;
};

// ---- keyboard and mouse records -------------------------------------------------------------

inline constexpr std::uint32_t INPUT_MOUSE = 0;
inline constexpr std::uint32_t INPUT_KEYBOARD = 1;

// Single bits, combined with |. An absolute move over the whole virtual desktop is 0x8000 | 0x4000
// | 0x0001 = 0xc001.
inline constexpr std::uint32_t MOUSEEVENTF_MOVE = 0x0001;
inline constexpr std::uint32_t MOUSEEVENTF_LEFTDOWN = 0x0002;
inline constexpr std::uint32_t MOUSEEVENTF_LEFTUP = 0x0004;
inline constexpr std::uint32_t MOUSEEVENTF_RIGHTDOWN = 0x0008;
inline constexpr std::uint32_t MOUSEEVENTF_RIGHTUP = 0x0010;
inline constexpr std::uint32_t MOUSEEVENTF_MIDDLEDOWN = 0x0020;
inline constexpr std::uint32_t MOUSEEVENTF_MIDDLEUP = 0x0040;
inline constexpr std::uint32_t MOUSEEVENTF_WHEEL = 0x0800;
inline constexpr std::uint32_t MOUSEEVENTF_HWHEEL = 0x1000;
inline constexpr std::uint32_t MOUSEEVENTF_VIRTUALDESK = 0x4000;
inline constexpr std::uint32_t MOUSEEVENTF_ABSOLUTE = 0x8000;
// One wheel notch; two notches the other way are -240.
inline constexpr std::int32_t WHEEL_DELTA = 120;

// Also single bits. A press has no flag of its own, it is the absence of KEYUP; releasing an
// extended key by scan code is 0x8 | 0x2 | 0x1 = 0xb.
inline constexpr std::uint32_t KEYEVENTF_EXTENDEDKEY = 0x0001;
inline constexpr std::uint32_t KEYEVENTF_KEYUP = 0x0002;
inline constexpr std::uint32_t KEYEVENTF_UNICODE = 0x0004;
inline constexpr std::uint32_t KEYEVENTF_SCANCODE = 0x0008;

struct MOUSEINPUT {
    // An offset in pixels, or with MOUSEEVENTF_ABSOLUTE a position scaled to 0..65535.
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    std::uint32_t mouseData = 0;  // wheel delta (signed, stored as its bit pattern)
    std::uint32_t dwFlags = 0;
    std::uint32_t time = 0;
    std::uintptr_t dwExtraInfo = 0;
};

struct KEYBDINPUT {
    std::uint16_t wVk = 0;
    std::uint16_t wScan = 0;  // scan code, or the character with KEYEVENTF_UNICODE
    std::uint32_t dwFlags = 0;
    std::uint32_t time = 0;
    std::uintptr_t dwExtraInfo = 0;
};

struct INPUT {
    std::uint32_t type = INPUT_MOUSE;
    union {
        MOUSEINPUT mi;
        KEYBDINPUT ki;
    };
    // The union's members have default initialisers, so it cannot be default-constructed by
    // itself; a new INPUT is therefore a zeroed mouse record.
    INPUT() : mi{} {}
    static INPUT mouse(const MOUSEINPUT& m) {
        INPUT in;
        in.type = INPUT_MOUSE;
        in.mi = m;
        return in;
    }
    // Sets the type and the matching member together, which readers depend on when they choose the
    // member by type.
    static INPUT keyboard(const KEYBDINPUT& k) {
        INPUT in;
        in.type = INPUT_KEYBOARD;
        in.ki = k;
        return in;
    }
};

// Checked only where pointers have 8 bytes: 4 for the type, 4 of padding and 32 for MOUSEINPUT,
// the larger member.
static_assert(sizeof(void*) != 8 || sizeof(INPUT) == 40);

// ---- pointer records (touch and pen) -------------------------------------------------------

inline constexpr std::uint32_t PT_TOUCH = 2;
inline constexpr std::uint32_t PT_PEN = 3;

// State bits and one transition bit are combined: a contact going down is 0x2 | 0x4 | 0x10000 =
// 0x10006, and the same contact moving is 0x20006.
inline constexpr std::int32_t POINTER_FLAG_INRANGE = 0x2;
inline constexpr std::int32_t POINTER_FLAG_INCONTACT = 0x4;
inline constexpr std::int32_t POINTER_FLAG_DOWN = 0x10000;
inline constexpr std::int32_t POINTER_FLAG_UPDATE = 0x20000;
inline constexpr std::int32_t POINTER_FLAG_UP = 0x40000;

inline constexpr std::int32_t TOUCH_FLAG_NONE = 0;
inline constexpr std::int32_t TOUCH_MASK_CONTACTAREA = 1;
inline constexpr std::int32_t TOUCH_MASK_ORIENTATION = 2;
inline constexpr std::int32_t TOUCH_MASK_PRESSURE = 4;
inline constexpr std::int32_t TOUCH_MASK_ALL =
    TOUCH_MASK_CONTACTAREA | TOUCH_MASK_ORIENTATION | TOUCH_MASK_PRESSURE;
inline constexpr std::uint32_t TOUCH_FEEDBACK_DEFAULT = 1;
inline constexpr std::uint32_t POINTER_FEEDBACK_DEFAULT = 1;

inline constexpr std::int32_t PEN_FLAG_NONE = 0;
inline constexpr std::int32_t PEN_FLAG_ERASER = 4;
inline constexpr std::int32_t PEN_MASK_PRESSURE = 1;

// Shared head of touch and pen records. Field order and widths fix the layout, with 4 bytes of
// padding at the end to reach 96.
struct POINTER_INFO {
    std::uint32_t pointerType = 0;
    std::uint32_t pointerId = 0;
    std::uint32_t frameId = 0;
    std::int32_t pointerFlags = 0;
    void* sourceDevice = nullptr;
    void* hwndTarget = nullptr;
    POINT ptPixelLocation;
    POINT ptHimetricLocation;
    POINT ptPixelLocationRaw;
    POINT ptHimetricLocationRaw;
    std::uint32_t dwTime = 0;
    std::uint32_t historyCount = 0;
    std::int32_t inputData = 0;
    std::uint32_t dwKeyStates = 0;
    std::uint64_t PerformanceCount = 0;
    std::int32_t ButtonChangeType = 0;
};

struct POINTER_TOUCH_INFO {
    POINTER_INFO pointerInfo;
    std::int32_t touchFlags = 0;
    std::int32_t touchMask = 0;
    RECT rcContact;
    RECT rcContactRaw;
    std::uint32_t orientation = 0;
    std::uint32_t pressure = 0;
};

struct POINTER_PEN_INFO {
    POINTER_INFO pointerInfo;
    std::int32_t penFlags = 0;
    std::int32_t penMask = 0;
    std::uint32_t pressure = 0;
    std::uint32_t rotation = 0;
    std::int32_t tiltX = 0;
    std::int32_t tiltY = 0;
};

union PEN_TOUCH_UNION {
    POINTER_TOUCH_INFO touchInfo;
    POINTER_PEN_INFO penInfo;
    // Starts as a zeroed touch record, the larger member; a pen sender assigns penInfo afterwards.
    PEN_TOUCH_UNION() : touchInfo{} {}
};

struct POINTER_TYPE_INFO {
    // PT_TOUCH or PT_PEN, naming the union member in use; the default 0 is neither, so a sender
    // has to set it.
    std::uint32_t type = 0;
    PEN_TOUCH_UNION DUMMYUNIONNAME;
};

static_assert(sizeof(void*) != 8 || sizeof(POINTER_INFO) == 96);
static_assert(sizeof(void*) != 8 || sizeof(POINTER_TOUCH_INFO) == 144);
static_assert(sizeof(void*) != 8 || sizeof(POINTER_PEN_INFO) == 120);
static_assert(sizeof(void*) != 8 || sizeof(PEN_TOUCH_UNION) == 144);
static_assert(sizeof(void*) != 8 || sizeof(POINTER_TYPE_INFO) == 152);
// The touch fields must follow the shared head with no gap.
static_assert(offsetof(POINTER_TOUCH_INFO, touchFlags) == sizeof(POINTER_INFO));

// Handle of a synthetic pen device; null when creation failed.
using HSYNTHETICPOINTERDEVICE = void*;

}  // namespace velquin::platform
