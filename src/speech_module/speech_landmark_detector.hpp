#pragma once
// Makes the speech assistant's current phrase the "speech" body part of each frame, and keeps the
// assistant running while a speech module exists.
#include <memory>

#include "core/module.hpp"
#include "speech_module/ask_lirra.hpp"

namespace velquin {

class SpeechLandmarkDetector : public LandmarkDetector {
public:
    // Obtains the assistant (made on its first request) and starts it unless it runs.
    SpeechLandmarkDetector();

    // One landmark under "speech", named by the current phrase, with no coordinates.
    void get_raw_data(RawData& raw_data, const cv::Mat& image) override;

    // The assistant the detectors use, shared by all of them; null before the first one is made.
    static std::shared_ptr<Ask_LIRRA> ask_lirra();

private:
    static void set_ask_lirra(std::shared_ptr<Ask_LIRRA> assistant);
};

}  // namespace velquin
