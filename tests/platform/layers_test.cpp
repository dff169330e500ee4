/*
 * Drives three input layers over a RecordingPlatform, which turns every sent record and every
 * pause into a line of text, and compares those lines in order. MouseController and
 * KeyboardController send at once, while ScanCodeInput and PacedInput also pause and refuse to
 * send when the pointer is in the corner at (0, 0). Each of these two has its own static fail-safe
 * switch, so the fixture resets both around its tests. The hex flags in the expected lines are
 * Win32 input flags, such as 0x2 for left button down. The platform also simulates the cursor, the
 * screen and Num Lock, which some tests set first.
 */
#include "platform/input_layers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/recording.hpp"

namespace velquin::platform {
namespace {

using Lines = std::vector<std::string>;

class LayersTest : public ::testing::Test {
protected:
    // The switches outlive the input objects, so a test that turns one off would disarm the tests
    // after it. Setting them before and after also shields this fixture from other tests in the
    // process, and those from it.
    void SetUp() override {
        PacedInput::set_fail_safe(true);
        ScanCodeInput::set_fail_safe(true);
    }
    void TearDown() override {
        PacedInput::set_fail_safe(true);
        ScanCodeInput::set_fail_safe(true);
    }
    // GoogleTest creates a new fixture object for each test, so the log, the cursor and the Num
    // Lock state start fresh.
    RecordingPlatform rec;
};

// ---- virtual-key layer

TEST_F(LayersTest, MouseControllerSendsOneRecordPerButtonEventAndWheelTurn) {
    struct Case {
        const char* what;
        std::function<void(MouseController&)> call;
        Lines expected;
    };
    // A notch is 120 units and the product is truncated: 0.5 gives 60, and -1.99 gives -238.8,
    // sent as -238. Each axis is capped separately, and the vertical record goes first. A relative
    // move adds before it truncates: 200 - 3.9 = 196.1 becomes 196, where truncating the offset
    // first would give 197. Oversized coordinates are clamped to the 32-bit range and a NaN sends
    // nothing, because converting either straight to an integer is undefined in C++.
    const std::vector<Case> cases = {
        {"click", [](auto& m) { m.click(Button::left); },
         {"virtual_key mouse left dx=0 dy=0 data=0 flags=0x2", "virtual_key mouse left dx=0 dy=0 data=0 flags=0x4"}},
        {"double click", [](auto& m) { m.click(Button::left, 2); },
         {"virtual_key mouse left dx=0 dy=0 data=0 flags=0x2", "virtual_key mouse left dx=0 dy=0 data=0 flags=0x4",
          "virtual_key mouse left dx=0 dy=0 data=0 flags=0x2", "virtual_key mouse left dx=0 dy=0 data=0 flags=0x4"}},
        {"right press, release", [](auto& m) { m.press(Button::right); m.release(Button::right); },
         {"virtual_key mouse right dx=0 dy=0 data=0 flags=0x8", "virtual_key mouse right dx=0 dy=0 data=0 flags=0x10"}},
        {"half a notch", [](auto& m) { m.scroll(0, 0.5); }, {"virtual_key mouse wheel dx=0 dy=0 data=60 flags=0x800"}},
        {"backwards, truncated", [](auto& m) { m.scroll(0, -1.99); },
         {"virtual_key mouse wheel dx=0 dy=0 data=-238 flags=0x800"}},
        {"no steps", [](auto& m) { m.scroll(0, 0); }, {}},
        // However large the amount a gesture computes, one turn is at most 100 notches.
        {"a turn too large to send", [](auto& m) { m.scroll(-1e9, 1e300); },
         {"virtual_key mouse wheel dx=0 dy=0 data=12000 flags=0x800",
          "virtual_key mouse hwheel dx=0 dy=0 data=-12000 flags=0x1000"}},
        {"no number of steps", [](auto& m) { m.scroll(0, std::nan("")); }, {}},
        {"a placement beyond any screen", [](auto& m) { m.set_position(1e300, -1e300); },
         {"virtual_key set_cursor_pos 2147483647,-2147483648"}},
        {"negative placement truncates toward zero", [](auto& m) { m.set_position(-10.7, 5.9); },
         {"virtual_key set_cursor_pos -10,5"}},
        {"relative move reads then places", [](auto& m) { m.move(2.9, -3.9); },
         {"virtual_key set_cursor_pos 102,196"}},
    };
    for (const auto& c : cases) {
        // A new platform per row keeps the logs apart. The relative move is calculated from this
        // starting cursor.
        RecordingPlatform p(RecordingOptions{.cursor = {100, 200}});
        MouseController mouse(p);
        c.call(mouse);
        EXPECT_EQ(p.log_lines(), c.expected) << c.what;
        EXPECT_EQ(p.paused(), 0) << c.what;
    }
}

TEST_F(LayersTest, MouseMovesUpdateTheSimulatedCursor) {
    MouseController mouse(rec);
    mouse.set_position(300.5, 400.2);
    // The cursor already holds whole pixels, (300, 400), so this lands on (250, 410). The last
    // check below ends at 1079 because the default screen is 1080 pixels high and rows count from
    // 0.
    mouse.move(-50, 10);
    EXPECT_EQ(mouse.position(), (POINT{250, 410}));
    mouse.set_position(-500, 5000);  // kept on the virtual screen, as the system does
    EXPECT_EQ(mouse.position(), (POINT{0, 1079}));
}

TEST_F(LayersTest, KeyboardControllerSendsCharactersAndVirtualKeysAtOnce) {
    KeyboardController kb(rec);
    // Text goes out as a Unicode record, flag 0x4 with 0x2 added on release. A VirtualKey carries
    // its vk code instead, without 0x4.
    kb.tap(std::string("c"));
    kb.tap(VirtualKey{VK_LSHIFT});
    kb.press(std::string("\xc3\xa9"));  // é, one character of two bytes
    EXPECT_EQ(rec.log_lines(), (Lines{"virtual_key key_down c unicode=0x63 flags=0x4",
                                      "virtual_key key_up c unicode=0x63 flags=0x6",
                                      "virtual_key key_down Shift_L vk=0xa0 flags=0x0",
                                      "virtual_key key_up Shift_L vk=0xa0 flags=0x2",
                                      "virtual_key key_down \xc3\xa9 unicode=0xe9 flags=0x4"}));
    EXPECT_EQ(rec.paused(), 0);
}

TEST_F(LayersTest, KeyboardControllerRefusesTextsThatAreNotOneCharacter) {
    KeyboardController kb(rec);
    // Words such as tab are key names in the paced layer, but here a string means exactly one
    // character. A key without a character has to be passed as a VirtualKey.
    for (const char* bad : {"Ctrl", "tab", "", "ab"}) {
        try {
            kb.press(std::string(bad));
            // ADD_FAILURE records the problem and lets the loop go on to the remaining texts,
            // where FAIL would end the test.
            ADD_FAILURE() << "accepted " << bad;
        } catch (const ValueError& e) {
            EXPECT_EQ(e.parts().back(), std::string("\"") + bad + "\"");
        }
    }
    EXPECT_TRUE(rec.log().empty());
}

TEST_F(LayersTest, PressedScopeReleasesInReverseAlsoWhenTheBodyThrows) {
    KeyboardController kb(rec);
    try {
        // Keys go down in the constructor and up in the destructor. Stack unwinding runs that
        // destructor before the catch block is entered, so a throwing body cannot leave Control
        // held. The wheel record falls between the presses and the releases, which shows that both
        // keys are down while the body runs.
        KeyboardController::Pressed held(kb, {VirtualKey{VK_CONTROL}, std::string("z")});
        MouseController(rec).scroll(0, 1);
        throw std::runtime_error("body failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(rec.log_lines(), (Lines{"virtual_key key_down Control_L vk=0x11 flags=0x0",
                                      "virtual_key key_down z unicode=0x7a flags=0x4",
                                      "virtual_key mouse wheel dx=0 dy=0 data=120 flags=0x800",
                                      "virtual_key key_up z unicode=0x7a flags=0x6",
                                      "virtual_key key_up Control_L vk=0x11 flags=0x2"}));
}

TEST_F(LayersTest, PressedScopeWithABadKeyReleasesWhatWentDown) {
    KeyboardController kb(rec);
    // The second key throws while Control is already down. C++ does not run the destructor of an
    // object whose constructor failed, so the release has to come from the construction itself.
    EXPECT_THROW(KeyboardController::Pressed(kb, {VirtualKey{VK_CONTROL}, std::string("Ctrl")}), ValueError);
    EXPECT_EQ(rec.log_lines(), (Lines{"virtual_key key_down Control_L vk=0x11 flags=0x0",
                                      "virtual_key key_up Control_L vk=0x11 flags=0x2"}));
}

// ---- scan-code layer

TEST_F(LayersTest, ScanCodeKeysByExactNameWithAPauseAfterEach) {
    struct Case {
        const char* what;
        std::function<void(ScanCodeInput&)> call;
        Lines expected;
    };
    // Flag 0x8 marks a scan code, 0x2 a release and 0x1 an extended key, so an arrow going down is
    // 0x9. A name that is not found sends no record but still pauses. tap pauses after the down,
    // after the up and once more at its end, and it lower-cases only names longer than one
    // character. Left click joins down 0x2 and up 0x4 into 0x6. The move scales 960 of 1920 pixels
    // to 32768 of 65536 and adds 1.
    const std::vector<Case> cases = {
        {"down enter", [](auto& s) { s.key_down("enter"); },
         {"scan_code key_down enter scan=0x1c flags=0x8", "scan_code pause 0.1"}},
        {"down Enter: not in the table", [](auto& s) { s.key_down("Enter"); }, {"scan_code pause 0.1"}},
        {"up w", [](auto& s) { s.key_up("w"); }, {"scan_code key_up w scan=0x11 flags=0xa", "scan_code pause 0.1"}},
        {"tap Enter is lower-cased", [](auto& s) { s.tap("Enter"); },
         {"scan_code key_down enter scan=0x1c flags=0x8", "scan_code pause 0.1",
          "scan_code key_up enter scan=0x1c flags=0xa", "scan_code pause 0.1", "scan_code pause 0.1"}},
        {"tap A: one character, not lowered, not found", [](auto& s) { s.tap("A"); },
         {"scan_code pause 0.1", "scan_code pause 0.1", "scan_code pause 0.1"}},
        {"arrow without Num Lock", [](auto& s) { s.key_down("up"); },
         {"scan_code key_down up scan=0x48 flags=0x9", "scan_code pause 0.1"}},
        {"left click: down and up in one record", [](auto& s) { s.click(Button::left); },
         {"scan_code mouse left dx=0 dy=0 data=0 flags=0x6", "scan_code pause 0.1"}},
        {"right click", [](auto& s) { s.click(Button::right); },
         {"scan_code mouse right dx=0 dy=0 data=0 flags=0x18", "scan_code pause 0.1"}},
        {"absolute move scaled by the primary screen", [](auto& s) { s.move_to(960, 540); },
         {"scan_code mouse dx=32769 dy=32769 data=0 flags=0x8001", "scan_code pause 0.1"}},
    };
    for (const auto& c : cases) {
        RecordingPlatform p;
        ScanCodeInput s(p);
        c.call(s);
        EXPECT_EQ(p.log_lines(), c.expected) << c.what;
    }
}

TEST_F(LayersTest, ArrowsUnderNumLockCarryTheExtendedPrefix) {
    // With Num Lock on, an arrow is accompanied by a 0xe0 record of its own. It comes before the
    // arrow on a press and after it on a release, so the prefix encloses the key, and the pair
    // shares one pause.
    rec.set_num_lock(true);
    ScanCodeInput s(rec);
    s.key_down("up");
    s.key_up("left");
    s.key_down("a");  // not an arrow: no prefix
    EXPECT_EQ(rec.log_lines(), (Lines{"scan_code key_down up scan=0xe0 flags=0x8",
                                      "scan_code key_down up scan=0x48 flags=0x9", "scan_code pause 0.1",
                                      "scan_code key_up left scan=0x4b flags=0xb",
                                      "scan_code key_up left scan=0xe0 flags=0xa", "scan_code pause 0.1",
                                      "scan_code key_down a scan=0x1e flags=0x8", "scan_code pause 0.1"}));
}

TEST_F(LayersTest, AbsoluteMoveLandsOnThePixelAskedFor) {
    ScanCodeInput s(rec);
    for (POINT p : {POINT{0, 0}, POINT{1, 1}, POINT{960, 540}, POINT{1919, 1079}, POINT{7, 1000}}) {
        // Starts away from every target, so a move that had no effect would be noticed. Pixel 1
        // shows why the scaled value has 1 added: 65536 / 1920 truncates to 34, which scales back
        // to 0.996 and would land on pixel 0, while 35 gives 1.03 and lands on 1.
        rec.set_cursor({500, 500});
        s.move_to(p.x, p.y);
        EXPECT_EQ(rec.GetCursorPos(), p);
    }
}

TEST(RecordingTest, AbsoluteMoveOverTheVirtualDesktopReachesASecondMonitor) {
    RecordingOptions o;
    o.virtual_screen = RECT{-1280, 0, 1920, 1080};  // a monitor left of the primary
    RecordingPlatform rec(o);
    INPUT in{};
    in.type = INPUT_MOUSE;
    // ABSOLUTE makes dx and dy positions on a 65536-step scale instead of offsets, and VIRTUALDESK
    // stretches that scale over all monitors.
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
    in.mi.dx = 65536 / 4;  // a quarter of 3200 pixels from the left edge at -1280
    in.mi.dy = 65536 / 2;
    rec.SendInput(Layer::system, "", in);
    EXPECT_EQ(rec.GetCursorPos(), (POINT{-480, 540}));
    // The same dx now spans only the 1920 primary pixels, counted from 0: 16384 * 1920 / 65536 =
    // 480. The y result does not change because both areas are 1080 pixels high.
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;  // over the primary screen only
    rec.SendInput(Layer::system, "", in);
    EXPECT_EQ(rec.GetCursorPos(), (POINT{480, 540}));
}

TEST_F(LayersTest, ScanCodeFailSafeAtTheCornerSendsNothing) {
    rec.set_cursor({0, 0});
    ScanCodeInput s(rec);
    PacedInput::set_fail_safe(false);  // a separate setting
    // The pointer is checked before anything is sent or paused, which is why the log below is
    // completely empty. Turning off the paced switch above makes no difference to this layer.
    EXPECT_THROW(s.key_down("w"), FailSafeError);
    EXPECT_THROW(s.key_up("w"), FailSafeError);
    EXPECT_THROW(s.tap("w"), FailSafeError);
    EXPECT_THROW(s.click(Button::left), FailSafeError);
    EXPECT_THROW(s.move_to(10, 10), FailSafeError);
    EXPECT_TRUE(rec.log().empty());
    // The pointer is still at (0, 0), so with the check left on this call would throw like the one
    // above.
    s.move_to(10, 10, /*check_fail_safe=*/false);  // the touch and pen pointer re-show
    EXPECT_EQ(rec.GetCursorPos(), (POINT{10, 10}));
}

// A clock whose first sleep puts the pointer in the corner, as a user might mid-tap.
class CornerOnSleep : public Clock {
public:
    // Keeps a reference to the caller's pointer because the platform takes the clock as an option
    // and therefore has to be built after it. Setting that pointer later arms the clock; while it
    // is null, sleep does nothing.
    explicit CornerOnSleep(RecordingPlatform*& rec) : rec_(rec) {}
    double monotonic() override { return 0; }
    double wall() override { return 0; }
    // The duration is ignored, so a pause returns at once and costs the test no real time.
    void sleep(double) override {
        if (rec_) rec_->set_cursor({0, 0});
    }

private:
    RecordingPlatform*& rec_;
};

TEST_F(LayersTest, ATapWhoseDownWentOutAlwaysSendsItsUp) {
    // The order of these locals matters. They are destroyed in reverse, so the clock outlives the
    // platform that uses it, and the pointer outlives the clock that refers to it.
    RecordingPlatform* target = nullptr;
    CornerOnSleep clock(target);
    RecordingPlatform p(RecordingOptions{.clock = &clock});
    target = &p;
    ScanCodeInput s(p);
    // The pause after the down moves the pointer into the corner. The up is still sent, since
    // throwing at that point would leave w held down, and only then does the error come. The log
    // therefore has two pauses, not the three of an undisturbed tap.
    EXPECT_THROW(s.tap("w"), FailSafeError);
    EXPECT_EQ(p.log_lines(), (Lines{"scan_code key_down w scan=0x11 flags=0x8", "scan_code pause 0.1",
                                    "scan_code key_up w scan=0x11 flags=0xa", "scan_code pause 0.1"}));
}

// ---- paced layer

TEST_F(LayersTest, PacedHotkeysReleaseInReverseAndPauseOnce) {
    PacedInput paced(rec);
    // Modifiers must be down before tab and stay down until it is up, so the releases mirror the
    // presses. All six records share one pause, whereas the scan-code layer pauses after each key
    // event.
    paced.hotkey({"ctrl", "shift", "tab"});
    EXPECT_EQ(rec.log_lines(), (Lines{"paced key_down ctrl vk=0x11 flags=0x0", "paced key_down shift vk=0x10 flags=0x0",
                                      "paced key_down tab vk=0x9 flags=0x0", "paced key_up tab vk=0x9 flags=0x2",
                                      "paced key_up shift vk=0x10 flags=0x2", "paced key_up ctrl vk=0x11 flags=0x2",
                                      "paced pause 0.1"}));
}

TEST_F(LayersTest, PacedKeyNames) {
    struct Case {
        std::vector<std::string> hotkey;
        Lines keys;  // key_down lines without the pause
    };
    // F1 is found despite its capital, and the log keeps the spelling it was given. page_up is not
    // another name for pageup, and f25 has no key. Unknown names are dropped without an error,
    // even when every name in the hotkey is unknown.
    const std::vector<Case> cases = {
        {{"win", "r"}, {"paced key_down win vk=0x5b flags=0x0", "paced key_down r vk=0x52 flags=0x0"}},
        {{"alt", "f4"}, {"paced key_down alt vk=0x12 flags=0x0", "paced key_down f4 vk=0x73 flags=0x0"}},
        {{"pageup"}, {"paced key_down pageup vk=0x21 flags=0x0"}},
        {{"pagedown"}, {"paced key_down pagedown vk=0x22 flags=0x0"}},
        {{"volumeup"}, {"paced key_down volumeup vk=0xaf flags=0x0"}},
        {{"volumedown"}, {"paced key_down volumedown vk=0xae flags=0x0"}},
        {{"esc"}, {"paced key_down esc vk=0x1b flags=0x0"}},
        {{"space"}, {"paced key_down space vk=0x20 flags=0x0"}},
        {{"F1"}, {"paced key_down F1 vk=0x70 flags=0x0"}},
        {{"page_up", "nonsense"}, {}},
        {{"f25"}, {}},
        {{"f99999999999"}, {}},  // too long for a number: no key, not a failure
    };
    for (const auto& c : cases) {
        RecordingPlatform p;
        PacedInput(p).hotkey(c.hotkey);
        Lines downs;
        // Only the presses are compared, since the release order is checked by the previous test.
        for (const auto& line : p.log_lines())
            if (line.find("key_down") != std::string::npos) downs.push_back(line);
        EXPECT_EQ(downs, c.keys) << c.hotkey.front();
        // The pause happens once per hotkey, also when no key was sent.
        EXPECT_EQ(p.paused(), 0.1);
    }
}

TEST_F(LayersTest, PacedTypingHoldsShiftWhereNeededAndSkipsWhatHasNoKey) {
    PacedInput paced(rec);
    // Shift is pressed and released around each character that needs it, so B and ! get a pair
    // each instead of sharing one. The ! is typed as shifted 1, code 0x31. The accented letter has
    // no key and is passed over without an error, the newline becomes enter, and the whole text
    // ends in one pause.
    paced.typewrite("aB!\xc3\xa9\n");
    EXPECT_EQ(rec.log_lines(), (Lines{"paced key_down a vk=0x41 flags=0x0", "paced key_up a vk=0x41 flags=0x2",
                                      "paced key_down shift vk=0x10 flags=0x0", "paced key_down B vk=0x42 flags=0x0",
                                      "paced key_up B vk=0x42 flags=0x2", "paced key_up shift vk=0x10 flags=0x2",
                                      "paced key_down shift vk=0x10 flags=0x0", "paced key_down ! vk=0x31 flags=0x0",
                                      "paced key_up ! vk=0x31 flags=0x2", "paced key_up shift vk=0x10 flags=0x2",
                                      "paced key_down enter vk=0xd flags=0x0", "paced key_up enter vk=0xd flags=0x2",
                                      "paced pause 0.1"}));
}

TEST_F(LayersTest, PacedPressIsDownThenUpThenAPause) {
    PacedInput(rec).press("right");
    EXPECT_EQ(rec.log_lines(), (Lines{"paced key_down right vk=0x27 flags=0x0", "paced key_up right vk=0x27 flags=0x2",
                                      "paced pause 0.1"}));
}

TEST_F(LayersTest, PacedFailSafeUntilSwitchedOffForTheProcess) {
    rec.set_cursor({0, 0});
    PacedInput paced(rec);
    // The corner check precedes the first key, so a refused hotkey leaves no modifier held down.
    EXPECT_THROW(paced.hotkey({"ctrl", "c"}), FailSafeError);
    EXPECT_THROW(paced.press("a"), FailSafeError);
    EXPECT_THROW(paced.typewrite("a"), FailSafeError);
    EXPECT_TRUE(rec.log().empty());
    PacedInput::set_fail_safe(false);
    // The switch is static, so a newly made object sees it too. The five lines expected next are
    // two presses, two releases and one pause.
    PacedInput(rec).hotkey({"ctrl", "c"});  // a later user of the layer is affected too
    EXPECT_EQ(rec.log_lines().size(), 5u);
    // The pointer is still in the corner and the scan-code switch is still on, so this layer keeps
    // refusing.
    EXPECT_THROW(ScanCodeInput(rec).key_down("w"), FailSafeError);
    KeyboardController(rec).tap(std::string("a"));  // no fail-safe at all
}

}  // namespace
}  // namespace velquin::platform
