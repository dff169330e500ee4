/*
 * Checks the recording platform, which writes each input call to a text log instead of sending it.
 * Each test makes calls, straight or by way of an input layer, and compares the log, the cursor
 * the platform keeps or the results it hands back. The options given at construction set the
 * screens, the starting cursor, the clock and which calls are refused; a refused call is logged as
 * well, ending in "(refused)". Only the first test installs a platform for the process; the others
 * use local objects.
 */
#include "platform/recording.hpp"

#include <gtest/gtest.h>

#include "platform/input_layers.hpp"

namespace velquin::platform {
namespace {

using Lines = std::vector<std::string>;

TEST(Recording, InstalledForTheProcessByTheGuardAndRestoredAfter) {
    {
        ScopedPlatform<RecordingPlatform> rec;
        EXPECT_EQ(&current_platform(), &*rec);
        // No platform is passed, so this goes to the one installed for the process; its line in
        // rec's log shows that the guard did its work.
        MouseController().set_position(10, 20);
        EXPECT_EQ(rec->log_lines(), (Lines{"virtual_key set_cursor_pos 10,20"}));
        {
            // Guards nest: when this one ends, the outer platform has to be current again.
            ScopedPlatform<RecordingPlatform> inner(RecordingOptions{.cursor = {1, 2}});
            EXPECT_EQ(current_platform().GetCursorPos(), (POINT{1, 2}));
        }
        EXPECT_EQ(&current_platform(), &*rec);
    }
}

TEST(Recording, ScreensAndWorkAreasAsConfigured) {
    RecordingPlatform rec(RecordingOptions{
        .primary_width = 1920,
        .primary_height = 1080,
        .virtual_screen = {-1280, 0, 1920, 1080},
        .work_areas = {{0, 0, 1920, 1040}, {-1280, 0, 0, 1024}},
    });
    EXPECT_EQ(rec.GetSystemMetrics(SM_CXSCREEN), 1920);
    EXPECT_EQ(rec.GetSystemMetrics(SM_CYSCREEN), 1080);
    EXPECT_EQ(rec.GetSystemMetrics(SM_XVIRTUALSCREEN), -1280);
    // The virtual screen is given by its edges, so its width is 1920 - (-1280) = 3200.
    EXPECT_EQ(rec.GetSystemMetrics(SM_CXVIRTUALSCREEN), 3200);
    EXPECT_EQ(rec.GetSystemMetrics(SM_CYVIRTUALSCREEN), 1080);
    EXPECT_EQ(rec.monitor_work_areas(), (std::vector<RECT>{{0, 0, 1920, 1040}, {-1280, 0, 0, 1024}}));
    rec.SetCursorPos(Layer::virtual_key, -10, 5);  // on the left monitor
    EXPECT_EQ(rec.GetCursorPos(), (POINT{-10, 5}));
}

TEST(Recording, RelativeMovesOutsideEveryLayerUpdateTheCursor) {
    RecordingPlatform rec(RecordingOptions{.cursor = {100, 100}});
    MOUSEINPUT m;
    m.dx = -35;
    m.dy = 7;
    m.dwFlags = MOUSEEVENTF_MOVE;
    EXPECT_EQ(rec.SendInput(Layer::system, "", INPUT::mouse(m)), 1u);
    // 100 - 35 = 65 and 100 + 7 = 107.
    EXPECT_EQ(rec.GetCursorPos(), (POINT{65, 107}));
    EXPECT_EQ(rec.log_lines(), (Lines{"system mouse dx=-35 dy=7 data=0 flags=0x1"}));
}

TEST(Recording, TouchResultsQueueBeforeTheStandingResult) {
    RecordingPlatform rec(RecordingOptions{.touch_init_result = false, .error_text = "Access is denied."});
    EXPECT_FALSE(rec.InitializeTouchInjection(2, TOUCH_FEEDBACK_DEFAULT));
    POINTER_TOUCH_INFO c;
    c.pointerInfo.pointerType = PT_TOUCH;
    c.pointerInfo.pointerFlags = POINTER_FLAG_DOWN | POINTER_FLAG_INRANGE | POINTER_FLAG_INCONTACT;
    c.pointerInfo.ptPixelLocation = {100, 200};
    c.rcContact = {95, 195, 105, 205};
    POINTER_TOUCH_INFO d = c;
    d.pointerInfo.pointerId = 1;
    // One queued result answers one injection: the first frame is refused, the second falls back
    // to the standing result. The refused initialisation has no say in either.
    rec.queue_touch_inject_results({false});
    const POINTER_TOUCH_INFO both[] = {c, d};
    EXPECT_FALSE(rec.InjectTouchInput(both));
    EXPECT_TRUE(rec.InjectTouchInput({&c, 1}));
    EXPECT_EQ(rec.last_error_text(), "Access is denied.");
    // Both contacts of a frame share one log line. 0x10006 is DOWN (0x10000) with INRANGE (0x2)
    // and INCONTACT (0x4).
    EXPECT_EQ(rec.log_lines(),
              (Lines{"touch initialize_touch_injection 2 1 (refused)",
                     "touch inject_touch id=0 flags=0x10006 at=100,200 rect=95,195,105,205; "
                     "id=1 flags=0x10006 at=100,200 rect=95,195,105,205 (refused)",
                     "touch inject_touch id=0 flags=0x10006 at=100,200 rect=95,195,105,205"}));
    EXPECT_EQ(rec.GetCursorPos(), (POINT{960, 540}));  // contacts do not move the cursor here
}

TEST(Recording, PenInjectionFailsWithoutADevice) {
    RecordingPlatform ok;
    auto dev = ok.CreateSyntheticPointerDevice(PT_PEN, 1, POINTER_FEEDBACK_DEFAULT);
    ASSERT_NE(dev, nullptr);
    POINTER_TYPE_INFO rec;
    rec.type = PT_PEN;
    auto& pen = rec.DUMMYUNIONNAME.penInfo;
    pen.pointerInfo.pointerType = PT_PEN;
    pen.pointerInfo.pointerFlags = POINTER_FLAG_UP;
    pen.pointerInfo.ptPixelLocation = {950, 540};
    pen.penMask = PEN_MASK_PRESSURE;
    pen.pressure = 1000;
    EXPECT_TRUE(ok.InjectSyntheticPointerInput(dev, {&rec, 1}));
    EXPECT_EQ(ok.log_lines().back(), "pen inject_pen flags=0x40000 pen=0x0 mask=0x1 pressure=1000 at=950,540");

    RecordingPlatform failing(RecordingOptions{.pen_create_result = false});
    auto none = failing.CreateSyntheticPointerDevice(PT_PEN, 1, POINTER_FEEDBACK_DEFAULT);
    EXPECT_EQ(none, nullptr);
    // The same record went through above; here the null device alone makes the call fail.
    EXPECT_FALSE(failing.InjectSyntheticPointerInput(none, {&rec, 1}));
    EXPECT_EQ(failing.log_lines().front(), "pen create_pen_device 3 1 1 (refused)");
}

TEST(Recording, PausesAdvanceTheInjectedClockInsteadOfSleeping) {
    FakeClock clock(50.0);
    RecordingPlatform rec(RecordingOptions{.clock = &clock});
    PacedInput(rec).hotkey({"ctrl", "c"});
    ScanCodeInput(rec).tap("w");
    // The tap pauses 0.1 after the key down and 0.1 after the key up, which leaves 0.2 of the 0.4
    // to the hotkey. No real time passes.
    EXPECT_DOUBLE_EQ(clock.monotonic(), 50.4);
    EXPECT_DOUBLE_EQ(rec.paused(), 0.4);
    EXPECT_EQ(rec.log_lines(Layer::paced).back(), "paced pause 0.1");
}

TEST(Recording, WindowShellAndDpiCallsAreLogged) {
    RecordingPlatform rec(RecordingOptions{.window_exists = false});
    rec.SetProcessDPIAware();
    EXPECT_FALSE(rec.keep_window_on_top("Velquin"));
    EXPECT_TRUE(rec.open_link("https://example.org/a b"));
    EXPECT_TRUE(rec.dpi_aware());
    EXPECT_EQ(rec.log_lines(), (Lines{"system set_dpi_aware", "window keep_on_top Velquin (refused)",
                                      "shell open_link https://example.org/a b"}));
}

}  // namespace
}  // namespace velquin::platform
