// Where the program's web services are and how their replies are trusted:
// the service host, the download page, the crash-report addresses and the
// public key are advanced settings, empty until someone sets them. With one
// empty, the feature that needs it fails or stays off.
#pragma once

#include <cstddef>
#include <string>

#include "foundation/zcl/guid.h"

namespace tlyn_core {

// "core.webServices.host": host (and ":port") of the update service.
inline constexpr GUID guid_setting_service_host = {
    0x5B0E7C21, 0x3F4A, 0x4D8E, {0x9A, 0x61, 0x2C, 0x7D, 0x11, 0xE0, 0x4B, 0x93}};
// "core.webServices.downloadPage": the page a newer version is fetched from.
inline constexpr GUID guid_setting_download_page = {
    0x8C2D4F10, 0x71B5, 0x4E27, {0xB3, 0x0E, 0x5A, 0x94, 0xC8, 0x66, 0x21, 0xDF}};
// "core.crashReport.helpPage": the crash-help page; its host is the only
// host a crash-report reply may point the user to.
inline constexpr GUID guid_setting_crash_help_page = {
    0x2E9A6B37, 0x0C4D, 0x4F81, {0xA5, 0x7B, 0x93, 0x1F, 0x6E, 0xD2, 0x08, 0x4C}};
// "core.crashReport.uploadAddress": where crash reports are sent.
inline constexpr GUID guid_setting_crash_upload_address = {
    0xD41F8E62, 0x9B03, 0x4A5C, {0x86, 0xE2, 0x47, 0x0B, 0xC9, 0x3A, 0x75, 0x18}};
// "core.webServices.publicKey": PEM of the RSA key the services sign with.
inline constexpr GUID guid_setting_reply_public_key = {
    0x6A73C0D5, 0x24E8, 0x4B16, {0x8F, 0x4C, 0xD0, 0x59, 0x2B, 0xA7, 0xE3, 0x61}};

// The values of the settings above. Any thread.
std::string web_service_host();
std::string download_page_address();
std::string crash_help_page_address();
std::string crash_upload_address();
std::string reply_public_key();

// True when signature (signature_size bytes, most significant byte first)
// is a valid RSASSA-PKCS1-v1_5 SHA-1 signature of data under the services'
// public key; false when it is not, when its length is not the key's, when
// no key is set, and when the key has fewer than 2048 bits (with a console
// line naming the setting). Throws exception_win32 with OpenSSL's error code when
// the check itself fails (a key that cannot be read). Any thread.
bool verify_reply_signature(const void* data, std::size_t data_size, const void* signature,
                            std::size_t signature_size);

} // namespace tlyn_core
