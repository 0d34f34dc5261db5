// The analysis cache: the analysis of one item, answered from memory when
// the same item was analysed recently, otherwise by a synchronous analysis
// on the caller's thread whose result is stored. Bounded by
// "analysis.history_size" entries and "analysis.expiration" seconds; the
// oldest entry always goes first. Nothing is written to disk.
//
// Threads: Establish, Find, FindMedium, GetAll and GetAt on any thread; the
// lock is held only around the queue, never during an analysis. Observers,
// AddCallback, RemoveCallback, Wipe and ApplyHistorySize are main-thread
// only; observer calls are posted there in order.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/video/tasks/item_info.h"
#include "plugins/video/tasks/notification_collector.h"
#include "plugins/video/tasks/analysis.h"
#include "sdk/service/service.h"

namespace tamberlyne_io {
class abort_callback;
}


namespace history {

struct Item {
    // The run's warnings and its error; an item with an error failed.
    sa::NotificationCollector notes;
    sa::MediaList media;
    std::map<sa::Property, std::string> properties;
    zu::ItemInfo info;
    double length = 0;
    bool directMedia = false;

    bool failed() const { return notes.IsFinal(); }
};

class Callback {
public:
    virtual void OnAdded(const std::shared_ptr<const Item>& item) = 0;
    // The n oldest entries are gone.
    virtual void OnRemoved(int32_t n) = 0;
    virtual ~Callback() = default;
    // The same, with the number of the change (counted from 1, in the
    // order the changes were made), so that an observer can tell the
    // changes its snapshot of GetAllAt already holds.
    virtual void OnAddedAt(const std::shared_ptr<const Item>& item, uint64_t) { OnAdded(item); }
    virtual void OnRemovedAt(int32_t n, uint64_t) { OnRemoved(n); }
};

class History : public service_base {
    TAM_SERVICE_INTERFACE(History, service_base,
                          {0xA6783A4A, 0xA341, 0x47BA, {0x85, 0xD2, 0xD9, 0xFA, 0xFC, 0xE9, 0xA4, 0x4C}})
public:
    virtual void AddCallback(Callback* callback) = 0;
    virtual void RemoveCallback(Callback* callback) = 0;
    virtual void Wipe() = 0;
    // Fills item (info and directMedia given) from the cache or a new
    // analysis. Throws exception_io_not_found "<name>: <messages | error>"
    // for a failed or empty analysis, deridod_sdk::ExceptionFeedRedirect for
    // a feed, exception_io_unsupported_format for an unsupported page (unless
    // force), exception_aborted, std::logic_error "network is not yet
    // initialized".
    virtual void Establish(Item& item, bool force, tamberlyne_io::abort_callback& abort) = 0;
    virtual std::vector<Item> GetAll() = 0;
    // GetAll with the number of the last change it holds.
    virtual std::vector<Item> GetAllAt(uint64_t& change) {
        change = 0;
        return GetAll();
    }
    // Throws std::out_of_range past the end.
    virtual Item GetAt(std::size_t index) = 0;
    virtual bool Find(const zu::ItemInfo& info, Item* out) = 0;
    // The newest entry's medium whose "url" is url; none leaves the outputs.
    virtual sa::MediaPtr FindMedium(const std::string& url, zu::ItemInfo& info, std::string& title) = 0;
};

class HistoryImpl : public History {
public:
    // What the cache uses of its surroundings; tests give their own.
    struct Environment {
        std::function<int64_t()> now;                           // whole seconds since 1970
        std::function<bool()> networkReady;                     // the HTTP worker runs
        std::function<void(std::function<void()>)> postToMain;  // in posting order
        std::function<void()> ensureMainThread;
        // Whether the graph has its subtitle filter, so that an analysis
        // fetches subtitles; any thread.
        std::function<bool()> subtitleFilter;
        sa::SiteAnalysis* service = nullptr;                    // the registered one when null
    };
    static Environment DefaultEnvironment();

    HistoryImpl();
    explicit HistoryImpl(Environment environment);

    void AddCallback(Callback* callback) override;
    void RemoveCallback(Callback* callback) override;
    void Wipe() override;
    void Establish(Item& item, bool force, tamberlyne_io::abort_callback& abort) override;
    std::vector<Item> GetAll() override;
    std::vector<Item> GetAllAt(uint64_t& change) override;
    Item GetAt(std::size_t index) override;
    bool Find(const zu::ItemInfo& info, Item* out) override;
    sa::MediaPtr FindMedium(const std::string& url, zu::ItemInfo& info, std::string& title) override;

    // The size setting changed. Main thread.
    void ApplyHistorySize();

private:
    struct Entry {
        int64_t added;
        Item item;
    };
    int32_t ExpireLocked();
    void NotifyRemoved(int32_t removed, int32_t expired, uint64_t change);
    // Under m_lock, so that the posted changes keep the order they were made in.
    void PostRemovedLocked(int32_t removed, int32_t expired);
    void AnalyseAndAdd(Item& item, bool force, tamberlyne_io::abort_callback& abort);

    Environment m_env;
    std::vector<Callback*> m_callbacks; // main thread only
    std::deque<Entry> m_entries;        // oldest first
    std::mutex m_lock;                  // guards m_entries and m_changes
    uint64_t m_changes = 0;             // changes made to m_entries
};

// Installs what the default environment asks whether the graph has its
// subtitle filter: the floor that knows the filter member installs it at
// load time. Without one the answer is no.
void SetSubtitleFilterProbe(std::function<bool()> probe);

} // namespace history
