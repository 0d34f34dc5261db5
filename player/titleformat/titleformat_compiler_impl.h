// The player's title-formatting compiler. Other modules of the player reach
// it here directly; plug-ins reach the same instance through the registry
// (titleformat_compiler::get()).
#pragma once

#include "sdk/titleformat/titleformat.h"

// The one compiler of the process, created on first use. Any thread.
titleformat_compiler& titleformat_compiler_instance();

// Compiles script and returns the compiled object. Any thread.
service_ptr_t<titleformat_object> titleformat_compile(const char* script);
