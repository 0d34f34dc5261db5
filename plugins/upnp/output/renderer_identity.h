// The identity of the player's own hosted media renderer, shared by the
// renderer and the output side: its unique device name, the description
// values by which the player knows itself, and the remote-playback flag.
#pragma once

#include <atomic>
#include <string>

namespace KV::UPnP {
struct deviceInfo;
}

namespace tlyn::UPnP {

inline constexpr const char* ownModelName = "tamberlyne media renderer";
inline constexpr const char* ownModelURL = "https://www.tamberlyne.org/";
inline constexpr const char* ownManufacturer = "www.tamberlyne.org";
inline constexpr const char* ownManufacturerURL = "https://www.tamberlyne.org/";

// "uuid:" and the GUID text of "UPnP.renderer.USN" (36 upper-case
// characters). When the setting holds no GUID (missing, unparsable or all
// zero) a new one is made and stored. Made once per process; later changes
// of the setting count from the next run. Throws std::runtime_error when no
// GUID can be made. Any thread; the store must exist.
const std::string& rendererUDN();
// Whether a USN is the hosted renderer's: its UDN, or the UDN and "::".
bool isOwnRendererUSN(const std::string& usn);
// Whether a described device reports all four identity values above, byte
// for byte: another copy of this player.
bool isOwnRendererDescription(const KV::UPnP::deviceInfo& device);

// True while the current playback was started by a control point through
// the hosted renderer. Written on the main thread only.
extern std::atomic<bool> remotePlayback;

} // namespace tlyn::UPnP
