// The core's console: repairs and splits printed text, keeps the recent lines
// for the console view, copies everything to the crash log, and writes a log
// file into the folder set in "core.consoleLogsFolder".
//
// Threads: print() may be called on any thread. The backlog and the listener
// list belong to the main thread; printed lines travel there by value through
// the poster. The log lock guards the log file state only and is never held
// while listeners run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/config/config_store.h"
#include "sdk/service/console_manager.h"

class console_core {
public:
    struct line {
        std::string text;
        uint64_t time; // file time, UTC
    };

    struct options {
        // Runs a function on the main thread later. Empty: the main-thread queue.
        std::function<void(std::function<void()>)> poster;
        // Whether the caller is on the main thread. Empty: the core's answer.
        std::function<bool()> isMainThread;
        // Where "core.consoleLogsFolder" is read. Null: the registered store,
        // fetched at first use.
        tlyn::configStore* store = nullptr;
    };

    // Lines one print keeps; the crash log gets all of them.
    static constexpr std::size_t maxBatchLines = 300;
    // The backlog grows to this many lines before it is trimmed back to
    // maxBatchLines in one step, so trimming does not happen on every print.
    static constexpr std::size_t backlogLimit = 330;

    console_core();
    explicit console_core(options opts);
    ~console_core();
    console_core(const console_core&) = delete;
    console_core& operator=(const console_core&) = delete;

    // Prints text of length bytes (or up to its terminating zero; a zero byte
    // ends it either way). Any thread.
    void print(const char* text, std::size_t length = SIZE_MAX);

    // Main thread.
    void clearBacklog();
    std::vector<std::string> getLines() const;
    std::vector<std::string> getLinesWithTime() const;
    void addListener(console_listener* listener);
    void removeListener(console_listener* listener);

    // The folder setting as the store holds it (empty when unset). The first
    // call starts watching the setting. Any thread.
    std::string logLocationGet();
    // The watched setting changed. Any thread.
    void onLogFolderChanged();
    // The open log file's path; empty when none is open.
    std::string logFilePath();

    // "YYYY-MM-DD hh:mm:ss.mmm" in local time.
    static std::string lineTimeText(uint64_t filetime);
    // "console-YYYY-MM-DD-HH-MM-SS-P<pid>.txt" in local time.
    static std::string logFileName(uint64_t filetime, long pid);
    // Every byte that does not begin a valid UTF-8 sequence becomes "_".
    static std::string repairUtf8(const char* text, std::size_t length);
    // Splits at line feeds, dropping carriage returns before them; the text
    // after the last line feed is a line too.
    static std::vector<std::string> splitLines(const std::string& text);

private:
    class folder_listener : public tlyn::configStoreListener {
    public:
        explicit folder_listener(console_core& owner) : m_owner(owner) {}
        void changed() override { m_owner.onLogFolderChanged(); }

    private:
        console_core& m_owner;
    };

    tlyn::configStore& store();
    void post(std::function<void()> fn);
    bool onMainThread();
    void appendToBacklog(std::vector<line> batch);

    // Callers hold m_logLock.
    void writeLinesLocked(const std::vector<line>& lines);
    void openLogLocked();
    void closeLogLocked();
    bool folderChangedLocked();
    void saveBacklog();

    options m_options;
    tlyn::configStore::ptr m_storeRef;

    // Main thread only.
    std::deque<line> m_backlog;
    std::vector<console_listener*> m_listeners;

    // Guards the log file state below.
    std::mutex m_logLock;
    int m_logFd = -1;
    std::string m_logPath;
    std::string m_logFolder; // the folder the log belongs to
    bool m_reopen = true;    // the first print opens the log

    std::once_flag m_watchOnce;
    folder_listener m_folderListener{*this};
    bool m_watching = false;
};

// The core's console services: the console_sink that every component's
// console_broadcast reaches, and the console_manager of the user interface.
console_core& core_console();
