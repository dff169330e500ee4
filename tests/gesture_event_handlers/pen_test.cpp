/*
 * Checks the pen on two levels against a recording platform that logs calls as text lines. Tests
 * that build Pen directly look at the pointer record, the injected flags, pressure and position,
 * and the printed results. Tests that use make_handler drive DesktopPenInput, which injects at the
 * system pointer and holds pressure and eraser state between strokes. Expected lines are in call
 * order, so a swapped injection, mouse move or pause fails just as a wrong value does. Refusals
 * are set up through queued results or recording options before the calls they affect.
 */
#include "gesture_event_handlers/desktop_pen.hpp"

#include "gesture_event_handlers/area_of_interest.hpp"
#include "gesture_event_handlers/monitor_tracker.hpp"
#include "gesture_event_handlers/pen_input.hpp"
#include "handler_test_support.hpp"

namespace velquin {
namespace {

using platform::POINT;

class PenTest : public testing::HandlerTest {
protected:
    // Construction prints and logs, so the output is kept in printed and the log is cleared; a
    // test then sees only its own calls. The capture ends here because GoogleTest allows one
    // stdout capture at a time and tests start their own afterwards.
    std::shared_ptr<DesktopPenInput> make_handler() {
        auto aoi = std::make_shared<AreaOfInterest>(view.access(), std::make_shared<MonitorTracker>());
        ::testing::internal::CaptureStdout();
        auto pen = std::make_shared<DesktopPenInput>(aoi);
        printed = ::testing::internal::GetCapturedStdout();
        rec().clear_log();
        return pen;
    }
    std::string printed;
    const std::string inject = "pen inject_pen ";
};

TEST_F(PenTest, RecordFieldsFromConstructionOn) {
    ::testing::internal::CaptureStdout();
    Pen pen;
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Initalised Pen Input\n");
    EXPECT_EQ(lines(), (std::vector<std::string>{"pen create_pen_device 3 1 1"}));
    EXPECT_NE(pen.dev, nullptr);
    EXPECT_EQ(pen.pointerTypeInfo.type, platform::PT_PEN);
    const auto& p = pen.pointerTypeInfo.DUMMYUNIONNAME.penInfo;
    EXPECT_EQ(p.pointerInfo.pointerType, platform::PT_PEN);
    EXPECT_EQ(p.pointerInfo.pointerFlags, 0);
    // This starting position stays in the record until a call gives the pen a point, which is why
    // a lift before the first down is logged at 950,540.
    EXPECT_EQ(p.pointerInfo.ptPixelLocation, (POINT{950, 540}));
    EXPECT_EQ(p.penFlags, 0);
    EXPECT_EQ(p.penMask, 1);
    EXPECT_EQ(p.pressure, 1000u);
    EXPECT_EQ(p.rotation, 0u);
    EXPECT_EQ(p.tiltX, 0);
    EXPECT_EQ(p.pointerInfo.hwndTarget, nullptr);
}

TEST_F(PenTest, StrokeSequence) {
    Pen pen;
    rec().clear_log();
    ::testing::internal::CaptureStdout();
    // The lift uses the position in the record, while the point passed in steers only the mouse
    // move. On a 1920 by 1080 desktop, 10 * 65536 / 1920 truncates to 341 and one more gives
    // dx=342; 20 * 65536 / 1080 truncates to 1213, giving dy=1214.
    pen.penup(POINT{10, 20});  // a lift on a pen that never went down, where the record stands
    pen.pendown(POINT{100, 200}, 300, true);
    // pendown sends 0x10006 and then leaves the update flags in the record, ready for the next
    // update_pen_info, which goes out as 0x20006.
    EXPECT_EQ(pen.pointerTypeInfo.DUMMYUNIONNAME.penInfo.pointerInfo.pointerFlags, CONTACT_UPDATE);
    pen.update_pen_info(POINT{110, 210}, 400);
    // The lift goes out at 110,210, the last point sent, and not at 500,500. Repeating the call
    // sends the same lift and mouse move again, as penup does not check whether the pen is down.
    pen.penup(POINT{500, 500});
    pen.penup(POINT{500, 500});
    // The flags return from 0x40000 to 0x20006 here, and the eraser bit 0x4 set by pendown is
    // still in the record.
    pen.update_pen_info(POINT{10, 10}, 1843);  // after a lift; no clamping
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "released pen\nreleased pen\nreleased pen\n");
    const std::string jiggle_500 = "scan_code mouse dx=17067 dy=30341 data=0 flags=0xc001";
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           inject + "flags=0x40000 pen=0x0 mask=0x1 pressure=1000 at=950,540",
                           "scan_code mouse dx=342 dy=1214 data=0 flags=0xc001", "scan_code pause 0.1",
                           inject + "flags=0x10006 pen=0x4 mask=0x1 pressure=300 at=100,200",
                           inject + "flags=0x20006 pen=0x4 mask=0x1 pressure=400 at=110,210",
                           inject + "flags=0x40000 pen=0x4 mask=0x1 pressure=400 at=110,210",
                           jiggle_500, "scan_code pause 0.1",
                           inject + "flags=0x40000 pen=0x4 mask=0x1 pressure=400 at=110,210",
                           jiggle_500, "scan_code pause 0.1",
                           inject + "flags=0x20006 pen=0x4 mask=0x1 pressure=1843 at=10,10"}));
}

