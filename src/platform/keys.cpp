/*
 * Translates between key names, characters, virtual keys, scan codes and X keysym names by linear
 * search through constant tables, with arithmetic for letters, digits and function keys. The input
 * layers use it in two steps: a name or character is resolved to a key, then map_virtual_key or
 * keysym_name_for_vk fills in the rest of the record. A failed lookup is reported as an empty
 * optional, 0 or an empty view, never by an exception. Nothing is written after a table's first
 * use, so lookups need no lock, and the views returned point into storage that lasts as long as
 * the process.
 */
#include "platform/keys.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace velquin::platform {

// The tables are never destroyed: a thread that types while the process exits (dictation) may
// still read them after the exit handlers ran.
const std::vector<std::pair<std::string, VirtualKey>>& special_key_table() {
    // Function keys are offsets from VK_F1, so "f12" is 0x70 + 11 = 0x7B. "shift" is the left
    // Shift key here, while paced_key maps the same name to the generic VK_SHIFT.
    static const auto& table = *new std::vector<std::pair<std::string, VirtualKey>>{
        {"esc", {VK_ESCAPE}},      {"ctrl", {VK_CONTROL}},     {"shift", {VK_LSHIFT}},
        {"alt", {VK_MENU}},        {"windows", {VK_LWIN}},     {"enter", {VK_RETURN}},
        {"backspace", {VK_BACK}},  {"f1", {VK_F1}},            {"f2", {VK_F1 + 1}},
        {"f3", {VK_F1 + 2}},       {"f4", {VK_F1 + 3}},        {"f5", {VK_F1 + 4}},
        {"f6", {VK_F1 + 5}},       {"f7", {VK_F1 + 6}},        {"f8", {VK_F1 + 7}},
        {"f9", {VK_F1 + 8}},       {"f10", {VK_F1 + 9}},       {"f11", {VK_F1 + 10}},
        {"f12", {VK_F1 + 11}},     {"print_screen", {VK_SNAPSHOT}}, {"insert", {VK_INSERT}},
        {"delete", {VK_DELETE}},   {"home", {VK_HOME}},        {"end", {VK_END}},
        {"page_up", {VK_PRIOR}},   {"page_down", {VK_NEXT}},
    };
    return table;
}

