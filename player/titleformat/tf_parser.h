// Turns script text into a node tree. Parsing never fails: at the first byte
// that cannot be read (an unterminated field, quote, section or call, a stray
// closing bracket) the script ends, keeping what was read before.
#pragma once

#include "player/titleformat/tf_node.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace titleformat_impl {

tf_node_ptr parse_script(std::string_view text);

// Offset of the first byte of text that is one of terminators while no
// bracket of either kind is open, or nothing. Quoted text is skipped, and "//"
// comments out the rest of its line wherever it stands.
std::optional<std::size_t> find_matching(std::string_view text, std::string_view terminators);

} // namespace titleformat_impl
