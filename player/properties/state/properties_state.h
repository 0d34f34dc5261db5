// Everything one open Properties dialog knows, shared by its window, its tabs
// and its jobs, and the runner of its long jobs (one at a time, with
// progress and abort). The window is reached through properties_host, which
// the dialog window implements and tests implement with scripted answers.
//
// The state and the runner belong to the main thread. Jobs run on pool
// threads; they read `tracks` and their own results and change the state
// only through work posted to the main thread.
#pragma once

#include "player/properties/fields/field_model.h"
#include "player/properties/state/callback_registry.h"
#include "sdk/metadb/metadb_handle.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/service_values.h"
#include "sdk/threads/threaded_process.h"
#include "sdk/titleformat/titleformat.h"
#include "sdk/ui/image.h"
#include "sdk/ui/taskbar_progress.h"

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace MultiProperties {

class CPropertiesV2;

// What the state needs from the window that shows it.
class properties_host {
public:
    enum answer_t { answerYes, answerNo, answerCancel };
    struct question_t {
        std::string text;
        std::string title;
        std::vector<answer_t> buttons;
        answer_t defaultButton = answerYes;
        bool questionIcon = false;
    };
    // The progress panel replaces the tabs while a job runs.
    virtual void showProgressPanel(const std::string& title) = 0;
    // 0 to 100.
    virtual void setProgress(int percent) = 0;
    virtual void hideProgressPanel() = 0;
    // Buttons and title follow the state (a job running, edits pending).
    virtual void updateButtons() = 0;
    // A modal question; the answer comes back through done, at once or later.
    virtual void ask(const question_t& question, std::function<void(answer_t)> done) = 0;
    // Whether the current tab shows album art.
    virtual bool currentTabWantsAlbumArt() = 0;
    // Destroys the window (the host then destroys its CPropertiesV2).
    virtual void closeWindow() = 0;

protected:
    ~properties_host() = default;
};

// Album art of one type over the dialog's files.
struct artEntry_t {
    tlyn::memBlock::ptr data;   // null when the files disagree
    tlyn::image::ptr thumbnail; // null when the picture could not be decoded
    unsigned width = 0, height = 0, bpp = 0;
    std::string format;
    std::size_t fileCount = 0;   // files that have a picture of this type
    std::size_t filesLooked = 0; // files looked at
};
struct guid_less {
    bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};
using albumArt_t = std::map<GUID, artEntry_t, guid_less>;

// Info of one track: its record with file stats, or the shared empty info.
using infoList_t = std::vector<metadb_info_container::ptr>;

struct detailRow_t {
    std::size_t group; // position in groups, counted from 1
    std::string name;
    std::string value;
};
struct detailGroups_t {
    std::vector<std::string> groups;
    std::vector<detailRow_t> rows;
};

struct replayGainData_t {
    std::vector<std::pair<std::string, std::string>> rows;
    std::vector<replaygain_record> values;
};

// The result of one load, built off the main thread and installed on it.
struct retFromPreload_t {
    std::shared_ptr<fieldList_t> fields;
    std::shared_ptr<infoList_t> infos;
    std::shared_ptr<detailGroups_t> detailGroups;
    std::shared_ptr<replayGainData_t> replayGain;
    std::map<std::string, std::string> loadErrors;
    std::map<std::string, std::vector<uint32_t>> chapterMismatches;
    // Tracks whose info could not be read: they hold the shared empty info
    // and must not be written, or their other tags would be lost.
    std::vector<bool> unreadable;
};

// One job of the runner.
struct taskDesc_t {
    std::string title;
    std::function<void(platform::window_handle)> onInit;
    std::function<void(threaded_process_status&, std::shared_ptr<tamberlyne_io::abort_callback_impl>)> run;
    // window is null when the job was aborted or replaced.
    std::function<void(CPropertiesV2* window, bool aborted)> onDone;
};

taskDesc_t makeTaskDesc(service_ptr_t<threaded_process_callback> callback, std::string title);

class CPropertiesState : public std::enable_shared_from_this<CPropertiesState> {
public:
    using ptr = std::shared_ptr<CPropertiesState>;
    // Main thread. Reads the field settings and the title script.
    CPropertiesState(const metadb_handle_list_t& tracks, int initialTab);

    int initialTab;
    bool editorOpen = false;
    callback_registry::ptr editorOpenChanged = callback_registry::make();
    bool metadataModified = false;
    bool replayGainModified = false;
    const metadb_handle_list_t tracks;
    fieldInfo_t fieldInfo;
    std::shared_ptr<fieldList_t> fields;
    std::shared_ptr<infoList_t> infos;
    std::shared_ptr<detailGroups_t> detailGroups;
    std::vector<std::pair<std::string, std::string>> replayGainRows;
    std::vector<replaygain_record> replayGainValues;
    // Tracks of the installed data whose info could not be read.
    std::vector<bool> unreadable;
    tamberlyne_io::abort_callback_impl closing;
    callback_registry::ptr fieldsReset = callback_registry::make();
    callback_registry::ptr modifiedChanged = callback_registry::make();
    callback_registry::ptr commitEdits = callback_registry::make();
    callback_registry::ptr discardEdits = callback_registry::make();
    callback_registry::ptr statusChanged = callback_registry::make();
    albumArt_t albumArt;
    // Types the user cleared since the art was loaded: the only pictures an
    // art write removes.
    std::set<GUID, guid_less> artCleared;
    bool artLoaded = false;
    bool artLoadStarted = false;
    bool artModified = false;
    callback_registry::ptr albumArtChanged = callback_registry::make();
    std::shared_ptr<tamberlyne_io::abort_callback_impl> artAbort;
    // Logical pixels per inch of the screen, and the thumbnail box they give
    // (100 pixels at 96 per inch).
    int dpi[2] = {96, 96};
    int thumbnailSize[2] = {100, 100};
    // "properties.titleDisplay", compiled when the state was made.
    service_ptr_t<titleformat_object> titleScript;
    CPropertiesV2* window = nullptr;
    std::string statusText;
    std::string statusLog;
    std::set<std::string, ascii_nocase_less> addedFields;

    void setStatusText(const std::string& text);
    bool isStandardField(std::size_t position) const;
    bool isOptimizeSizeSupported() const;
    bool anyModified() const { return metadataModified || replayGainModified || artModified; }
    // "Properties - N items", or for one track its title through titleScript.
    std::string windowTitle() const;
};

// The job runner of one open window. Main thread. Destroying it is closing
// the window: the state's closing flag and the running job's abort are set,
// and later completions touch nothing.
class CPropertiesV2 {
public:
    CPropertiesV2(CPropertiesState::ptr state, properties_host& host);
    ~CPropertiesV2();
    CPropertiesV2(const CPropertiesV2&) = delete;
    CPropertiesV2& operator=(const CPropertiesV2&) = delete;

    // Starts a job, aborting the one running.
    void runTask(taskDesc_t desc);
    bool jobRunning() const { return m_jobAbort != nullptr; }
    // Aborts the running job and forgets it: its completion comes back as
    // aborted. The caller puts the tabs back.
    void cancelJob();
    properties_host& host() { return m_host; }
    const CPropertiesState::ptr& state() const { return m_state; }

private:
    void complete(const std::shared_ptr<taskDesc_t>& desc,
                  const std::shared_ptr<tamberlyne_io::abort_callback_impl>& abort);

    CPropertiesState::ptr m_state;
    properties_host& m_host;
    std::shared_ptr<tamberlyne_io::abort_callback_impl> m_jobAbort;
    // The running job's progress on the program's launcher entry; null when
    // idle or when the shell offers no indicator.
    taskbar_progress_item::ptr m_indicator;
    // Shared with the posted calls, which check it before touching this.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Runs fn on a thread of its own with an abort of its own; returns when fn
// returned, or throws exception_aborted as soon as outer aborts, leaving fn
// to finish on its own (it owns what it uses through shared references).
void callWithAbortRef(tamberlyne_io::abort_callback& outer,
                      std::function<void(std::shared_ptr<tamberlyne_io::abort_callback_impl>)> fn);

// MulDiv(value, 100, 5000): the whole percent, rounded to nearest.
int progressPercent(uint32_t value);

} // namespace MultiProperties
