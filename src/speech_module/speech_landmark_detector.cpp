/*
 * Holds one assistant for all detectors behind a mutex; constructing a detector stores and, if
 * needed, starts it, and each frame then reads its current phrase.
 */
#include "speech_module/speech_landmark_detector.hpp"

#include <mutex>

namespace velquin {

namespace {

std::mutex& field_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<Ask_LIRRA>& field() {
    static std::shared_ptr<Ask_LIRRA> assistant;
    return assistant;
}

}  // namespace

// Returns a copy of the pointer made under the lock, so the caller's assistant stays alive even if
// the field is replaced afterwards.
std::shared_ptr<Ask_LIRRA> SpeechLandmarkDetector::ask_lirra() {
    std::lock_guard guard(field_mutex());
    return field();
}

void SpeechLandmarkDetector::set_ask_lirra(std::shared_ptr<Ask_LIRRA> assistant) {
    std::lock_guard guard(field_mutex());
    field() = std::move(assistant);
}

SpeechLandmarkDetector::SpeechLandmarkDetector() {
    auto assistant = Ask_LIRRA::shared_instance();
    set_ask_lirra(assistant);
    if (!assistant->get_is_running()) assistant->start();
}

void SpeechLandmarkDetector::get_raw_data(RawData& raw_data, const cv::Mat&) {
    raw_data.add_landmark("speech", ask_lirra()->get_current_phrase(), Coordinates());
}

}  // namespace velquin
