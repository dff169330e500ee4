/*
 * Drives the keyboard and game senders against a recording platform and compares its log line by
 * line. Hotkeys and typed text appear there as paced lines, single keystrokes and combinations as
 * virtual_key lines, and arrow taps, game keys and clicks as scan_code lines. The first two groups
 * and the arrow taps run on the calling thread, so the log can be read at once. Other scan code
 * sends run on sender threads and must be drained first. Tests that send several times clear the
 * log in between, because it keeps growing.
 */
#include "gesture_event_handlers/keyboard.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/errors.hpp"
#include "gesture_event_handlers/directx_actions.hpp"
#include "handler_test_support.hpp"
#include "platform/senders.hpp"

namespace velquin {
namespace {

using Lines = std::vector<std::string>;

class KeyboardTest : public testing::HandlerTest {
protected:
    // Lets every sender thread finish, then gives the log.
    Lines sent() {
        platform::drain_all_senders();
        return lines();
    }
    // The same, in a fixed order, for sends of different keys that run side by side.
    Lines sent_sorted() {
        // Sorting gives up the real order, so this shows what was sent but not that a key went
        // down before it came up.
        auto l = sent();
        std::sort(l.begin(), l.end());
        return l;
    }
    void SetUp() override {
        HandlerTest::SetUp();
        keyboard = std::make_unique<Keyboard>();  // its controller sends through the recording platform
    }
    std::unique_ptr<Keyboard> keyboard;
};

TEST_F(KeyboardTest, HotkeysGoDownInOrderAndUpInReverseThenPauseOnce) {
    // Each row pairs a method with its full log. For switch_ the keys go down as ctrl, shift, tab
    // and come up as tab, shift, ctrl, so the modifiers enclose the last key. The single pause
    // follows the whole hotkey, not each key.
    const std::vector<std::pair<void (Keyboard::*)(), Lines>> cases = {
        {&Keyboard::copy,
         {"paced key_down ctrl vk=0x11 flags=0x0", "paced key_down c vk=0x43 flags=0x0",
          "paced key_up c vk=0x43 flags=0x2", "paced key_up ctrl vk=0x11 flags=0x2", "paced pause 0.1"}},
        {&Keyboard::switch_,
         {"paced key_down ctrl vk=0x11 flags=0x0", "paced key_down shift vk=0x10 flags=0x0",
          "paced key_down tab vk=0x9 flags=0x0", "paced key_up tab vk=0x9 flags=0x2",
          "paced key_up shift vk=0x10 flags=0x2", "paced key_up ctrl vk=0x11 flags=0x2", "paced pause 0.1"}},
        {&Keyboard::page_up, {"paced key_down pageup vk=0x21 flags=0x0", "paced key_up pageup vk=0x21 flags=0x2",
                              "paced pause 0.1"}},
        {&Keyboard::volume_down, {"paced key_down volumedown vk=0xae flags=0x0",
                                  "paced key_up volumedown vk=0xae flags=0x2", "paced pause 0.1"}},
        {&Keyboard::windows_key,
         {"paced key_down win vk=0x5b flags=0x0", "paced key_up win vk=0x5b flags=0x2", "paced pause 0.1"}},
        {&Keyboard::right_arrow,
         {"paced key_down right vk=0x27 flags=0x0", "paced key_up right vk=0x27 flags=0x2", "paced pause 0.1"}},
    };
    for (const auto& [op, expected] : cases) {
        rec().clear_log();
        ((*keyboard).*op)();
        EXPECT_EQ(lines(), expected);
    }
}

TEST_F(KeyboardTest, MacrosOpensRunThenTypesCmdAndEnter) {
    keyboard->macros();
    Lines keys;
    // Keeps key downs and pauses and cuts off the codes. The pause after win and r shows that the
    // Run hotkey is complete before the typing of cmd begins.
    for (const auto& line : lines())
        if (line.find("key_down") != std::string::npos || line.find("pause") != std::string::npos)
            keys.push_back(line.substr(0, line.find(" vk=")));
    EXPECT_EQ(keys, (Lines{"paced key_down win", "paced key_down r", "paced pause 0.1", "paced key_down c",
                           "paced key_down m", "paced key_down d", "paced key_down enter", "paced pause 0.1"}));
}

TEST_F(KeyboardTest, ArrowTapsUseScanCodesOnTheCallingThreadWithNumLockPrefix) {
    keyboard->up_arrow_press();
    // No drain is needed, as the tap is complete when the call returns. Its three pauses come
    // after the down, after the up and at the end of the tap.
    EXPECT_EQ(lines(), (Lines{"scan_code key_down up scan=0x48 flags=0x9", "scan_code pause 0.1",
                              "scan_code key_up up scan=0x48 flags=0xb", "scan_code pause 0.1",
                              "scan_code pause 0.1"}));
    rec().clear_log();
    rec().set_num_lock(true);
    keyboard->left_arrow_press();
    // With Num Lock on, 0xe0 goes down before the key's own code and comes up after it, so the two
    // nest. The number of pauses stays at three.
    EXPECT_EQ(lines(), (Lines{"scan_code key_down left scan=0xe0 flags=0x8",
                              "scan_code key_down left scan=0x4b flags=0x9", "scan_code pause 0.1",
                              "scan_code key_up left scan=0x4b flags=0xb", "scan_code key_up left scan=0xe0 flags=0xa",
                              "scan_code pause 0.1", "scan_code pause 0.1"}));
}

TEST_F(KeyboardTest, FailSafeStopsScanCodeAndPacedKeysButNotTheController) {
    // The top-left corner trips the fail-safe. Both calls throw before their first key event, so
    // the log stays empty and no key is left held.
    rec().set_cursor({0, 0});
    EXPECT_THROW(keyboard->up_arrow_press(), platform::FailSafeError);
    EXPECT_THROW(keyboard->copy(), platform::FailSafeError);
    EXPECT_TRUE(lines().empty());
    keyboard->press(std::string("a"));
    EXPECT_EQ(lines().size(), 2u);

    // Once a touch or pen handler switched the paced fail-safe off, hotkeys go out from (0, 0).
    rec().clear_log();
    // This is set on the class, not on one keyboard, and covers the paced layer alone: copy logs
    // its five lines again while the scan code tap below still throws.
    platform::PacedInput::set_fail_safe(false);
    keyboard->copy();
    EXPECT_EQ(lines().size(), 5u);
    EXPECT_THROW(keyboard->up_arrow_press(), platform::FailSafeError);
}

TEST_F(KeyboardTest, PressSendsOneCompleteKeystrokeAtOnce) {
    // A plain character is sent by its Unicode value, 0x61 for a, while a special key is sent by
    // its virtual key code.
    keyboard->press(std::string("a"));
    keyboard->press(keyboard->special_key("shift"));
    EXPECT_EQ(lines(), (Lines{"virtual_key key_down a unicode=0x61 flags=0x4", "virtual_key key_up a unicode=0x61 flags=0x6",
                              "virtual_key key_down Shift_L vk=0xa0 flags=0x0",
                              "virtual_key key_up Shift_L vk=0xa0 flags=0x2"}));
    EXPECT_EQ(rec().paused(), 0);
    EXPECT_EQ(keyboard->special_keys().size(), 26u);
    // tab is not among the 26 special keys. Asked for directly it gives a KeyError; inside
    // key_combination the same name gives a ValueError.
    EXPECT_THROW(keyboard->special_key("tab"), KeyError);
}

TEST_F(KeyboardTest, KeyCombinationPressesAllThenReleasesInListOrder) {
    // Reduces each line to its layer, event and key. A line holds either " vk=" or " unicode=",
    // and a search that finds nothing leaves the text whole, so both cuts can be applied to every
    // line. Clearing the log lets each combination be checked alone.
    auto names = [&] {
        Lines out;
        for (const auto& line : lines()) out.push_back(line.substr(0, line.find(" vk=")).substr(0, line.find(" unicode=")));
        rec().clear_log();
        return out;
    };
    // The release follows the list, so ctrl comes up first, unlike the paced hotkeys, which
    // release in reverse.
    keyboard->key_combination(Value::array({"ctrl", "shift", "esc"}));
    EXPECT_EQ(names(), (Lines{"virtual_key key_down Control_L", "virtual_key key_down Shift_L",
                              "virtual_key key_down Escape", "virtual_key key_up Control_L",
                              "virtual_key key_up Shift_L", "virtual_key key_up Escape"}));
    // "c" is the character, never looked up; a plain text is taken character by character.
    keyboard->key_combination(Value::array({"ctrl", "c"}));
    EXPECT_EQ(names(), (Lines{"virtual_key key_down Control_L", "virtual_key key_down c", "virtual_key key_up Control_L",
                              "virtual_key key_up c"}));
    keyboard->key_combination("ab");
    EXPECT_EQ(names(), (Lines{"virtual_key key_down a", "virtual_key key_down b", "virtual_key key_up a",
                              "virtual_key key_up b"}));
    keyboard->key_combination(Value::array());
    EXPECT_TRUE(names().empty());
    EXPECT_EQ(rec().paused(), 0);
}

TEST_F(KeyboardTest, KeyCombinationWithABadNameLeavesNoKeyHeld) {
    // Names are case-sensitive. "Ctrl" fails as the first entry, before anything has been sent, so
    // there is nothing to release.
    EXPECT_THROW(keyboard->key_combination(Value::array({"Ctrl", "c"})), ValueError);
    EXPECT_TRUE(lines().empty());
    // Ctrl went down before "tab" failed: it comes up again.
    EXPECT_THROW(keyboard->key_combination(Value::array({"ctrl", "tab"})), ValueError);
    EXPECT_EQ(lines(), (Lines{"virtual_key key_down Control_L vk=0x11 flags=0x0",
                              "virtual_key key_up Control_L vk=0x11 flags=0x2"}));
    rec().clear_log();
    // Here a is sent and then the number 5 raises a TypeError. One line is logged and no release
    // follows: lifting the keys already pressed, as seen above, is done by key_combination.
    EXPECT_THROW(keyboard->press_release_keys(Value::array({"a", 5}), true), TypeError);
    EXPECT_EQ(lines().size(), 1u);
}

TEST_F(KeyboardTest, TypeWriteTypesThePhraseThenEnterAndPausesOnceAtTheEnd) {
    auto typed = [&] {
        Lines out;
        for (const auto& line : lines())
            if (line.find("key_down") != std::string::npos || line.find("pause") != std::string::npos)
                out.push_back(line.substr(0, line.find(" vk=")));
        rec().clear_log();
        return out;
    };
    // The capital H needs shift and i does not; enter closes the phrase, and one pause covers all
    // of it.
    keyboard->type_write("Hi");
    EXPECT_EQ(typed(), (Lines{"paced key_down shift", "paced key_down H", "paced key_down i", "paced key_down enter",
                              "paced pause 0.1"}));
    keyboard->type_write("");
    EXPECT_EQ(typed(), (Lines{"paced key_down enter", "paced pause 0.1"}));
    // The two escaped bytes are é in UTF-8. It yields no key event and no error, and typing goes
    // on with the exclamation mark, which needs shift.
    keyboard->type_write("caf\xc3\xa9!");
    EXPECT_EQ(typed(), (Lines{"paced key_down c", "paced key_down a", "paced key_down f", "paced key_down shift",
                              "paced key_down !", "paced key_down enter", "paced pause 0.1"}));
}

TEST_F(KeyboardTest, CodeOnlyScanCodeKeysRunOnSenderThreads) {
    keyboard->key_press("Enter");  // a tap lower-cases names longer than one character
    keyboard->key_down("Enter");   // key down and up do not
    keyboard->key_press("nosuchkey");
    // The seven pauses are three for the Enter tap, one for the key down and three for the unknown
    // name. Names that match no key still pause but send no key event, so enter goes down and up
    // just once.
    EXPECT_EQ(sent_sorted(), (Lines{"scan_code key_down enter scan=0x1c flags=0x8",
                                    "scan_code key_up enter scan=0x1c flags=0xa", "scan_code pause 0.1",
                                    "scan_code pause 0.1", "scan_code pause 0.1", "scan_code pause 0.1",
                                    "scan_code pause 0.1", "scan_code pause 0.1", "scan_code pause 0.1"}));
    rec().clear_log();
    keyboard->key_down("w");
    keyboard->key_up("w");
    // Both sends concern the same key, so the order is checked unsorted: the up must follow the
    // down.
    EXPECT_EQ(sent(), (Lines{"scan_code key_down w scan=0x11 flags=0x8", "scan_code pause 0.1",
                             "scan_code key_up w scan=0x11 flags=0xa", "scan_code pause 0.1"}));
}

// ---- the game senders

TEST_F(KeyboardTest, GameSendersTapPressAndReleaseByName) {
    directx_actions::Keyboard game;
    game.key_press("A");  // a single capital is not in the table
    game.key_down("Enter");
    game.key_up("Enter");
    game.key_down(nullptr);
    game.key_down(7);
    const auto none = sent();
    // Neither unknown names nor values that are not text may throw or send a key. Only key events
    // are counted, since pauses may still be logged.
    EXPECT_EQ(std::count_if(none.begin(), none.end(), [](const auto& l) { return l.find("key_") != std::string::npos; }), 0);
    rec().clear_log();
    game.key_press("a");
    EXPECT_EQ(sent(), (Lines{"scan_code key_down a scan=0x1e flags=0x8", "scan_code pause 0.1",
                             "scan_code key_up a scan=0x1e flags=0xa", "scan_code pause 0.1", "scan_code pause 0.1"}));
    rec().clear_log();
    rec().set_num_lock(true);
    game.key_down("up");
    EXPECT_EQ(sent(), (Lines{"scan_code key_down up scan=0xe0 flags=0x8", "scan_code key_down up scan=0x48 flags=0x9",
                             "scan_code pause 0.1"}));
}

TEST_F(KeyboardTest, WithoutThreadsAGameKeyUpIsStillSentAndNothingElseIs) {
    // Takes the place of the thread starter and fails with the exception type that std::thread
    // throws when the system cannot start a thread.
    auto refuse = [](std::function<void()>) -> std::thread {
        throw std::system_error(EAGAIN, std::generic_category(), "thread");
    };
    directx_actions::Keyboard game(refuse);
    directx_actions::Clicker clicker(refuse);
    ::testing::internal::CaptureStderr();
    game.key_down("w");
    game.key_press("a");
    clicker.left_click();
    // The down, the tap and the click are dropped without an exception, but the up is sent: losing
    // it could leave a key held down in the game.
    game.key_up("w");
    // Sent before the call returned: no thread is there to send it.
    EXPECT_EQ(lines(), (Lines{"scan_code key_up w scan=0x11 flags=0xa", "scan_code pause 0.1"}));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("sent on the calling thread"), std::string::npos) << err;
}

TEST_F(KeyboardTest, ClicksLandWhereTheCursorStands) {
    directx_actions::Clicker clicker;
    clicker.left_click();
    // A click is one event followed by one pause. Its dx and dy are 0, so the cursor stays at
    // (960, 540), as checked at the end.
    EXPECT_EQ(sent(), (Lines{"scan_code mouse left dx=0 dy=0 data=0 flags=0x6", "scan_code pause 0.1"}));
    rec().clear_log();
    clicker.right_click();
    EXPECT_EQ(sent(), (Lines{"scan_code mouse right dx=0 dy=0 data=0 flags=0x18", "scan_code pause 0.1"}));
    EXPECT_EQ(rec().GetCursorPos(), (platform::POINT{960, 540}));
}

TEST_F(KeyboardTest, GameSendersAtTheTopLeftCornerSendNothingAndTheCallerGoesOn) {
    rec().set_cursor({0, 0});
    directx_actions::Keyboard game;
    directx_actions::Clicker clicker;
    ::testing::internal::CaptureStderr();
    game.key_press("a");
    game.key_down("w");
    game.key_up("w");
    clicker.left_click();
    clicker.right_click();
    // Unlike up_arrow_press, which throws at the corner on the calling thread, key_press sends
    // from a sender thread, so the caller sees no exception.
    keyboard->key_press("a");
    // Draining while stderr is still captured keeps output from the sender threads inside the
    // capture.
    const auto at_corner = sent();
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(at_corner.empty());
}

}  // namespace
}  // namespace velquin
