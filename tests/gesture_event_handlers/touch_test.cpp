/*
 * Checks touch injection on two levels: Touch, which turns points into contact records and flags,
 * and DesktopTouch, which supplies those points from the system pointer and an optional off-hand
 * point. The recording platform logs injections, mouse moves and pauses in one sequence, so the
 * expected lists fix the order as well as the values. Which flags a frame gets depends on earlier
 * frames: the number of contacts before, whether the frame is held, and whether an injection was
 * refused. The tests therefore build up that history first and often clear the log just before the
 * step they check.
 */
#include "gesture_event_handlers/desktop_touch.hpp"

#include "gesture_event_handlers/area_of_interest.hpp"
#include "gesture_event_handlers/monitor_tracker.hpp"
#include "gesture_event_handlers/touch_input.hpp"
#include "handler_test_support.hpp"

namespace velquin {
namespace {

using platform::POINT;
using platform::POINTER_TOUCH_INFO;

class TouchTest : public testing::HandlerTest {
protected:
    // The touch injections logged since the last clear, one list of contacts per call.
    std::vector<std::vector<POINTER_TOUCH_INFO>> injections() {
        std::vector<std::vector<POINTER_TOUCH_INFO>> out;
        // The operation is tested first because std::get throws when the record holds another type
        // than the contact list.
        for (const auto& e : rec().log())
            if (e.operation == "inject_touch") out.push_back(std::get<std::vector<POINTER_TOUCH_INFO>>(e.record));
        return out;
    }
    // Ends its own stdout capture before returning, since a test may start another, and clears the
    // log so that the initialisation entry does not shift the expected lines.
    std::shared_ptr<DesktopTouch> make_handler() {
        auto aoi = std::make_shared<AreaOfInterest>(view.access(), std::make_shared<MonitorTracker>());
        ::testing::internal::CaptureStdout();
        auto touch = std::make_shared<DesktopTouch>(aoi);
        printed = ::testing::internal::GetCapturedStdout();
        rec().clear_log();
        return touch;
    }
    std::string printed;
};

TEST_F(TouchTest, ContactsStartAtTheTemplateWithTheirFixedFields) {
    ::testing::internal::CaptureStdout();
    Touch touch(5);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Initialized Touch Injection\n");
    EXPECT_EQ(lines(), (std::vector<std::string>{"touch initialize_touch_injection 2 1"}));
    for (int i = 0; i < 2; ++i) {
        const auto& c = touch.contacts[static_cast<std::size_t>(i)];
        EXPECT_EQ(c.pointerInfo.pointerType, platform::PT_TOUCH);
        EXPECT_EQ(c.pointerInfo.pointerId, static_cast<std::uint32_t>(i));
        EXPECT_EQ(c.pointerInfo.pointerFlags, 0);
        EXPECT_EQ(c.pointerInfo.ptPixelLocation, (POINT{950, 540}));
        // The contact area reaches 5 pixels, the constructor argument, to each side of the point:
        // 950 - 5 = 945 and 950 + 5 = 955.
        EXPECT_EQ(c.rcContact, (platform::RECT{945, 535, 955, 545}));
        EXPECT_EQ(c.touchFlags, 0);
        EXPECT_EQ(c.touchMask, 7);
        EXPECT_EQ(c.orientation, 90u);
        EXPECT_EQ(c.pressure, 32000u);
        EXPECT_EQ(c.rcContactRaw, platform::RECT{});
        EXPECT_EQ(c.pointerInfo.sourceDevice, nullptr);
        EXPECT_EQ(c.pointerInfo.dwTime, 0u);
    }
}

TEST_F(TouchTest, FailedInitialisationPrintsNothingAndTheInjectorStillWorks) {
    platform::RecordingOptions o;
    o.touch_init_result = false;
    use_platform(o);
    ::testing::internal::CaptureStdout();
    Touch touch;
    touch.update({POINT{1, 2}}, false);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // The area is not cut off at the screen edge: 1 - 5 = -4 and 2 - 5 = -3. The default size
    // gives the same reach of 5 as Touch(5).
    EXPECT_EQ(lines().back(), "touch inject_touch id=0 flags=0x10006 at=1,2 rect=-4,-3,6,7");
}

TEST_F(TouchTest, OneAndTwoContactSequences) {
    Touch touch(5);
    rec().clear_log();
    const POINT p{100, 200}, q{300, 400}, p2{110, 210};
    touch.update({p}, false);      // touch down
    touch.update({p2}, true);      // held
    // The lift goes out where the records stand before the new points are stored: contact 0 at
    // 110,210 and contact 1, which has not been down yet, at its template position 950,540. Only
    // then do both go down at 100,200 and 300,400.
    touch.update({p, q}, true);    // second contact: lift both, then both down
    touch.update({p2, q}, true);   // both held
    // Contact 1 gets no lift of its own here; its record stays at 300,400, where the final touchup
    // lifts it together with contact 0.
    touch.update({p}, true);       // back to one: contact 0 alone
    touch.update({p}, false);      // a touch down always sends down
    // Both lifts use the recorded positions, so contact 0 goes up at 100,200. The point p2 is only
    // for the mouse move.
    touch.touchup(p2);             // release: both up, pointer re-shown
    const std::string t = "touch inject_touch ";
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           t + "id=0 flags=0x10006 at=100,200 rect=95,195,105,205",
                           t + "id=0 flags=0x20006 at=110,210 rect=105,205,115,215",
                           t + "id=0 flags=0x40000 at=110,210 rect=105,205,115,215; id=1 flags=0x40000 at=950,540 rect=945,535,955,545",
                           t + "id=0 flags=0x10006 at=100,200 rect=95,195,105,205; id=1 flags=0x10006 at=300,400 rect=295,395,305,405",
                           t + "id=0 flags=0x20006 at=110,210 rect=105,205,115,215; id=1 flags=0x20006 at=300,400 rect=295,395,305,405",
                           t + "id=0 flags=0x20006 at=100,200 rect=95,195,105,205",
                           t + "id=0 flags=0x10006 at=100,200 rect=95,195,105,205",
                           t + "id=0 flags=0x40000 at=100,200 rect=95,195,105,205; id=1 flags=0x40000 at=300,400 rect=295,395,305,405",
                           "scan_code mouse dx=3755 dy=12744 data=0 flags=0xc001",
                           "scan_code pause 0.1"}));
    // The mouse move lands exactly on p2 because of the one added after truncation: 3755 * 1920 /
    // 65536 is just above 110, whereas 3754 would fall just short of it.
    EXPECT_EQ(rec().GetCursorPos(), p2);
    // The release also resets the two-contact state, so the next sequence starts as a single
    // touch.
    EXPECT_TRUE(touch.multitouch_activated == false && touch.multiple_flags_updated == false);
}

