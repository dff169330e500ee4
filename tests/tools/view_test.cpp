/*
 * Drives View through a scripted window backend, so the window calls, the printed text and the
 * pixels of a frame can be checked without a display. A Fixture shares one FakeWindow with its
 * View; a test pushes overlay values, runs frames and then reads the recorded calls in order. The
 * record grows over all frames of a fixture, so a test that wants the calls of one later frame has
 * to clear it or index into it. The last test leaves the fake out and runs a hidden View on its
 * default backend.
 */
#include "tools/view.hpp"

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "draw_helpers.hpp"

namespace velquin {
namespace {

using test::at;
using test::bgr;
using test::grey_frame;

// Records the window calls; the key and the visibility the "user" leaves are scripted.
class FakeWindow : public WindowBackend {
public:
    std::vector<std::string> calls;
    // -1 means that no key was pressed, as with OpenCV's waitKey.
    int next_key = -1;
    double visibility = 1;
    cv::Mat shown;

    void show_image(const std::string& name, const cv::Mat& image) override {
        calls.push_back("show " + name);
        // Copying a cv::Mat shares its pixels. Without the clone, a later comparison with the
        // caller's frame would compare one buffer with itself and could not fail.
        shown = image.clone();
    }
    int wait_key(int ms) override {
        calls.push_back("wait " + std::to_string(ms));
        // A scripted key is delivered once and then falls back to -1, so an Esc set for one frame
        // does not reach the next.
        return std::exchange(next_key, -1);
    }
    double visible(const std::string&) override {
        calls.push_back("visible");
        return visibility;
    }
    void set_topmost(const std::string&) override { calls.push_back("topmost"); }
    void destroy_all_windows() override { calls.push_back("destroy all"); }
};

// `window` has to stay declared before `view`: members are initialised in declaration order, and
// the View is built from the window pointer.
struct Fixture {
    std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
    std::unique_ptr<View> view;
    explicit Fixture(bool hidden = false, bool head_screen_top = true, ConfigReader config = test::overlay_config())
        : view(std::make_unique<View>(head_screen_top, hidden, std::move(config), window)) {}

