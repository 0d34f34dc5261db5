// A hook over fixed tables, and helpers that compile and run a script.
#pragma once

#include "foundation/zcl/stringLite.h"
#include "sdk/titleformat/titleformat.h"

#include <map>
#include <ostream>
#include <string>

namespace tf_test {

// Fields are looked up by the name exactly as written. A function in the
// table writes its text followed by its arguments, each in brackets.
class map_hook final : public titleformat_hook {
public:
    std::map<std::string, std::string> fields;
    std::map<std::string, std::string> functions;

    bool process_field(titleformat_text_out* out, const char* name, std::size_t name_length,
                       bool& found) override;
    bool process_function(titleformat_text_out* out, const char* name, std::size_t name_length,
                          titleformat_hook_function_params* params, bool& found) override;
};

// Compiles and runs script; the hook may be null.
std::string run(const std::string& script, titleformat_hook* hook = nullptr);

// The truth value of expr, read through $if.
bool truth(const std::string& expr, titleformat_hook* hook = nullptr);

// A script as a test-name-safe word (letters and digits; everything else '_').
std::string printable(const char* script);

} // namespace tf_test
