/*
 * Checks NoseBox through what it pushes to the recorded view and what it leaves in the shared
 * configuration. Construction already pushes once, and each later update or removal adds a push,
 * so the tests rely on push order and count. A changed centre takes a different path: it is stored
 * first and reaches the view with the next update.
 */
#include "gesture_event_handlers/nose_box.hpp"

#include "gesture_event_handlers/monitor_tracker.hpp"
#include "handler_test_support.hpp"

namespace velquin {
namespace {

class NoseBoxTest : public testing::HandlerTest {};

TEST_F(NoseBoxTest, ShowsTheBoxAtOnceAndPushesTheNosePointAsGiven) {
    NoseBox box(view.access(), std::make_shared<MonitorTracker>());
    box.update_nose_box(Point2{0.52, 0.47});
    box.remove_nose_box();
    box.update_nose_box();
    const Value centre = Value::array({0.5, 0.5});
    // The first of the four pushes comes from the constructor; the other three match the calls
    // above in order.
    ASSERT_EQ(view.pushes.size(), 4u);
    for (const auto& p : view.pushes) EXPECT_EQ(p.name, "nose_box_display_element");
    EXPECT_EQ(view.pushes[0].values, (Value{{"nose_box_size", 0.1}, {"nose_point", nullptr}, {"nose_box_centre", centre}}));
    EXPECT_EQ(view.pushes[1].values,
              (Value{{"nose_box_size", 0.1}, {"nose_point", Value::array({0.52, 0.47})}, {"nose_box_centre", centre}}));
    EXPECT_EQ(view.pushes[2].values, (Value{{"nose_box_size", nullptr}, {"nose_point", nullptr}, {"nose_box_centre", nullptr}}));
    // The update after the removal has a null nose_point again, so the point 0.52, 0.47 given
    // earlier is not carried over.
    EXPECT_EQ(view.pushes[3].values, view.pushes[0].values);
}

TEST_F(NoseBoxTest, NewCentreGoesIntoTheSharedCopyAsNumbersAndIsShownWithTheNextPush) {
    NoseBox box(view.access(), std::make_shared<MonitorTracker>());
    auto file_before = [] {
        std::ifstream in(Config::instance().get_editor().path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    box.update_nose_box_centre(Point2{0.6, 1e-05});
    // This one push is the constructor's.
    EXPECT_EQ(view.pushes.size(), 1u);  // nothing pushed by the centre change itself
    const Value x = Config::instance().get_data("events/nose_tracking/nose_box_centre_X");
    const Value y = Config::instance().get_data("events/nose_tracking/nose_box_centre_Y");
    EXPECT_TRUE(x.is_number_float());
    EXPECT_TRUE(y.is_number_float());
    EXPECT_DOUBLE_EQ(x.get<double>(), 0.6);
    EXPECT_DOUBLE_EQ(y.get<double>(), 1e-05);
    box.update_nose_box();
    EXPECT_EQ(view.pushes.back().values["nose_box_centre"], Value::array({0.6, 1e-05}));
    std::ifstream in(Config::instance().get_editor().path);
    // The editor's in-memory copy has changed while its file still holds the text read before the
    // change.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), file_before);  // not saved
}

}  // namespace
}  // namespace velquin
