#include <gtest/gtest.h>

#include <fstream>

#include "frame_harness.hpp"
#include "gesture_events/gesture_events.hpp"
#include "tools/json_editors/data_path.hpp"

namespace velquin::testing {
namespace {

Value read_data_file(const std::string& name) {
    std::ifstream in(std::string(VELQUIN_SOURCE_DIR) + "/data/" + name);
    return Value::parse(in);
}

// Every shipped event builds from the shipped configuration, accepts its triggers and body part
// names, leaves no required trigger unbound, and watches only gestures the gestures file has.
TEST(ShippedData, EventsMapIn) {
    set_data_path(std::string(VELQUIN_SOURCE_DIR) + "/data");
    load_gesture_events();
    GestureEvents registry;
    const auto names = registry.get_event_names();
    Value events = read_data_file("events.json");
    Value gestures = read_data_file("gestures.json");
    Value modes = read_data_file("mode_controller.json");

    for (const auto& [name, def] : events.items()) {
        std::string type = def.at("type");
        SCOPED_TRACE(name);
        ASSERT_NE(std::find(names.begin(), names.end(), type), names.end()) << type;
        std::unique_ptr<GestureEvent> event = registry.get_event(type)(def.at("args"));
        TriggerFunctions funcs;
        for (const auto& [trigger, pair] : def.at("triggers").items()) {
            ASSERT_TRUE(pair.is_array() && pair.size() == 2);
            funcs[trigger] = [](const std::vector<Value>&) {};
        }
        event->set_trigger_functions(funcs);
        event->set_bodypart_names(def.at("bodypart_names_to_type").get<BodypartNames>());
        GestureEvents::check_required_triggers(*event, name);
        // What each trigger is passed is known, so a mode binding it wrongly is refused.
        for (const auto& trigger : event->get_event_trigger_types())
            EXPECT_FALSE(registry.trigger_calls(type).counts(trigger).empty()) << type << " " << trigger;
        for (const auto& gesture : event->get_all_used_gestures()) {
            bool defined = false;
            for (const auto& [section, definitions] : gestures.items()) defined = defined || definitions.contains(gesture);
            EXPECT_TRUE(defined) << gesture;
        }
    }

    for (const auto& name : modes.at("modes").at("desktop_mouse"))
        EXPECT_TRUE(events.contains(name.get<std::string>())) << name;
    set_data_path(std::nullopt);
}

}  // namespace
}  // namespace velquin::testing
