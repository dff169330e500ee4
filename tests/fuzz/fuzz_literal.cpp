// The conversion of text handed to an update, with its literal parser: it refuses with the kinds
// it names (value, syntax and type errors) and nothing else, and whatever an update would store
// can be saved and read back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/errors.hpp"
#include "fuzz_check.hpp"
#include "tools/json_editors/json_format.hpp"
#include "tools/json_editors/value_conversion.hpp"

using namespace velquin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Value converted;
    try {
        converted = convert_text(fuzz::text_of(data, size));
        require_utf8(converted);  // as an update refuses text that could not be saved
    } catch (const ValueError&) {
        return 0;
    } catch (const SyntaxError&) {
        return 0;
    } catch (const TypeError&) {
        return 0;
    }
    fuzz::check_round_trip(converted);
    if (!converted.is_structured()) (void)key_text(converted);
    return 0;
}
