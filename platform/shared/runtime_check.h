// Checks of the C++ runtime the program runs on.
#pragma once

// True when std::rethrow_exception of a captured exception keeps its text:
// some runtimes lose it, and features that carry exceptions across threads
// then misbehave. It throws and catches one exception. The program asks at
// every start, and this library's unwind tables are a few pages, where the
// program's are over a megabyte that the unwinder would have to search.
bool rethrow_keeps_text();
