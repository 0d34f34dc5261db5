// The table of built-in functions and how a call's name is bound to it.
#pragma once

#include "player/titleformat/tf_node.h"

#include <cstdint>
#include <string_view>

namespace titleformat_impl {

struct tf_function_entry {
    tf_handler handler;
    const char* name;
    // Calls with constant arguments may be evaluated at compile time.
    bool compile_time;
};

// The entry a call of name binds to (case-insensitive), or null.
const tf_function_entry* find_function(std::string_view name);

// CRC-32 of the name lower-cased character by character: the key calls are
// looked up by.
uint32_t function_name_hash(std::string_view name);

} // namespace titleformat_impl
