#include <gtest/gtest.h>

#include "core/model.hpp"
#include "core/probe_modality.hpp"
#include "gesture_events/click_press_event.hpp"

namespace velquin {
namespace {

// A click event inside the real model: click in the frame the pinch starts, release in the frame
// it ends, and release again when a mode change removes it mid-hold.
TEST(EventsInTheModel, ClickPressFollowsTheModelsOrder) {
    std::vector<std::pair<std::string, bool>> shown;
    auto detect = std::make_shared<probe::DetectFunction>(
        [&](RawData& data, const cv::Mat&) { probe::add_primitives(data, "Right", shown); });
    auto kind = probe::make_probe_kind("ProbeHand", {"Left", "Right"}, detect);
    Model model;
    model.add_module("hand", (*kind)());
    model.add_gesture("hand", "index_pinch", {{"index_pinched", true}});

    std::vector<std::string> log;
    int frame = 0;
    auto event = std::make_shared<ClickPressEvent>("index_pinch");
    auto record = [&](const char* what) {
        return [&log, &frame, what](const std::vector<Value>&) { log.push_back(std::to_string(frame) + ":" + what); };
    };
    event->set_trigger_functions({{"click", record("click")}, {"release", record("release")}});
    event->set_bodypart_names({{"Right", "hand"}});
    model.switch_events({}, EventMap{{"left_click", event}});

    cv::Mat image(4, 4, CV_8UC3);
    for (bool pinched : {false, true, true, false, true, true}) {
        ++frame;
        shown = {{"index_pinched", pinched}};
        model.process_frame(image);
    }
    ++frame;
    model.switch_events({"left_click"}, {});
    EXPECT_EQ(log, (std::vector<std::string>{"2:click", "4:release", "5:click", "7:release"}));
}

}  // namespace
}  // namespace velquin
