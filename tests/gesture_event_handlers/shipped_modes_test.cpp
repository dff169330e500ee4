// Every shipped mode maps in: each event of it builds from the shipped files, and each trigger
// pair resolves through the handler registry on the shipped configuration's handler keys.
#include "gesture_event_handlers/gesture_event_handlers.hpp"
#include "gesture_events/gesture_events.hpp"
#include "handler_test_support.hpp"
#include "shipped_data.hpp"
#include "tools/config_reader.hpp"

namespace velquin {
namespace {

class ShippedModesTest : public testing::HandlerTest {};

TEST_F(ShippedModesTest, EveryModeMapsThroughTheRegistry) {
    const Value config = testing::read_data_file("config.json");
    // The handlers read the shared copy: give it the shipped values of every key they read.
    std::function<void(const Value&, const std::string&)> copy = [&](const Value& node, const std::string& path) {
        // Walks the keys of the default configuration but takes the values from the shipped one.
        // Objects are descended into, joining keys with slashes as in handlers/mouse/smoothing;
        // anything else, arrays included, is a leaf and is copied whole.
        for (auto it = node.begin(); it != node.end(); ++it) {
            const std::string p = path.empty() ? it.key() : path + "/" + it.key();
            if (it->is_object()) {
                copy(*it, p);
                continue;
            }
            Value shipped = config;
            for (const auto& key : split_path(p)) {
                // A failed ASSERT_TRUE returns only from this call of the lambda, so the rest of
                // this level is skipped while the outer levels go on; the test is marked failed.
                ASSERT_TRUE(shipped.contains(key)) << "config.json lacks " << p;
                // The child is copied into a temporary first, since assigning to shipped replaces
                // the tree that holds the child.
                shipped = Value(shipped[key]);
            }
            testing::set_config(p, shipped);
        }
    };
    copy(testing::default_config(), "");

    const Value events = testing::read_data_file("events.json");
    const Value modes = testing::read_data_file("mode_controller.json");
    FakeClock clock;
    EventContext context;
    context.clock = &clock;
    context.config = document_config_reader(config);
    GestureEvents event_classes(context);
    std::vector<std::string> requested;
    GestureEventHandlers registry([&](std::optional<std::string> m) { requested.push_back(m.value_or("")); },
                                  view.access());

    ::testing::internal::CaptureStdout();
    for (const std::string mode : {"desktop_mouse", "aoi_mouse", "touch", "pen"}) {
        ASSERT_TRUE(modes.at("modes").contains(mode)) << mode;
        for (const auto& name : modes.at("modes").at(mode)) {
            SCOPED_TRACE(mode + " / " + name.get<std::string>());
            EXPECT_NO_THROW(testing::map_event(event_classes, registry, events, name));
        }
    }
    const std::string printed = ::testing::internal::GetCapturedStdout();
    // Each line appears once although the loop maps many events, because the registry builds a
    // handler object once and reuses it for later triggers.
    EXPECT_EQ(printed, "Initialized Touch Injection\nInitalised Pen Input\n");
    // Creation order is part of the check: a shared object such as MonitorTracker or
    // AreaOfInterest comes before the handlers that need it.
    EXPECT_EQ(registry.created_objects(),
              (std::vector<std::string>{"MonitorTracker", "DesktopMouse", "AreaOfInterest", "AOIMouse", "DesktopTouch",
                                        "DesktopPenInput"}));
    // Mapping resolves the handler functions without calling them, so no mode change may have been
    // requested.
    EXPECT_TRUE(requested.empty());
}

}  // namespace
}  // namespace velquin
