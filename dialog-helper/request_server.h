// The dialog helper's request protocol. The requester writes a request to the
// helper's standard input: a command line, parameter lines ("key=value" or a
// bare key), then an empty line. The helper runs the dialog and answers on its
// standard output with one line per chosen path, each ended by "\r\n", then a
// closing "\r\n" (a cancelled dialog answers the closing "\r\n" alone). An
// empty command line ends the helper with status 0; any failure ends it with
// status 255 and nothing written for the request that failed. Nothing is ever
// written to standard error: the status is the only report.
//
// Everything here runs on the helper's one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace KV {
class streamIn;
class streamOut;
} // namespace KV

namespace tam_helper {

class dialogBackend;

// Exit statuses of the helper. A failure is -1, all bits set, which a process
// status holds as 255.
constexpr int exitDone = 0;
constexpr int exitFailed = 255;

// The longest line the helper takes, carriage returns not counted.
constexpr std::size_t maxLineBytes = 65536;

using requestParameters = std::unordered_map<std::string, std::string>;

// Serves requests from `in` until an empty command line (exitDone) or a
// failure (exitFailed). Each reply is written to `out` with one write.
// Blocks in reads, in the dialogs and in writes.
int serveRequests(KV::streamIn& in, KV::streamOut& out, dialogBackend& dialogs);

// One request line: ends at LF, every CR dropped. Throws KV::invalid_input for
// a line over maxLineBytes and for an input that ends before the LF.
std::string readRequestLine(KV::streamIn& in);

// Parameter lines to a map: split at the first "=" (the key may be empty, the
// value keeps any later "="), a line without "=" is a key with an empty
// value, a later line wins over an earlier one with the same key.
requestParameters parseRequest(const std::vector<std::string>& lines);

// A window handle as hexadecimal digits without prefix; empty is 0. Throws
// KV::invalid_input for any other character and KV::overflow past 64 bits.
uint64_t parseHexHandle(const std::string& text);

// The two dialog runners: read their keys from the request, run the dialog
// and return the chosen paths (none when the user cancelled). Throw what
// the number parsing and the backend throw.
std::vector<std::string> runFileDialog(const requestParameters& request, dialogBackend& dialogs, bool save);
std::vector<std::string> runFolderDialog(const requestParameters& request, dialogBackend& dialogs);

} // namespace tam_helper
