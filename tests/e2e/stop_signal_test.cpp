// The program stopped from outside: SIGINT, SIGTERM and SIGHUP end it as the user's close does,
// wherever it waits, with whatever it holds let go on the X server, its files as after any end
// and exit status 128 + the signal; a second signal while that end runs ends it at once, but
// never with a key down. First through the stop signal driver (the program with scripted
// trackers and speech), then through the program itself as ./run.sh starts it, with camera 0 a
// stand-in of the test's and displays that hang. Each case records the time from what ended it
// to the end as the property "end_ms".
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_fixtures.hpp"
#include "body_module/extremity_trigger_calibration.hpp"
#include "e2e/child_process.hpp"
#include "e2e/clip.hpp"
#include "e2e/road_fixtures.hpp"
#include "e2e/x_recorder.hpp"
#include "tools/x_display.hpp"

using namespace velquin;
using namespace velquin::e2e;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

const char* const kDataFiles[] = {"config.json", "gestures.json", "events.json", "mode_controller.json",
                                  "in_air_keyboard.json"};
const char* const kDialog = "Dravik Velquin v3.0";

std::string signal_name(int sig) {
    const std::map<int, std::string> names{{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
    return names.at(sig);
}

std::map<std::string, Value> files_of(const velquin::testing::AppDataDir& data) {
    std::map<std::string, Value> values;
    for (const char* name : kDataFiles) values[name] = data.read_json(name);
    return values;
}

// What a save left beside the files it writes.
std::vector<std::string> temporaries(const std::string& folder) {
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(".saving-") != std::string::npos)
            left.push_back(entry.path().filename().string());
    return left;
}

// Ends the process within the deadline, and records how long that took from now.
class EndTimer {
public:
    explicit EndTimer(ChildProcess& program) : program_(program), start_(std::chrono::steady_clock::now()) {}
    int wait() {
        const int status = program_.wait(30s);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
        ::testing::Test::RecordProperty("end_ms", static_cast<int>(ms.count()));
        std::cout << "end_ms " << ms.count() << std::endl;
        return status;
    }

private:
    ChildProcess& program_;
    std::chrono::steady_clock::time_point start_;
};

class OnTheDisplay {
protected:
    // Why the case cannot run, or empty; prepares the display.
    std::string prepare() {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) return "DISPLAY is not set: the program needs an X display";
        if (!recorder.ok() || !x.ok()) return std::string("the X display ") + display + " cannot be opened";
        // Away from the corner where the typing layer refuses to type.
        recorder.warp_pointer(recorder.screen_width() / 2, recorder.screen_height() / 2);
        recorder.take_keyboard_focus();
        return "";
    }
    // What a failing case left held would fail the display's later tests too.
    void let_go() {
        if (recorder.ok()) recorder.let_go_of_everything();
    }
    void expect_nothing_held() {
        EXPECT_EQ(recorder.keys_down(), std::vector<int>{}) << "keys left down";
        EXPECT_FALSE(recorder.any_button_down()) << "a button left down";
    }

    XRecorder recorder;
    test::XDisplay x;
};

// ---- through the stop signal driver

// The shipped files with `mode` as the current one, the shipped pose samples, and an empty
// folder where the speech model would be (the driver's recogniser is scripted).
class SignalData : public velquin::testing::AppDataDir {
public:
    explicit SignalData(const std::string& mode) {
        const fs::path models = fs::path(path) / "ml_models";
        fs::remove_all(models);  // left by an earlier case of this process
        fs::create_directories(models);
        fs::create_directory_symlink(fs::path(VELQUIN_SOURCE_DIR) / "data" / "ml_models" / "body", models / "body");
        fs::create_directories(models / "speech" / read_json("config.json")["modules"]["speech"]["language"].get<std::string>());
        Value modes = read_json("mode_controller.json");
        modes["current_mode"] = mode;
        write_json("mode_controller.json", modes);
    }
    // The folder is the process's: a later case of another kind links the models anew.
    ~SignalData() { fs::remove_all(fs::path(path) / "ml_models"); }
};

struct Row {
    const char* scene;
    const char* mode;
    int signal;
    // Whether the frame loop ran (and printed "closing" at its end).
    bool frames;
    // Standard output and error into a pipe that is closed before the signal.
    bool piped = false;
};

