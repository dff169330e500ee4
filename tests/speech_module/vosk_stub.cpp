// A stand-in for the Vosk library with its C entry points, for the tests of how the recogniser
// uses the library. Like the real one, it has statics of its own that exit destroys; any call
// after that is reported and aborts. A model folder is accepted when it holds "stub-model".
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Statics {
    bool alive = true;
    ~Statics() {
        alive = false;
        std::fprintf(stderr, "vosk stub: statics destroyed\n");
    }
};
Statics statics;

void check_alive(const char* call) {
    if (statics.alive) return;
    std::fprintf(stderr, "vosk stub: %s after the library's statics were destroyed\n", call);
    std::abort();
}

int model_token, recogniser_token;

}  // namespace

extern "C" {
void vosk_set_log_level(int) { check_alive("vosk_set_log_level"); }
void* vosk_model_new(const char* path) {
    check_alive("vosk_model_new");
    struct stat st;
    return stat((std::string(path) + "/stub-model").c_str(), &st) == 0 ? &model_token : nullptr;
}
void vosk_model_free(void*) {
    check_alive("vosk_model_free");
    std::fprintf(stderr, "vosk stub: model freed\n");
}
void* vosk_recognizer_new(void* model, float) {
    check_alive("vosk_recognizer_new");
    return model ? &recogniser_token : nullptr;
}
void vosk_recognizer_free(void*) {
    check_alive("vosk_recognizer_free");
    std::fprintf(stderr, "vosk stub: recogniser freed\n");
}
int vosk_recognizer_accept_waveform(void*, const char*, int) {
    check_alive("vosk_recognizer_accept_waveform");
    return 1;
}
const char* vosk_recognizer_result(void*) { return "{\"text\": \"stub\"}"; }
const char* vosk_recognizer_partial_result(void*) { return "{\"partial\": \"\"}"; }
}
