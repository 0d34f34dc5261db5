// The activity registry: one record per media stream in use, kept alive by
// owner handles, with its name, size, transfer state, speed and reader
// positions. Setters only mark change bits; every 100 ms a main-thread tick
// tells the listeners, in one batch, what was added, changed and removed,
// and destroys the records whose owners are all gone.
//
// Threads: registrations, setters, Get and handle releases from any thread
// (one mutex over the map and every record); GetCount, GetAt, the listener
// list and the tick on the main thread, with the mutex released while
// listeners run.
#pragma once

#include <boost/timer/timer.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "plugins/video/core/ctx.h"
#include "plugins/video/inet/providers/data_provider.h"
#include "sdk/service/service.h"

namespace activity {

enum Flags : uint32_t {
    Unknown = 0x1,
    Audio = 0x2,
    AudioOther = 0x4,
    Video = 0x8,
    Cache = 0x10,
    Proxy = 0x20,
    Added = 0x100,
    Removed = 0x200,
    ReadersChanged = 0x400,
    SizeChanged = 0x800,
    TransferChanged = 0x1000,
    NameChanged = 0x2000,
    InfoChanged = 0x4000,
    SpeedChanged = 0x8000,
};
inline constexpr uint32_t KindMask = 0x3F;
inline constexpr uint32_t ChangeMask = 0xFC00;

// "audio", "audio.other", "video", "cache", "proxy"; anything else "unknown".
const char* KindName(uint32_t kind);

struct ReaderEntry {
    std::optional<int64_t> position;
};

struct Info {
    std::vector<uint32_t> owners;
    std::string path;
    std::string name;
    std::string info;
    std::optional<int64_t> size;
    data::provider::TransferState transfer;
    std::optional<int64_t> speed;
    std::vector<ReaderEntry> readers;
};

// An owner of one activity; the last copy going releases that owner.
using Handle = std::shared_ptr<const int64_t>;

class Callback {
public:
    virtual ~Callback() = default;
    virtual void OnActivity(int64_t id, uint32_t flags) = 0;
};

class Manager : public service_base {
    TAM_SERVICE_INTERFACE(Manager, service_base,
                          {0xAD8BE763, 0x9475, 0x4A9E, {0xAC, 0xC3, 0xDB, 0x5A, 0xE6, 0xAD, 0xA7, 0x8C}})
public:
    virtual Handle Add(const std::string& path, uint32_t kind, const std::string& name,
                       const ctx::ContextPtr& context) = 0;
    // Empty for an unknown id.
    virtual Handle Share(uint32_t kind, int64_t id) = 0;
    virtual Handle AddForUrl(uint32_t kind, const std::string& url) = 0;
    virtual void SetName(int64_t id, const std::string& name) = 0;
    virtual void SetReader(int64_t id, const ReaderEntry& entry, const Handle& handle) = 0;
    // Only the first size counts.
    virtual void SetSize(int64_t id, int64_t size) = 0;
    virtual void SetTransfer(int64_t id, const data::provider::TransferState& state) = 0;
    virtual std::optional<Info> Get(int64_t id) = 0;
    // Main thread.
    virtual int GetCount() = 0;
    // Main thread; std::out_of_range "invalid activity index: N".
    virtual std::pair<int64_t, Info> GetAt(int index) = 0;
    virtual void AddCallback(uint32_t mask, Callback* callback) = 0;
    virtual void RemoveCallback(uint32_t mask, Callback* callback) = 0;
};

class ManagerImpl : public Manager {
public:
    Handle Add(const std::string& path, uint32_t kind, const std::string& name,
               const ctx::ContextPtr& context) override;
    Handle Share(uint32_t kind, int64_t id) override;
    Handle AddForUrl(uint32_t kind, const std::string& url) override;
    void SetName(int64_t id, const std::string& name) override;
    void SetReader(int64_t id, const ReaderEntry& entry, const Handle& handle) override;
    void SetSize(int64_t id, int64_t size) override;
    void SetTransfer(int64_t id, const data::provider::TransferState& state) override;
    std::optional<Info> Get(int64_t id) override;
    int GetCount() override;
    std::pair<int64_t, Info> GetAt(int index) override;
    void AddCallback(uint32_t mask, Callback* callback) override;
    void RemoveCallback(uint32_t mask, Callback* callback) override;

    // The 100 ms batch. Main thread.
    void Tick();
    // Releases after this neither touch the registry nor log.
    static void SetServicesStopped(bool stopped);

private:
    // Bytes per second over the last few seconds of samples.
    class SpeedMeter {
    public:
        std::optional<int64_t> Feed(int64_t total);

    private:
        std::deque<std::pair<std::chrono::steady_clock::time_point, int64_t>> m_samples;
    };
    struct Record {
        Info info;
        uint32_t dirty = 0;
        std::vector<uint32_t> pendingAdded;
        std::vector<uint32_t> pendingRemoved;
        ctx::MutablePtr context;
        std::shared_ptr<SpeedMeter> meter;
        boost::timer::cpu_timer lifetime;
        std::vector<std::weak_ptr<const int64_t>> readerHandles;
    };
    Handle MakeHandle(int64_t id, uint32_t kind);
    void Release(int64_t id, uint32_t kind);
    void UpdateInfo(Record& record);

    std::mutex m_lock; // guards m_records, m_nextId, m_ticks
    std::map<int64_t, Record> m_records;
    int64_t m_nextId = 1;
    int m_ticks = 0;
    std::vector<std::pair<uint32_t, Callback*>> m_callbacks; // main thread only
};

// The owner-kinds text: "audio, video (2)".
std::string KindsText(const std::vector<uint32_t>& owners);

// The registry of the module.
ManagerImpl& TheManager();

} // namespace activity