std::string name_of(const Row& row) {
    return std::string(row.scene) + (row.piped ? "_piped_" : "_") + signal_name(row.signal);
}
void PrintTo(const Row& row, std::ostream* out) { *out << name_of(row); }
std::string row_name(const ::testing::TestParamInfo<Row>& info) { return name_of(info.param); }

class StopSignal : public ::testing::TestWithParam<Row>, public OnTheDisplay {
protected:
    void SetUp() override {
        if (const std::string why = prepare(); !why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(recorder.keys_down().empty() && !recorder.any_button_down()) << "held before the test";
    }
    void TearDown() override { let_go(); }

    // Whether what the scene makes the program do is under way where the test can see it.
    bool under_way(const std::string& scene, ChildProcess& program) {
        if (scene == "pinch" || scene == "touch" || scene == "pen") return recorder.left_button_down();
        if (scene == "walk") return !recorder.keys_down().empty();
        if (scene == "dictation") return recorder.key_presses() >= 50;
        if (scene == "dialog") return x.find(kDialog) != 0;
        if (scene == "calibration") return x.find(ExtremityTriggerCalibration::kWindowName) != 0;
        return program.out().find("ready\n") != std::string::npos;
    }
};

TEST_P(StopSignal, EndsAsTheUsersCloseDoesAndLetsGoOfWhatIsHeld) {
    const Row& row = GetParam();
    SignalData data(row.mode);
    const auto before = files_of(data);
    ChildProcess program({STOP_SIGNAL_DRIVER, row.scene}, {{"VELQUIN_DATA_DIR", data.path}}, data.path,
                         row.piped ? ChildProcess::Output::pipe : ChildProcess::Output::files);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(poll_until([&] { return under_way(row.scene, program) || !program.running(); }, 60s))
        << "the scene never got under way: " << program.err();
    ASSERT_TRUE(program.running()) << program.out() << program.err();

    // As `./run.sh | tee log` after tee has ended: the program's next line goes nowhere.
    if (row.piped) program.close_pipe();
    EndTimer timer(program);
    program.send_signal(row.signal);
    EXPECT_EQ(timer.wait(), 128 + row.signal) << program.out() << program.err() << "(ended by signal "
                                              << program.ended_by_signal() << ")";
    expect_nothing_held();
    if (!row.piped) {
        EXPECT_EQ(program.out().find("closing\n") != std::string::npos, row.frames) << program.out();
        for (const char* failure : {"velquin: ", "stop_signal_driver: ", "[Speech Module]", "Sanitizer"})
            EXPECT_EQ(program.err().find(failure), std::string::npos) << program.err();
    }
    for (const auto& [name, value] : files_of(data)) EXPECT_TRUE(value == before.at(name)) << name << " changed";
    EXPECT_EQ(temporaries(data.path), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    WhereverItWaits, StopSignal,
    ::testing::Values(Row{"pinch", "desktop_mouse", SIGINT, true}, Row{"touch", "touch", SIGTERM, true},
                      Row{"pen", "pen", SIGTERM, true}, Row{"walk", "walking", SIGHUP, true},
                      Row{"pinch", "desktop_mouse", SIGINT, true, true}, Row{"walk", "walking", SIGHUP, true, true},
                      Row{"dictation", "speech", SIGINT, true}, Row{"dictation", "speech", SIGTERM, true},
                      Row{"stuck", "speech", SIGTERM, true}, Row{"dialog", "desktop_mouse", SIGHUP, false},
                      Row{"calibration", "desktop_mouse", SIGTERM, false},
                      Row{"camera", "desktop_mouse", SIGINT, false}),
    row_name);

// A second signal while dictation types, right after the first or once the end has begun: it
// ends the process as that signal does by default (unless the first one's end came first), and
// never with a key down, in every round: what is held is let go first.
TEST_F(StopSignal, ASecondSignalWhileDictationTypesLeavesNoKeyDown) {
    for (const bool at_once : {true, true, false, true}) {
        SCOPED_TRACE(at_once ? "the second signal at once" : "the second signal once the end has begun");
        SignalData data("speech");
        const int typed_before = recorder.key_presses();
        ChildProcess program({STOP_SIGNAL_DRIVER, "dictation"}, {{"VELQUIN_DATA_DIR", data.path}}, data.path);
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(poll_until([&] { return recorder.key_presses() >= typed_before + 50 || !program.running(); }, 60s))
            << program.err();
        program.send_signal(SIGINT);
        if (!at_once) poll_until([&] { return program.out().find("closing\n") != std::string::npos; }, 30s);
        EndTimer timer(program);
        program.send_signal(SIGTERM);
        const int status = timer.wait();
        // Sent back to back, either may be handled first.
        EXPECT_TRUE((at_once && (program.ended_by_signal() == SIGINT || status == 128 + SIGTERM)) ||
                    program.ended_by_signal() == SIGTERM || status == 128 + SIGINT)
            << "status " << status << ", signal " << program.ended_by_signal() << ": " << program.err();
        expect_nothing_held();
        let_go();
    }
}

// ---- through the program itself

// The road's data folder, whose current mode presses the left button while a thumbs-up is shown
// and holds it, and moves the pointer with the hand; camera 0 is a stand-in that shows the
// thumbs-up photograph moving to and fro (or what a case asks for).
class ProgramData : public RoadData {
public:
    ProgramData() : RoadData(/*press_and_release=*/true) {
        const cv::Mat frame = clip_frame(hand_photo(photo_path()),
                                         ClipPlan{.blank_before = 0, .hand_frames = 1, .blank_after = 0, .start_x = 0, .step_x = 0},
                                         0);
        std::ofstream(clip_file(), std::ios::binary)
            .write(reinterpret_cast<const char*>(frame.data), static_cast<std::streamsize>(frame.total() * frame.elemSize()));
        // What an earlier case of this process left in the shared folder.
        for (const auto& left : temporaries(path)) fs::remove(fs::path(path) / left);
        fs::remove(camera_log());
        fs::remove(hang_file());
    }
    std::string clip_file() const { return path + "/clip.raw"; }
    std::string camera_log() const { return path + "/camera.log"; }
    std::string hang_file() const { return path + "/camera.hang"; }

    // A mode that a thumbs-up switches to (saving it as the mode to start in), holding the
    // button through the switch.
    void add_mode_switch() {
        Value events = read_json("events.json");
        events["thumbs_up_switch"] = {{"type", "ClickPressEvent"},
                                      {"args", {{"gesture_type", "thumbs_up"}}},
                                      {"triggers", {{"click", {"ModeChange", "thumbs_up_held"}}}},
                                      {"bodypart_names_to_type", {{"Right", "hand"}}}};
        write_json("events.json", events);
        Value modes = read_json("mode_controller.json");
        modes["modes"]["thumbs_up_held"] = {"thumbs_up_move", "thumbs_up_click"};
        modes["iteration_order"]["thumbs_up_held"] = "thumbs_up_mouse";
        modes["modes"]["thumbs_up_mouse"].push_back("thumbs_up_switch");
        write_json("mode_controller.json", modes);
    }
};

// Where the tool `name` is on PATH, or empty.
std::string on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
    return "";
}

// The first processor this process may use.
int first_core() {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) return cpu;
    return 0;
}

