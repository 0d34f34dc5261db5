// Turns script text into a node tree. Parsing never fails: at the first byte
// that cannot be read (an unterminated field, quote, section or call, a stray
// closing bracket, a call or section nested deeper than max_script_nesting)
// the script ends, keeping what was read before.
#pragma once

#include "player/titleformat/tf_node.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace titleformat_impl {

// Deepest nesting of calls and sections (together) a script may have.
// Parsing, optimising and evaluating each recurse once per level, and every
// level costs a scan of the text it holds; 256 levels stay within a few
// hundred KiB of stack even in a sanitizer build, far inside the smallest
// thread stack that formats (the 8 MiB default of std::thread), and no
// script written by hand comes near it.
constexpr int max_script_nesting = 256;

tf_node_ptr parse_script(std::string_view text);

// Offset of the first byte of text that is one of terminators while no
// bracket of either kind is open, or nothing. Quoted text is skipped, and "//"
// comments out the rest of its line wherever it stands. Nothing either when
// more than max_depth brackets are open at once.
std::optional<std::size_t> find_matching(std::string_view text, std::string_view terminators,
                                         int max_depth = max_script_nesting);

} // namespace titleformat_impl
