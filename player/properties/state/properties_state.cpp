// The dialog state, the job runner with its progress forwarder, and
// callWithAbortRef.
#include "player/properties/state/properties_state.h"

#include "foundation/zcl/paths.h"
#include "platform/system/event.h"
#include "sdk/input/file_optimizer.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/threads/main_thread_timer.h"
#include "uilib/win32_utils.h"

#include <atomic>
#include <thread>

namespace MultiProperties {

namespace {

constexpr const char* g_running_notice = "Running...";

// Forwards whole-percent changes to the main thread; everything else a job
// reports is dropped.
class forwarding_status final : public threaded_process_status_progress_only {
public:
    forwarding_status(std::shared_ptr<bool> alive, CPropertiesV2* window,
                      std::shared_ptr<tamberlyne_io::abort_callback_impl> abort,
                      taskbar_progress_item::ptr indicator)
        : m_alive(std::move(alive)), m_window(window), m_abort(std::move(abort)),
          m_indicator(std::move(indicator)) {}
    void report_progress(uint32_t value) override {
        const int percent = progressPercent(value);
        // m_last starts at -1, so the first report is posted even when it is 0. Later reports
        // cross to the main thread on a change: 25 and 74 both give 1, so a run of values between
        // them posts once.
        if (percent == m_last) return;
        m_last = percent;
        tlyn::postToMainThread(
            [alive = m_alive, window = m_window, abort = m_abort, indicator = m_indicator, percent] {
                // Runs on the main thread, where the destructor clears the flag, so the window
                // cannot vanish between this test and its use. The abort test drops progress of a
                // cancelled or replaced job, which would otherwise move the bar of its successor.
                if (!*alive || abort->is_aborting()) return;
                window->host().setProgress(percent);
                if (indicator.is_valid()) indicator->set_progress(static_cast<float>(percent) * 0.01f);
            });
    }

private:
    std::shared_ptr<bool> m_alive;
    // Not dereferenced on the worker: it is copied into the posted calls, which test m_alive
    // first.
    CPropertiesV2* m_window;
    std::shared_ptr<tamberlyne_io::abort_callback_impl> m_abort;
    taskbar_progress_item::ptr m_indicator;
    int m_last = -1; // worker thread only
};

} // namespace

// Adding 2500, half the divisor, makes the truncating division round: 24 gives 4900 / 5000 = 0, 25
// gives 5000 / 5000 = 1. The product is 64 bits wide because a large 32-bit value times 100 would
// wrap.
int progressPercent(uint32_t value) {
    return static_cast<int>((static_cast<uint64_t>(value) * 100 + 2500) / 5000);
}

// Each of the three functions holds its own reference to callback, which therefore lives as long
// as the description or a copy of it.
taskDesc_t makeTaskDesc(service_ptr_t<threaded_process_callback> callback, std::string title) {
    taskDesc_t desc;
    desc.title = std::move(title);
    desc.onInit = [callback](platform::window_handle window) { callback->on_start(window); };
    desc.run = [callback](threaded_process_status& status,
                          std::shared_ptr<tamberlyne_io::abort_callback_impl> abort) {
        callback->run(status, *abort);
    };
    desc.onDone = [callback](CPropertiesV2*, bool aborted) {
        callback->on_finish(platform::window_handle{}, aborted);
    };
    return desc;
}

CPropertiesState::CPropertiesState(const metadb_handle_list_t& list, int tab)
    : initialTab(tab), tracks(list), fieldInfo(fieldInfo_t::load()) {
    const ui::SIZE screen = dpi_of_window(nullptr);
    if (screen.cx > 0) dpi[0] = screen.cx;
    if (screen.cy > 0) dpi[1] = screen.cy;
    // Adding 48, half of 96, rounds to nearest: 110 per inch gives 11048 / 96 = 115, where plain
    // division gives 114. Needs dpi set first; an axis reported as zero keeps 96 and a box of 100.
    for (int axis = 0; axis < 2; ++axis)
        thumbnailSize[axis] = (100 * dpi[axis] + 48) / 96;
    if (!titleformat_compiler::get()->compile(titleScript, properties_title_display().c_str()))
        tlyn_bug_check(TLYN_BugCheck_message("properties.titleDisplay does not compile"));
}

std::string CPropertiesState::windowTitle() const {
    zcl::stringLite title;
    if (tracks.get_count() == 1) tracks[0]->format_title(nullptr, title, titleScript.get_ptr(), nullptr);
    return properties_window_title(tracks.get_count(), title.c_str());
}

void CPropertiesState::setStatusText(const std::string& text) {
    if (text == statusText) return;
    statusText = text;
    statusChanged->fire();
}

bool CPropertiesState::isStandardField(std::size_t position) const {
    if (!fields || position >= fields->size()) return false;
    const std::string& name = (*fields)[position]->name();
    // Two names match when neither sorts before the other, so case does not matter.
    for (const auto& f : fieldInfo.standardFields)
        if (!ascii_nocase_less()(f.name, name) && !ascii_nocase_less()(name, f.name)) return true;
    return false;
}

bool CPropertiesState::isOptimizeSizeSupported() const {
    const std::size_t n = std::min<std::size_t>(tracks.get_count(), 100);
    for (std::size_t i = 0; i < n; ++i) {
        const char* path = tracks[i]->get_location().get_path();
        const zcl::stringLite extension = zcl::file_path_ext(path);
        service_enum_t<file_optimizer> optimizers;
        service_ptr_t<file_optimizer> optimizer;
        while (optimizers.next(optimizer))
            if (optimizer->can_optimize(path, extension.c_str())) return true;
    }
    return false;
}

CPropertiesV2::CPropertiesV2(CPropertiesState::ptr state, properties_host& host)
    : m_state(std::move(state)), m_host(host) {
    m_state->window = this;
}

// Does not wait for the worker. A job still in run finishes later, and its completion finds the
// flag cleared and calls onDone with a null window.
CPropertiesV2::~CPropertiesV2() {
    *m_alive = false;
    m_state->window = nullptr;
    m_state->closing.abort();
    if (m_state->artAbort) m_state->artAbort->abort();
    if (m_jobAbort) m_jobAbort->abort();
    m_indicator.release();
}

// jobRunning() turns false at once, although the worker may still be inside run.
void CPropertiesV2::cancelJob() {
    if (!m_jobAbort) return;
    m_jobAbort->abort();
    m_jobAbort.reset();
    m_indicator.release();
}

void CPropertiesV2::runTask(taskDesc_t descIn) {
    // Once the dialog is closing the description is dropped, and neither onInit nor onDone is
    // called.
    if (m_state->closing.is_aborting()) return;
    if (m_state->statusText != g_running_notice) m_state->setStatusText(g_running_notice);
    if (descIn.onInit) descIn.onInit(platform::window_handle{});
    m_host.showProgressPanel(descIn.title);
    m_host.setProgress(0);
    // The replaced job keeps its own abort object, now set, so its completion skips complete() and
    // leaves the panel and m_jobAbort to the new job.
    if (m_jobAbort) m_jobAbort->abort();
    auto abort = std::make_shared<tamberlyne_io::abort_callback_impl>();
    m_jobAbort = abort;
    taskbar_progress_item::ptr indicator;
    service_ptr_t<taskbar_progress> taskbar;
    if (std_api_try_get(taskbar)) {
        taskbar->create_item(indicator);
        if (indicator.is_valid()) indicator->set_progress(0.0f);
    }
    m_indicator = indicator;
    auto desc = std::make_shared<taskDesc_t>(std::move(descIn));
    auto alive = m_alive;
    auto state = m_state;
    CPropertiesV2* self = this;
    // self is a bare pointer that may dangle before the worker ends; alive is what guards it. The
    // captured state stays valid even after the window is gone.
    cpuThreadPoolRunSingle([self, alive, state, desc, abort, indicator]() mutable {
        {
            // The inner scope ends status, and with it the worker's own reference to the
            // indicator, before the completion is posted.
            forwarding_status status(alive, self, abort, std::move(indicator));
            try {
                if (desc->run) desc->run(status, abort);
            } catch (const std::exception&) {
                // Jobs report their own failures through their results.
            }
        }
        tlyn::postToMainThread([self, alive, state, desc, abort] {
            if (abort->is_aborting() || !*alive) {
                if (desc->onDone) desc->onDone(nullptr, true);
                return;
            }
            self->complete(desc, abort);
        });
    });
    m_host.updateButtons();
}

void CPropertiesV2::complete(const std::shared_ptr<taskDesc_t>& desc,
                             const std::shared_ptr<tamberlyne_io::abort_callback_impl>& abort) {
    // These three are reset before onDone because onDone may call runTask; resetting them
    // afterwards would wipe the new job's indicator, status text and abort.
    m_indicator.release();
    m_state->setStatusText("");
    m_jobAbort.reset();
    // A local copy, since onDone may destroy this object and its m_alive member.
    auto alive = m_alive;
    if (desc->onDone) desc->onDone(this, false);
    if (!*alive) return; // onDone closed the window
    // Non-null here means that onDone started another job, whose panel must stay up.
    if (!m_jobAbort) m_host.hideProgressPanel();
    m_host.updateButtons();
    (void)abort;
}

void callWithAbortRef(tamberlyne_io::abort_callback& outer,
                      std::function<void(std::shared_ptr<tamberlyne_io::abort_callback_impl>)> fn) {
    auto inner = std::make_shared<tamberlyne_io::abort_callback_impl>();
    // Shared with the detached thread, which may outlast this call and still set the event.
    auto done = std::make_shared<platform::event>(true, false);
    std::thread([fn = std::move(fn), inner, done] {
        try {
            fn(inner);
        } catch (const std::exception&) {
            // The caller learns only that fn ended; fn reports through what it shares.
        }
        done->set();
    }).detach();
    bool aborted = false;
    try {
        tamberlyne_io::abort_wait_for_event(outer, *done, -1);
    } catch (const tamberlyne_io::exception_aborted&) {
        aborted = true;
    }
    // Set on both ways out: after an outer abort it tells the running fn to stop, and after a
    // normal return it stops work that fn left behind holding inner.
    inner->abort();
    // Also throws when fn finished but outer was aborted meanwhile, so the caller does not go on
    // with an aborted operation.
    if (aborted || outer.is_aborting()) throw tamberlyne_io::exception_aborted();
}

} // namespace MultiProperties
