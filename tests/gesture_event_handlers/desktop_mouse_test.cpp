#include "gesture_event_handlers/desktop_mouse.hpp"

#include "gesture_event_handlers/area_of_interest.hpp"
#include "gesture_event_handlers/monitor_tracker.hpp"
#include "handler_test_support.hpp"

namespace velquin {
namespace {

class MouseTest : public testing::HandlerTest {
protected:
    std::shared_ptr<AOIMouse> aoi_mouse() {
        auto aoi = std::make_shared<AreaOfInterest>(view.access(), std::make_shared<MonitorTracker>());
        auto mouse = std::make_shared<AOIMouse>(aoi);
        rec().clear_log();
        return mouse;
    }
};

TEST_F(MouseTest, SetPosSendsOneTruncatedRelativeRecord) {
    set_pos(2.9, -2.9);
    set_pos(0, 0);
    auto log = rec().log();
    ASSERT_EQ(log.size(), 2u);
    const auto& in = std::get<platform::INPUT>(log[0].record);
    EXPECT_EQ(in.type, platform::INPUT_MOUSE);
    EXPECT_EQ(in.mi.dwFlags, platform::MOUSEEVENTF_MOVE);
    EXPECT_NE(in.mi.dwExtraInfo, 0u);
    EXPECT_EQ(lines(), (std::vector<std::string>{"system mouse dx=2 dy=-2 data=0 flags=0x1",
                                                 "system mouse dx=0 dy=0 data=0 flags=0x1"}));
}

TEST_F(MouseTest, DesktopMouseSmoothsAbsolutePlacementAndTruncatesTowardZero) {
    testing::set_config("handlers/mouse/smoothing", 2);
    DesktopMouse mouse(std::make_shared<MonitorTracker>());  // work area 1920 x 1040
    mouse.move_cursor(0.5, 0.5);                             // first placement lands exactly
    mouse.move_cursor(0.5 + 100.0 / 1920, 0.5);              // window 2: half-way there
    mouse.move_cursor_pixel(-21.4 - 1060, 11.8 - 520);       // averaged with (1060, 520): (-10.7, 5.9)
    EXPECT_EQ(lines(), (std::vector<std::string>{"virtual_key set_cursor_pos 960,520",
                                                 "virtual_key set_cursor_pos 1010,520",
                                                 "virtual_key set_cursor_pos -10,5"}));
}

TEST_F(MouseTest, AOIMouseEdgePush) {
    struct Case {
        const char* hand;
        double x, y;
        std::vector<std::string> pushes;
    };
    const std::string none = "";
    // y = 0.25 (120 of 480) gives no vertical push, so only the horizontal one shows.
    const Case cases[] = {
        {"Left", 0.5, 0.25, {"dx=35 dy=0"}},
        {"Left", 0.1, 0.25, {"dx=-7 dy=0"}},
        {"Left", 0.390625, 0.25, {}},  // exactly 250: no push
        {"Left", 0.2, 0.25, {}},
        {"Left", -0.05, 0.25, {"dx=0 dy=0"}},  // clamped to the frame first: never pushes away from the edge
        {"Left", 1.3, 0.25, {"dx=70 dy=0"}},
        {"Right", 0.9, 0.25, {"dx=63 dy=0"}},
        {"Right", 0.5, 0.25, {"dx=-35 dy=0"}},
        {"Right", 0.7, 0.25, {}},
        {"Rihgt", 0.9, 0.25, {}},  // any other hand: no horizontal push
        {"Left", 0.2, 0.5, {"dx=0 dy=35"}},
        {"Left", 0.2, 0.1, {"dx=0 dy=-7"}},
        {"Left", 0.2, -0.5, {"dx=0 dy=0"}},
    };
    for (const auto& c : cases) {
        testing::set_config("modules/hand/dom_hand", c.hand);
        auto mouse = aoi_mouse();
        mouse->move_cursor(c.x, c.y);
        auto got = lines();
        ASSERT_FALSE(got.empty());
        got.pop_back();  // the move to the averaged aim
        std::vector<std::string> want;
        for (const auto& p : c.pushes) want.push_back("system mouse " + p + " data=0 flags=0x1");
        EXPECT_EQ(got, want) << c.hand << " x=" << c.x << " y=" << c.y;
    }
}

TEST_F(MouseTest, AOIMouseStartsAtTheMappedPointAndMovesByItsFiveCallAverage) {
    auto mouse = aoi_mouse();
    // Both points lie in the no-push bands; (0.2, 0.3) maps to desktop (768, 648), (0.25, 0.25)
    // to (960, 540), where the pointer starts.
    mouse->move_cursor(0.2, 0.3);   // the whole way there, and no further
    mouse->move_cursor(0.2, 0.3);
    mouse->move_cursor(0.25, 0.25);  // a fifth of the way: (806.4, 626.4)
    EXPECT_EQ(lines(), (std::vector<std::string>{"system mouse dx=-192 dy=108 data=0 flags=0x1",
                                                 "system mouse dx=0 dy=0 data=0 flags=0x1",
                                                 "system mouse dx=38 dy=-22 data=0 flags=0x1"}));
    // A mode that moves it is mapped in again: it starts afresh from where the pointer is.
    rec().set_cursor({100, 100});
    mouse->restart_pointer();
    mouse->move_cursor(0.25, 0.25);
    EXPECT_EQ(rec().GetCursorPos().x, 960);
    EXPECT_EQ(rec().GetCursorPos().y, 540);
}

TEST_F(MouseTest, ButtonsAreSentAsRecordsAtThePointer) {
    DesktopMouse mouse(std::make_shared<MonitorTracker>());
    mouse.left_click();
    mouse.right_press();
    mouse.right_release();
    mouse.double_click();
    mouse.left_press();
    mouse.left_release();
    mouse.right_click();
    const std::string d = "virtual_key mouse ";
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           d + "left dx=0 dy=0 data=0 flags=0x2", d + "left dx=0 dy=0 data=0 flags=0x4",
                           d + "right dx=0 dy=0 data=0 flags=0x8", d + "right dx=0 dy=0 data=0 flags=0x10",
                           d + "left dx=0 dy=0 data=0 flags=0x2", d + "left dx=0 dy=0 data=0 flags=0x4",
                           d + "left dx=0 dy=0 data=0 flags=0x2", d + "left dx=0 dy=0 data=0 flags=0x4",
                           d + "left dx=0 dy=0 data=0 flags=0x2", d + "left dx=0 dy=0 data=0 flags=0x4",
                           d + "right dx=0 dy=0 data=0 flags=0x8", d + "right dx=0 dy=0 data=0 flags=0x10"}));
}

