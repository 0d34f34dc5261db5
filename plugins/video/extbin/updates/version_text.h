// Version texts: the update checks' six-number form with its pre-release
// ranks, and the version read out of an outside program's output. Pure
// functions; any thread.
#pragma once

#include <array>
#include <stdexcept>
#include <string>

#include "plugins/video/core/files.h"

namespace acfu {

class version_error : public std::runtime_error {
public:
    version_error() : std::runtime_error("invalid version string format") {}
};

// major, minor, third, fourth, pre-release rank (0 release, -1 "rc",
// -2 "beta", -3 "alpha"), pre-release number.
using ParsedVersion = std::array<int, 6>;

// The whole text must be a version ("v1.2", " 1.2.3 beta 4 "); throws
// version_error otherwise.
ParsedVersion ParseVersion(const std::string& text);
// True when a is newer than b; false when either does not parse.
bool IsNewerVersion(const std::string& a, const std::string& b);

} // namespace acfu

namespace extbin {

// Finds the first "major.minor[.build[.revision]][<separator>beta]" in text
// (the separator is pattern text: callers pass " beta "). Fills version and
// answers true when one of its numbers is not zero; "0.0" and a text without
// two dotted numbers answer false.
bool ParseVersion(const std::string& text, const std::string& separator, util::Version& version);

} // namespace extbin
