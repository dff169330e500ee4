// The data files' reader and writer: any text the reader takes is written, and the written text
// reads back to a document that is written the same again. Anything the reader refuses is a
// ValueError, never another failure.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/errors.hpp"
#include "fuzz_check.hpp"
#include "tools/json_editors/json_format.hpp"

using namespace velquin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Value document;
    try {
        document = read_json(fuzz::text_of(data, size));
    } catch (const ValueError&) {
        return 0;
    }
    fuzz::check_round_trip(document);
    return 0;
}
