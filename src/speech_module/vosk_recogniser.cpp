/*
 * Runs speech recognition through a Vosk library opened at run time with dlopen, so the program
 * links without it. A constructor first obtains the table of entry points, then makes a model and
 * a recogniser over it; the audio and text calls go through that table, and the destructor frees
 * both objects. Tables are kept by library path in one map behind a mutex, so recognisers over the
 * same path share one. Without VELQUIN_HAVE_VOSK the same class still compiles, but its
 * constructors throw.
 */
#include "speech_module/vosk_recogniser.hpp"

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "core/errors.hpp"

#if VELQUIN_HAVE_VOSK
#include "Vosk-API.h"
#endif

namespace velquin {

#if VELQUIN_HAVE_VOSK

// The library's entry points, resolved once per library file.
struct VoskRecogniser::Library {
    // decltype takes the signature from the library's header without using the function itself, so
    // no reference to the symbol is left for the linker.
    decltype(&vosk_set_log_level) set_log_level = nullptr;
    decltype(&vosk_model_new) model_new = nullptr;
    decltype(&vosk_model_free) model_free = nullptr;
    decltype(&vosk_recognizer_new) recognizer_new = nullptr;
    decltype(&vosk_recognizer_free) recognizer_free = nullptr;
    decltype(&vosk_recognizer_accept_waveform) accept_waveform = nullptr;
    decltype(&vosk_recognizer_result) result = nullptr;
    decltype(&vosk_recognizer_partial_result) partial_result = nullptr;
};

namespace {

using VoskLibrary = VoskRecogniser::Library;

template <class F>
void resolve(void* handle, F& slot, const char* name) {
    // F is deduced from the slot, so the untyped address gets exactly the signature declared for
    // that field.
    slot = reinterpret_cast<F>(dlsym(handle, name));
    if (!slot) throw RuntimeError(std::string("[Speech Module] the speech recogniser library lacks ") + name);
}

// A failed load stores nothing, so a later call tries again.
std::shared_ptr<const VoskLibrary> vosk(const std::string& path) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const VoskLibrary>> libraries;
    // Held during the whole load, so two threads that ask for the same path at once load it once
    // and share the table.
    std::lock_guard guard(mutex);
    if (auto found = libraries.find(path); found != libraries.end()) return found->second;
    // RTLD_NOW makes unresolved symbols fail here rather than in a later call; RTLD_LOCAL keeps
    // the library's symbols from being used to resolve those of others.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw RuntimeError(std::string("[Speech Module] unable to load the speech recogniser library (run "
                                       "setup/fetch-assets.sh): ") +
                           dlerror());
    auto lib = std::make_unique<VoskLibrary>();
    resolve(handle, lib->set_log_level, "vosk_set_log_level");
    resolve(handle, lib->model_new, "vosk_model_new");
    resolve(handle, lib->model_free, "vosk_model_free");
    resolve(handle, lib->recognizer_new, "vosk_recognizer_new");
    resolve(handle, lib->recognizer_free, "vosk_recognizer_free");
    resolve(handle, lib->accept_waveform, "vosk_recognizer_accept_waveform");
    resolve(handle, lib->result, "vosk_recognizer_result");
    resolve(handle, lib->partial_result, "vosk_recognizer_partial_result");
    // No informational messages from the library.
    lib->set_log_level(-1);
    // Reached only when every entry point was found, so no half-filled table is stored.
    return libraries[path] = std::move(lib);
}

std::string default_library() {
    const char* path = VELQUIN_VOSK_LIBRARY;
    // A name without a slash makes dlopen look through the system's library search path.
    return std::filesystem::exists(path) ? path : "libvosk.so";
}

}  // namespace

VoskRecogniser::VoskRecogniser(const std::string& model_path, int samplerate)
    : VoskRecogniser(model_path, samplerate, default_library()) {}

VoskRecogniser::VoskRecogniser(const std::string& model_path, int samplerate, const std::string& library_path) {
    // Checked before the library is loaded, so a missing model folder is reported as such even
    // where the library is missing too.
    check_path(model_path);
    _lib = vosk(library_path);
    const VoskLibrary& lib = *_lib;
    VoskModel* model = lib.model_new(model_path.c_str());
    if (!model) throw RuntimeError("[Speech Module] unable to load the speech model in " + model_path);
    // Never made over a null model: the library would crash.
    VoskRecognizer* recogniser = lib.recognizer_new(model, static_cast<float>(samplerate));
    if (!recogniser) {
        // The destructor does not run for an object whose constructor throws, so the model has to
        // be freed here.
        lib.model_free(model);
        throw RuntimeError("[Speech Module] unable to make a recogniser over " + model_path);
    }
    _model = model;
    _recogniser = recogniser;
}

VoskRecogniser::~VoskRecogniser() {
    if (!_lib) return;
    const VoskLibrary& lib = *_lib;
    // Freed in the reverse order of making, since the recogniser was made over the model.
    lib.recognizer_free(static_cast<VoskRecognizer*>(_recogniser));
    lib.model_free(static_cast<VoskModel*>(_model));
}

int VoskRecogniser::accept_waveform(const AudioBlock& block) {
    // The library takes the length in bytes, so size() has to count bytes: 1600 samples of 16 bits
    // are 3200.
    return _lib->accept_waveform(static_cast<VoskRecognizer*>(_recogniser),
                                  reinterpret_cast<const char*>(block.data()), static_cast<int>(block.size()));
}

std::string VoskRecogniser::result() {
    const char* text = _lib->result(static_cast<VoskRecognizer*>(_recogniser));
    // The text belongs to the recogniser and may be replaced by its next call, hence the copy.
    return text ? text : "";
}

std::string VoskRecogniser::partial_result() {
    const char* text = _lib->partial_result(static_cast<VoskRecognizer*>(_recogniser));
    return text ? text : "";
}

#else

struct VoskRecogniser::Library {};

VoskRecogniser::VoskRecogniser(const std::string& model_path, int samplerate)
    : VoskRecogniser(model_path, samplerate, "") {}

VoskRecogniser::VoskRecogniser(const std::string& model_path, int, const std::string&) {
    check_path(model_path);
    throw RuntimeError(
        "[Speech Module] the speech recogniser was built without its library (run setup/fetch-assets.sh and "
        "build again)");
}
VoskRecogniser::~VoskRecogniser() = default;
// No object of this build can be constructed, so these bodies only complete the interface.
int VoskRecogniser::accept_waveform(const AudioBlock&) { return -1; }
std::string VoskRecogniser::result() { return ""; }
std::string VoskRecogniser::partial_result() { return ""; }

#endif

}  // namespace velquin
