// Page tasks: the web documents (pages, data-API answers, other texts) that
// the jobs of an analysis task fetch within the task, with its request
// properties and cancellation, under an 8 MiB cap. Fetch failures and server
// errors become WARNING lines of the task (ERROR lines for a page the task
// cannot do without); cancellation wins over both.
//
// Threads: a task object belongs to one job and is used on that job's worker
// only. The request properties handed to the providers are the thread-safe
// bag, since providers read them from their own threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plugins/video/core/json/json.h"
#include "plugins/video/core/text/url.h"
#include "plugins/video/core/text/xml_node.h"
#include "plugins/video/inet/providers/resource_reads.h"
#include "plugins/video/tasks/notification.h"

namespace task {

class Callback;

// Bodies of pages are read up to this size; a longer one is a fetch error.
inline constexpr uint64_t kPageSizeLimit = 8388608;

// What task::PeekUrl learnt of an address.
struct ReplyInfo {
    std::vector<std::string> headers;
    std::string contentType;
    std::string finalUrl;
    int64_t contentLength = -1; // -1: the reply gave none
};

// The common ground of every job that works on one address of a task.
class Task {
public:
    Task(Callback& callback, util::Url address);
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    Callback* callback;          // not owned
    ctx::MutableImplMT* context; // the task's bag, not owned
    util::Url address;

    const util::abort::Abort& Token() const;

    // The job for an address no extractor took (direct_jobs.cpp): loop
    // guard, redirect links and meta refresh, then the content or the
    // unsupported verdict. Throws Redirected after a redirect and the
    // cancellation error when the task is cancelled.
    void AnalyzeGenericUrl();
    // Queues the job that suits the first bytes' reply, or adds the address
    // as a medium.
    void AnalyzeContent(const ReplyInfo& reply);
    // The ERROR line of an address that yields nothing; name is the
    // extractor that would take it (empty: none, "unsupported site URL").
    void ReportNoVideo(const std::string& name);
};

class Page : public Task {
public:
    using Task::Task;
    virtual ~Page() = default;
    // Fetches the address with the request properties and keeps the reply,
    // replacing an earlier one. Throws data::provider::wrapper::error for a
    // failed fetch and the cancellation error.
    virtual void Fetch(const ctx::ContextPtr& properties) = 0;
    // The reply's HTTP status; 418 without a reply.
    virtual int32_t StatusCode() const = 0;
    // A line of the failure kind for a status outside 200 to 299; always 0.
    int ReportServerError();

    // The kind of the line a failed fetch or an unaccepted status adds:
    // WARNING, or ERROR for a page whose failure fails the task.
    int32_t failureKind = sa::Notification::WARNING;
    // A value the address carries that no line may show (an API key); every
    // failure text has it masked. Empty: none.
    std::string secret;
};

// text with every occurrence of secret, as it is and URL-encoded, replaced
// by "***"; text itself when secret is empty.
std::string MaskSecret(std::string text, const std::string& secret);

// A page read as UTF-8 text.
class Html : public Page {
public:
    using Page::Page;
    void Fetch(const ctx::ContextPtr& properties) override;
    int32_t StatusCode() const override;
    const std::optional<data::provider::wrapper::Text>& Reply() const { return m_reply; }

protected:
    std::optional<data::provider::wrapper::Text> m_reply;
};

// A page read as an XML document; a body that does not parse leaves the
// document empty.
class Xml : public Html {
public:
    using Html::Html;
    void Fetch(const ctx::ContextPtr& properties) override;
    const util::XmlNode& Document() const { return m_document; }

private:
    util::XmlNode m_document;
};

// A page read as a JSON value; null until read, and null for a body that is
// not JSON.
class Json : public Html {
public:
    using Html::Html;
    void Fetch(const ctx::ContextPtr& properties) override;
    const util::json::Value& Value() const { return m_value; }

private:
    util::json::Value m_value;
};

// Fetches the page with a copy of properties that gains the task's
// "referer" and "output_folder" and "allow_server_error" = allow. True when
// fetched and the status is 2xx or allow is set. A provider error or an
// unaccepted status adds a line of the page's failure kind, its secret
// masked, and gives false; any other error propagates; a cancelled task
// raises the cancellation error instead.
bool RunPage(Page& page, bool allow_server_error, const ctx::Context& properties);

// "server error (code #<status>)", translated.
std::string ServerErrorText(int32_t status);

} // namespace task
