// Registration of the analysis cache and the start-up hooks of the
// analysis: the context filler and the task log's feed at stage 10, the
// cache's setting and cookie connections at start.
#include "plugins/video/tasks/registration.h"

#include "plugins/video/core/settings.h"
#include "plugins/video/core/log/tasks_log.h"
#include "plugins/video/inet/http/manager.h"
#include "plugins/video/tasks/analysis.h"
#include "plugins/video/tasks/bag.h"
#include "plugins/video/tasks/history.h"
#include "sdk/service/component.h"
#include "sdk/service/initquit.h"
#include "sdk/threads/main_thread_calls.h"

namespace sa {

void FillAnalysisContext(ctx::Mutable& bag) {
    const std::string key = settings::yt_api_key.get();
    if (!key.empty()) bag.Set("yk", key);
    ctx::SetBool(bag, "yt_skip_unplayable", settings::analysis_yt_skip_unplayable.get());
}

namespace {

class ContextFillerInit : public init_stage_callback {
public:
    void on_init_stage(uint32_t stage) override {
        if (stage == 10) std_api_get<SiteAnalysis>()->AddContextInitializer(FillAnalysisContext);
    }
};
service_factory_single_t<ContextFillerInit> g_context_filler;

// The task log keeps a task once the task reaches a stage and counts its
// WARNING and ERROR lines. The log sits below the analysis, so the analysis
// feeds it. Connected once, for the life of the process: a second stage 10
// would count every line twice.
class TaskLogFeed : public init_stage_callback {
public:
    void on_init_stage(uint32_t stage) override {
        if (stage != 10 || m_stages.connected()) return;
        auto service = std_api_get<SiteAnalysis>();
        m_stages = service->ConnectStarted([](int64_t task, WorkStage work) {
            util::log::TheTasksLog().onStage(task, static_cast<int>(work));
        });
        m_lines = service->ConnectResultLine([](int64_t task, const Notification& line) {
            util::log::TheTasksLog().onNotification(task, line.kind);
        });
    }

private:
    boost::signals2::connection m_stages, m_lines;
};
service_factory_single_t<TaskLogFeed> g_task_log_feed;

service_factory_single_t<history::HistoryImpl> g_history;

void StartHistory() {
    auto& cache = g_history.get_static_instance();
    settings::analysis_history_size.changed.connect([&cache] { cache.ApplyHistorySize(); });
    service_ptr_t<inet::Manager> manager;
    if (std_api_try_get(manager))
        manager->ConnectCookiesReloaded(
            [&cache] { tlyn::postToMainThread([&cache] { cache.Wipe(); }); }, inet::Manager::At::back);
}
service_factory_single_t<initquit_from_functions> g_history_init(StartHistory, nullptr);

} // namespace

} // namespace sa
