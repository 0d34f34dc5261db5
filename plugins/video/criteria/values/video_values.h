// Picture and subtitle values: 3D, HDR, high frame rate and the resolution
// class of the first video stream, the origin of the first subtitle stream;
// the text forms of sa::Resolution and sa::SubsOrigin; and the stream
// readers of those properties.
#pragma once

#include <iosfwd>
#include <span>

#include "plugins/video/criteria/values/value.h"

namespace sa {
// "144p" … "4320p" and "regular", "autotr", "autogen", in number order.
std::span<const char* const> ResolutionTexts();
std::span<const char* const> SubsOriginTexts();
std::ostream& operator<<(std::ostream& out, Resolution value);
std::istream& operator>>(std::istream& in, Resolution& value);
std::ostream& operator<<(std::ostream& out, SubsOrigin value);
std::istream& operator>>(std::istream& in, SubsOrigin& value);
} // namespace sa

namespace ctx {
// "stereo_3d" and "pix_fmt" as decimal integers (numbers of the linked
// FFmpeg library), "framerate" as a floating-point number.
std::optional<int64_t> GetStereo3D(const Context& stream);
std::optional<int64_t> GetPixFmt(const Context& stream);
std::optional<double> GetFramerate(const Context& stream);
} // namespace ctx

namespace cr::value {

class ThreedImpl : public Bool {
public:
    static constexpr const char* kMapping = "video.3d";
    static std::shared_ptr<Bool> FromJson(const util::json::Object&) {
        return std::make_shared<ThreedImpl>();
    }
    std::optional<bool> Get(const sa::Media& media) const override;
    std::string Name() const override { return kMapping; }
    void Save(util::json::Object& object) const override { object["mapping"] = kMapping; }
};

// The 10-bit little-endian 4:2:0 picture.
class HdrImpl : public Bool {
public:
    static constexpr const char* kMapping = "video.hdr";
    static std::shared_ptr<Bool> FromJson(const util::json::Object&) { return std::make_shared<HdrImpl>(); }
    std::optional<bool> Get(const sa::Media& media) const override;
    std::string Name() const override { return kMapping; }
    void Save(util::json::Object& object) const override { object["mapping"] = kMapping; }
};

// More than 40 frames per second.
class HfrImpl : public Bool {
public:
    static constexpr const char* kMapping = "video.hfr";
    static std::shared_ptr<Bool> FromJson(const util::json::Object&) { return std::make_shared<HfrImpl>(); }
    std::optional<bool> Get(const sa::Media& media) const override;
    std::string Name() const override { return kMapping; }
    void Save(util::json::Object& object) const override { object["mapping"] = kMapping; }
};

class ResolutionImpl : public EnumImplT<ResolutionImpl, sa::Resolution> {
public:
    static constexpr const char* kMapping = "video.resolution";
    static std::span<const char* const> Texts() { return sa::ResolutionTexts(); }
    static std::shared_ptr<Enum> FromJson(const util::json::Object&) {
        return std::make_shared<ResolutionImpl>();
    }
    std::optional<int> GetRaw(const sa::Media& media) const override;
    std::string Name() const override { return kMapping; }
};

class SubsOriginImpl : public EnumImplT<SubsOriginImpl, sa::SubsOrigin> {
public:
    static constexpr const char* kMapping = "subtitle.origin";
    static std::span<const char* const> Texts() { return sa::SubsOriginTexts(); }
    static std::shared_ptr<Enum> FromJson(const util::json::Object&) {
        return std::make_shared<SubsOriginImpl>();
    }
    std::optional<int> GetRaw(const sa::Media& media) const override;
    std::string Name() const override { return kMapping; }
};

} // namespace cr::value
