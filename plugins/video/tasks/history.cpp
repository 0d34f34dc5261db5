// The analysis cache.
#include "plugins/video/tasks/history.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "plugins/video/core/abort.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/inet/http/manager.h"
#include "plugins/video/sdk/sdk_layer.h"
#include "plugins/video/tasks/bag.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/tasks/messages.h"
#include "plugins/video/tasks/scoped_task.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"
#include "sdk/threads/main_thread_calls.h"

namespace history {

using util::log::Logger;
using util::log::Severity;

namespace {

// Set once at load time, read by analyses on any thread afterwards.
std::function<bool()>& SubtitleFilterProbe() {
    // A static inside the function is built on first use, so the probe can be set during load,
    // whatever the order in which other static objects are built.
    static std::function<bool()> probe;
    return probe;
}

} // namespace

void SetSubtitleFilterProbe(std::function<bool()> probe) {
    // Replaced without a lock, so this has to happen before analyses can read it.
    SubtitleFilterProbe() = std::move(probe);
}

HistoryImpl::Environment HistoryImpl::DefaultEnvironment() {
    Environment env;
    env.now = [] {
        return int64_t(std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count());
    };
    env.networkReady = [] {
        service_ptr_t<inet::Manager> manager;
        // A manager service that cannot be obtained counts as not ready, just like one that is not
        // running.
        return std_api_try_get(manager) && manager->IsRunning();
    };
    env.postToMain = [](std::function<void()> f) { tlyn::postToMainThread(std::move(f)); };
    env.ensureMainThread = [] { core_api::ensure_main_thread(); };
    env.subtitleFilter = [] {
        // Looked up at each call, so a probe set after the environment was made still takes
        // effect. With no probe the answer is false, and analyses skip subtitles.
        const std::function<bool()>& probe = SubtitleFilterProbe();
        return probe && probe();
    };
    return env;
}

HistoryImpl::HistoryImpl() : HistoryImpl(DefaultEnvironment()) {}
HistoryImpl::HistoryImpl(Environment environment) : m_env(std::move(environment)) {}

void HistoryImpl::AddCallback(Callback* callback) {
    m_env.ensureMainThread();
    m_callbacks.push_back(callback);
}

void HistoryImpl::RemoveCallback(Callback* callback) {
    m_env.ensureMainThread();
    // Removes one registration, so a callback added twice must be removed twice. An unknown one is
    // ignored. The return matters, as erase invalidates the iterator.
    for (auto it = m_callbacks.begin(); it != m_callbacks.end(); ++it)
        if (*it == callback) {
            m_callbacks.erase(it);
            return;
        }
}

void HistoryImpl::Wipe() {
    m_env.ensureMainThread();
    int32_t removed;
    uint64_t change;
    {
        std::lock_guard lock(m_lock);
        removed = int32_t(m_entries.size());
        m_entries.clear();
        change = ++m_changes;
    }
    // Called after the lock is released, so a listener may read the cache again. Being direct, it
    // can overtake posted notices with lower change numbers that still wait for the main thread.
    // It is sent even when the cache was empty, with a count of 0.
    NotifyRemoved(removed, 0, change);
}

// The caller holds m_lock and reports the returned count. New entries go to the back, so the
// expired ones are taken from the front. An entry as old as the limit stays: with a limit of 3600,
// one added at 1000 is kept at 4600 and dropped at 4601.
int32_t HistoryImpl::ExpireLocked() {
    const int64_t now = m_env.now();
    const int64_t limit = settings::analysis_expiration.get();
    int32_t count = 0;
    for (const Entry& entry : m_entries)
        if (now - entry.added > limit) ++count;
    for (int32_t i = 0; i < count && !m_entries.empty(); ++i) m_entries.pop_front();
    return count;
}

void HistoryImpl::NotifyRemoved(int32_t removed, int32_t expired, uint64_t change) {
    // m_callbacks has no lock; it is touched on the main thread only, which is why worker threads
    // come here through PostRemovedLocked.
    for (Callback* callback : m_callbacks) callback->OnRemovedAt(removed, change);
    if (expired > 0)
        Logger(Severity::verbose) << "analysis cache: expired " << expired << " analysis result"
                                  << (expired >= 2 ? "s" : "");
}

void HistoryImpl::PostRemovedLocked(int32_t removed, int32_t expired) {
    // Numbering and posting both happen under m_lock, so posted notices queue in the order in
    // which the list changed.
    const uint64_t change = ++m_changes;
    m_env.postToMain([this, removed, expired, change] { NotifyRemoved(removed, expired, change); });
}

std::vector<Item> HistoryImpl::GetAll() {
    uint64_t change;
    return GetAllAt(change);
}

std::vector<Item> HistoryImpl::GetAllAt(uint64_t& change) {
    std::lock_guard lock(m_lock);
    std::vector<Item> items;
    for (const Entry& entry : m_entries) items.push_back(entry.item);
    // Read under the same lock as the items, so a listener can tell which notices the copy already
    // includes: those numbered up to this value. With 7 here, a later notice numbered 6 is old
    // news and 8 is new.
    change = m_changes;
    return items;
}

Item HistoryImpl::GetAt(std::size_t index) {
    std::lock_guard lock(m_lock);
    // at() throws for an index past the end. That can happen even after a check by the caller,
    // since another thread may shrink the list in between.
    return m_entries.at(index).item;
}

bool HistoryImpl::Find(const zu::ItemInfo& info, Item* out) {
    int32_t expired;
    bool found = false;
    {
        std::lock_guard lock(m_lock);
        // Expiring comes before the search, so a hit is never older than the limit.
        expired = ExpireLocked();
        if (expired) PostRemovedLocked(expired, expired);
        for (const Entry& entry : m_entries)
            if (zu::ItemInfo::SameKey(entry.item.info, info)) {
                // out may be null when the caller only wants to know whether there is an entry. It
                // is left alone on a miss.
                if (out) *out = entry.item;
                found = true;
                break;
            }
    }
    return found;
}

sa::MediaPtr HistoryImpl::FindMedium(const std::string& url, zu::ItemInfo& info, std::string& title) {
    int32_t expired;
    sa::MediaPtr result;
    {
        std::lock_guard lock(m_lock);
        expired = ExpireLocked();
        if (expired) PostRemovedLocked(expired, expired);
        // Goes from the newest entry back, so the latest analysis wins when several contain the
        // URL. The break below leaves only the inner loop; the test of result ends this one.
        for (auto entry = m_entries.rbegin(); entry != m_entries.rend() && !result; ++entry)
            for (const auto& medium : entry->item.media) {
                if (!medium || ctx::GetUrl(medium->props) != url) continue;
                const auto t = entry->item.properties.find(sa::Property::title);
                title = t == entry->item.properties.end() ? std::string() : t->second;
                info = entry->item.info;
                // The caller gets a Media object of its own, not the cached pointer. info and
                // title are written only on a hit, and the title is empty when the analysis gave
                // none.
                result = std::make_shared<sa::Media>(*medium);
                break;
            }
    }
    return result;
}

void HistoryImpl::Establish(Item& item, bool force, tamberlyne_io::abort_callback& abort) {
    util::log::NamedScope scope("ac.e");
    Logger(Severity::debug) << "analysis cache: establishing " << item.info.GetKeyUrl();
    // A hit overwrites the whole item, including any failure stored with it, so a cached failure
    // throws below just as a fresh one does.
    if (Find(item.info, &item))
        Logger(Severity::debug) << "found in cache";
    else
        AnalyseAndAdd(item, force, abort);
    if (item.failed())
        throw tamberlyne_io::exception_io_not_found(std::string(GetComponentName()) + ": " +
                                                    item.notes.Message(" | "));
    Logger(Severity::debug) << "established";
}

void HistoryImpl::AnalyseAndAdd(Item& item, bool force, tamberlyne_io::abort_callback& abort) {
    Logger(Severity::debug) << "starting analysis" << (force ? " (force analyze unsupported)" : "");
    // This and the three throws after the run leave before anything is stored, so the next request
    // analyses again. An analysis that ends with an error is stored and makes Establish throw.
    if (!m_env.networkReady()) throw std::logic_error("network is not yet initialized");
    auto context = std::make_shared<ctx::MutableImplMT>();
    // Subtitles are worth fetching only when the graph can draw them.
    ctx::SetBool(*context, "no_subtitles", !(m_env.subtitleFilter && m_env.subtitleFilter()));
    ctx::SetBool(*context, "analyze_unsupported", force);
    ctx::SetBool(*context, "no_chunked_dash", true);
    ctx::SetBool(*context, "direct_media", item.directMedia);

    std::string feed_url;
    bool unsupported = false;
    auto task = sa::ScopedTask::Create();
    // The callbacks write into the item and into locals of this call, so they must not outlive
    // Run. If a kind of line comes twice, the last feed URL or length stays. A length that is not
    // a number becomes 0.
    task->SetOnNotification([&](const sa::Notification& line) {
        item.notes.Add(line);
        if (line.kind == sa::Notification::FEED_URL)
            feed_url = line.text;
        else if (line.kind == sa::Notification::LENGTH)
            item.length = std::strtod(line.text.c_str(), nullptr);
        else if (line.kind == sa::Notification::UNSUPPORTED)
            unsupported = true;
    });
    task->SetOnProperty([&](sa::Property kind, const std::string& text) { item.properties[kind] = text; });
    task->SetOnMediaFound([&](const sa::MediaList& media) {
        item.media.insert(item.media.end(), media.begin(), media.end());
    });
    auto token = std::make_shared<util::abort::Tlyn>(abort);
    task->Run(item.info.GetLocation(), context, token, m_env.service);
    // Checked first, because a stopped run may have reported only part of its results, which must
    // be neither judged nor cached.
    if (abort.is_aborting()) throw tamberlyne_io::exception_aborted();
    if (!feed_url.empty()) {
        Logger(Severity::debug) << "throwing feed redirect";
        throw deridod_sdk::ExceptionFeedRedirect(feed_url);
    }
    if (unsupported && !force) {
        Logger(Severity::debug) << "throwing exception_io_unsupported_format";
        throw tamberlyne_io::exception_io_unsupported_format();
    }
    // An analysis that found nothing fails like any other error, from the
    // cache too.
    if (!item.failed() && item.media.empty())
        item.notes.Add({sa::Notification::ERROR,
                              util::TrUtf8(sa::kMsgNoMediaOnPage, "no media found on the page"), task::NowTicks()});
    int32_t removed = 0;
    int32_t expired;
    {
        std::lock_guard lock(m_lock);
        m_entries.push_back({m_env.now(), item});
        // The lock is taken only now, so other lookups go on during the analysis. With a size of
        // 100 and 100 entries, adding one makes 101 and the front one goes. With a size of 0 the
        // new entry goes too, but the caller still has its result in item.
        while (m_entries.size() > settings::analysis_history_size.get()) {
            m_entries.pop_front();
            ++removed;
        }
        expired = ExpireLocked();
        // Listeners get the sum, the log only the expired part: one dropped for size and two for
        // age are reported as 3 removed, 2 of them expired.
        removed += expired;
        auto added = std::make_shared<const Item>(item);
        const uint64_t change = ++m_changes;
        // Posted before the removal, since the removed count can include the new entry. The
        // listeners share one constant copy, made under the lock.
        m_env.postToMain([this, added, change] {
            for (Callback* callback : m_callbacks) callback->OnAddedAt(added, change);
        });
        if (removed) PostRemovedLocked(removed, expired);
    }
    Logger(Severity::debug) << "added 1, removed " << removed << ", expired " << expired;
    Logger(Severity::debug) << "analysis completed";
}

// Applies a smaller size at once instead of at the next analysis. Listeners hear of it through a
// posted notice even though this is the main thread, and not at all when nothing was removed.
void HistoryImpl::ApplyHistorySize() {
    m_env.ensureMainThread();
    int32_t removed = 0;
    int32_t expired;
    {
        std::lock_guard lock(m_lock);
        while (m_entries.size() > settings::analysis_history_size.get()) {
            m_entries.pop_front();
            ++removed;
        }
        expired = ExpireLocked();
        removed += expired;
        if (removed) PostRemovedLocked(removed, expired);
    }
}

} // namespace history