    // Runs update_display on a grey frame and returns what was printed.
    std::string frame(cv::Mat* out = nullptr) {
        cv::Mat image = grey_frame();
        testing::internal::CaptureStdout();
        view->update_display(image);
        if (out) *out = image;
        return testing::internal::GetCapturedStdout();
    }
};

TEST(ViewTest, UnknownOverlayNameIsAnErrorAndRegistersNothing) {
    Fixture f;
    try {
        f.view->update_display_element("no_such_element", Value::object());
        FAIL() << "no error";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.parts(), (std::vector<std::string>{"Attempt to get an undefined display element :", "no_such_element"}));
    }
    EXPECT_TRUE(f.view->display_element_names().empty());
}

TEST(ViewTest, EveryRegistryNameMakesItsOverlay) {
    Fixture f;
    // Each push carries just enough for its overlay to be made while leaving it nothing to draw:
    // empty objects, nulls or false. That is why the frame at the end must come out unchanged.
    std::vector<std::pair<std::string, Value>> pushes = {
        {"area_of_interest_element", Value::object()},
        {"extremity_circles_element", {{"extremity_circles_dict", Value::object()}}},
        {"exercise_display_element", {{"exericses_repeats_dict", Value::object()}}},
        {"facebox_display_element", Value::object()},
        {"head_pos_display_element", Value::object()},
        {"face_landmark_display_element", Value::object()},
        {"eye_gaze_display_element", Value::object()},
        {"nose_box_display_element", {{"nose_box_size", nullptr}, {"nose_point", nullptr}, {"nose_box_centre", nullptr}}},
        {"in_air_keyboard_element", {{"buttons", Value::object()}, {"hovered_keys", Value::array()}, {"clicked_keys", Value::array()}}},
        {"active_mode_name", {{"name", nullptr}}},
        {"transcribe_element", {{"transcribing", false}}},
    };
    std::vector<std::string> names;
    for (const auto& [name, values] : pushes) {
        f.view->update_display_element(name, values);
        names.push_back(name);
    }
    // The vectors are compared element by element, so this checks the push order as well as the
    // names.
    EXPECT_EQ(f.view->display_element_names(), names);
    cv::Mat image;
    f.frame(&image);
    EXPECT_TRUE(test::unchanged(image)) << "every overlay blank";
}

// The area of interest's top edge (row 20 for "Left" at 0.5) runs through the mode name's text.
int black_on_row_20(bool mode_name_first) {
    Fixture f;
    auto name = [&] { f.view->update_display_element("active_mode_name", {{"name", "MMMMMMMMMM"}}); };
    auto aoi = [&] {
        f.view->update_display_element("area_of_interest_element", {{"width_spacing", 0.5}, {"height_spacing", 0.5}});
    };
    if (mode_name_first) {
        name();
        aoi();
    } else {
        aoi();
        name();
    }
    name();  // a later push never moves an overlay in the draw order
    cv::Mat image = grey_frame();
    f.view->draw_display_elements(image);
    int black = 0;
    // Adds one for each column from 10 to 330 whose first channel, blue in BGR order, is darker
    // than 60. Text lying on top leaves such pixels in the row; an edge drawn over it covers them,
    // and the count is 0.
    for (int x = 10; x <= 330; ++x) black += at(image, x, 20)[0] < 60;
    return black;
}

TEST(ViewTest, OverlaysDrawInFirstPushOrder) {
    EXPECT_EQ(black_on_row_20(true), 0) << "the area of interest, pushed later, is drawn over the name";
    EXPECT_GT(black_on_row_20(false), 0) << "the name, pushed later, is drawn over the area of interest";
}

TEST(ViewTest, PushErrorsKeepWhatWasMade) {
    // A failing constructor registers nothing.
    Fixture f(false, true, document_config_reader({{"general",
                                                   {{"camera", {{"camera_w", 640}, {"camera_h", 480}}},
                                                    {"view", {{"window_name", "w"}}}}}}));
    EXPECT_THROW(f.view->update_display_element("area_of_interest_element", Value::object()), KeyError);
    EXPECT_TRUE(f.view->display_element_names().empty());

    // A failing update keeps the overlay made by that push.
    EXPECT_THROW(f.view->update_display_element("transcribe_element", {{"transcribing", true}, {"x", 1}}), TypeError);
    EXPECT_EQ(f.view->display_element_names(), std::vector<std::string>{"transcribe_element"});

    // A drawing error ends the frame before it is shown.
    f.view->update_display_element("extremity_circles_element", {{"extremity_circles_dict", {{"a", 5}}}});
    cv::Mat image = grey_frame();
    EXPECT_THROW(f.view->update_display(image), RuntimeError);
    EXPECT_TRUE(f.window->calls.empty());
}

TEST(ViewTest, ShownFrameWaitsOneMillisecondAndStaysOnTop) {
    Fixture f;
    f.view->update_display_element("transcribe_element", {{"transcribing", true}});
    cv::Mat drawn;
    EXPECT_EQ(f.frame(&drawn), "");
    // The order matters: the wait lets the window library handle its events, so visibility read
    // after it reflects a close made by the user. Topmost comes last, and only for a View built
    // with head_screen_top set.
    EXPECT_EQ(f.window->calls,
              (std::vector<std::string>{"show Velquin test window", "wait 1", "visible", "topmost"}));
    // NORM_INF is the largest difference in any pixel and channel, so 0 means the two images are
    // identical.
    EXPECT_EQ(cv::norm(drawn, f.window->shown, cv::NORM_INF), 0) << "the overlays are drawn into the frame";
    EXPECT_FALSE(test::unchanged(drawn));
    EXPECT_TRUE(f.view->window_open());
    EXPECT_FALSE(f.view->was_closed_by_user());

    Fixture no_top(false, false);
    no_top.frame();
    EXPECT_EQ(no_top.window->calls, (std::vector<std::string>{"show Velquin test window", "wait 1", "visible"}));
}

TEST(ViewTest, EscOrAClosedWindowEndsTheRun) {
    Fixture esc;
    // 27 is the key code of Esc.
    esc.window->next_key = 27;
    EXPECT_EQ(esc.frame(), "close: window destroyed\n");
    EXPECT_EQ(esc.window->calls, (std::vector<std::string>{"show Velquin test window", "wait 1", "destroy all"}))
        << "no property read, no topmost after Esc";
    EXPECT_TRUE(esc.view->was_closed_by_user());
    EXPECT_FALSE(esc.view->window_open());

    Fixture closed;
    // Reaches the same ending by the other path: no key arrives, but the visibility read after the
    // wait reports the window as gone.
    closed.window->visibility = 0;
    EXPECT_EQ(closed.frame(), "close: window destroyed\n");
    EXPECT_TRUE(closed.view->was_closed_by_user());
    EXPECT_EQ(closed.window->calls.back(), "destroy all");

    Fixture other_key;
    other_key.window->next_key = 'q';
    other_key.frame();
    EXPECT_FALSE(other_key.view->was_closed_by_user());
}

TEST(ViewTest, HiddenViewOpensNoWindowAndClosesOneLeftOpen) {
    Fixture hidden(true);
    hidden.view->update_display_element("transcribe_element", {{"transcribing", true}});
    cv::Mat image;
    EXPECT_EQ(hidden.frame(&image), "");
    EXPECT_TRUE(hidden.window->calls.empty());
    EXPECT_TRUE(test::unchanged(image)) << "nothing drawn while hidden";

    Fixture f;
    f.view->update_display_element("transcribe_element", {{"transcribing", true}});
    f.frame();
    f.view->hide();
    // Drops the calls of the first frame, so the whole record can be compared after the two hidden
    // frames.
    f.window->calls.clear();
    // The first frame after hide() does the closing and prints the message; the second finds
    // nothing left to close and stays silent.
    EXPECT_EQ(f.frame(), "close: window destroyed\n");
    EXPECT_EQ(f.frame(), "") << "closed once";
    EXPECT_EQ(f.window->calls, std::vector<std::string>{"destroy all"});

    f.view->show();
    f.frame(&image);
    // Entry 0 is still the "destroy all" from the hidden frames, so the new show is entry 1. `at`
    // throws if it is missing.
    EXPECT_EQ(f.window->calls.at(1), "show Velquin test window");
    EXPECT_FALSE(test::unchanged(image)) << "the overlays made before are drawn again";
}

TEST(ViewTest, CloseAlwaysPrintsAndFrameSizeIsTheConfiguredOne) {
    Fixture f(true);
    testing::internal::CaptureStdout();
    // The View is hidden and has opened no window, yet close() still prints its message.
    f.view->close();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "close: window destroyed\n");
    // The pair is (height, width), the reverse of cv::Size.
    EXPECT_EQ(f.view->get_frame_size(), (std::pair<int, int>{480, 640}));
    EXPECT_EQ(f.view->_height, 480);
    EXPECT_EQ(f.view->_width, 640);

    EXPECT_THROW(View(true, true, document_config_reader(Value::object()), f.window), KeyError);
}

TEST(ViewTest, HiddenViewOnTheRealWindowLibraryNeedsNoDisplay) {
    // With no window argument the View uses its own default backend. Both the hidden frame and the
    // close have to get through without a display.
    View view(true, true, test::overlay_config());
    view.update_display_element("active_mode_name", {{"name", "mouse_mode"}});
    cv::Mat image = grey_frame();
    testing::internal::CaptureStdout();
    view.update_display(image);
    view.close();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "close: window destroyed\n");
    EXPECT_TRUE(test::unchanged(image));
}

}  // namespace
}  // namespace velquin
