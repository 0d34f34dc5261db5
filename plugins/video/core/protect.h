// Sealing of the secrets among the settings (the proxy password, the data-API
// key): AES-256-GCM under a per-user key in the plug-in's profile folder
// (file "protect.key", created exclusively, mode 0600). A sealed text starts
// with a marker, so an older record holding plain text is told apart.
// Any thread.
#pragma once

#include <string>

namespace util::protect {

// The sealed form. Throws std::runtime_error when no key can be had or the
// crypto library is missing (then with the loader's reason).
std::string Seal(const std::string& plain);
// True with the plain text when bytes are a sealed form that opens under
// this user's key; false otherwise (plain is then untouched).
bool Unseal(const std::string& bytes, std::string& plain);

} // namespace util::protect