// Threads that keep one processor busy while they live.
class BusyCore {
public:
    BusyCore(int cpu, int threads) {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this, cpu] {
                cpu_set_t set;
                CPU_ZERO(&set);
                CPU_SET(cpu, &set);
                pthread_setaffinity_np(pthread_self(), sizeof set, &set);
                while (!stop_.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~BusyCore() {
        stop_ = true;
        for (auto& t : threads_) t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

struct ProgramRun;

struct ProgramRow {
    const char* name;
    // The stand-in camera, open by open (camera_standin_shim.c).
    const char* opens;
    std::vector<std::string> args;
    enum Setting { plain, piped, file_size_limit, one_busy_core } setting;
    // What the run reaches before the test acts; the dominant-hand dialog is closed whenever it
    // is shown, as a user keeping the stored hand does.
    std::function<bool(ProgramRun&)> reached;
    enum Act { by_signal, escape, close_window, nothing } act;
    int signal;
    int status;
    // The one line the run tells on standard error ({data}: the data folder), or empty.
    std::string told;
};

struct ProgramRun {
    ProgramData& data;
    XRecorder& recorder;
    test::XDisplay& x;
    ChildProcess program;
    std::unique_ptr<BusyCore> busy;
    int moves = 0;
    std::pair<int, int> last_pointer{-1, -1};

    bool logged(const std::string& line) const {
        std::ifstream in(data.camera_log());
        std::stringstream s;
        s << in.rdbuf();
        return s.str().find(line + "\n") != std::string::npos;
    }
    void close_dialog() {
        if (const unsigned long dialog = x.find(kDialog)) x.send_delete_window(dialog);
    }
    // The camera hangs in its next read, with the button held.
    bool hangs_holding() {
        if (!recorder.left_button_down()) return false;
        std::ofstream(data.hang_file()) << "hang\n";
        return logged("read 2 hangs");
    }
    // With the hand tracked, the idle-time search for a second one gets no processor at all
    // while the frames go on: a dozen of them, each moving the pointer, start one and starve it.
    bool search_starved() {
        if (!recorder.left_button_down()) return false;
        if (!busy) busy = std::make_unique<BusyCore>(first_core(), 2);
        const auto now = recorder.pointer();
        if (now != last_pointer) ++moves;
        last_pointer = now;
        return moves > 12;
    }
};

std::string program_row_name(const ::testing::TestParamInfo<ProgramRow>& info) {
    return std::string(info.param.name) + (info.param.act == ProgramRow::by_signal ? "_" + signal_name(info.param.signal) : "");
}
void PrintTo(const ProgramRow& row, std::ostream* out) { *out << row.name; }

class ProgramStop : public ::testing::TestWithParam<ProgramRow>, public OnTheDisplay {
protected:
    void SetUp() override {
        if (auto missing = missing_for_road()) GTEST_SKIP() << *missing;
        if (const std::string why = prepare(); !why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(recorder.keys_down().empty() && !recorder.any_button_down()) << "held before the test";
    }
    void TearDown() override { let_go(); }
};

// The program's own environment for a run with the stand-in camera.
std::map<std::string, std::string> program_env(const ProgramData& data, const std::string& opens) {
    // A preloaded library does not come first in a sanitizer build's list; it need not.
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {{"VELQUIN_DATA_DIR", data.path},
            {"LD_PRELOAD", CAMERA_STANDIN_SHIM},
            {"VELQUIN_TEST_CAMERA_OPENS", opens},
            {"VELQUIN_TEST_CAMERA_CLIP", data.clip_file()},
            {"VELQUIN_TEST_CAMERA_LOG", data.camera_log()},
            {"VELQUIN_TEST_CAMERA_HANG", data.hang_file()},
            {"ASAN_OPTIONS", std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0"}};
}

TEST_P(ProgramStop, EndsWithinItsLimitAndLetsGoOfWhatIsHeld) {
    const ProgramRow& row = GetParam();
    ProgramData data;
    if (row.setting == ProgramRow::file_size_limit) data.add_mode_switch();
    const auto before = files_of(data);
    std::vector<std::string> argv;
    // Smaller than any data file: every save fails; the program's own output stays below it.
    if (row.setting == ProgramRow::file_size_limit) argv = {on_path("prlimit"), "--fsize=4096", "--"};
    if (row.setting == ProgramRow::one_busy_core) argv = {on_path("taskset"), "-c", std::to_string(first_core())};
    if (!argv.empty() && argv.front().empty()) GTEST_SKIP() << "util-linux's prlimit and taskset are needed";
    argv.push_back(E2E_PROGRAM);
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    ProgramRun run{data, recorder, x,
                   ChildProcess(argv, program_env(data, row.opens), data.path,
                                row.setting == ProgramRow::piped ? ChildProcess::Output::pipe : ChildProcess::Output::files),
                   nullptr};
    ChildProcess& program = run.program;
    ASSERT_TRUE(program.started());
    const bool reached = poll_until(
        [&] {
            run.close_dialog();
            return !program.running() || row.reached(run);
        },
        90s);
    ASSERT_TRUE(reached) << "the run never got there: " << program.err() << "camera: " << run.logged("");
    if (row.act != ProgramRow::nothing) {
        ASSERT_TRUE(program.running()) << program.out() << program.err();
    }

    if (row.setting == ProgramRow::piped) program.close_pipe();
    EndTimer timer(program);
    if (row.act == ProgramRow::by_signal) program.send_signal(row.signal);
    const unsigned long window = x.find(data.window_name);
    if (row.act == ProgramRow::escape) recorder.press_escape_in(window);
    if (row.act == ProgramRow::close_window) x.send_delete_window(window);
    const int status = timer.wait();
    run.busy.reset();
    EXPECT_EQ(status, row.status) << program.out() << program.err() << "(ended by signal "
                                  << program.ended_by_signal() << ")";
    expect_nothing_held();
    if (row.setting != ProgramRow::piped) {
        std::string told = row.told;
        if (const auto at = told.find("{data}"); at != std::string::npos) told.replace(at, 6, data.path);
        EXPECT_EQ(program.err(), told.empty() ? "" : "velquin: " + told + "\n");
        EXPECT_EQ(program.err().find("Sanitizer"), std::string::npos) << program.err();
    }
    for (const auto& [name, value] : files_of(data)) EXPECT_TRUE(value == before.at(name)) << name << " changed";
    EXPECT_EQ(temporaries(data.path), std::vector<std::string>{});
}

bool button_held(ProgramRun& run) { return run.recorder.left_button_down(); }

const std::string kNotSavedAsMode =
    "the mode thumbs_up_held runs but is not saved as the mode to start in: Cannot write data file ";

INSTANTIATE_TEST_SUITE_P(
    WhereverItWaits, ProgramStop,
    ::testing::Values(
        // `./run.sh | tee log`, tee gone first: the button held is let go all the same.
        ProgramRow{"button_held_output_closed", "white,clip", {}, ProgramRow::piped, button_held, ProgramRow::by_signal,
                   SIGINT, 128 + SIGINT, ""},
        ProgramRow{"dialog_camera_open_hangs", "hang_open", {}, ProgramRow::plain,
                   [](ProgramRun& r) { return r.logged("open 1 hangs"); }, ProgramRow::by_signal, SIGTERM, 128 + SIGTERM, ""},
        ProgramRow{"calibration_camera_open_hangs", "white,hang_open", {"--calibrate"}, ProgramRow::plain,
                   [](ProgramRun& r) { return r.logged("open 2 hangs"); }, ProgramRow::by_signal, SIGHUP, 128 + SIGHUP, ""},
        ProgramRow{"camera_read_hangs_button_held", "white,clip_then_hang", {}, ProgramRow::plain,
                   [](ProgramRun& r) { return r.hangs_holding(); }, ProgramRow::by_signal, SIGINT, 128 + SIGINT, ""},
        ProgramRow{"camera_read_hangs_escape", "white,clip_then_hang", {}, ProgramRow::plain,
                   [](ProgramRun& r) { return r.hangs_holding(); }, ProgramRow::escape, 0, 0, ""},
        ProgramRow{"camera_read_hangs_window_closed", "white,clip_then_hang", {}, ProgramRow::plain,
                   [](ProgramRun& r) { return r.hangs_holding(); }, ProgramRow::close_window, 0, 0, ""},
        // The switch's save fails past the limit: the mode runs, the button stays held, and the
        // signal lets it go.
        ProgramRow{"mode_save_past_file_size_limit", "white,clip", {}, ProgramRow::file_size_limit,
                   [](ProgramRun& r) {
                       return r.recorder.left_button_down() && r.program.err().find(kNotSavedAsMode) != std::string::npos;
                   },
                   ProgramRow::by_signal, SIGTERM, 128 + SIGTERM,
                   kNotSavedAsMode + "{data}/mode_controller.json: File too large"},
        // The calibration's save fails past the limit: told, the old targets stay, status 1.
        ProgramRow{"calibration_save_past_file_size_limit", "white", {"--calibrate"}, ProgramRow::file_size_limit,
                   [](ProgramRun&) { return false; }, ProgramRow::nothing, 0, 1,
                   "The calibrated targets were not saved, the old ones stay: Cannot write data file "
                   "{data}/config.json: File too large"},
        ProgramRow{"search_starved_on_a_busy_core", "white,clip", {}, ProgramRow::one_busy_core,
                   [](ProgramRun& r) { return r.search_starved(); }, ProgramRow::by_signal, SIGTERM, 128 + SIGTERM, ""}),
    program_row_name);

// A display socket of the test's on a free display number: one that takes connections and never
// answers, or one whose queue of connections is full (a server that hangs). ":N" for the program.
class HangingDisplay {
public:
    explicit HangingDisplay(bool full) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        for (int n = 150; n < 250 && name.empty(); ++n) {
            if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) continue;
            const auto [address, length] = address_of(n);
            if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
                name = ":" + std::to_string(n);
                number_ = n;
            }
        }
        ::listen(listener_, full ? 0 : 16);
        while (full) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            const auto [address, length] = address_of(number_);
            full = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
            waiting_.push_back(fd);
        }
    }
    ~HangingDisplay() {
        for (int fd : waiting_) ::close(fd);
        ::close(listener_);
    }
    std::string name;

private:
    // The abstract socket that Xlib tries first.
    static std::pair<sockaddr_un, socklen_t> address_of(int n) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
        std::memcpy(address.sun_path + 1, path.data(), path.size());
        return {address, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size())};
    }
    int listener_ = -1;
    int number_ = -1;
    std::vector<int> waiting_;
};

// Whether the process has its handler for `sig` in place, as the system tells.
bool catches(int pid, int sig) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1U;
    return false;
}

