// Per-device settings from the user-editable quirk file: blocks separated by
// blank lines, each with optional criteria (manufacturer, model, name) and
// key=value settings. The first block without criteria gives defaults; later
// matching blocks override them.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace KV::UPnP {

struct deviceInfo;

struct deviceConfigBlock {
    std::unordered_map<std::string, std::string> settings;
    std::unordered_set<std::string> manufacturers;
    std::unordered_set<std::string> models;
    std::unordered_set<std::string> names;
};

using deviceQuirks = std::unordered_map<std::string, std::string>;

// The blocks of a quirk file's text, in file order; blocks without settings
// are dropped.
std::vector<deviceConfigBlock> parseDeviceConfig(const std::string& text);
// Whether every non-empty criteria set holds the device's manufacturer,
// modelName or friendlyName exactly.
bool matchDeviceConfig(const deviceConfigBlock& block, const deviceInfo& device);
// The settings of every matching block, later ones replacing earlier ones.
deviceQuirks deviceConfigFor(const std::vector<deviceConfigBlock>& config, const deviceInfo& device);
// Digits only: a decimal number, true unless 0 (beyond 64 bits KV::overflow);
// else true exactly for "yes" and "true" in any ASCII case. Absent: fallback.
bool getQuirkBool(const deviceQuirks& quirks, const std::string& key, bool fallback);

} // namespace KV::UPnP
