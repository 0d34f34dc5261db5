// Release requests of the release listing service: one request per check
// fetches a repository's release data, picks a release and one of its
// assets, and writes what it found into the update record:
//   meta "version"       the release's "tag_name"
//   meta "download_page" the release's "html_url"
//   info "release"       the release object as compact JSON
//   info "asset"         the chosen asset object as compact JSON
//   meta "download_url"  that asset's "browser_download_url"
// Conf supplies the address and the acceptance tests:
//   std::string GetUrl() const;
//   bool IsAcceptableAsset(const util::json::Value& asset) const;
//   bool IsAcceptableRelease(const util::json::Value& release) const; (list form)
//
// Threads: Run blocks on the caller's worker thread; no state is shared.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

#include "plugins/video/core/json/json.h"
#include "plugins/video/extbin/updates/acfu_source.h"

class file_info;

namespace acfu {

namespace reply {
// The reply body as a JSON document: a leading UTF-8 byte-order mark is
// skipped, white space around the root allowed, anything after it an
// error; integers of any length keep their digits, a real beyond the
// double range is an error. Throws exception_io_data "error(<offset>):
// <parser text>".
util::json::Value Parse(const std::string& body);
// The whole exchange up to the reply: the body parsed, then process called
// when the status line counts as success (HTTP/1.x: "200 " after the first
// space; HTTP/2 and later: code 200), else exception_io_data with the reply
// object's "message" or "unexpected response; HTTP status: <line>".
void Run(const std::string& url, const util::abort::Abort& abort,
         const std::function<void(const util::json::Value&)>& process);
std::string Compact(const util::json::Value& value);
// The member of an object by that name; null when there is none or value is
// no object.
const util::json::Value* Member(const util::json::Value& object, const char* name);
// Whether the status line names success, by the rule above.
bool IsSuccessStatus(const std::string& status_line);
} // namespace reply

template <class Conf>
class github_releases : public request {
public:
    explicit github_releases(Conf conf = {}) : m_conf(std::move(conf)) {}

    void Run(file_info& info, const util::abort::Abort& abort) override {
        reply::Run(GetUrl(), abort, [&](const util::json::Value& root) { ProcessReply(root, info); });
    }
    virtual std::string GetUrl() const { return m_conf.GetUrl(); }
    virtual void ProcessAsset(const util::json::Value& asset, file_info& info);
    virtual void ProcessRelease(const util::json::Value& release, file_info& info);
    // The list form: the first release whose text "name" passes the
    // release test; none: nothing written.
    virtual void ProcessReply(const util::json::Value& root, file_info& info);

    const Conf& conf() const { return m_conf; }

private:
    const Conf m_conf;
};

// The single-release form.
template <class Conf>
class github_latest_release : public github_releases<Conf> {
public:
    using github_releases<Conf>::github_releases;
    void ProcessReply(const util::json::Value& root, file_info& info) override {
        if (!root.is_object()) throw std::logic_error("unexpected JSON schema");
        this->ProcessRelease(root, info);
    }
};

void WriteMeta(file_info& info, const char* name, const std::string& value);
void WriteInfo(file_info& info, const char* name, const std::string& value);

template <class Conf>
void github_releases<Conf>::ProcessAsset(const util::json::Value& asset, file_info& info) {
    WriteInfo(info, "asset", reply::Compact(asset));
    const util::json::Value* url = reply::Member(asset, "browser_download_url");
    if (url && url->is_string()) WriteMeta(info, "download_url", url->get_str());
}

template <class Conf>
void github_releases<Conf>::ProcessRelease(const util::json::Value& release, file_info& info) {
    const auto text = [&](const char* name) -> std::string {
        const util::json::Value* member = reply::Member(release, name);
        if (!member || !member->is_string()) throw std::logic_error("unexpected JSON schema");
        return member->get_str();
    };
    WriteMeta(info, "version", text("tag_name"));
    WriteMeta(info, "download_page", text("html_url"));
    if (const util::json::Value* assets = reply::Member(release, "assets"); assets && assets->is_array())
        for (const auto& asset : assets->get_array())
            if (m_conf.IsAcceptableAsset(asset)) {
                ProcessAsset(asset, info);
                break;
            }
    WriteInfo(info, "release", reply::Compact(release));
}

template <class Conf>
void github_releases<Conf>::ProcessReply(const util::json::Value& root, file_info& info) {
    if (!root.is_array()) throw std::logic_error("unexpected JSON schema");
    for (const auto& release : root.get_array()) {
        if (!release.is_object()) continue;
        const util::json::Value* name = reply::Member(release, "name");
        if (!name || !name->is_string()) continue;
        if (m_conf.IsAcceptableRelease(release)) {
            ProcessRelease(release, info);
            return;
        }
    }
}

} // namespace acfu
