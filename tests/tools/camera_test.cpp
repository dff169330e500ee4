/*
 * Checks how Camera passes frames from its capture thread to the caller of read, using frame
 * sources the test controls in place of a device. The scripted source receives frames and failures
 * in a set order, while HeldSource keeps a read blocked until its Probe lets it go. Frames carry a
 * mark on one edge, which tells both which frame came back and whether it was mirrored. Because a
 * close may wait for a read under way, tests that end with the thread waiting in a scripted read
 * close through close_camera, which keeps feeding frames.
 */
#include "tools/camera.hpp"

#include <signal.h>

#include <filesystem>
#include <functional>
#include <condition_variable>
#include <future>
#include <mutex>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "core/errors.hpp"
#include "core/stop_signal.hpp"
#include "wait_until.hpp"

namespace velquin {
namespace {

// A frame whose leftmost column carries `mark`, the rest grey.
cv::Mat marked(int mark) {
    cv::Mat image(48, 64, CV_8UC3, cv::Scalar(100, 100, 100));
    image.col(0).setTo(cv::Scalar(mark, mark, mark));
    return image;
}

// The mark, read back from a mirrored frame (the rightmost column).
int mark_of(const cv::Mat& frame) { return frame.at<cv::Vec3b>(0, frame.cols - 1)[0]; }

// A clock whose sleeps run a step of the test instead of waiting.
class SteppingClock : public Clock {
public:
    // Receives the number of the current sleep, counted from 1, because the sleep is recorded
    // before the step runs.
    std::function<void(int)> on_sleep;
    std::vector<double> sleeps;
    double monotonic() override { return 0; }
    double wall() override { return 0; }
    void sleep(double seconds) override {
        sleeps.push_back(seconds);
        if (on_sleep) on_sleep(static_cast<int>(sleeps.size()));
    }
};

// The camera owns the source; the plain pointer is for scripting it and must not be used once the
// camera is gone.
struct Scripted {
    ScriptedFrameSource* source;
    std::unique_ptr<Camera> camera;
};

// The first frame has to be queued before the camera is built, since the constructor already reads
// from the source. That frame, mark 1, is used up there and is not handed out by read.
Scripted start_scripted(Clock& clock = Clock::system()) {
    auto source = std::make_unique<ScriptedFrameSource>();
    ScriptedFrameSource* raw = source.get();
    raw->push_frame(marked(1));
    auto camera = std::make_unique<Camera>(std::move(source), 640, 480, clock);
    return {raw, std::move(camera)};
}

// Closes a camera whose capture thread waits in a scripted read: frames are fed until the
// thread sees the close.
void close_camera(ScriptedFrameSource& source, Camera& camera) {
    // The close runs on another thread so that this one can go on pushing frames; closing here
    // directly could wait on a read that nothing would end.
    auto closing = std::async(std::launch::async, [&] { camera.close(); });
    while (closing.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
        source.push_frame(marked(0));
    }
    // Passes on an exception thrown by the close, which would otherwise be lost with the future.
    closing.get();
}

// If read returns normally, the test is marked as failed and an empty list comes back, so the
// caller's comparisons still run. Exceptions other than RuntimeError pass through.
std::vector<std::string> parts_of_read(Camera& camera) {
    try {
        camera.read();
    } catch (const RuntimeError& e) {
        return e.parts();
    }
    ADD_FAILURE() << "read did not raise";
    return {};
}

TEST(CameraTest, RequestsTheSizeAndNeverReturnsTheFirstFrame) {
    auto [source, camera] = start_scripted();
    // 3 and 4 are OpenCV's property numbers for the frame width and height.
    EXPECT_EQ(source->properties(), (std::vector<std::pair<int, double>>{{3, 640}, {4, 480}}));
    source->push_frame(marked(2));
    cv::Mat frame = camera->read();
    EXPECT_EQ(mark_of(frame), 2);
    EXPECT_EQ(frame.at<cv::Vec3b>(0, 0)[0], 100) << "the frame is mirrored left to right";
    close_camera(*source, *camera);
    EXPECT_TRUE(source->released());
}

TEST(CameraTest, NewestFrameWinsAndOlderOnesAreDropped) {
    auto [source, camera] = start_scripted();
    source->push_frame(marked(2));
    source->push_frame(marked(3));
    source->push_frame(marked(4));
    // Once the source is waiting for more, the thread has taken every queued frame. Without this,
    // read could rightly return mark 2 or 3.
    source->wait_until_waiting();
    EXPECT_EQ(mark_of(camera->read()), 4);

    // Nothing new: read waits in 10 ms steps until the next frame is stored.
    SteppingClock clock;
    // The clock is declared before the camera that uses it, so it outlives the camera.
    auto [source2, camera2] = start_scripted(clock);
    source2->wait_until_waiting();
    clock.on_sleep = [&, src = source2](int n) {
        if (n == 3) src->push_frame(marked(9));
    };
    EXPECT_EQ(mark_of(camera2->read()), 9);
    // At least three, not exactly three: the frame is pushed during the third sleep, but the
    // capture thread may need longer to store it.
    ASSERT_GE(clock.sleeps.size(), 3u);
    for (double s : clock.sleeps) EXPECT_DOUBLE_EQ(s, 0.01);

    close_camera(*source, *camera);
    close_camera(*source2, *camera2);
}

// A camera that stops delivering must not keep a stop from outside waiting in the frame loop.
TEST(CameraTest, AStopFromOutsideEndsTheWaitForAFrameWithAnEmptyOne) {
    SteppingClock clock;
    auto [source, camera] = start_scripted(clock);
    source->wait_until_waiting();
    clock.on_sleep = [](int n) {
        if (n == 3) note_stop_for_tests(SIGTERM);
    };
    const cv::Mat frame = camera->read();
    // The stop is a state of the whole process, so it is cleared before the checks and does not
    // reach later tests.
    note_stop_for_tests(0);
    EXPECT_TRUE(frame.empty());
    // The count is exact here because the stop is noted on this thread, inside the third sleep,
    // and read must see it before sleeping again.
    EXPECT_EQ(clock.sleeps.size(), 3u);
    close_camera(*source, *camera);
}

TEST(CameraTest, FailedReadMidStreamEndsReadWithTheError) {
    struct Case {
        const char* name;
        std::function<void(ScriptedFrameSource&)> fail;
        std::string cause;
    };
    std::vector<Case> cases = {
        {"read reports failure", [](ScriptedFrameSource& s) { s.push_failure(); }, "reading frame unsuccessful"},
        {"read throws", [](ScriptedFrameSource& s) { s.push_error("driver gone"); }, "driver gone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStderr();
        auto [source, camera] = start_scripted();
        source->push_frame(marked(2));
        c.fail(*source);
        // The frame stored before the failure is still handed out, then the error.
        EXPECT_EQ(mark_of(camera->read()), 2);
        auto parts = parts_of_read(*camera);
        // The reader's caller tells the error; the thread that met it adds no second report.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        // The checks that follow index both parts, so the test has to end here if one is missing.
        ASSERT_EQ(parts.size(), 2u);
        EXPECT_EQ(parts[0], "Could not read the frame");
        EXPECT_NE(parts[1].find(c.cause), std::string::npos) << parts[1];
        EXPECT_EQ(parts_of_read(*camera), parts) << "every later read fails the same way";
        EXPECT_FALSE(source->released()) << "the thread leaves the camera open on a failure";
        // A plain close is enough: the failure has ended the capture thread, so there is no read
        // left to feed.
        camera->close();
        EXPECT_TRUE(source->released());
    }
}

TEST(CameraTest, CameraThatDoesNotDeliverFailsAtConstruction) {
    // This source reports that it is not open, and its own description appears in the error.
    auto closed = std::make_unique<ScriptedFrameSource>(false);
    try {
        Camera camera(std::move(closed), 640, 480);
        FAIL() << "no error";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.parts(), (std::vector<std::string>{"Could not read the frame",
                                                       "scripted frames could not be opened"}));
    }

    // This one opens, but its very first read fails, so the error has to come out of the
    // constructor and not from a later read.
    auto silent = std::make_unique<ScriptedFrameSource>();
    silent->push_failure();
    try {
        Camera camera(std::move(silent), 640, 480);
        FAIL() << "no error";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.parts(), (std::vector<std::string>{"Could not read the frame", "reading frame unsuccessful"}));
    }
}

TEST(CameraTest, MissingCameraIsNamedByItsNumber) {
    // The test counts on the machine having no camera with this number.
    ConfigReader config = document_config_reader(
        {{"general", {{"camera", {{"camera_nr", 57}, {"camera_w", 640}, {"camera_h", 480}}}}}});
    try {
        Camera camera(config);
        FAIL() << "camera 57 opened";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.parts(), (std::vector<std::string>{"Could not read the frame", "camera 57 could not be opened"}));
    }
    ConfigReader no_number = document_config_reader({{"general", {{"camera", Value::object()}}}});
    try {
        Camera camera(no_number);
        FAIL() << "no error";
    } catch (const KeyError& e) {
        EXPECT_STREQ(e.what(), "config.json: general/camera/camera_nr is missing");
    }
    // 4294967297 once opened camera 1.
    ConfigReader huge = document_config_reader(
        {{"general", {{"camera", {{"camera_nr", 4294967297LL}, {"camera_w", 640}, {"camera_h", 480}}}}}});
    try {
        Camera camera(huge);
        FAIL() << "no error";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "config.json: general/camera/camera_nr must be a whole number from 0 to 2147483647, "
                               "not 4294967297");
    }
}