TEST_F(TouchTest, TouchupWithoutAPointMovesNothing) {
    Touch touch;
    rec().clear_log();
    touch.touchup(std::nullopt);
    // Without a point the mouse move and its pause are both left out; the single entry is the lift
    // of both contacts.
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(injections().at(0).size(), 2u);
}

TEST_F(TouchTest, FailedFrameLiftsOnceAndTheNextFramePutsTheContactDownAgain) {
    Touch touch;
    const POINT p{100, 200};
    touch.update({p}, false);
    // Frame, lift, frame; then frame, lift, frame, frame refused in a row.
    rec().queue_touch_inject_results({false, true, true, false, true, false, false});
    rec().clear_log();
    touch.update({p}, true);  // refused: lift everything, re-show the pointer at p
    auto after_failure = lines();
    // The four entries are the refused frame, the lift, the mouse move and its pause.
    ASSERT_EQ(after_failure.size(), 4u);
    EXPECT_EQ(after_failure[1].substr(0, 42), "touch inject_touch id=0 flags=0x40000 at=1");
    EXPECT_EQ(after_failure[2].substr(0, 16), "scan_code mouse ");
    rec().clear_log();
    touch.update({p}, true);  // the system has no contact down: down again, not an update
    EXPECT_EQ(injections().at(0).at(0).pointerInfo.pointerFlags, CONTACT_DOWN);

    // While injections keep failing, the pointer is re-shown once, not on every frame.
    rec().clear_log();
    // The first pass sends an update that is refused, then the accepted lift and the mouse move.
    // The second and third each send one down that is refused, with no further lift. That uses up
    // the last four queued results, so later frames are accepted.
    for (int i = 0; i < 3; ++i) touch.update({p}, true);
    int reshows = 0, downs = 0;
    for (const auto& e : rec().log()) reshows += e.operation == "mouse";
    // The size test keeps out injections that carry both contacts; what remains counts
    // single-contact downs.
    for (const auto& inj : injections()) downs += inj.size() == 1 && inj[0].pointerInfo.pointerFlags == CONTACT_DOWN;
    EXPECT_EQ(reshows, 1);
    EXPECT_EQ(downs, 2);  // the held contact's update is refused; each later frame tries the down again
    rec().clear_log();
    touch.update({p}, true);  // accepted again: down, then updates
    touch.update({p}, true);
    // The down is repeated until one is accepted; the frame after that returns to updates.
    EXPECT_EQ(injections().at(0).at(0).pointerInfo.pointerFlags, CONTACT_DOWN);
    EXPECT_EQ(injections().at(1).at(0).pointerInfo.pointerFlags, CONTACT_UPDATE);
}