TEST_F(PenTest, TapReportsItsDownAndLiftsAtThePoint) {
    Pen pen;
    rec().clear_log();
    // The results are used up in call order: down and lift of the first tap are accepted, then the
    // down of the second is refused. Its lift finds the queue empty and is accepted.
    rec().queue_pen_inject_results({true, true, false});
    ::testing::internal::CaptureStdout();
    pen.pentap(POINT{100, 200}, 300, false);
    pen.pentap(POINT{100, 200}, 300, true);  // refused down: the lift still goes out
    // One line per tap: the text follows the result of the down, and the accepted lift after the
    // refused down prints nothing.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Pen Down Succeeded!\nFailed with Error: The parameter is incorrect.\n");
    EXPECT_EQ(pen.pointerTypeInfo.DUMMYUNIONNAME.penInfo.pointerInfo.pointerFlags, CONTACT_UP);
    const std::string jiggle = "scan_code mouse dx=3414 dy=12137 data=0 flags=0xc001";
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           inject + "flags=0x10006 pen=0x0 mask=0x1 pressure=300 at=100,200",
                           inject + "flags=0x40000 pen=0x0 mask=0x1 pressure=300 at=100,200", jiggle,
                           "scan_code pause 0.1",
                           inject + "flags=0x10006 pen=0x4 mask=0x1 pressure=300 at=100,200 (refused)",
                           inject + "flags=0x40000 pen=0x4 mask=0x1 pressure=300 at=100,200", jiggle,
                           "scan_code pause 0.1"}));
}

TEST_F(PenTest, FailedDeviceCreationIsSilentUntilATap) {
    platform::RecordingOptions o;
    o.pen_create_result = false;
    o.pen_inject_result = false;
    use_platform(o);
    ::testing::internal::CaptureStdout();
    Pen pen;
    pen.pendown(POINT{1, 1}, 1, false);
    pen.pentap(POINT{1, 1}, 1, false);
    // The refused pendown is silent; this single line comes from pentap.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Failed with Error: The parameter is incorrect.\n");
    EXPECT_EQ(pen.dev, nullptr);
}

