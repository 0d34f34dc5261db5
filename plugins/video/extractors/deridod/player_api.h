// The player request of the site's internal web API: the JSON answer that
// carries playability, video details and the stream formats. The request
// imitates one of two client profiles, "web_creator" then "ios"; the first
// answer with at least one stream format is kept.
//
// Threads: DownloadPlayerViaApi blocks the extractor's thread while the HTTP
// worker runs the request; the result handler is the only object shared
// with the worker. The profile table is built once, thread-safely.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugins/video/core/abort.h"
#include "plugins/video/inet/http/manager.h"
#include "plugins/video/inet/http/request.h"

namespace inet {

// A request body over one text.
class PostString : public IPostData {
public:
    explicit PostString(std::string text) : m_text(std::move(text)) {}
    uint64_t Read(void* buffer, uint64_t room) override;
    int64_t Size() override { return int64_t(m_text.size()); }

private:
    std::string m_text;
    std::size_t m_position = 0;
};

// The response body gathered into one text.
class GetString : public IGetData {
public:
    uint64_t Write(const void* data, uint64_t size, bool& pause) override;
    bool Finish() override { return true; }
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

} // namespace inet

namespace task::extractor::deridod_page {

// The player API's path on site::site_web_origin, with its query.
inline constexpr const char* player_api_path = "/deridodi/v1/player";
inline constexpr const char* player_api_query = "?prettyPrint=false";

// The user agents and device values the client profiles send.
inline constexpr const char* web_creator_user_agent = "TamberlyneDesktop/1.0 (X11; Linux x86_64)";
inline constexpr const char* ios_user_agent = "com.deridod.ios/19.29.1 (Phone16,2; U; CPU PhoneOS 17_5_1;)";
inline constexpr const char* ios_device_make = "PhoneMaker";
inline constexpr const char* ios_device_model = "Phone16,2";
inline constexpr const char* ios_os_name = "PhoneOS";

// The video id of a watch page's query ("v=" and 11 letters, digits, "_"
// or "-"); none without one.
std::optional<std::string> VideoIdOfQuery(const std::string& query);

// The request body for the client, and its five header lines appended to
// headers. Throws std::out_of_range for an unknown client key.
std::string MakePlayerRequest(const std::string& client, const std::string& videoId,
                              const std::optional<std::string>& signatureTimestamp,
                              std::vector<std::string>& headers);

// Asks the profiles in turn for the page's video; the first answer with
// stream formats, or none. An abort of token ends the waiting request as
// canceled, and no other is sent.
std::optional<std::string> DownloadPlayerViaApi(const std::string& pageQuery, inet::Manager& manager,
                                                const util::abort::Abort& token);

} // namespace task::extractor::deridod_page
