// The activity filter, its readers and its registration.
#include "plugins/video/feeds/activity_filter.h"

#include <boost/regex.hpp>

#include "plugins/video/core/settings.h"
#include "plugins/video/feeds/activity_manager.h"
#include "sdk/service/component.h"

namespace data::provider {

namespace {

// Passes reads through to the inner reader and publishes the position after them. Holding the
// handle keeps this reader's kind among the activity's owners for as long as the reader lives.
class ActivityFilterReader final : public Reader {
public:
    ActivityFilterReader(ReaderPtr inner, activity::Handle handle)
        : m_inner(std::move(inner)), m_handle(std::move(handle)) {}
    ~ActivityFilterReader() override {
        // The handle goes first: its deleter calls Release, which drops this reader's entry from
        // the record before the inner reader is closed.
        m_handle.reset();
        m_inner.reset();
    }
    int64_t Tell(const Token& token) override { return m_inner->Tell(token); }
    int32_t Read(void* buffer, int32_t count, const Token& token) override {
        const int32_t got = m_inner->Read(buffer, count, token);
        const int64_t at = m_inner->Tell(token);
        // A negative position is not published. The handle is also passed as the key, so a later
        // read overwrites this reader's entry instead of adding another.
        if (at >= 0) activity::TheManager().SetReader(*m_handle, activity::ReaderEntry{at}, m_handle);
        return got;
    }

private:
    ReaderPtr m_inner;
    activity::Handle m_handle;
};

} // namespace

ActivityFilter::ActivityFilter(const std::string& url, const notify::SourcePtr& node,
                               const ctx::ContextPtr& options)
    : m_url(url) {
    auto inner = ctx::CreateMutableMT(options);
    inner->Set("remove_not_owned_workers", "true");
    // The setting is capped, so 100000 is passed on as "86400".
    inner->Set("max_reconn_delay", std::to_string(std::min(86400u, settings::net_max_delay.get())));
    inner->Set("use_provider_cache", "false");
    // The registered factory callback returns null when this is false. Without it, opening the
    // same URL here would create another filter around itself.
    inner->Set("tlyn_use_custom_providers", "false");
    m_inner = TheFactory().Open(url, node ? node->AsStream() : nullptr, inner);
}

// Yields null when there is no inner provider or it gives no reader, and no activity is touched
// then. The caller's options are read for the kind alone; the inner reader gets none.
ReaderPtr ActivityFilter::CreateReader(int64_t offset, const Token& token, const ctx::ContextPtr& options) {
    if (!m_inner) return nullptr;
    auto inner = m_inner->CreateReader(offset, token, nullptr);
    if (!inner) return nullptr;
    const uint32_t kind = static_cast<uint32_t>(ctx::GetInt32(options, "tlyn_type").value_or(1));
    auto& manager = activity::TheManager();
    // Readers of one filter share a record while it exists. Share returns null once Tick has
    // erased it, or before the first reader, and a new record is then added under the same URL.
    activity::Handle handle = manager.Share(kind, m_activity);
    if (!handle) handle = manager.AddForUrl(kind, m_url);
    m_activity = *handle;
    const int64_t size = m_inner->Size(token);
    if (size >= 0) manager.SetSize(m_activity, size);
    // A URL containing "/sq/42" names the activity "HLS segment 42"; other URLs leave the name
    // alone.
    static const boost::regex segment("/sq/(\\d+)");
    boost::smatch match;
    if (boost::regex_search(m_url, match, segment))
        manager.SetName(m_activity, "HLS segment " + match[1].str());
    return std::make_shared<ActivityFilterReader>(std::move(inner), std::move(handle));
}

WriterPtr ActivityFilter::CreateWriter(int64_t offset, const Token& token, const ctx::ContextPtr& options) {
    return m_inner ? m_inner->CreateWriter(offset, token, options) : nullptr;
}

void ActivityFilter::GetStatus(ProviderStatus& status) {
    if (m_inner)
        m_inner->GetStatus(status);
    else
        status.Clear();
}

// Id 0 means no reader has been created yet, so there is no record to update. The result is false
// even for events used here.
bool ActivityFilter::Handle(notify::Event& event) {
    const int64_t id = m_activity;
    if (id == 0) return false;
    if (event.kind == notify::StatusChanged) {
        ProviderStatus status;
        GetStatus(status);
        activity::TheManager().SetTransfer(id, status);
    } else if (event.kind == notify::Size) {
        // The pointer form of any_cast gives null for a payload of another type, which is then
        // ignored instead of throwing.
        if (const auto* size = std::any_cast<int64_t>(&event.payload))
            activity::TheManager().SetSize(id, *size);
    }
    return false;
}

void RegisterActivityFilter() {
    // Once per process, however often the stage runs.
    static std::atomic<bool> done{false};
    // exchange lets exactly one caller see false, even if two threads arrive together.
    if (done.exchange(true)) return;
    TheFactory().Register(10, "internal", "https?|file",
                          [](const std::string& url, const notify::SourcePtr& node,
                             const std::shared_ptr<ctx::Mutable>& options) -> ProviderPtr {
                              // A missing option counts as true; the filter's own inner open sets
                              // it to false and is turned down here.
                              if (!ctx::GetBool(options.get(), "tlyn_use_custom_providers").value_or(true))
                                  return nullptr;
                              auto filter = std::make_shared<ActivityFilter>(url, node, options);
                              // Done after construction because the sink is passed as a shared
                              // pointer, which the constructor could not yet supply.
                              if (node) node->SetSink(filter);
                              return filter;
                          });
}

namespace {

class ActivityFilterInit : public init_stage_callback {
public:
    void on_init_stage(uint32_t stage) override {
        if (stage == 10) RegisterActivityFilter();
    }
};
service_factory_single_t<ActivityFilterInit> g_activity_filter_init;

} // namespace

} // namespace data::provider