TEST_F(TouchTest, AfterANormalReleaseAHeldFrameSendsUpdateFlags) {
    Touch touch;
    const POINT p{100, 200};
    touch.update({p}, false);
    touch.touchup(p);
    rec().clear_log();
    touch.update({p}, true);
    // Only a refused frame makes a held frame start with a down again. An ordinary touchup leaves
    // no such mark, so held frames keep the update flags.
    EXPECT_EQ(injections().at(0).at(0).pointerInfo.pointerFlags, CONTACT_UPDATE);
    // A release after a refused frame is a normal release as well.
    rec().queue_touch_inject_results({false});
    touch.update({p}, true);
    // The refused frame just before has set the mark for a new down, and this touchup clears it
    // again.
    touch.touchup(p);
    rec().clear_log();
    touch.update({p}, true);
    EXPECT_EQ(injections().at(0).at(0).pointerInfo.pointerFlags, CONTACT_UPDATE);
}

TEST_F(TouchTest, SingletapPrintsItsResults) {
    struct Case {
        std::vector<bool> results;
        std::string printed;
    };
    // The down prints only when refused, with a leading space. The last line depends on the lift
    // alone, so a refused down followed by an accepted lift still ends in the success text.
    const Case cases[] = {
        {{true, true}, "Tap Succeeded!\n"},
        {{false, true}, " Failed with Error: The parameter is incorrect.\nTap Succeeded!\n"},
        {{false, false}, " Failed with Error: The parameter is incorrect.\nFailed with Error: The parameter is incorrect.\n"},
        {{true, false}, "Failed with Error: The parameter is incorrect.\n"},
    };
    for (const auto& c : cases) {
        // A fresh Touch keeps the cases independent. It is built before the capture starts, so its
        // initialisation message stays out of the compared text.
        Touch touch;
        rec().clear_log();
        rec().queue_touch_inject_results(c.results);
        ::testing::internal::CaptureStdout();
        touch.singletap(POINT{100, 200});
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.printed);
        // The lift, mouse move and pause follow in all four cases, whether or not the down was
        // accepted.
        EXPECT_EQ(lines(), (std::vector<std::string>{
                               std::string("touch inject_touch id=0 flags=0x10006 at=100,200 rect=95,195,105,205") +
                                   (c.results[0] ? "" : " (refused)"),
                               std::string("touch inject_touch id=0 flags=0x40000 at=100,200 rect=95,195,105,205") +
                                   (c.results[1] ? "" : " (refused)"),
                               "scan_code mouse dx=3414 dy=12137 data=0 flags=0xc001", "scan_code pause 0.1"}));
    }
}

TEST_F(TouchTest, PointerReshownAtTheCornerNeverTripsTheFailSafe) {
    Touch touch;
    rec().set_cursor(POINT{0, 0});
    EXPECT_NO_THROW(touch.touchup(POINT{0, 0}));
    // The closing pause shows that the mouse move before it ran through with the pointer in the
    // corner.
    EXPECT_EQ(lines().back(), "scan_code pause 0.1");
}

TEST_F(TouchTest, ReshowReachesAMonitorLeftOfThePrimary) {
    platform::RecordingOptions o;
    o.virtual_screen = platform::RECT{-1280, 0, 1920, 1080};
    use_platform(o);
    // The virtual desktop is 1920 + 1280 = 3200 pixels wide and the point lies -640 + 1280 = 640
    // from its left edge, so dx is 65536 * 640 / 3200, truncated to 13107, plus one. Vertically
    // 540 of 1080 gives 32768 plus one.
    reshow_pointer(POINT{-640, 540});
    auto log = rec().log();
    const auto& m = std::get<platform::INPUT>(log.at(0).record).mi;
    // Normalised over the virtual desktop: a quarter of its width from its left edge.
    EXPECT_EQ(m.dx, 65536 / 5 + 1);
    EXPECT_EQ(m.dy, 32769);
    // The bit 0x4000 makes the absolute coordinates span the whole virtual desktop; without it
    // Windows maps them to the primary monitor and the left one could not be reached.
    EXPECT_EQ(m.dwFlags, platform::MOUSEEVENTF_MOVE | platform::MOUSEEVENTF_ABSOLUTE | 0x4000u);
}