// The display's open waits (a server that never answers, or one whose queue is full) end at the
// first signal; on its own the program gives up on either after 1 s, with one line.
TEST(ProgramDisplayStop, TheFirstSignalEndsTheWaitForADisplay) {
    velquin::testing::TempDataDir out;
    struct Case {
        bool full;
        int signal;
    };
    for (const Case c : {Case{false, SIGINT}, Case{true, SIGTERM}, Case{true, 0}}) {
        HangingDisplay display(c.full);
        SCOPED_TRACE(display.name + (c.full ? " with its queue full" : " silent"));
        ASSERT_FALSE(display.name.empty()) << "no free display number";
        ChildProcess program({E2E_PROGRAM}, {{"DISPLAY", display.name}, {"VELQUIN_DATA_DIR", ""}}, out.path);
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(poll_until([&] { return catches(program.pid(), SIGTERM) || !program.running(); }, 30s));
        EndTimer timer(program);
        if (c.signal) program.send_signal(c.signal);
        const int status = timer.wait();
        if (c.signal) {
            EXPECT_EQ(status, 128 + c.signal) << program.err();
            EXPECT_EQ(program.err(), "");
        } else {
            EXPECT_EQ(status, 1);
            EXPECT_EQ(program.err(), "velquin: Cannot open the X display: " + display.name +
                                         " takes no more connections (its queue is full)\n");
        }
    }
}

