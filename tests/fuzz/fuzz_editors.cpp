// The five editors' load and save: the first byte picks the file, the rest is its content. A file
// that loads is saved, and the saved file loads again to the same document; one that does not
// load fails with an error of the project's family and is left as it was.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "core/errors.hpp"
#include "fuzz_check.hpp"
#include "tools/json_editors/config_editor.hpp"
#include "tools/json_editors/data_path.hpp"
#include "tools/json_editors/event_editor.hpp"
#include "tools/json_editors/gesture_editor.hpp"
#include "tools/json_editors/in_air_keyboard_editor.hpp"
#include "tools/json_editors/json_format.hpp"
#include "tools/json_editors/mode_editor.hpp"

using namespace velquin;

namespace {

struct File {
    const char* name;
    std::function<std::unique_ptr<JSONEditor>()> open;
};

template <class E>
std::unique_ptr<JSONEditor> make() {
    return std::make_unique<E>();
}

const File kFiles[] = {{"config.json", make<ConfigEditor>},
                       {"gestures.json", make<GestureEditor>},
                       {"events.json", make<EventEditor>},
                       {"mode_controller.json", make<ModeEditor>},
                       {"in_air_keyboard.json", make<InAirKeyboardEditor>}};

// A private folder, in memory when it can be: every save syncs the file and the folder.
const std::string& folder() {
    static const std::string path = [] {
        const std::string base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string pattern = base + "/velquin-fuzz-XXXXXX";
        std::string made = mkdtemp(pattern.data());
        set_data_path(made);
        return made;
    }();
    return path;
}

std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const File& file = kFiles[data[0] % std::size(kFiles)];
    const std::string path = folder() + "/" + file.name;
    const std::string content = fuzz::text_of(data + 1, size - 1);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;

    std::unique_ptr<JSONEditor> editor;
    try {
        editor = file.open();
    } catch (const Error&) {
        FUZZ_CHECK(read(path) == content);
        return 0;
    }
    editor->save();
    const std::string saved = read(path);
    auto again = file.open();
    // Compared as written text: NaN is not equal to itself.
    FUZZ_CHECK(write_json(again->get_all_data()) == write_json(editor->get_all_data()));
    again->save();
    FUZZ_CHECK(read(path) == saved);
    return 0;
}
