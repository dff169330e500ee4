#include "vision/hand_tracker.hpp"

#include <algorithm>
#include <functional>
#include <cmath>
#include <utility>

#include "core/errors.hpp"
#include "core/worker.hpp"
#include "vision/inference.hpp"
#include "vision/side_job.hpp"
#include "vision/inference_threads.hpp"
#include "vision/model_checks.hpp"
#include "vision/regions.hpp"
#include "vision/tracker_stats.hpp"

namespace velquin {

namespace {

constexpr int kPalmInput = 192;
constexpr int kLandmarkInput = 224;
constexpr int kPalmKeypoints = 7;
// The model's depth is in units of 0.4 crop widths.
constexpr float kDepthScale = 0.4F;
// A palm region that overlaps a tracked hand's this much is the same hand.
constexpr float kSameHandIou = 0.5F;

// The hand region around a palm: the palm box pushed towards the fingers and enlarged so that
// the whole hand fits, turned so the fingers point up.
RotatedRect region_from_palm(const Detection& palm) {
    RotatedRect r;
    r.rotation = upright_rotation(palm.keypoints[0], palm.keypoints[2]);  // wrist -> middle finger base
    const float shift = -0.5F * palm.height;
    r.cx = palm.cx - std::sin(r.rotation) * shift;
    r.cy = palm.cy + std::cos(r.rotation) * shift;
    r.width = r.height = std::max(palm.width, palm.height) * 2.6F;
    return r;
}

// The next frame's region from this frame's landmarks (frame pixels): the box around the wrist
// and the finger bases in the hand's own orientation, enlarged to hold the fingers.
RotatedRect region_from_landmarks(const std::array<Point2, HandResult::kNumLandmarks>& p) {
    static constexpr int kPalmPoints[] = {0, 1, 2, 3, 5, 6, 9, 10, 13, 14, 17, 18};
    const Point2 knuckles{((p[5].x + p[13].x) / 2.0F + p[9].x) / 2.0F, ((p[5].y + p[13].y) / 2.0F + p[9].y) / 2.0F};
    const float rotation = upright_rotation(p[0], knuckles);
    float min_x = p[0].x, max_x = p[0].x, min_y = p[0].y, max_y = p[0].y;
    for (int i : kPalmPoints) {
        min_x = std::min(min_x, p[i].x);
        max_x = std::max(max_x, p[i].x);
        min_y = std::min(min_y, p[i].y);
        max_y = std::max(max_y, p[i].y);
    }
    const float ax = (min_x + max_x) / 2.0F;
    const float ay = (min_y + max_y) / 2.0F;
    const float c = std::cos(-rotation);
    const float s = std::sin(-rotation);
    float lo_x = 1e30F, hi_x = -1e30F, lo_y = 1e30F, hi_y = -1e30F;
    for (int i : kPalmPoints) {
        const float dx = p[i].x - ax;
        const float dy = p[i].y - ay;
        const float px = dx * c - dy * s;
        const float py = dx * s + dy * c;
        lo_x = std::min(lo_x, px);
        hi_x = std::max(hi_x, px);
        lo_y = std::min(lo_y, py);
        hi_y = std::max(hi_y, py);
    }
    const float pcx = (lo_x + hi_x) / 2.0F;
    const float pcy = (lo_y + hi_y) / 2.0F;
    const float cr = std::cos(rotation);
    const float sr = std::sin(rotation);
    RotatedRect r;
    r.rotation = rotation;
    const float width = hi_x - lo_x;
    const float height = hi_y - lo_y;
    const float shift = -0.1F * height;
    r.cx = ax + pcx * cr - pcy * sr - sr * shift;
    r.cy = ay + pcx * sr + pcy * cr + cr * shift;
    r.width = r.height = std::max(width, height) * 2.0F;
    return r;
}

bool same_hand(const RotatedRect& a, const RotatedRect& b) {
    return box_iou(a.cx, a.cy, a.width, a.height, b.cx, b.cy, b.width, b.height) > kSameHandIou;
}

class XnnHandTracker : public HandTracker {
public:
    XnnHandTracker(const std::filesystem::path& dir, const HandTrackerOptions& options)
        : options_(options),
          threads_("hand tracker", options.num_threads),
          landmark_file_(dir / hand_model_files(options.model_complexity)[1]),
          // On one thread: split over several, the palm model takes a third more processor
          // time for each frame with no hand, and such frames come one after the other for as
          // long as nobody shows a hand.
          palm_(dir / hand_model_files(options.model_complexity)[0], single_thread_pool()),
          landmarks_(landmark_file_, threads_.thread_pool(), {0, 1, 2}),
          anchors_(kPalmInput, {8, 16, 16, 16}, kPalmKeypoints) {
        require_input(palm_.model(), kPalmInput);
        require_output(palm_.model(), 0, anchors_.num_anchors() * (4 + 2 * kPalmKeypoints));
        require_output(palm_.model(), 1, anchors_.num_anchors());
        require_input(landmarks_.model(), kLandmarkInput);
        require_output(landmarks_.model(), 0, 3 * HandResult::kNumLandmarks);
        require_output(landmarks_.model(), 1, 1);
        require_output(landmarks_.model(), 2, 1);
        const auto most = static_cast<std::size_t>(options.max_num_hands);
        palms_.reserve(anchors_.num_anchors());
        regions_.reserve(2 * most + 1);
        tracked_.reserve(most);
        next_.reserve(most);
        slots_.resize(most);
        if (options.max_num_hands > 1) {
            // Made now, not when a second hand first comes into view, which would wait for it.
            second_ = std::make_unique<GuardedModel>(landmark_file_, single_thread_pool(), std::vector<int>{0, 1, 2});
            second_hand_ = std::make_unique<Worker>("second hand", [this] { second_hand_job(); });
        }
        if (!options.static_image_mode && options.max_num_hands > 1) {
            search_ = std::make_shared<Search>(palm_.model().file(), anchors_, options.min_detection_confidence);
            search_job_ = std::make_unique<SideJob>("palm search", [search = search_] { search->run(); });
        }
        // The threads are chosen at the first frame, when every tracker of the process has its seat:
        // a pool sized for a tracker alone would be made and dropped at once.
    }