TEST(CameraTest, CloseWaitsForAReadUnderWayThenReleases) {
    auto [source, camera] = start_scripted();
    source->wait_until_waiting();
    // The capture gives the structured binding a name of its own, since C++17 does not let a
    // lambda capture a binding directly.
    auto closing = std::async(std::launch::async, [&cam = camera] { cam->close(); });
    // A timeout is the expected result: the close must still be waiting, because no frame has
    // ended the read.
    EXPECT_EQ(closing.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_FALSE(source->released());
    source->push_frame(marked(2));
    closing.get();
    EXPECT_TRUE(source->released());
    EXPECT_EQ(parts_of_read(*camera), (std::vector<std::string>{"Could not read the frame", "the camera is closed"}))
        << "a closed camera never leaves read waiting";
}

TEST(CameraTest, CloseAfterTheThreadEndedReturnsAndReleases) {
    auto [source, camera] = start_scripted();
    source->push_failure();
    // Called for its waiting: no second frame was queued, so read returns only with the failure,
    // and by then the thread has met it.
    parts_of_read(*camera);
    camera->close();
    EXPECT_TRUE(source->released());
}

// A camera whose reads after the first wait until the test lets them go; what becomes of it is
// kept where the test can see it after the camera is gone.
struct Probe {
    // Guards the flags, which the test and the capture thread both use. Test and source share the
    // Probe, so it lasts as long as either needs it.
    std::mutex mutex;
    std::condition_variable changed;
    bool reading = false;
    bool let_go = false;
    bool released = false;
    bool destroyed = false;
    // Gives up after kPatience and returns the predicate's last value, so a missing event fails a
    // check instead of hanging the test. The predicate runs with the mutex held and must not lock
    // it again.
    template <class Pred>
    bool wait(Pred pred) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, testing::kPatience, pred);
    }
    void set(bool Probe::*flag) {
        std::lock_guard lock(mutex);
        this->*flag = true;
        changed.notify_all();
    }
};

