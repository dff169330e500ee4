#include "platform/recording.hpp"

#include <gtest/gtest.h>

#include "platform/input_layers.hpp"

namespace velquin::platform {
namespace {

TEST(Recording, SelectedForTheProcessByTheGuard) {
    ScopedPlatform<RecordingPlatform> rec;
    EXPECT_STREQ(current_platform().name(), "recording");
    MouseController mouse;
    mouse.set_position(-10.7, 5.9);
    EXPECT_EQ(rec->log_lines(), (std::vector<std::string>{"virtual_key set_cursor_pos -10,5"}));
}

}  // namespace
}  // namespace velquin::platform