    ~XnnHandTracker() override {
        // A search part way through ends as soon as it has a processor, on what it shares with
        // its thread: the end does not wait for it. What it finds is wanted no more.
        if (search_) search_->pool.skip_loops();
    }

    using HandTracker::process;
    void process(const cv::Mat& rgb, std::vector<HandResult>& hands) override {
        if (rgb.empty() || rgb.type() != CV_8UC3) throw ValueError{"frame must be 8-bit RGB with 3 channels"};
        hands.clear();
        threads_.place();
        share_ = threads_.wanted(true);
        const auto most = static_cast<std::size_t>(options_.max_num_hands);
        // Tracked regions are in the previous frame's pixels: a frame of another size starts afresh.
        if (options_.static_image_mode || rgb.size() != last_size_) {
            tracked_.clear();
            if (search_) search_job_->drop();
        }
        last_size_ = rgb.size();

        // New hands first, then the tracked ones; a tracked hand replaces a new one over it.
        regions_.clear();
        // With no hand tracked, look every frame. With some tracked but room for more, look only
        // every few frames: the palm detector costs more than the landmark model, and a further
        // hand coming into view is found a fraction of a second later. That search runs beside
        // the frames, on a thread and a palm model of its own, and what it finds joins the first
        // frame after it is done; no frame waits for it.
        const bool room = tracked_.size() < most;
        take_finished_search();
        if (room && tracked_.empty()) {
            // This frame looks itself; a search still running has nothing to add.
            if (search_) search_job_->drop();
            regions_.clear();
            ++palm_runs_;
            threads_.note(find_palms(rgb));
            add_palm_regions(palms_);
            frames_since_search_ = 0;
        } else if (room) {
            if (frames_since_search_ + 1 >= kSearchInterval && !search_job_->running()) {
                start_search(rgb);
                frames_since_search_ = 0;
            } else {
                ++frames_since_search_;
            }
        } else {
            frames_since_search_ = 0;
        }
        for (const auto& t : tracked_) {
            std::erase_if(regions_, [&](const RotatedRect& r) { return same_hand(r, t); });
            regions_.push_back(t);
        }
        if (regions_.size() > most) regions_.erase(regions_.begin(), regions_.end() - static_cast<std::ptrdiff_t>(most));

        find_landmarks(rgb);
        next_.clear();
        for (std::size_t i = 0; i < regions_.size(); ++i) {
            if (!slots_[i].kept) continue;
            hands.push_back(slots_[i].hand);
            if (!options_.static_image_mode) next_.push_back(slots_[i].next);
        }
        tracked_.swap(next_);
        threads_.after_frame();
    }

