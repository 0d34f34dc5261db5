// The storage forms of the plug-in's stored messages, apart from the
// configuration variable (cfgex::protobuf_t): a panel's configuration for the
// outside UI host (GUID, header, length, message), an element's
// configuration for the default UI (header, length, message), and a plain
// file in the plug-in's profile folder holding only the message.
//
// Every read parses into a fresh message and assigns it only on success, so
// a damaged blob never leaves a half-filled message behind. Free functions;
// any thread, on messages the caller owns.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include <google/protobuf/message_lite.h>

#include "foundation/zcl/guid.h"

namespace messages {

// Inputs above this size are refused before parsing; nesting deeper than
// kMaxDepth messages fails the parse.
inline constexpr std::size_t kMaxInput = 64u << 20;
inline constexpr int kMaxDepth = 100;

// Parses bytes into a fresh message of out's type and assigns it on success;
// false (out unchanged) for malformed input, input over kMaxInput or nesting
// past kMaxDepth.
bool Parse(google::protobuf::MessageLite& out, std::string_view bytes);
// Parses in place: out is cleared first and, after a failure, holds what was
// read before it. False on the same failures as Parse.
bool ParseInPlace(google::protobuf::MessageLite& out, std::string_view bytes);

// Header words of the two panel forms.
inline constexpr uint32_t kOutsideHostHeader = 0x71F46A3E;
inline constexpr uint32_t kDefaultUiHeader = 0x71F46A3D;

// A panel configuration that cannot be taken; what() is the text logged
// after "could not set config for <panel>: ".
class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The outside host's panel configuration: the GUID (Data1 LE32, Data2 and
// Data3 LE16, Data4), the header, the length LE32 and the message.
std::string WriteOutsideHostConfig(const GUID& panel, const google::protobuf::MessageLite& message);
// Throws ConfigError "unexpected guid: <GUID>", "unexpected header: 0x<hex>"
// or "failed to parse config"; message is changed only on success. Bytes
// after the message are left alone.
void ReadOutsideHostConfig(std::string_view data, const GUID& panel, google::protobuf::MessageLite& message);

// The default UI's element configuration: header, length LE32, message.
std::string WriteDefaultUiConfig(const google::protobuf::MessageLite& message);
void ReadDefaultUiConfig(std::string_view data, google::protobuf::MessageLite& message);

// Reads a panel configuration with one of the readers above; a failure is
// logged as "could not set config for <name>: <text>" and the message kept.
// True when the configuration was taken.
bool SetPanelConfig(const std::string& name, std::string_view data, const GUID* outside_host_panel,
                    google::protobuf::MessageLite& message);

// Files in the plug-in's profile folder ("<profile>/tam_deridod/<name>").
std::string ProfileFilePath(const std::string& name);
// False, message unchanged, when the file is missing, unreadable, too large
// or does not parse.
bool LoadMessageFile(const std::string& path, google::protobuf::MessageLite& message);
// Writes the serialized message to a new file beside path and renames it
// over path. False when serialization or a file step fails; path is then as
// it was.
bool SaveMessageFile(const std::string& path, const google::protobuf::MessageLite& message);

// "upper-case 8-4-4-4-12 hexadecimal, no braces".
std::string GuidText(const GUID& guid);

} // namespace messages
