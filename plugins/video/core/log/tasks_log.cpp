// The task log's map, its destination in the logging core and its start-up.
#include "plugins/video/core/log/tasks_log.h"

#include "plugins/video/core/log/log.h"
#include "sdk/service/component.h"

namespace util::log {

// Takes the records of tasks up to verbose; debug and trace stay out.
class TasksLogImpl::Sink final : public util::log::Sink {
public:
    explicit Sink(TasksLogImpl& log) : m_log(log) {}
    bool accepts(const Record& r) override {
        return r.task && r.severity && static_cast<int>(*r.severity) <= static_cast<int>(Severity::verbose);
    }
    void consume(const Record& r) override {
        std::string text = r.message;
        TheLog().mask(text);
        m_log.addLine(*r.task, std::move(text));
    }

private:
    TasksLogImpl& m_log;
};

std::vector<TaskEntry> TasksLogImpl::entries() {
    std::vector<TaskEntry> out;
    {
        std::lock_guard lock(m_lock);
        for (const auto& [id, entry] : m_tasks) out.push_back(entry);
    }
    // Masked again as they leave: a secret learnt after the line was kept.
    for (TaskEntry& e : out) {
        TheLog().mask(e.title);
        TheLog().mask(e.text);
    }
    return out;
}

void TasksLogImpl::onStage(int64_t task, int) {
    std::lock_guard lock(m_lock);
    if (m_tasks.size() == kKeptTasks) m_tasks.erase(m_tasks.begin());
    m_tasks.try_emplace(task);
}

void TasksLogImpl::onNotification(int64_t task, int kind) {
    if (kind != 0 && kind != 1) return;
    std::lock_guard lock(m_lock);
    auto it = m_tasks.find(task);
    if (it == m_tasks.end()) return;
    if (kind == 0) ++it->second.warnings;
    else ++it->second.errors;
}

void TasksLogImpl::addLine(int64_t task, std::string text) {
    std::lock_guard lock(m_lock);
    auto it = m_tasks.find(task);
    if (it == m_tasks.end()) return;
    TaskEntry& e = it->second;
    if (!e.text.empty()) e.text += '\n';
    e.text += text;
    if (e.title.empty()) e.title = std::move(text);
}

void TasksLogImpl::install() {
    std::lock_guard lock(m_lock);
    if (m_sink) return;
    m_sink = std::make_shared<Sink>(*this);
    AddSink(m_sink);
}

TasksLogImpl& TheTasksLog() {
    static service_impl_single_t<TasksLogImpl>* log = new service_impl_single_t<TasksLogImpl>();
    return *log;
}

namespace {

service_factory_single_ref_t<TasksLog> g_tasks_log_factory(TheTasksLog());

// The task destination joins the core at stage 10, when the services are up.
class TasksLogInit : public init_stage_callback {
public:
    void on_init_stage(uint32_t stage) override {
        if (stage == 10) TheTasksLog().install();
    }
};

service_factory_single_t<TasksLogInit> g_tasks_log_init;

} // namespace

} // namespace util::log
