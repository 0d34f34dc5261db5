// The UPnP plug-in's settings in the player's configuration store: their
// keys and defaults, the logging switch and the plug-in's log lines.
#pragma once

#include <cstdint>
#include <string>

namespace tlyn::UPnP {

// Booleans are kept as the integers 0 and 1.
inline constexpr const char* keyConsoleLogging = "UPnP.consoleLogging";                    // boolean, false
inline constexpr const char* keyRendererDiscoveryData = "UPnP.rendererDiscoveryData";      // blob, empty
inline constexpr const char* keyOpenhomeDiscoveryData = "UPnP.openhomeDiscoveryData";      // blob, empty
inline constexpr const char* keyRendererEnabled = "UPnP.renderer.enabled";                 // boolean, false
inline constexpr const char* keyRendererName = "UPnP.renderer.name";                       // text, empty
inline constexpr const char* keyRendererPort = "UPnP.renderer.port";                       // integer, 27382
inline constexpr const char* keyRendererAuthorizePrompt = "UPnP.renderer.authorizePrompt"; // boolean, true
inline constexpr const char* keyRendererAuthorizedHosts = "UPnP.renderer.authorizedHosts"; // text, empty
inline constexpr const char* keyRendererUSN = "UPnP.renderer.USN";                         // GUID text, none

inline constexpr bool defaultConsoleLogging = false;
inline constexpr bool defaultRendererEnabled = false;
inline constexpr int64_t defaultRendererPort = 27382;
inline constexpr bool defaultRendererAuthorizePrompt = true;

// Whether "UPnP.consoleLogging" is on. The first call reads it and asks the
// store to report its changes, so that a change shows at the next log line.
// Any thread; the first call must find exactly one store (fatal check).
bool loggingEnabled();
// Stops following the store: the switch reads off, and the next
// loggingEnabled() reads the store of that moment and follows it. Called when
// the plug-in quits, before its store goes. Main thread.
void stopFollowingLogging();

// Writes "[UPnP] " and the text to the console while logging is enabled.
// Any thread.
void log(const std::string& text);
// Writes "[UPnP] " and the text to the console whether or not logging is
// enabled: for failures the user must see. Any thread.
void logAlways(const std::string& text);

} // namespace tlyn::UPnP