class HeldSource : public FrameSource {
public:
    explicit HeldSource(std::shared_ptr<Probe> probe) : probe_(std::move(probe)) {}
    ~HeldSource() override { probe_->set(&Probe::destroyed); }
    bool is_opened() const override { return true; }
    void set(int, double) override {}
    bool read(cv::Mat& image) override {
        image = marked(1);
        // Clears the flag and returns true in one step. The read made by the constructor has to
        // pass at once, or the camera could never be built.
        if (first_) return !(first_ = false);
        std::unique_lock lock(probe_->mutex);
        probe_->reading = true;
        probe_->changed.notify_all();
        // Waiting gives up the mutex, so the test can look at `reading` while the read is held.
        // `let_go` is not reset, so later reads pass straight through.
        probe_->changed.wait(lock, [&] { return probe_->let_go; });
        probe_->reading = false;
        return true;
    }
    void release() override { probe_->set(&Probe::released); }
    std::string describe() const override { return "held camera"; }

private:
    std::shared_ptr<Probe> probe_;
    bool first_ = true;
};

TEST(CameraTest, DroppedWithoutCloseDoesNotWaitForTheThread) {
    auto probe = std::make_shared<Probe>();
    auto camera = std::make_unique<Camera>(std::make_unique<HeldSource>(probe), 640, 480);
    // Makes sure the thread is inside the held read before the camera is dropped; otherwise the
    // drop might not meet a read under way.
    ASSERT_TRUE(probe->wait([&] { return probe->reading; }));
    // An error leaving the main flow drops the camera while its thread is inside a read.
    auto dropping = std::async(std::launch::async, [&] { camera.reset(); });
    const bool returned = dropping.wait_for(testing::kPatience) == std::future_status::ready;
    {
        std::lock_guard lock(probe->mutex);
        EXPECT_TRUE(returned) << "dropping the camera waited for the capture thread";
        EXPECT_TRUE(probe->reading) << "the read was still under way";
    }
    // The read is let go before the future is collected: if the drop did wait for the thread, get
    // would otherwise hang instead of letting the failed check be reported.
    probe->set(&Probe::let_go);
    dropping.get();
    // The thread then sees it is to stop: it releases the device and its state goes with it.
    EXPECT_TRUE(probe->wait([&] { return probe->released && probe->destroyed; }));
}