TEST_F(TouchTest, HandlerDragsAndTwoFingerTouchesAtThePointer) {
    auto touch = make_handler();
    EXPECT_EQ(printed, "Initialized Touch Injection\n");
    touch->move_cursor(0.25, 0.25);  // AOI: (960, 540)
    // tap puts contact 0 down and leaves it there, so the presses below are held frames and
    // continue the same touch until release.
    touch->tap();
    touch->move_cursor(0.3, 0.25);
    touch->press(std::nullopt);
    // The off-hand point is scaled like the pointer: 0.1 * 2 * 1920 = 384 and 0.4 * 2 * 1080 =
    // 864. Going from one contact to two lifts both first, then puts both down; the identical
    // press after it is a plain update.
    touch->press(Point2{0.1, 0.4});  // off hand: (384, 864)
    touch->press(Point2{0.1, 0.4});
    touch->press(std::nullopt);
    touch->release();
    const std::string t = "touch inject_touch ";
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "virtual_key set_cursor_pos 960,540",
                           t + "id=0 flags=0x10006 at=960,540 rect=955,535,965,545",
                           "virtual_key set_cursor_pos 1152,540",
                           t + "id=0 flags=0x20006 at=1152,540 rect=1147,535,1157,545",
                           t + "id=0 flags=0x40000 at=1152,540 rect=1147,535,1157,545; id=1 flags=0x40000 at=950,540 rect=945,535,955,545",
                           t + "id=0 flags=0x10006 at=1152,540 rect=1147,535,1157,545; id=1 flags=0x10006 at=384,864 rect=379,859,389,869",
                           t + "id=0 flags=0x20006 at=1152,540 rect=1147,535,1157,545; id=1 flags=0x20006 at=384,864 rect=379,859,389,869",
                           t + "id=0 flags=0x20006 at=1152,540 rect=1147,535,1157,545",
                           t + "id=0 flags=0x40000 at=1152,540 rect=1147,535,1157,545; id=1 flags=0x40000 at=384,864 rect=379,859,389,869",
                           "scan_code mouse dx=39322 dy=32769 data=0 flags=0xc001",
                           "scan_code pause 0.1"}));
}

TEST_F(TouchTest, HandlerSmoothsDesktopPixelsAndTruncatesTheOffHandPoint) {
    // Set before the handler is built, so that its windows hold two values.
    testing::set_config("handlers/touch/smoothing", 2);
    auto touch = make_handler();
    touch->move_cursor(0, 0);
    touch->move_cursor(0.5, 0.5);  // (0, 0) then (1920, 1080): the window averages pixels
    EXPECT_EQ(lines(), (std::vector<std::string>{"virtual_key set_cursor_pos 0,0", "virtual_key set_cursor_pos 960,540"}));
    rec().clear_log();
    // Off-hand pixels (812.9 * 2 - 0, ...) averaged to (812.9, 301.2) after a first point at 0.
    touch->press(Point2{0, 0});
    touch->press(Point2{812.9 * 2 / 1920 / 2, 301.2 * 2 / 1080 / 2});
    // The averages are cut to whole pixels, not rounded: 812.9 gives 812, where rounding would
    // give 813.
    EXPECT_EQ(injections().back().at(1).pointerInfo.ptPixelLocation, (POINT{812, 301}));
}

// The two points keep windows of their own: a second contact never drags the pointer's average,
// nor the pointer the second contact's.
TEST_F(TouchTest, TheOffHandPointAndThePointerAreSmoothedApart) {
    testing::set_config("handlers/touch/smoothing", 2);
    auto touch = make_handler();
    touch->move_cursor(0, 0);
    touch->press(Point2{0.5, 0.5});  // off hand: (1920, 1080)
    touch->move_cursor(0, 0);
    // With a window shared between the two points, the off-hand contact would land at the average
    // (0 + 1920) / 2 = 960 instead of 1920, and the pointer would be pulled away from 0,0 as well.
    EXPECT_EQ(injections().back().at(1).pointerInfo.ptPixelLocation, (POINT{1920, 1080}));
    EXPECT_EQ(lines().back(), "virtual_key set_cursor_pos 0,0");
}

TEST_F(TouchTest, HandlerSwitchesOffThePacedFailSafe) {
    // The flag belongs to the class, not to an object, so this line needs it switched on again
    // after any earlier test that built a handler.
    EXPECT_TRUE(platform::PacedInput::fail_safe());
    // The returned handler is destroyed at once, yet the paced fail-safe stays off; the scan-code
    // layer has its own flag, which is left on.
    make_handler();
    EXPECT_FALSE(platform::PacedInput::fail_safe());
    EXPECT_TRUE(platform::ScanCodeInput::fail_safe());
}

}  // namespace
}  // namespace velquin