    std::size_t palm_runs() const { return palm_runs_; }
    int threads() const { return threads_.threads(); }

private:
    // Frames between searches for a further hand while at least one is tracked (a third of a
    // second at 30 frames per second).
    static constexpr int kSearchInterval = 10;

    // The search's own palm model and what it works on: a frame never waits for it. Shared with
    // its thread, which may outlive the tracker.
    struct Search {
        // The tracker's palm model file and decoder, copied: the decoder works in buffers of its own.
        Search(const std::filesystem::path& palm_file, const AnchorDecoder& decoder, float min_confidence)
            : palm(palm_file, pool), anchors(decoder), min_confidence(min_confidence) {
            palms.reserve(anchors.num_anchors());
        }
        // On the search's thread.
        void run() {
            const RotatedRect whole = letterbox_region(frame.cols, frame.rows);
            crop_to_tensor(frame, whole, kPalmInput, kPalmInput, 0.0F, 1.0F, Border::black, palm.input());
            palm.run();
            anchors.decode(palm.output(0), palm.output(1), min_confidence, whole, palms);
        }
        ThreadPool pool{1, "the palm search"};
        InferenceModel palm;
        AnchorDecoder anchors;
        float min_confidence;
        // A copy of the frame it was started on.
        cv::Mat frame;
        std::vector<Detection> palms;
    };

    struct Slot {
        bool kept = false;
        HandResult hand;
        RotatedRect next;
    };

    // The pool runs `pool_threads` of the tracker's share, the rest going to the second hand.
    void use_pool(int pool_threads) {
        threads_.change(share_, pool_threads, [this] {
            landmarks_.pool_resized();
        });
    }

    // Palm detection on the whole frame into palms_, and what the run says of the palm model's pool.
    RunVerdict find_palms(const cv::Mat& rgb) {
        const RotatedRect frame = letterbox_region(rgb.cols, rgb.rows);
        crop_to_tensor(rgb, frame, kPalmInput, kPalmInput, 0.0F, 1.0F, Border::black, palm_.model().input());
        const RunVerdict verdict = palm_.run();
        anchors_.decode(palm_.model().output(0), palm_.model().output(1), options_.min_detection_confidence, frame,
                        palms_);
        return verdict;
    }

    void add_palm_regions(const std::vector<Detection>& palms) {
        const auto most = static_cast<std::size_t>(options_.max_num_hands);
        for (std::size_t i = 0; i < palms.size() && i < most; ++i) regions_.push_back(region_from_palm(palms[i]));
    }

    void start_search(const cv::Mat& rgb) {
        rgb.copyTo(search_->frame);
        ++palm_runs_;
        search_job_->start();
    }

    // A search that has finished since the last frame adds the hands it found, unless a frame has
    // looked itself since it started or the frames are of another size now. A failed search fails
    // the frame that takes it, as it would have failed its own.
    void take_finished_search() {
        if (search_ && search_job_->take_finished() && search_job_->wanted()) add_palm_regions(search_->palms);
    }

    // Landmarks of every region into slots_. With a share of two threads, a second hand's run on
    // a worker of its own beside the first hand's, each on one thread: two runs on two threads
    // each, one after the other, take longer. With more, they run one after the other on the pool.
    void find_landmarks(const cv::Mat& rgb) {
        const std::size_t count = regions_.size();
        const bool beside = count > 1 && share_ == 2;
        // With room for a further hand, one thread of the share is left to the search for it or
        // to the second hand: a model split over one thread more than that takes more processor
        // time for every frame than the search and the second hand together.
        use_pool(options_.max_num_hands > 1 && share_ > 1 ? share_ - 1 : share_);
        frame_ = &rgb;
        if (beside) second_hand_->start();
        try {
            for (std::size_t i = 0; i < count; i += beside ? 2 : 1) {
                threads_.note(landmarks_of(landmarks_, rgb, regions_[i], slots_[i]));
            }
        } catch (...) {
            if (beside) second_hand_->wait();
            throw;
        }
        if (beside) {
            if (std::exception_ptr error = second_hand_->wait()) std::rethrow_exception(error);
        }
    }