// A camera whose read never returns (a driver that hangs): the close waits only its limit, and
// the thread, left with the device, releases it once the read returns after all.
TEST(CameraTest, CloseDoesNotWaitForAReadThatDoesNotReturn) {
    auto probe = std::make_shared<Probe>();
    auto camera = std::make_unique<Camera>(std::make_unique<HeldSource>(probe), 640, 480);
    ASSERT_TRUE(probe->wait([&] { return probe->reading; }));
    auto closing = std::async(std::launch::async, [&] { camera->close(); });
    // The ten seconds are the test's own bound and must stay longer than the limit after which the
    // close gives up.
    const bool returned = closing.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    {
        std::lock_guard lock(probe->mutex);
        EXPECT_TRUE(returned) << "the close waited for the read";
        EXPECT_TRUE(probe->reading && !probe->released) << "the device was released under its read";
    }
    probe->set(&Probe::let_go);
    closing.get();
    EXPECT_EQ(parts_of_read(*camera), (std::vector<std::string>{"Could not read the frame", "the camera is closed"}));
    // The camera is dropped first, so that it cannot be what keeps the source alive while the test
    // waits for its destruction.
    camera.reset();
    EXPECT_TRUE(probe->wait([&] { return probe->released && probe->destroyed; }));
}

// Without a new frame within the limit, the frame loop gets an empty one and may look elsewhere.
TEST(CameraTest, AReadWithinALimitGivesAnEmptyFrameOnceItHasPassed) {
    auto [source, camera] = start_scripted();
    // By now the first frame is used up and nothing new is stored, so the short read below has to
    // run out its limit.
    source->wait_until_waiting();
    EXPECT_TRUE(camera->read_within(std::chrono::milliseconds(30)).empty());
    source->push_frame(marked(4));
    // Ten seconds is just an upper bound; read_within returns as soon as the frame is stored.
    EXPECT_EQ(mark_of(camera->read_within(std::chrono::seconds(10))), 4);
    close_camera(*source, *camera);
}

TEST(CameraTest, VideoFileFramesArriveMirroredInOrderThenTheEndIsAnError) {
    // The process number keeps test runs at the same time from writing to the same file.
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("velquin_camera_" + std::to_string(::getpid()) + ".avi");
    {
        // The inner block destroys the writer, which finishes the file before VideoFileSource
        // opens it.
        cv::VideoWriter writer(path.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10, cv::Size(64, 48));
        ASSERT_TRUE(writer.isOpened());
        for (int i = 0; i < 6; ++i) {
            cv::Mat image(48, 64, CV_8UC3, cv::Scalar(0, 0, 0));
            // The mark is a block 16 columns wide with steps of 40 between frames, so it can still
            // be told apart after lossy MJPG compression.
            image(cv::Rect(0, 0, 16, 48)).setTo(cv::Scalar(40 * i, 40 * i, 40 * i));
            writer.write(image);
        }
    }
    Camera camera(std::make_unique<VideoFileSource>(path.string()), 64, 48);
    std::vector<int> seen;
    try {
        // The loop has no other way out than an exception: the end of the file arrives as a
        // RuntimeError from read.
        while (true) {
            cv::Mat frame = camera.read();
            ASSERT_EQ(frame.size(), cv::Size(64, 48));
            EXPECT_LT(frame.at<cv::Vec3b>(24, 8)[0], 20) << "left edge is the camera's right edge";
            // Mirroring puts the block in columns 48 to 63, so column 56 is inside it. Adding 20
            // rounds to the nearest step: a value of 158 gives 178 / 40 = 4, the frame's number.
            seen.push_back((frame.at<cv::Vec3b>(24, 56)[0] + 20) / 40);
        }
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.parts().at(0), "Could not read the frame");
    }
    camera.close();
    std::filesystem::remove(path);
    ASSERT_FALSE(seen.empty());
    // Only the order is checked, not the full list, because frames may be dropped when the thread
    // reads faster than this loop.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_GE(seen.front(), 1) << "the first frame is never returned";
    EXPECT_EQ(seen.back(), 5) << "the newest frame is the last one read";
}

}  // namespace
}  // namespace velquin
