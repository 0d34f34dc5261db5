// Running an outside program to its end with its output collected, and
// unpacking the top-level files of an archive into a folder.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "platform/system/main_loop.h"

namespace tamberlyne_io {
class abort_callback;
}
namespace util::abort {
class Abort;
}

namespace extbin {

// Standard output, standard error (the bytes as written) and the exit code
// (128 plus the signal number for a child ended by a signal).
using ProcessResult = std::tuple<std::string, std::string, int32_t>;

// Each pipe's text is capped here; a program writing more is stopped.
inline constexpr std::size_t kProcessOutputLimit = 64u << 20;

// Runs the program with the arguments, one argv element each (never a
// joined line), standard input /dev/null and both outputs drained on the
// calling thread by one poll that also watches the token. A non-zero exit
// code is no failure. Throws: exception_aborted ("User abort") once the token
// fires, after the child was asked to end and, a second later, killed, and
// reaped; std::runtime_error "output limit reached" (the child likewise
// stopped); the start error of the process layer (KV::file_not_found for a
// missing program). Blocks; any thread.
ProcessResult ExecuteProcess(const std::string& executable, const std::vector<std::string>& arguments,
                             const util::abort::Abort& abort);

// ExecuteProcess as a modal job of the player's progress window, with an
// abort button, over parent and titled title; the user's abort leaves as
// exception_aborted. Main thread.
ProcessResult ExecuteProcessAbortableUi(std::string executable, std::vector<std::string> arguments,
                                        platform::window_handle parent, const std::string& title);

// Copies the archive's top-level files (entries not inside a folder of it)
// into destination, through every archive handler of the player in turn.
// Never raises: a handler that cannot read the archive, a failed copy and
// the abort only end that handler's listing; callers look at the folder.
// Entries whose name cannot be a plain file name there (holding "?", "..",
// or a leading "/") are skipped. Blocks; any thread.
void ExtractToDir(const std::string& archive_path, const std::string& destination,
                  tamberlyne_io::abort_callback& abort);

} // namespace extbin