TEST_F(MouseTest, RelativeMoveIsUnsmoothed) {
    testing::set_config("handlers/mouse/smoothing", 4);
    DesktopMouse mouse(std::make_shared<MonitorTracker>());  // the pointer starts at (960, 540)
    mouse.move_cursor_relative(10.9, -20.2);
    EXPECT_EQ(lines(), (std::vector<std::string>{"virtual_key set_cursor_pos 970,519"}));
}

TEST_F(MouseTest, ScrollAndZoomWheelDeltas) {
    // The shipped speed is 10: the wheel turns by the event's speed times it.
    for (double speed : {1.0, 10.0}) {
        SCOPED_TRACE(speed);
        testing::set_config("handlers/scroll/speed", speed);
        DesktopMouse scrolling(std::make_shared<MonitorTracker>());
        rec().clear_log();
        scrolling.scroll(0.5);
        scrolling.scroll(0);
        scrolling.scroll(-1.3);
        const std::string wheel = "virtual_key mouse wheel dx=0 dy=0 data=";
        EXPECT_EQ(lines(), (std::vector<std::string>{wheel + std::to_string(static_cast<int>(60 * speed)) + " flags=0x800",
                                                     wheel + std::to_string(static_cast<int>(-156 * speed)) + " flags=0x800"}));
    }
    testing::set_config("handlers/zoom/speed", 2);
    testing::set_config("handlers/zoom/smoothing", 2);
    DesktopMouse mouse(std::make_shared<MonitorTracker>());
    rec().clear_log();
    mouse.zoom(0.5);  // amount 1.0: a whole notch
    mouse.zoom(0);    // the product is averaged: (1.0 + 0) / 2, half a notch kept
    mouse.zoom(0);    // window now holds 0, 0: nothing
    mouse.zoom(0.5);  // (0 + 1.0) / 2: with the half kept, a notch
    const std::string down = "virtual_key key_down Control_L vk=0x11 flags=0x0";
    const std::string up = "virtual_key key_up Control_L vk=0x11 flags=0x2";
    const std::string notch = "virtual_key mouse wheel dx=0 dy=0 data=120 flags=0x800";
    EXPECT_EQ(lines(), (std::vector<std::string>{down, notch, up, down, notch, up}));
}

// A zoom moves the hands a little each frame: Ctrl goes down only around a turn of whole notches,
// never alone (on common desktops a lone Ctrl tap is a shortcut of its own), and the notches are
// those the frames' amounts add up to, a turn the other way dropping what was left of one.
TEST_F(MouseTest, ZoomPressesCtrlOnlyAroundAWheelTurn) {
    testing::set_config("handlers/zoom/speed", 1);
    testing::set_config("handlers/zoom/smoothing", 1);
    DesktopMouse mouse(std::make_shared<MonitorTracker>());
    rec().clear_log();
    std::vector<double> speeds(9, 0.125);  // an eighth of a notch each: one notch and an eighth
    speeds.push_back(0);
    speeds.push_back(-0.0625);  // the other way: the eighth left forward goes
    speeds.push_back(-1);       // a notch and a sixteenth back: one notch out
    for (double s : speeds) mouse.zoom(s);
    const std::string down = "virtual_key key_down Control_L vk=0x11 flags=0x0";
    const std::string up = "virtual_key key_up Control_L vk=0x11 flags=0x2";
    const std::string wheel = "virtual_key mouse wheel dx=0 dy=0 data=";
    EXPECT_EQ(lines(), (std::vector<std::string>{down, wheel + "120 flags=0x800", up, down, wheel + "-120 flags=0x800", up}));
}

}  // namespace
}  // namespace velquin
