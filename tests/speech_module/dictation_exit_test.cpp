// The program ends while dictation types: nothing the typing thread uses is gone before it is
// joined (under the sanitizers a use after free would end the driver with an error report).
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/wait.h>

#include <string>

namespace {

TEST(DictationExit, TheProgramEndsCleanlyWhileDictationTypes) {
    for (int run = 0; run < 3; ++run) {
        FILE* child = popen(DICTATION_EXIT_DRIVER " 2>&1", "r");
        ASSERT_NE(child, nullptr);
        std::string output;
        char buffer[4096];
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, child)) > 0;) output.append(buffer, n);
        int status = pclose(child);
        ASSERT_TRUE(WIFEXITED(status)) << "run " << run << ": " << output;
        EXPECT_EQ(WEXITSTATUS(status), 0) << "run " << run << ": " << output;
        EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << "run " << run << ": " << output;
    }
}

}  // namespace
