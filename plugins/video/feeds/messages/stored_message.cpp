#include "plugins/video/feeds/messages/stored_message.h"

#include <cstdio>
#include <memory>

#include <google/protobuf/io/coded_stream.h>

#include "foundation/zcl/format.h"
#include "platform/system/file_replace.h"
#include "plugins/video/core/files.h"
#include "plugins/video/core/log/log_core.h"

namespace messages {
namespace {

void PutLe32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}
void PutLe16(std::string& out, uint16_t v) {
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
}
uint32_t Le32(std::string_view data, std::size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(data[at + i])) << (8 * i);
    return v;
}
uint16_t Le16(std::string_view data, std::size_t at) {
    return uint16_t(uint8_t(data[at]) | (uint16_t(uint8_t(data[at + 1])) << 8));
}

std::string Framed(uint32_t header, const google::protobuf::MessageLite& message) {
    std::string bytes;
    if (!message.SerializeToString(&bytes)) throw ConfigError("failed to serialize config");
    std::string out;
    PutLe32(out, header);
    PutLe32(out, uint32_t(bytes.size()));
    out += bytes;
    return out;
}

// The header, length and message of both panel forms, from offset at.
void ReadFramed(std::string_view data, std::size_t at, uint32_t header, google::protobuf::MessageLite& message) {
    if (data.size() < at + 4) throw ConfigError("failed to parse config");
    const uint32_t got = Le32(data, at);
    if (got != header) {
        char text[32];
        std::snprintf(text, sizeof text, "unexpected header: 0x%x", got);
        throw ConfigError(text);
    }
    if (data.size() < at + 8) throw ConfigError("failed to parse config");
    const uint32_t length = Le32(data, at + 4);
    if (data.size() - (at + 8) < length) throw ConfigError("failed to parse config");
    if (!Parse(message, data.substr(at + 8, length))) throw ConfigError("failed to parse config");
}

} // namespace

bool ParseInPlace(google::protobuf::MessageLite& out, std::string_view bytes) {
    out.Clear();
    if (bytes.size() > kMaxInput) return false;
    google::protobuf::io::CodedInputStream in(reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size()));
    in.SetRecursionLimit(kMaxDepth);
    return out.MergeFromCodedStream(&in) && in.ConsumedEntireMessage();
}

bool Parse(google::protobuf::MessageLite& out, std::string_view bytes) {
    std::unique_ptr<google::protobuf::MessageLite> fresh(out.New());
    if (!ParseInPlace(*fresh, bytes)) return false;
    out.Clear();
    out.CheckTypeAndMergeFrom(*fresh);
    return true;
}

std::string GuidText(const GUID& guid) {
    return zcl::guid_to_text(guid).c_str();
}

std::string WriteOutsideHostConfig(const GUID& panel, const google::protobuf::MessageLite& message) {
    std::string out;
    PutLe32(out, panel.Data1);
    PutLe16(out, panel.Data2);
    PutLe16(out, panel.Data3);
    out.append(reinterpret_cast<const char*>(panel.Data4), 8);
    return out + Framed(kOutsideHostHeader, message);
}

void ReadOutsideHostConfig(std::string_view data, const GUID& panel, google::protobuf::MessageLite& message) {
    if (data.size() < 16) throw ConfigError("failed to parse config");
    GUID got{};
    got.Data1 = Le32(data, 0);
    got.Data2 = Le16(data, 4);
    got.Data3 = Le16(data, 6);
    for (int i = 0; i < 8; ++i) got.Data4[i] = uint8_t(data[8 + i]);
    if (got != panel) throw ConfigError("unexpected guid: " + GuidText(got));
    ReadFramed(data, 16, kOutsideHostHeader, message);
}

std::string WriteDefaultUiConfig(const google::protobuf::MessageLite& message) {
    return Framed(kDefaultUiHeader, message);
}

void ReadDefaultUiConfig(std::string_view data, google::protobuf::MessageLite& message) {
    ReadFramed(data, 0, kDefaultUiHeader, message);
}

bool SetPanelConfig(const std::string& name, std::string_view data, const GUID* outside_host_panel,
                    google::protobuf::MessageLite& message) {
    try {
        if (outside_host_panel) ReadOutsideHostConfig(data, *outside_host_panel, message);
        else ReadDefaultUiConfig(data, message);
        return true;
    } catch (const ConfigError& e) {
        util::log::Logger(util::log::Severity::warning) << "could not set config for " << name << ": " << e.what();
        return false;
    }
}

std::string ProfileFilePath(const std::string& name) {
    return util::GetProfileSubfolder() + "/" + name;
}

bool LoadMessageFile(const std::string& path, google::protobuf::MessageLite& message) {
    std::string bytes;
    if (util::ReadWholeFile(bytes, path, uint32_t(kMaxInput)) != 0) return false;
    return Parse(message, bytes);
}

bool SaveMessageFile(const std::string& path, const google::protobuf::MessageLite& message) {
    std::string bytes;
    if (!message.SerializeToString(&bytes)) return false;
    return platform::replace_file_contents(path, bytes, 0644) == 0;
}

} // namespace messages