// An X server started without -noreset resets when its last client goes, failing a connection
// that comes meanwhile: the program's probe of the server is never that last client. Each start
// gets past the display to the missing camera.
TEST(ProgramDisplayStop, AServerWithoutOtherClientsStartsTheProgramEveryTime) {
    if (fs::exists("/dev/video0")) GTEST_SKIP() << "a camera is attached (/dev/video0)";
    if (on_path("Xvfb").empty()) GTEST_SKIP() << "Xvfb is not installed";
    int number = -1;
    for (int n = 150; n < 250 && number < 0; ++n)
        if (!fs::exists("/tmp/.X" + std::to_string(n) + "-lock") && !fs::exists("/tmp/.X11-unix/X" + std::to_string(n)))
            number = n;
    ASSERT_GE(number, 0) << "no free display number";
    velquin::testing::AppDataDir data;
    const std::string display = ":" + std::to_string(number);
    ChildProcess server({on_path("Xvfb"), display, "-nolisten", "tcp", "-screen", "0", "640x480x24"}, {}, data.path);
    ASSERT_TRUE(poll_until([&] { return fs::exists("/tmp/.X11-unix/X" + std::to_string(number)) || !server.running(); }, 30s));
    for (int start = 0; start < 5; ++start) {
        ChildProcess program({E2E_PROGRAM}, {{"DISPLAY", display}, {"VELQUIN_DATA_DIR", data.path}}, data.path);
        EXPECT_EQ(program.wait(60s), 1);
        EXPECT_EQ(program.err(), "velquin: Could not read the frame: camera 0 could not be opened\n") << "start " << start;
    }
    server.send_signal(SIGTERM);
    server.wait(30s);
}

}  // namespace
