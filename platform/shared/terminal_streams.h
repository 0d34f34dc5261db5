// The terminal's standard streams, for the questions the program asks there
// and the answers it reads. They are made on first use: the standard
// library's own stream objects are set up at load time by every file that
// includes <iostream>, locale and all, and most runs never ask anything.
// Like those objects they pass straight through to C's stdin, stdout and
// stderr, so what they write stays in order with printf's output; reading
// the input first flushes the output, and the error stream flushes the
// output before it writes.
//
// Main thread.
#pragma once

#include <iosfwd>

namespace platform {

std::istream& terminal_in();
std::ostream& terminal_out();
std::ostream& terminal_err();

} // namespace platform