    void second_hand_job() {
        threads_.keep_here();
        for (std::size_t i = 1; i < regions_.size(); i += 2) landmarks_of(*second_, *frame_, regions_[i], slots_[i]);
    }

    // The hand in one region, and what the run says of the model's pool.
    RunVerdict landmarks_of(GuardedModel& model, const cv::Mat& rgb, const RotatedRect& region, Slot& slot) const {
        crop_to_tensor(rgb, region, kLandmarkInput, kLandmarkInput, 0.0F, 1.0F, Border::black, model.model().input());
        const RunVerdict verdict = model.run();
        const InferenceModel& m = model.model();
        slot.kept = m.output(1)[0] >= options_.min_tracking_confidence;
        if (!slot.kept) return verdict;
        const float* out = m.output(0);
        HandResult& hand = slot.hand;
        std::array<Point2, HandResult::kNumLandmarks> pixels;
        const float w = static_cast<float>(rgb.cols);
        const float h = static_cast<float>(rgb.rows);
        for (int i = 0; i < HandResult::kNumLandmarks; ++i) {
            const Point2 p = region_to_frame(region, out[3 * i] / kLandmarkInput, out[3 * i + 1] / kLandmarkInput);
            pixels[static_cast<std::size_t>(i)] = p;
            auto& l = hand.landmarks[static_cast<std::size_t>(i)];
            l.x = p.x / w;
            l.y = p.y / h;
            l.z = out[3 * i + 2] / kLandmarkInput * region.width / w / kDepthScale;
        }
        const float left = m.output(2)[0];
        hand.label = left > 0.5F ? "Left" : "Right";
        hand.handedness_score = left > 0.5F ? left : 1.0F - left;
        slot.next = region_from_landmarks(pixels);
        return verdict;
    }

    int frames_since_search_ = 0;
    std::size_t palm_runs_ = 0;
    int share_ = 1;
    cv::Size last_size_;
    HandTrackerOptions options_;
    // Before the models, which go first: it holds their pool.
    TrackerThreads threads_;
    std::filesystem::path landmark_file_;
    GuardedModel palm_;
    GuardedModel landmarks_;
    std::unique_ptr<GuardedModel> second_;
    AnchorDecoder anchors_;
    std::vector<Detection> palms_;
    std::vector<RotatedRect> regions_;
    std::vector<RotatedRect> tracked_;
    std::vector<RotatedRect> next_;
    std::vector<Slot> slots_;
    const cv::Mat* frame_ = nullptr;
    // Workers last: they go before anything their jobs use.
    std::unique_ptr<Worker> second_hand_;
    std::shared_ptr<Search> search_;
    std::unique_ptr<SideJob> search_job_;
};

}  // namespace

std::size_t palm_detector_runs(const HandTracker& tracker) {
    const auto* real = dynamic_cast<const XnnHandTracker*>(&tracker);
    return real != nullptr ? real->palm_runs() : 0;
}

int inference_threads(const HandTracker& tracker) {
    const auto* real = dynamic_cast<const XnnHandTracker*>(&tracker);
    return real != nullptr ? real->threads() : 0;
}

std::vector<std::filesystem::path> hand_model_files(int model_complexity) {
    if (model_complexity == 0) return {"palm_detection_lite.tflite", "hand_landmark_lite.tflite"};
    return {"palm_detection_full.tflite", "hand_landmark_full.tflite"};
}

std::unique_ptr<HandTracker> create_hand_tracker(const std::filesystem::path& models_dir,
                                                 const HandTrackerOptions& options) {
    if (options.model_complexity < 0 || options.model_complexity > 1)
        throw ValueError{"model_complexity must be 0 or 1, got", std::to_string(options.model_complexity)};
    if (options.max_num_hands < 1)
        throw ValueError{"max_num_hands must be at least 1, got", std::to_string(options.max_num_hands)};
    check_confidences(options.min_detection_confidence, options.min_tracking_confidence);
    require_model_files(models_dir, hand_model_files(options.model_complexity));
    return std::make_unique<XnnHandTracker>(models_dir, options);
}

}  // namespace velquin
