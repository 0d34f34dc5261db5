// The folder of the plug-in's temporary files, and the computed entries of
// the settings export that describe the player and its components.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace util {

// The folder in effect: with "net.tmpdir.type" custom, "net.tmpdir.path"
// with its path variables expanded, which must be absolute (a leading "/";
// std::logic_error "temporary directory path '<path>' is not absolute"
// otherwise); else $TMPDIR, or "/tmp" when that is unset or empty. Any
// thread.
std::filesystem::path temp_directory();
// The system's folder of the standard choice: $TMPDIR, or "/tmp" when that
// is unset or empty. Any thread.
std::filesystem::path system_temp_directory();

// ("env." + the player's name, its version text, + " (portable)" in
// portable mode). exception_service_extension_not_found when the player's
// version service lacks its extension.
std::pair<std::string, std::string> PlayerEnvironmentEntry();
// ("env.components", one "name version (file)" line per component, sorted
// without regard to case, joined by "\n").
std::pair<std::string, std::string> ComponentsEnvironmentEntry();
// The order of those lines: bytes upper-cased in the current locale and
// compared as signed 8-bit values; a prefix first.
bool ComponentLineLess(const std::string& a, const std::string& b);
std::string JoinComponentLines(std::vector<std::string> lines);

} // namespace util
