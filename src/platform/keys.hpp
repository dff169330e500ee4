#pragma once
// Key tables of the three input layers: virtual-key codes, the scan-code layer's key names, the
// paced layer's key names, and a US-layout character table. Each entry also names the X keysym
// that the x11 back end sends for it, so no other code needs X headers.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velquin::platform {

// A key of the virtual-key controller: a virtual-key code.
struct VirtualKey {
    std::uint16_t vk = 0;
    friend bool operator==(const VirtualKey&, const VirtualKey&) = default;
};

inline constexpr std::uint16_t VK_BACK = 0x08;
inline constexpr std::uint16_t VK_TAB = 0x09;
inline constexpr std::uint16_t VK_RETURN = 0x0D;
inline constexpr std::uint16_t VK_SHIFT = 0x10;
inline constexpr std::uint16_t VK_CONTROL = 0x11;
inline constexpr std::uint16_t VK_MENU = 0x12;
inline constexpr std::uint16_t VK_PAUSE = 0x13;
inline constexpr std::uint16_t VK_CAPITAL = 0x14;
inline constexpr std::uint16_t VK_ESCAPE = 0x1B;
inline constexpr std::uint16_t VK_SPACE = 0x20;
inline constexpr std::uint16_t VK_PRIOR = 0x21;
inline constexpr std::uint16_t VK_NEXT = 0x22;
inline constexpr std::uint16_t VK_END = 0x23;
inline constexpr std::uint16_t VK_HOME = 0x24;
inline constexpr std::uint16_t VK_LEFT = 0x25;
inline constexpr std::uint16_t VK_UP = 0x26;
inline constexpr std::uint16_t VK_RIGHT = 0x27;
inline constexpr std::uint16_t VK_DOWN = 0x28;
inline constexpr std::uint16_t VK_SNAPSHOT = 0x2C;
inline constexpr std::uint16_t VK_INSERT = 0x2D;
inline constexpr std::uint16_t VK_DELETE = 0x2E;
inline constexpr std::uint16_t VK_LWIN = 0x5B;
inline constexpr std::uint16_t VK_RWIN = 0x5C;
inline constexpr std::uint16_t VK_APPS = 0x5D;
inline constexpr std::uint16_t VK_MULTIPLY = 0x6A;
inline constexpr std::uint16_t VK_ADD = 0x6B;
inline constexpr std::uint16_t VK_SUBTRACT = 0x6D;
inline constexpr std::uint16_t VK_DECIMAL = 0x6E;
inline constexpr std::uint16_t VK_DIVIDE = 0x6F;
inline constexpr std::uint16_t VK_F1 = 0x70;  // VK_F1 + n - 1 is Fn, up to F24
inline constexpr std::uint16_t VK_NUMLOCK = 0x90;
inline constexpr std::uint16_t VK_SCROLL = 0x91;
inline constexpr std::uint16_t VK_LSHIFT = 0xA0;
inline constexpr std::uint16_t VK_RSHIFT = 0xA1;
inline constexpr std::uint16_t VK_LCONTROL = 0xA2;
inline constexpr std::uint16_t VK_RCONTROL = 0xA3;
inline constexpr std::uint16_t VK_LMENU = 0xA4;
inline constexpr std::uint16_t VK_RMENU = 0xA5;
inline constexpr std::uint16_t VK_VOLUME_MUTE = 0xAD;
inline constexpr std::uint16_t VK_VOLUME_DOWN = 0xAE;
inline constexpr std::uint16_t VK_VOLUME_UP = 0xAF;

// The 26 named keys of the desktop keyboard handler, in table order ("esc" .. "page_down").
const std::vector<std::pair<std::string, VirtualKey>>& special_key_table();

// ---- scan-code layer ----------------------------------------------------------------------

inline constexpr std::uint16_t SCAN_EXTENDED_PREFIX = 0xE0;  // sent before/after arrows under Num Lock

struct ScanCodeKey {
    std::string_view name;
    std::uint16_t scan = 0;
    bool extended = false;
};

// The scan-code layer's 104 key names; exact match, case included.
std::span<const ScanCodeKey> scan_code_keys();
std::optional<ScanCodeKey> scan_code_key(std::string_view name);
// True for "up", "down", "left", "right": sent extended, with the Num Lock prefix.
bool is_arrow_key(std::string_view name);

// Virtual key to scan code (set 1), as the system maps it; 0 when it has none.
std::uint16_t map_virtual_key(std::uint16_t vk);

// ---- paced layer ----------------------------------------------------------------------------

// A key name of the paced layer ("ctrl", "pageup", "volumeup", "a", "\n" ...) to its virtual
// key and whether Shift must be held for it. Names longer than one character are matched in
// lower case; one-character names go through the US character table.
struct PacedKey {
    std::uint16_t vk = 0;
    bool shift = false;
};
std::optional<PacedKey> paced_key(std::string_view name);

// US-layout character to virtual key and Shift state; none for a character without a key.
std::optional<PacedKey> vk_key_scan(char32_t c);

// ---- X keysym names (for the x11 back end) --------------------------------------------------

// Name of the X keysym for a virtual key (unshifted), or empty.
std::string_view keysym_name_for_vk(std::uint16_t vk);
// Name of the X keysym for a scan code of the scan-code layer's table, or empty.
std::string_view keysym_name_for_scan(std::uint16_t scan, bool extended);

}  // namespace velquin::platform
