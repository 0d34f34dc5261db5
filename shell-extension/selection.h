// What a file manager hands over: the verb it was started for and the
// selected files, as paths or URIs, turned into the items of the player's
// shell block.
//
// Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tlyn_shell_ext {

// The verbs of the desktop entries.
inline constexpr const char* verb_play = "tamberlyne.play";
inline constexpr const char* verb_enqueue = "tamberlyne.enqueue";

// True for "enqueue" and "tamberlyne.enqueue" in any mix of capitals; every
// other verb, the empty one included, plays.
bool verb_is_enqueue(const std::string& verb);

// The item for one argument: a "file://" URI becomes its local path, a path
// is made absolute against working_folder, any other URI ("scheme://...")
// stays as it came, for the player's file systems to open. Nothing when the
// text cannot be carried: the block holds UTF-16, so a name that is not
// UTF-8 would reach the player as another name.
std::optional<std::string> selection_item(const std::string& argument, const std::string& working_folder);

// The items of every argument that yields one, in order.
std::vector<std::string> selection_items(const std::vector<std::string>& arguments,
                                         const std::string& working_folder);

} // namespace tlyn_shell_ext
