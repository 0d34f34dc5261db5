#include "plugins/video/extractors/deridod/player_api.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "plugins/video/core/json/json.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/site_constants.h"
#include "plugins/video/extractors/framework/page_helpers.h"

namespace inet {

uint64_t PostString::Read(void* buffer, uint64_t room) {
    const std::size_t count = std::min<std::size_t>(std::size_t(room), m_text.size() - m_position);
    std::memcpy(buffer, m_text.data() + m_position, count);
    m_position += count;
    return count;
}

uint64_t GetString::Write(const void* data, uint64_t size, bool&) {
    m_text.append(static_cast<const char*>(data), std::size_t(size));
    return size;
}

} // namespace inet

namespace task::extractor::deridod_page {

namespace {

struct Profile {
    std::string version;
    std::string nameId;
    std::string userAgent;
    std::string clientFields;
};

const std::map<std::string, Profile>& Profiles() {
    static const std::map<std::string, Profile> profiles = [] {
        std::map<std::string, Profile> table;
        table["web_creator"] = {"1.20240723.03.00", "62", web_creator_user_agent,
                                R"("clientName": "WEB_CREATOR", "clientVersion": "1.20240723.03.00")"};
        table["ios"] = {"19.29.1", "5", ios_user_agent,
                        std::string(R"("clientName": "IOS", "clientVersion": "19.29.1", "deviceMake": ")") +
                            ios_device_make + R"(", "deviceModel": ")" + ios_device_model +
                            R"(", "osName": ")" + ios_os_name + R"(", "osVersion": "17.5.1.21F90")"};
        return table;
    }();
    return profiles;
}

constexpr const char* kBodyFormat =
    R"({"context": {"client": {%1%, "userAgent": "%2%", "hl": "en", "timeZone": "UTC", "utcOffsetMinutes": 0}}, )"
    R"("videoId": "%3%", "playbackContext": {"contentPlaybackContext": {"html5Preference": "HTML5_PREF_WANTS"%4%}}, )"
    R"("contentCheckOk": true, "racyCheckOk": true})";

void Fill(std::string& text, const std::string& placeholder, const std::string& value) {
    auto at = text.find(placeholder);
    if (at != std::string::npos) text.replace(at, placeholder.size(), value);
}

// Kind and event of one attempt's result.
class Outcome : public inet::ResultHandler {
public:
    void OnResult(const inet::Result& result) override {
        {
            std::lock_guard lock(m_lock);
            m_result = result;
        }
        m_event->Fire();
    }
    // Waits for the result; the worker always delivers one, a canceled
    // request included.
    inet::Result Wait() {
        while (m_event->Sleep(1000)) {
        }
        std::lock_guard lock(m_lock);
        return m_result;
    }

private:
    std::mutex m_lock;
    inet::Result m_result; // kind 1 until a result arrives
    std::shared_ptr<util::abort::Event> m_event = util::abort::MakeEvent();
};

std::size_t ArraySize(const util::json::Value& root, const char* member) {
    if (!root.is_object()) return 0;
    auto data = root.get_obj().find("streamingData");
    if (data == root.get_obj().end() || !data->second.is_object()) return 0;
    auto list = data->second.get_obj().find(member);
    if (list == data->second.get_obj().end() || !list->second.is_array()) return 0;
    return list->second.get_array().size();
}

} // namespace

std::optional<std::string> VideoIdOfQuery(const std::string& query) {
    auto id = RegexSearch(query, R"((?:^|&)v=([-\w]{11})(?:$|&))", true, 1);
    if (!id || id->empty()) return std::nullopt;
    return id;
}

std::string MakePlayerRequest(const std::string& client, const std::string& videoId,
                              const std::optional<std::string>& signatureTimestamp,
                              std::vector<std::string>& headers) {
    const Profile& profile = Profiles().at(client);
    std::string body = kBodyFormat;
    Fill(body, "%1%", profile.clientFields);
    Fill(body, "%2%", profile.userAgent);
    Fill(body, "%3%", videoId);
    Fill(body, "%4%", signatureTimestamp ? ", \"signatureTimestamp\": " + *signatureTimestamp : "");
    headers.push_back("User-Agent: " + profile.userAgent);
    headers.push_back("Content-Type: application/json");
    headers.push_back("X-Deridod-Client-Name: " + profile.nameId);
    headers.push_back("X-Deridod-Client-Version: " + profile.version);
    headers.push_back(std::string("Origin: ") + site::site_web_origin);
    return body;
}

std::optional<std::string> DownloadPlayerViaApi(const std::string& pageQuery, inet::Manager& manager,
                                                const util::abort::Abort& token) {
    auto id = VideoIdOfQuery(pageQuery);
    if (!id) return std::nullopt;
    // Completing signed stream URLs is not built: no signature timestamp.
    const std::optional<std::string> timestamp;
    for (const char* client : {"web_creator", "ios"}) {
        inet::Request request;
        request.method = 1;
        request.url = std::string(site::site_web_origin) + player_api_path + player_api_query;
        auto body = MakePlayerRequest(client, *id, timestamp, request.headers);
        request.post_data = std::make_shared<inet::PostString>(std::move(body));
        auto sink = std::make_shared<inet::GetString>();
        request.get_data = sink;
        auto outcome = std::make_shared<Outcome>();
        request.result = outcome;
        request.cancel.push_back(inet::CreateCancelByAbort(token));
        if (!manager.Submit(request, 0)) continue;
        const inet::Result result = outcome->Wait();
        // After an abort the next client's request would only be canceled.
        if (!token.Sleep(0)) break;
        if (result.kind != 0) continue;
        util::json::Value answer;
        try {
            answer = util::json::read(sink->Text());
        } catch (const std::exception&) {
            continue;
        }
        if (ArraySize(answer, "formats") + ArraySize(answer, "adaptiveFormats") < 1) continue;
        util::log::Logger(util::log::Severity::debug) << "used " << client << " client";
        return sink->Text();
    }
    return std::nullopt;
}

} // namespace task::extractor::deridod_page
