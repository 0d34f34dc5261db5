// The activity registry's records, handles and the batched notices.
#include "plugins/video/feeds/activity_manager.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "plugins/video/core/log/log.h"
#include "sdk/service/core_api.h"
#include "sdk/service/initquit.h"
#include "sdk/threads/main_thread_timer.h"

namespace activity {

using util::log::Logger;
using util::log::Severity;

namespace {

// Read by handle deleters on whichever thread drops the last copy, hence atomic. Once set, handles
// that outlive the services just free their id and leave the registry alone.
std::atomic<bool> g_servicesStopped{false};

// Units step by 1024: 1023 gives "1023 B", 1536 gives "1.5 KB".
std::string size_text(int64_t size) {
    char text[64];
    if (size < 1024)
        std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(size));
    else if (size < 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f KB", size / 1024.0);
    else if (size < 1024LL * 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f MB", size / (1024.0 * 1024));
    else
        std::snprintf(text, sizeof text, "%.2f GB", size / (1024.0 * 1024 * 1024));
    return text;
}

// Whether kind is among owners once the queued removals are taken out.
bool still_owned(const std::vector<uint32_t>& owners, const std::vector<uint32_t>& removed, uint32_t kind) {
    // Kinds can repeat, so counts are compared: two owners of a kind with one queued removal still
    // leave one (2 > 1), while a second queued removal makes it false.
    return std::count(owners.begin(), owners.end(), kind) > std::count(removed.begin(), removed.end(), kind);
}

} // namespace

// Expects a single kind; several kinds combined in one value end up as "unknown".
const char* KindName(uint32_t kind) {
    switch (kind) {
    case Audio:
        return "audio";
    case AudioOther:
        return "audio.other";
    case Video:
        return "video";
    case Cache:
        return "cache";
    case Proxy:
        return "proxy";
    default:
        return "unknown";
    }
}

std::string KindsText(const std::vector<uint32_t>& owners) {
    // The map groups repeated kinds and orders them by value, so the text doesn't depend on the
    // order in which owners joined. Two audio owners read "audio (2)".
    std::map<uint32_t, int> counts;
    for (uint32_t k : owners)
        counts[k]++;
    std::string text;
    for (const auto& [kind, count] : counts) {
        if (!text.empty()) text += ", ";
        text += KindName(kind);
        if (count > 1) text += " (" + std::to_string(count) + ")";
    }
    return text;
}

void ManagerImpl::SetServicesStopped(bool stopped) {
    g_servicesStopped = stopped;
}

// Averages over a sliding window of about five seconds. A total of 0 followed two seconds later by
// 4000000 gives 2000000 per second. The first sample has nothing to compare with and gives no
// value.
std::optional<int64_t> ManagerImpl::SpeedMeter::Feed(int64_t total) {
    const auto now = std::chrono::steady_clock::now();
    m_samples.emplace_back(now, total);
    // Two samples are kept however old they are, so a long gap between calls still yields a speed.
    while (m_samples.size() > 2 && now - m_samples.front().first > std::chrono::seconds(5))
        m_samples.pop_front();
    if (m_samples.size() < 2) return std::nullopt;
    const double seconds = std::chrono::duration<double>(now - m_samples.front().first).count();
    // Two samples with the same clock reading would otherwise divide by zero.
    if (seconds <= 0) return std::nullopt;
    return static_cast<int64_t>((total - m_samples.front().second) / seconds);
}

// Every call makes a separate shared pointer with its own deleter, even for the same id. Copies of
// one handle count as one owner, and the last copy to go calls Release once. The deleter keeps
// this, so the manager must outlive its handles.
Handle ManagerImpl::MakeHandle(int64_t id, uint32_t kind) {
    return Handle(new int64_t(id), [this, kind](const int64_t* stored) {
        const int64_t id = *stored;
        delete stored;
        if (!g_servicesStopped) Release(id, kind);
    });
}

// Works on a record that is either still local to Add or protected by m_lock; it takes no lock
// itself. The dirty bit is set only when the text really differs.
void ManagerImpl::UpdateInfo(Record& record) {
    // Without a media description the size stands for the stream.
    std::string text = record.info.size ? size_text(*record.info.size) : std::string();
    if (text != record.info.info) {
        record.info.info = text;
        record.dirty |= InfoChanged;
    }
}

// Fills the record before taking the lock, since no other thread can see it until it is in the
// map. Listeners hear of it at the next Tick, not from here.
Handle ManagerImpl::Add(const std::string& path, uint32_t kind, const std::string& name,
                        const ctx::ContextPtr& context) {
    Record record;
    record.info.path = path;
    record.info.owners = {kind};
    record.pendingAdded = {kind};
    record.dirty = kind;
    if (context) {
        // Kept with the record so that SetSize can write a size found later back into it.
        record.context = ctx::CreateMutableMT(context);
        if (auto size = ctx::GetInt64(context, "size")) {
            // The sign is dropped: -500 is stored as 500.
            record.info.size = std::llabs(*size);
            record.dirty |= SizeChanged;
        }
        UpdateInfo(record);
    }
    if (!name.empty()) {
        record.info.name = name;
        record.dirty |= NameChanged;
    }
    // Built now because the record is moved into the map below. The opening bracket comes from the
    // log call, giving for example "[audio] added".
    std::string text = KindsText(record.info.owners) + "] added";
    if (!name.empty()) text += ": " + name;
    int64_t id;
    {
        std::lock_guard lock(m_lock);
        id = m_nextId++;
        m_records.emplace(id, std::move(record));
    }
    Logger(Severity::debug) << "Activity #" << id << " [" << text;
    return MakeHandle(id, kind);
}

Handle ManagerImpl::AddForUrl(uint32_t kind, const std::string& url) {
    // The analysis history that would name the medium is not there yet: the
    // URL itself is the path.
    return Add(url, kind, {}, nullptr);
}

// Adds one more owner to a living record and returns a handle of its own, or null when the id is
// gone. The same kind may be added repeatedly; each needs its own release. A record whose last
// owner is queued for removal survives if it is shared before Tick erases it.
Handle ManagerImpl::Share(uint32_t kind, int64_t id) {
    std::string before;
    {
        std::lock_guard lock(m_lock);
        auto it = m_records.find(id);
        if (it == m_records.end()) return nullptr;
        before = KindsText(it->second.info.owners);
        it->second.info.owners.push_back(kind);
        it->second.pendingAdded.push_back(kind);
    }
    Logger(Severity::debug) << "Activity #" << id << " [" << before << "] shared with [" << KindName(kind)
                            << "]";
    return MakeHandle(id, kind);
}

// Queues the removal and leaves the owner list as it is. Tick takes the owner out after the
// callbacks have run, so they can still look the record up.
void ManagerImpl::Release(int64_t id, uint32_t kind) {
    bool accepted = false;
    {
        std::lock_guard lock(m_lock);
        auto it = m_records.find(id);
        if (it != m_records.end()) {
            Record& r = it->second;
            if (still_owned(r.info.owners, r.pendingRemoved, kind)) r.pendingRemoved.push_back(kind);
            for (std::size_t i = 0; i < r.readerHandles.size(); ++i) {
                // The use count is already zero when a deleter runs, so the handle being released
                // shows as expired here. One entry per call is enough, because SetReader keeps one
                // entry per handle and another expired handle has its own Release.
                if (r.readerHandles[i].expired()) {
                    r.readerHandles.erase(r.readerHandles.begin() + static_cast<std::ptrdiff_t>(i));
                    // readers and readerHandles are parallel lists; the same index must go from
                    // both, or positions would be credited to the wrong reader.
                    r.info.readers.erase(r.info.readers.begin() + static_cast<std::ptrdiff_t>(i));
                    r.dirty |= ReadersChanged;
                    break;
                }
            }
            accepted = true;
        }
    }
    if (accepted) Logger(Severity::debug) << "Activity #" << id << " [" << KindName(kind) << "] removed";
}

void ManagerImpl::SetName(int64_t id, const std::string& name) {
    std::lock_guard lock(m_lock);
    auto it = m_records.find(id);
    if (it == m_records.end()) return;
    it->second.info.name = name;
    it->second.dirty |= NameChanged;
}

void ManagerImpl::SetReader(int64_t id, const ReaderEntry& entry, const Handle& handle) {
    std::lock_guard lock(m_lock);
    auto it = m_records.find(id);
    if (it == m_records.end()) return;
    Record& r = it->second;
    bool replaced = false;
    for (std::size_t i = 0; i < r.readerHandles.size(); ++i) {
        // Neither ordered before the other means both share one control block, so copies of a
        // handle match while separate handles to the same id do not. The comparison takes no
        // reference, so it can't become the last owner and run Release while m_lock is held.
        if (!r.readerHandles[i].owner_before(handle) && !handle.owner_before(r.readerHandles[i]) &&
            !r.readerHandles[i].expired()) {
            r.info.readers[i] = entry;
            replaced = true;
            break;
        }
    }
    if (!replaced) {
        r.readerHandles.push_back(handle);
        r.info.readers.push_back(entry);
    }
    r.dirty |= ReadersChanged;
}

void ManagerImpl::SetSize(int64_t id, int64_t size) {
    std::lock_guard lock(m_lock);
    auto it = m_records.find(id);
    // The first size wins, including one taken from the context in Add: after 1000, a later 2000
    // is ignored.
    if (it == m_records.end() || it->second.info.size) return;
    Record& r = it->second;
    r.info.size = size;
    if (r.context) r.context->Set("size", std::to_string(size));
    r.dirty |= SizeChanged;
    UpdateInfo(r);
}

void ManagerImpl::SetTransfer(int64_t id, const data::provider::TransferState& state) {
    std::lock_guard lock(m_lock);
    auto it = m_records.find(id);
    if (it == m_records.end()) return;
    Record& r = it->second;
    r.info.transfer = state;
    // The meter starts with the first state that has workers. Tick feeds it, and drops it once the
    // workers are gone.
    if (!r.meter && !state.workers.empty()) r.meter = std::make_shared<SpeedMeter>();
    r.dirty |= TransferChanged;
}

// Hands out a copy, so the caller can use it without the lock while the record changes or
// disappears.
std::optional<Info> ManagerImpl::Get(int64_t id) {
    std::lock_guard lock(m_lock);
    auto it = m_records.find(id);
    if (it == m_records.end()) return std::nullopt;
    return it->second.info;
}

int ManagerImpl::GetCount() {
    core_api::ensure_main_thread();
    std::lock_guard lock(m_lock);
    return static_cast<int>(m_records.size());
}

// Throws out_of_range for a bad index. Another thread may add records after GetCount returns, so
// an index need not keep pointing at the same activity.
std::pair<int64_t, Info> ManagerImpl::GetAt(int index) {
    core_api::ensure_main_thread();
    std::lock_guard lock(m_lock);
    if (index < 0 || index >= static_cast<int>(m_records.size()))
        throw std::out_of_range("invalid activity index: " + std::to_string(index));
    auto it = std::next(m_records.begin(), index);
    return {it->first, it->second.info};
}

// The main thread check stands in for a lock on the list. The pointer is not owned and must stay
// valid while registered. Adding the same pair twice makes it called twice.
void ManagerImpl::AddCallback(uint32_t mask, Callback* callback) {
    core_api::ensure_main_thread();
    m_callbacks.emplace_back(mask, callback);
}

void ManagerImpl::RemoveCallback(uint32_t mask, Callback* callback) {
    core_api::ensure_main_thread();
    // The mask must equal the one given to AddCallback, as the pair is compared whole. One match
    // is removed; no match is no error.
    auto it = std::find(m_callbacks.begin(), m_callbacks.end(), std::make_pair(mask, callback));
    if (it != m_callbacks.end()) m_callbacks.erase(it);
}

// Runs in three steps: collect and clear the pending changes under the lock, call the callbacks
// without it, then take it again to remove owners and erase ownerless records. Changes made during
// the callbacks wait for the next Tick.
void ManagerImpl::Tick() {
    std::vector<std::pair<int64_t, uint32_t>> changed;
    std::vector<std::pair<int64_t, std::vector<uint32_t>>> added, removed;
    {
        std::lock_guard lock(m_lock);
        // Speeds are refreshed on every fifth call, about twice a second with the 0.1 s timer.
        const bool speedTick = ++m_ticks >= 5;
        if (speedTick) m_ticks = 0;
        for (auto& [id, r] : m_records) {
            if (speedTick && r.meter) {
                if (r.info.transfer.workers.empty()) {
                    // Dropping the meter gives the next transfer a fresh window, so the idle time
                    // doesn't lower its speed.
                    r.meter.reset();
                    r.info.speed.reset();
                    r.dirty |= SpeedChanged;
                } else {
                    int64_t total = 0;
                    for (const auto& range : r.info.transfer.ranges)
                        total += range.length.value_or(0);
                    // Ranges without a length count as 0, so 1000, none and 500 feed 1500. A
                    // missing result leaves the previous speed in place.
                    auto speed = r.meter->Feed(total);
                    if (speed && speed != r.info.speed) {
                        r.info.speed = speed;
                        r.dirty |= SpeedChanged;
                    }
                }
            }
            if (r.dirty) {
                uint32_t bits = r.dirty;
                // The owners' kinds are joined to the change bits so that listeners can be matched
                // by kind. Owners queued for removal are still in the list and count too.
                for (uint32_t k : r.info.owners)
                    bits |= k;
                changed.emplace_back(id, bits);
                r.dirty = 0;
            }
            if (!r.pendingAdded.empty()) added.emplace_back(id, std::move(r.pendingAdded));
            // A moved-from vector is valid but its content is unspecified; clear makes sure it
            // starts empty.
            r.pendingAdded.clear();
            if (!r.pendingRemoved.empty()) removed.emplace_back(id, std::move(r.pendingRemoved));
            r.pendingRemoved.clear();
        }
    }
    // Iterating over a copy lets a callback add or remove callbacks. One removed during this pass
    // is still called until the pass ends, so it must live that long.
    const auto callbacks = m_callbacks;
    // Additions are announced before changes and removals, so a listener learns of an activity
    // before anything else about it in the same pass. Two owners of one kind give two calls.
    for (const auto& [id, kinds] : added)
        for (uint32_t k : kinds)
            for (const auto& [mask, cb] : callbacks)
                if ((k & mask) && (mask & Added)) cb->OnActivity(id, k | Added);
    // The mask must match both a change bit and a kind bit; change bits alone, or kinds alone,
    // bring no calls.
    for (const auto& [id, bits] : changed)
        for (const auto& [mask, cb] : callbacks)
            if ((bits & mask & ChangeMask) && (bits & mask & KindMask)) cb->OnActivity(id, bits & ChangeMask);
    for (const auto& [id, kinds] : removed)
        for (uint32_t k : kinds)
            for (const auto& [mask, cb] : callbacks)
                if ((k & mask) && (mask & Removed)) cb->OnActivity(id, k | Removed);
    std::lock_guard lock(m_lock);
    for (const auto& [id, kinds] : removed) {
        // Looked up afresh, as the lock was released for the callbacks.
        auto it = m_records.find(id);
        if (it == m_records.end()) continue;
        auto& owners = it->second.info.owners;
        for (uint32_t k : kinds) {
            // One owner goes per queued removal: two audio owners with one removal leave one. An
            // owner added during the callbacks likewise keeps the record alive.
            auto at = std::find(owners.begin(), owners.end(), k);
            if (at != owners.end()) owners.erase(at);
        }
        if (owners.empty()) {
            it->second.lifetime.stop();
            std::string times = it->second.lifetime.format(2);
            if (!times.empty() && times.back() == '\n') times.pop_back();
            Logger(Severity::debug) << "Activity #" << id << " destroyed (lifetime: " << times << ")";
            m_records.erase(it);
        }
    }
}

ManagerImpl& TheManager() {
    // Never deleted, because handle deleters hold a pointer to it and may run late in shutdown.
    // Being a function-local static, it is also ready for whichever static object asks first.
    static service_impl_single_t<ManagerImpl>* manager = new service_impl_single_t<ManagerImpl>();
    return *manager;
}

namespace {

// Registers the same instance that TheManager returns, so service users and direct callers see one
// registry.
service_factory_single_ref_t<Manager> g_activity_factory(TheManager());

// The 100 ms tick between start and quit.
class ActivityInit : public initquit {
public:
    void on_init() override {
        ManagerImpl::SetServicesStopped(false);
        // Without a timer registrations still work; nothing is announced
        // or destroyed then.
        try {
            m_timer = tlyn::registerTimer(0.1, [] { TheManager().Tick(); });
        } catch (const std::exception& e) {
            Logger(Severity::warning) << "activity list timer not started: " << e.what();
        }
    }
    void on_quit() override {
        // The timer is let go before the flag is set; handles dropped after that no longer reach
        // Release.
        m_timer.release();
        ManagerImpl::SetServicesStopped(true);
    }

private:
    service_ptr m_timer;
};
service_factory_single_t<ActivityInit> g_activity_init;

} // namespace

} // namespace activity