TEST_F(PenTest, HandlerKeepsPressureAndEraserBetweenStrokes) {
    auto pen = make_handler();
    EXPECT_EQ(printed, "Initalised Pen Input\n");
    const std::string at = " at=960,540";  // the pointer where the recording desktop starts it
    pen->press();
    // Changing the pressure injects nothing by itself. The 800 shows up with the next update_pen,
    // and the second press starts with it instead of the initial 500.
    pen->update_pressure(800);
    pen->eraser_activate();  // the stroke already down keeps its end
    pen->update_pen();
    ::testing::internal::CaptureStdout();
    pen->release();
    ::testing::internal::GetCapturedStdout();
    pen->press();
    // The eraser choice is taken at press, so the stroke in progress keeps pen=0x4 in the update
    // that follows, while the new pressure of 1843 applies at once.
    pen->eraser_deactivate();
    pen->update_pressure(1843);
    pen->update_pen();
    auto got = rec().log_lines(platform::Layer::pen);
    EXPECT_EQ(got, (std::vector<std::string>{
                       inject + "flags=0x10006 pen=0x0 mask=0x1 pressure=500" + at,
                       inject + "flags=0x20006 pen=0x0 mask=0x1 pressure=800" + at,
                       inject + "flags=0x40000 pen=0x0 mask=0x1 pressure=800" + at,
                       inject + "flags=0x10006 pen=0x4 mask=0x1 pressure=800" + at,
                       inject + "flags=0x20006 pen=0x4 mask=0x1 pressure=1843" + at}));
}

TEST_F(PenTest, PenOperationsLandWhereThePointerIsNow) {
    auto pen = make_handler();
    pen->press();
    pen->move_cursor(0.25, 0.25);  // moves the pointer only
    // The single entry is the press; move_cursor logs nothing on the pen layer.
    EXPECT_EQ(rec().log_lines(platform::Layer::pen).size(), 1u);
    rec().set_cursor(POINT{300, 400});  // the physical mouse moves it elsewhere
    // The position is read from the system pointer at this moment, so 300,400 is injected and not
    // the point move_cursor set.
    pen->update_pen();
    EXPECT_EQ(rec().log_lines(platform::Layer::pen).back(),
              inject + "flags=0x20006 pen=0x0 mask=0x1 pressure=500 at=300,400");
}

TEST_F(PenTest, HandlerSmoothsThePointer) {
    testing::set_config("handlers/mouse/smoothing", 3);
    auto pen = make_handler();
    // Camera x 100/1920 / 2 ... maps to desktop x 100, 200, 300 at y 100.
    for (double px : {100.0, 200.0, 300.0}) pen->move_cursor(px / 1920 / 2, 100.0 / 1080 / 2);
    // With a window of three the x values are 100, then (100 + 200) / 2 = 150, then (100 + 200 +
    // 300) / 3 = 200; y stays 100 throughout.
    EXPECT_EQ(lines(), (std::vector<std::string>{"virtual_key set_cursor_pos 100,100", "virtual_key set_cursor_pos 150,100",
                                                 "virtual_key set_cursor_pos 200,100"}));
    // A new handler is built after the setting changes, and make_handler also clears the earlier
    // moves from the log. With a window of one, 100.7 and 200.2 pass through unaveraged and are
    // truncated to 100 and 200.
    testing::set_config("handlers/mouse/smoothing", 1);
    auto single = make_handler();
    single->move_cursor(100.7 / 1920 / 2, 200.2 / 1080 / 2);
    EXPECT_EQ(lines(), (std::vector<std::string>{"virtual_key set_cursor_pos 100,200"}));
}

TEST_F(PenTest, TapAndReleaseAtTheCornerNeverTripTheFailSafe) {
    auto pen = make_handler();
    EXPECT_FALSE(platform::PacedInput::fail_safe());
    // The corner 0,0 is where the fail-safe would trip, so both calls run with the pointer already
    // there.
    rec().set_cursor(POINT{0, 0});
    ::testing::internal::CaptureStdout();
    EXPECT_NO_THROW(pen->tap());
    EXPECT_NO_THROW(pen->release());
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(rec().GetCursorPos(), (POINT{0, 0}));
}

}  // namespace
}  // namespace velquin