namespace {

// Scan codes are set 1 make codes; `ext` keys carry the 0xE0 prefix (KEYEVENTF_EXTENDEDKEY).
struct ScanEntry {
    const char* name;
    std::uint16_t scan;
    // Part of the key's identity, not a detail: 0x1D is the left Ctrl without it and the right
    // Ctrl with it, and 0x35 is the slash or the keypad divide.
    bool ext;
    // Read by keysym_name_for_scan; it is left out of the public ScanCodeKey.
    const char* keysym;
};

// Several names may share one scan code and ext pair, such as "del" and "delete". The reverse
// lookup takes the first such row, so aliases must carry the same keysym. Names are matched
// exactly, so letters are listed in lower case.
constexpr ScanEntry kScanTable[] = {
    {"escape", 0x01, false, "Escape"}, {"esc", 0x01, false, "Escape"},
    {"f1", 0x3B, false, "F1"}, {"f2", 0x3C, false, "F2"}, {"f3", 0x3D, false, "F3"},
    {"f4", 0x3E, false, "F4"}, {"f5", 0x3F, false, "F5"}, {"f6", 0x40, false, "F6"},
    {"f7", 0x41, false, "F7"}, {"f8", 0x42, false, "F8"}, {"f9", 0x43, false, "F9"},
    {"f10", 0x44, false, "F10"}, {"f11", 0x57, false, "F11"}, {"f12", 0x58, false, "F12"},
    {"printscreen", 0x37, true, "Print"}, {"prntscrn", 0x37, true, "Print"},
    {"prtsc", 0x37, true, "Print"}, {"prtscr", 0x37, true, "Print"},
    {"scrolllock", 0x46, false, "Scroll_Lock"}, {"pause", 0x45, true, "Pause"},
    {"`", 0x29, false, "grave"}, {"1", 0x02, false, "1"}, {"2", 0x03, false, "2"},
    {"3", 0x04, false, "3"}, {"4", 0x05, false, "4"}, {"5", 0x06, false, "5"},
    {"6", 0x07, false, "6"}, {"7", 0x08, false, "7"}, {"8", 0x09, false, "8"},
    {"9", 0x0A, false, "9"}, {"0", 0x0B, false, "0"}, {"-", 0x0C, false, "minus"},
    {"=", 0x0D, false, "equal"}, {"backspace", 0x0E, false, "BackSpace"},
    {"q", 0x10, false, "q"}, {"w", 0x11, false, "w"}, {"e", 0x12, false, "e"},
    {"r", 0x13, false, "r"}, {"t", 0x14, false, "t"}, {"y", 0x15, false, "y"},
    {"u", 0x16, false, "u"}, {"i", 0x17, false, "i"}, {"o", 0x18, false, "o"},
    {"p", 0x19, false, "p"}, {"a", 0x1E, false, "a"}, {"s", 0x1F, false, "s"},
    {"d", 0x20, false, "d"}, {"f", 0x21, false, "f"}, {"g", 0x22, false, "g"},
    {"h", 0x23, false, "h"}, {"j", 0x24, false, "j"}, {"k", 0x25, false, "k"},
    {"l", 0x26, false, "l"}, {"z", 0x2C, false, "z"}, {"x", 0x2D, false, "x"},
    {"c", 0x2E, false, "c"}, {"v", 0x2F, false, "v"}, {"b", 0x30, false, "b"},
    {"n", 0x31, false, "n"}, {"m", 0x32, false, "m"},
    {"[", 0x1A, false, "bracketleft"}, {"]", 0x1B, false, "bracketright"},
    {"\\", 0x2B, false, "backslash"}, {";", 0x27, false, "semicolon"},
    {"'", 0x28, false, "apostrophe"}, {",", 0x33, false, "comma"},
    {".", 0x34, false, "period"}, {"/", 0x35, false, "slash"},
    {"tab", 0x0F, false, "Tab"}, {"capslock", 0x3A, false, "Caps_Lock"},
    {"enter", 0x1C, false, "Return"}, {"return", 0x1C, false, "Return"},
    {"shift", 0x2A, false, "Shift_L"}, {"shiftleft", 0x2A, false, "Shift_L"},
    {"shiftright", 0x36, false, "Shift_R"},
    {"ctrl", 0x1D, false, "Control_L"}, {"ctrlleft", 0x1D, false, "Control_L"},
    {"ctrlright", 0x1D, true, "Control_R"},
    {"alt", 0x38, false, "Alt_L"}, {"altleft", 0x38, false, "Alt_L"},
    {"altright", 0x38, true, "Alt_R"},
    {"win", 0x5B, true, "Super_L"}, {"winleft", 0x5B, true, "Super_L"},
    {"winright", 0x5C, true, "Super_R"}, {"apps", 0x5D, true, "Menu"},
    {"space", 0x39, false, "space"}, {" ", 0x39, false, "space"},
    {"insert", 0x52, true, "Insert"}, {"del", 0x53, true, "Delete"},
    {"delete", 0x53, true, "Delete"}, {"home", 0x47, true, "Home"}, {"end", 0x4F, true, "End"},
    {"pageup", 0x49, true, "Prior"}, {"pagedown", 0x51, true, "Next"},
    {"up", 0x48, true, "Up"}, {"down", 0x50, true, "Down"},
    {"left", 0x4B, true, "Left"}, {"right", 0x4D, true, "Right"},
    {"numlock", 0x45, false, "Num_Lock"}, {"divide", 0x35, true, "KP_Divide"},
    {"multiply", 0x37, false, "KP_Multiply"}, {"subtract", 0x4A, false, "KP_Subtract"},
    {"add", 0x4E, false, "KP_Add"}, {"decimal", 0x53, false, "KP_Decimal"},
};
// Ties the row count to the std::array size written out below. Without it, an added row would be
// left out of the public table unnoticed, and a removed one would make the copy loop read past the
// end. Change the count in all those places together.
static_assert(std::size(kScanTable) == 104);

const std::array<ScanCodeKey, 104>& public_scan_table() {
    // Copied once, on first use, in the same order as kScanTable. The names become views of string
    // literals, so they stay valid without owning anything.
    static const auto& table = *new std::array<ScanCodeKey, 104>([] {
        std::array<ScanCodeKey, 104> t{};
        for (std::size_t i = 0; i < t.size(); ++i)
            t[i] = ScanCodeKey{kScanTable[i].name, kScanTable[i].scan, kScanTable[i].ext};
        return t;
    }());
    return table;
}

// One row per virtual key that has no simple rule. A scan of 0, as on the volume keys, means there
// is no scan code, though the keysym still applies. Left and right variants can share a scan code,
// since the extended flag is not held here: both Ctrl keys give 0x1D.
struct VkEntry {
    std::uint16_t vk;
    const char* keysym;
    std::uint16_t scan;
};

// Virtual keys the layers send, with their unshifted keysym and set 1 scan code.
constexpr VkEntry kVkTable[] = {
    {VK_BACK, "BackSpace", 0x0E}, {VK_TAB, "Tab", 0x0F}, {VK_RETURN, "Return", 0x1C},
    {VK_SHIFT, "Shift_L", 0x2A}, {VK_CONTROL, "Control_L", 0x1D}, {VK_MENU, "Alt_L", 0x38},
    {VK_PAUSE, "Pause", 0x45}, {VK_CAPITAL, "Caps_Lock", 0x3A}, {VK_ESCAPE, "Escape", 0x01},
    {VK_SPACE, "space", 0x39}, {VK_PRIOR, "Prior", 0x49}, {VK_NEXT, "Next", 0x51},
    {VK_END, "End", 0x4F}, {VK_HOME, "Home", 0x47}, {VK_LEFT, "Left", 0x4B},
    {VK_UP, "Up", 0x48}, {VK_RIGHT, "Right", 0x4D}, {VK_DOWN, "Down", 0x50},
    {VK_SNAPSHOT, "Print", 0x37}, {VK_INSERT, "Insert", 0x52}, {VK_DELETE, "Delete", 0x53},
    {VK_LWIN, "Super_L", 0x5B}, {VK_RWIN, "Super_R", 0x5C}, {VK_APPS, "Menu", 0x5D},
    {VK_MULTIPLY, "KP_Multiply", 0x37}, {VK_ADD, "KP_Add", 0x4E},
    {VK_SUBTRACT, "KP_Subtract", 0x4A}, {VK_DECIMAL, "KP_Decimal", 0x53},
    {VK_DIVIDE, "KP_Divide", 0x35}, {VK_NUMLOCK, "Num_Lock", 0x45},
    {VK_SCROLL, "Scroll_Lock", 0x46}, {VK_LSHIFT, "Shift_L", 0x2A},
    {VK_RSHIFT, "Shift_R", 0x36}, {VK_LCONTROL, "Control_L", 0x1D},
    {VK_RCONTROL, "Control_R", 0x1D}, {VK_LMENU, "Alt_L", 0x38}, {VK_RMENU, "Alt_R", 0x38},
    {VK_VOLUME_MUTE, "XF86AudioMute", 0}, {VK_VOLUME_DOWN, "XF86AudioLowerVolume", 0},
    {VK_VOLUME_UP, "XF86AudioRaiseVolume", 0},
    {0xBA, "semicolon", 0x27}, {0xBB, "equal", 0x0D}, {0xBC, "comma", 0x33},
    {0xBD, "minus", 0x0C}, {0xBE, "period", 0x34}, {0xBF, "slash", 0x35},
    {0xC0, "grave", 0x29}, {0xDB, "bracketleft", 0x1A}, {0xDC, "backslash", 0x2B},
    {0xDD, "bracketright", 0x1B}, {0xDE, "apostrophe", 0x28},
};

// A null result does not mean an unknown key: letters, digits and function keys have no rows and
// are worked out by the callers.
const VkEntry* find_vk(std::uint16_t vk) {
    for (const auto& e : kVkTable)
        if (e.vk == vk) return &e;
    return nullptr;
}

// Letters and digits: the virtual key is the upper-case letter or the digit itself.
std::string_view letter_digit_keysym(std::uint16_t vk) {
    // The digits fill indexes 0 to 9 and the letters start at 10, which the offsets below depend
    // on: 'C' gives 10 + 2 = 12, the "c". Static storage lets the one-character view be returned.
    static constexpr std::string_view chars = "0123456789abcdefghijklmnopqrstuvwxyz";
    if (vk >= '0' && vk <= '9') return chars.substr(vk - '0', 1);
    if (vk >= 'A' && vk <= 'Z') return chars.substr(10 + vk - 'A', 1);
    return {};
}

std::string lower(std::string_view s) {
    std::string out(s);
    // tolower is undefined for negative values other than EOF, and a plain char may be negative,
    // hence the cast through unsigned char.
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::span<const ScanCodeKey> scan_code_keys() { return public_scan_table(); }

// Returns a copy whose name views the table's literal, not the caller's argument, so it may
// outlive that argument.
std::optional<ScanCodeKey> scan_code_key(std::string_view name) {
    for (const auto& k : public_scan_table())
        if (k.name == name) return k;
    return std::nullopt;
}

// Case counts, as in scan_code_key, so the two agree on what an arrow name is.
bool is_arrow_key(std::string_view name) {
    return name == "up" || name == "down" || name == "left" || name == "right";
}

std::uint16_t map_virtual_key(std::uint16_t vk) {
    if (const auto* e = find_vk(vk)) return e->scan;
    // F1 to F10 have consecutive scan codes: F5 gives 0x3B + 4 = 0x3F. F11 and F12 lie outside
    // that run and need their own lines; F13 and above fall through to 0.
    if (vk >= VK_F1 && vk < VK_F1 + 10) return static_cast<std::uint16_t>(0x3B + vk - VK_F1);
    if (vk == VK_F1 + 10) return 0x57;
    if (vk == VK_F1 + 11) return 0x58;
    if (!letter_digit_keysym(vk).empty()) {
        // Letters and digits borrow their code from the scan table by name, so it is stated in one
        // place: 'Q' becomes "q", which gives 0x10.
        auto k = scan_code_key(letter_digit_keysym(vk));
        return k ? k->scan : 0;
    }
    return 0;
}

std::optional<PacedKey> vk_key_scan(char32_t c) {
    // Both cases of a letter give the upper-case code, and Shift alone tells them apart: 'a' is
    // 0x41 without Shift, 'A' is 0x41 with it.
    if (c >= 'a' && c <= 'z') return PacedKey{static_cast<std::uint16_t>(c - 'a' + 'A'), false};
    if (c >= 'A' && c <= 'Z') return PacedKey{static_cast<std::uint16_t>(c), true};
    if (c >= '0' && c <= '9') return PacedKey{static_cast<std::uint16_t>(c), false};
    // Characters on one physical key share a virtual key and differ in the shift field, so ';' and
    // ':' are both 0xBA. The symbols above the digits use the digit's own code: '!' is '1' with
    // Shift.
    static constexpr struct {
        char32_t c;
        std::uint16_t vk;
        bool shift;
    } table[] = {
        {' ', VK_SPACE, false}, {'\n', VK_RETURN, false}, {'\t', VK_TAB, false},
        {';', 0xBA, false},
        {':', 0xBA, true},      {'=', 0xBB, false},       {'+', 0xBB, true},
        {',', 0xBC, false},     {'<', 0xBC, true},        {'-', 0xBD, false},
        {'_', 0xBD, true},      {'.', 0xBE, false},       {'>', 0xBE, true},
        {'/', 0xBF, false},     {'?', 0xBF, true},        {'`', 0xC0, false},
        {'~', 0xC0, true},      {'[', 0xDB, false},       {'{', 0xDB, true},
        {'\\', 0xDC, false},    {'|', 0xDC, true},        {']', 0xDD, false},
        {'}', 0xDD, true},      {'\'', 0xDE, false},      {'"', 0xDE, true},
        {'!', '1', true},       {'@', '2', true},         {'#', '3', true},
        {'$', '4', true},       {'%', '5', true},         {'^', '6', true},
        {'&', '7', true},       {'*', '8', true},         {'(', '9', true},
        {')', '0', true},
    };
    for (const auto& e : table)
        if (e.c == c) return PacedKey{e.vk, e.shift};
    // Reached by control characters other than newline and tab, and by everything beyond ASCII.
    return std::nullopt;
}

std::optional<PacedKey> paced_key(std::string_view name) {
    // Must come before the lower-casing: "A" needs Shift and "a" does not, and that difference
    // would be lost. An empty name goes past this line, matches nothing below and ends as none.
    if (name.size() == 1) return vk_key_scan(static_cast<unsigned char>(name[0]));
    static constexpr struct {
        const char* name;
        std::uint16_t vk;
    } names[] = {
        {"alt", VK_MENU}, {"altleft", VK_LMENU}, {"altright", VK_RMENU}, {"apps", VK_APPS},
        {"backspace", VK_BACK}, {"capslock", VK_CAPITAL}, {"ctrl", VK_CONTROL},
        {"ctrlleft", VK_LCONTROL}, {"ctrlright", VK_RCONTROL}, {"del", VK_DELETE},
        {"delete", VK_DELETE}, {"down", VK_DOWN}, {"end", VK_END}, {"enter", VK_RETURN},
        {"esc", VK_ESCAPE}, {"escape", VK_ESCAPE}, {"home", VK_HOME}, {"insert", VK_INSERT},
        {"left", VK_LEFT}, {"numlock", VK_NUMLOCK}, {"pagedown", VK_NEXT}, {"pageup", VK_PRIOR},
        {"pgdn", VK_NEXT}, {"pgup", VK_PRIOR}, {"pause", VK_PAUSE}, {"printscreen", VK_SNAPSHOT},
        {"prtsc", VK_SNAPSHOT}, {"prtscr", VK_SNAPSHOT}, {"return", VK_RETURN},
        {"right", VK_RIGHT}, {"scrolllock", VK_SCROLL}, {"shift", VK_SHIFT},
        {"shiftleft", VK_LSHIFT}, {"shiftright", VK_RSHIFT}, {"space", VK_SPACE},
        {"tab", VK_TAB}, {"up", VK_UP}, {"volumedown", VK_VOLUME_DOWN},
        {"volumemute", VK_VOLUME_MUTE}, {"volumeup", VK_VOLUME_UP}, {"win", VK_LWIN},
        {"winleft", VK_LWIN}, {"winright", VK_RWIN}, {"multiply", VK_MULTIPLY},
        {"add", VK_ADD}, {"subtract", VK_SUBTRACT}, {"decimal", VK_DECIMAL},
        {"divide", VK_DIVIDE},
    };
    const std::string key = lower(name);
    // Named keys never ask for Shift, so the flag is false for each row; "shift" itself is a key
    // to press, not a modifier state.
    for (const auto& e : names)
        if (key == e.name) return PacedKey{e.vk, false};
    // The length limit leaves one or two digits, so stoi has something to parse and cannot
    // overflow. "f5" gives 0x70 + 4 = 0x74 and "f05" gives the same, while "f0" and "f25" fail the
    // range test. A bare "f" was already handled as a character.
    if (key.size() >= 2 && key.size() <= 3 && key[0] == 'f' && std::all_of(key.begin() + 1, key.end(), ::isdigit)) {
        int n = std::stoi(key.substr(1));
        if (n >= 1 && n <= 24) return PacedKey{static_cast<std::uint16_t>(VK_F1 + n - 1), false};
    }
    return std::nullopt;
}

std::string_view keysym_name_for_vk(std::uint16_t vk) {
    if (const auto* e = find_vk(vk)) return e->keysym;
    if (auto s = letter_digit_keysym(vk); !s.empty()) return s;
    // Names run to F24, further than the scan codes of map_virtual_key, so F13 has a keysym name
    // and a scan code of 0.
    if (vk >= VK_F1 && vk < VK_F1 + 24) {
        // The names are built once and kept, because the function returns a view and a string made
        // per call would be gone by the time the caller read it. Index 4 holds "F5".
        static const auto& f = *new std::array<std::string, 24>([] {
            std::array<std::string, 24> a;
            for (int i = 0; i < 24; ++i) a[i] = "F" + std::to_string(i + 1);
            return a;
        }());
        return f[vk - VK_F1];
    }
    return {};
}

std::string_view keysym_name_for_scan(std::uint16_t scan, bool extended) {
    // Both values must match: 0x53 is KP_Decimal when not extended and Delete when extended.
    // SCAN_EXTENDED_PREFIX has no row, so the prefix sent around arrows gets an empty name.
    for (const auto& e : kScanTable)
        if (e.scan == scan && e.ext == extended) return e.keysym;
    return {};
}

}  // namespace velquin::platform
