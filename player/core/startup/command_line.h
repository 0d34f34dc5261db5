// Command lines: splitting the text into tokens, the switches start-up reads
// for itself, and the dispatcher that offers every switch to the command-line
// handler services and collects the file arguments.
//
// Main thread, except the pure text functions, which any thread may call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tlyn_core {

// Cuts text at spaces; a double-quoted stretch belongs to one token and the
// quotes are dropped. Backslashes are literal except before a double quote:
// there 2n backslashes give n and the quote still opens or closes a stretch,
// 2n+1 give n and a literal quote. Token 0 is the program.
std::vector<std::string> split_command_line(const std::string& text);
// The text that split_command_line cuts back into exactly these tokens, for
// tokens of any bytes but NUL: plain tokens as they are, the others (empty,
// or with a space or a quote) quoted and escaped.
std::string join_command_line(const std::vector<std::string>& tokens);

// The switches start-up reads: "/" followed by the exact name.
class startup_switches {
public:
    explicit startup_switches(std::vector<std::string> tokens) : m_tokens(std::move(tokens)) {}

    // The index of the first token (after the program) that is the switch;
    // -1 when absent.
    std::ptrdiff_t find(const char* name) const;
    bool has(const char* name) const { return find(name) >= 0; }
    // The token after the switch, when there is one.
    bool argument(const char* name, std::string& out) const;
    const std::vector<std::string>& tokens() const { return m_tokens; }

private:
    std::vector<std::string> m_tokens;
};

// Bits of the mode word that command lines leave for the hand-over of the
// collected files.
inline constexpr uint32_t command_line_enqueue = 1;
inline constexpr uint32_t command_line_immediate = 2;

// Offers the switches of tokens (from index 1) to every commandline_handler
// service, in registry order, and adds the file arguments, made absolute
// against base_folder, to collected (or to the handler collecting them).
// Sets or clears command_line_enqueue in mode and sets
// command_line_immediate for "/immediate". An unrecognised switch is shown
// as a popup message and the rest is still processed. Main thread; services
// must be up.
void dispatch_command_line(const std::vector<std::string>& tokens, std::vector<std::string>& collected,
                           uint32_t& mode, const std::string& base_folder);

// What the last dispatched command line held besides files and playback:
// a line of only "/help" (or "/?"), "/garbage-collect" and switches nobody
// knows does not ask for a player, so a first start with it ends once they
// are done.
struct command_line_outcome {
    bool only_one_shot = false;   // at least one such switch and nothing else
    bool unknown_switch = false;  // the status is then 1
    bool garbage_collect = false; // the end waits for the collection
};
command_line_outcome last_command_line_outcome();

// Given each URL among the file arguments of a command line as it was
// written, before it is made canonical (which drops a password typed into
// it). The program keeps such passwords among the saved network
// credentials this way; nothing is called while no hook is set. Main thread.
void set_command_line_url_hook(std::function<void(const std::string& url)> hook);

// "/playlist:" followed by a name: the first playlist of that name (letter
// case aside) or, when there is none, a new one of that name at the end
// becomes the active and the playing playlist. Returns false for other
// tokens; true for this switch, also when no playlist could be made (then
// nothing changes). Main thread.
bool handle_playlist_switch(const char* token);

// The text of "/help".
const char* command_line_help_text();

} // namespace tlyn_core
