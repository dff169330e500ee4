#include "tools/json_editors/value_conversion.hpp"

#include "core/errors.hpp"

namespace velquin {

Value convert_text(const std::string& text) { return Value(text); }

Value parse_literal(const std::string&) { throw NotImplementedError(); }

}  // namespace velquin
