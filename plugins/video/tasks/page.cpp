// Page tasks: fetching a page within a task and reporting its failures.
#include "plugins/video/tasks/page.h"

#include "plugins/video/core/translation.h"
#include "plugins/video/inet/providers/resource_reads.h"
#include "plugins/video/tasks/bag.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/tasks/messages.h"
#include "plugins/video/tasks/scheduler.h"

namespace task {

using util::log::Severity;
namespace wrapper = data::provider::wrapper;

namespace {

bool Success(int32_t status) {
    return status >= 200 && status <= 299;
}

// The reply of address with the page's request properties, token and cap.
wrapper::Text FetchReply(const Page& page, const char* kind, const ctx::ContextPtr& properties) {
    const std::string url = page.address.ToString();
    page.callback->Log(Severity::debug) << kind << url;
    return wrapper::GetReply(properties, url, page.Token(), kPageSizeLimit);
}

} // namespace

Task::Task(Callback& owner, util::Url url)
    : callback(&owner), context(owner.GetScheduler().Context().get()), address(std::move(url)) {}

const util::abort::Abort& Task::Token() const {
    return callback->GetScheduler().Combined();
}

int Page::ReportServerError() {
    const int32_t status = StatusCode();
    if (Success(status)) return 0;
    const std::string reason =
        status == 404 ? util::TrUtf8(sa::kMsgPageNotFound, "page not found on the server (error 404)")
                      : ServerErrorText(status);
    callback->AddResultLine(failureKind, MaskSecret(JoinStage(callback->StageText(), reason), secret));
    return 0;
}

std::string MaskSecret(std::string text, const std::string& secret) {
    if (secret.empty()) return text;
    for (const std::string& form : {secret, util::UrlEncode(secret)}) {
        for (std::size_t at = text.find(form); at != std::string::npos; at = text.find(form, at + 3))
            text.replace(at, form.size(), "***");
    }
    return text;
}

void Html::Fetch(const ctx::ContextPtr& properties) {
    auto reply = FetchReply(*this, "text: ", properties);
    m_reply = std::move(reply);
}

int32_t Html::StatusCode() const {
    return m_reply ? m_reply->status : 418;
}

void Xml::Fetch(const ctx::ContextPtr& properties) {
    auto reply = FetchReply(*this, "xml: ", properties);
    util::XmlNode document;
    if (!document.LoadText(reply.body)) document = util::XmlNode();
    m_document = std::move(document);
    m_reply = std::move(reply);
}

void Json::Fetch(const ctx::ContextPtr& properties) {
    auto reply = FetchReply(*this, "json: ", properties);
    util::json::Value value;
    try {
        value = util::json::read(reply.body);
    } catch (const std::runtime_error&) {
        // A body that is not JSON (an error page, say) is no fetch error:
        // the value stays null and the extractor decides.
    }
    m_value = std::move(value);
    m_reply = std::move(reply);
}

bool RunPage(Page& page, bool allow_server_error, const ctx::Context& properties) {
    auto copy = std::make_shared<ctx::MutableImplMT>();
    properties.ForEach([&](const std::string& key, const std::string& value) { copy->Set(key, value); });
    for (const char* key : {"referer", "output_folder"}) {
        std::string value;
        if (page.context->Get(key, value)) copy->Set(key, value);
    }
    copy->Erase("allow_server_error");
    ctx::SetBool(*copy, "allow_server_error", allow_server_error);
    try {
        page.Fetch(copy);
    } catch (const wrapper::error& e) {
        page.Token().Check();
        // The network layer's text names the address, which may carry the
        // secret.
        page.callback->AddResultLine(
            page.failureKind, MaskSecret(JoinStage(page.callback->StageText(), e.what()), page.secret));
        return false;
    }
    page.Token().Check();
    if (allow_server_error || Success(page.StatusCode())) return true;
    page.ReportServerError();
    return false;
}

std::string ServerErrorText(int32_t status) {
    return sa::Fill(util::TrUtf8(sa::kMsgServerError, "server error (code #%d)"), {std::to_string(status)});
}

} // namespace task
