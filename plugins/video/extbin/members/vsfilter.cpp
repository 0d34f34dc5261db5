// The subtitle filter member: record, start-up, options.
#include "plugins/video/extbin/members/vsfilter.h"

#include <memory>
#include <mutex>

#include "plugins/video/core/log/log.h"
#include "plugins/video/input/graph/builtin_classes.h"
#include "plugins/video/extbin/extbin_settings.h"
#include "plugins/video/extbin/startup_stage.h"
#include "sdk/service/component.h"

namespace extbin {

namespace {

using Severity = util::log::Severity;

// Filled in by one start-up run and then published as const, so readers can use it without holding
// g_lock.
struct VsfilterState {
    ComDll filter{kVsfilterClsid};
    std::string description;
};

std::mutex g_lock; // guards g_state
// Starts as an empty record and not as null, so State() can be dereferenced even before the
// start-up has run; the description is empty until then.
std::shared_ptr<const VsfilterState> g_state = std::make_shared<VsfilterState>();

// Hands out a shared reference, which keeps the caller's record alive even if RunVsfilterStartup
// replaces g_state in the meantime. The lock covers the pointer copy and not the use of the
// record.
std::shared_ptr<const VsfilterState> State() {
    std::lock_guard lock(g_lock);
    return g_state;
}

// The enum value is the index into the setting's names, so both must keep the same order.
std::string SourceName(VsfilterSource source) {
    return settings::vsfilter_source.names()[static_cast<std::size_t>(source)];
}

class Vsfilter : public ComBinary {
public:
    GUID GetId() override { return kVsfilterId; }
    std::string GetName() override { return "VSFilter"; }
    std::string GetDescription() override { return VsfilterDescription(); }
    std::shared_ptr<Options> CreateOptions() override { return std::make_shared<VsfilterOptions>(); }

    graph::ComPtr<graph::IUnknown> CreateInstance(const graph::CLSID& clsid) override {
        if (clsid != kVsfilterClsid) {
            util::log::Logger(Severity::error) << "VSFilter: unexpected CLSID: " << ClsidText(clsid);
            return {};
        }
        std::string error;
        // The temporary returned by State() lives to the end of this statement, so the record
        // cannot go away during the creation, and g_lock is already free by then.
        graph::ComPtr<graph::IUnknown> object = State()->filter.CreateInstance(error);
        if (!object) util::log::Logger(Severity::error) << "VSFilter: " << error;
        return object;
    }

    bool IsPrivateCopy(const graph::CLSID& clsid) override {
        const VsfilterSource source = settings::vsfilter_source.get();
        return clsid == kVsfilterClsid && (source == VsfilterSource::external || source == VsfilterSource::managed);
    }

    // The source comes from the current setting, while the load result comes from the record of
    // the last start-up run. A null message means the caller wants the verdict alone.
    bool Check(std::string* message) override {
        if (settings::vsfilter_source.get() == VsfilterSource::none) {
            if (message) *message = NeedToConfigureText("VSFilter");
            return false;
        }
        const std::shared_ptr<const VsfilterState> state = State();
        if (state->filter.loaded()) return true;
        if (message) *message = state->filter.status();
        return false;
    }

    // The built-in filter lives in the plug-in itself and the other sources
    // cannot be had here.
    std::optional<std::string> GetLocation() override { return std::nullopt; }
};

service_factory_single_t<Vsfilter, Binary> g_vsfilter;
service_factory_single_t<StartupAtStage30<&RunVsfilterStartup>> g_vsfilter_init;

} // namespace

// Builds a new record aside and takes g_lock just to swap it in, so readers see either the old
// record or the finished new one, and loading does not block them.
void RunVsfilterStartup() {
    auto state = std::make_shared<VsfilterState>();
    const VsfilterSource source = settings::vsfilter_source.get();
    std::string description = DescribeSource("VSFilter", SourceName(source));
    if (source != VsfilterSource::none) {
        bool loaded = false;
        // External and managed are refused instead of loaded. The refusal leaves its text in
        // status(), so the description below is put together the same way for both branches, and
        // loaded stays false, which logs it as a warning.
        if (source == VsfilterSource::system)
            loaded = state->filter.Load(std::nullopt, util::Version{});
        else
            state->filter.Refuse(NotAvailableText());
        description += ": " + state->filter.status();
        util::log::Logger(loaded ? Severity::info : Severity::warning) << description;
    }
    state->description = description;
    std::lock_guard lock(g_lock);
    g_state = std::move(state);
}

std::string VsfilterDescription() {
    return State()->description;
}

// Works on copies of the settings; edits stay in this object until Apply writes them back.
VsfilterOptions::VsfilterOptions()
    : m_source(static_cast<int32_t>(settings::vsfilter_source.get())), m_path(settings::vsfilter_path.get()) {}

std::string VsfilterOptions::GetSourceText() {
    switch (m_source) {
    case static_cast<int32_t>(VsfilterSource::external):
        return text::External() + " (" + m_path + ")";
    case static_cast<int32_t>(VsfilterSource::managed):
        return text::Managed();
    case static_cast<int32_t>(VsfilterSource::system):
        return text::System();
    default:
        return text::None();
    }
}

std::optional<bool> VsfilterOptions::GetStatus() {
    switch (m_source) {
    case static_cast<int32_t>(VsfilterSource::none):
        return std::nullopt;
    case static_cast<int32_t>(VsfilterSource::system):
        // Tells how the last start-up run went, even if the system source was picked on the page
        // just now.
        return State()->filter.loaded();
    default:
        // Not available on this system.
        return false;
    }
}

// An item's id is b plus the source's value, not its place in the menu: with b = 100, System is
// the second item but has id 103. OnMenuCommand relies on this to turn an id back into a source.
void VsfilterOptions::BuildMenu(Menu& menu, uint32_t b) {
    menu.Append(b + 0, text::None()).radio = m_source == 0;
    menu.Append(b + 3, text::System()).radio = m_source == 3;
    menu.Append(b + 1, text::External()).radio = m_source == 1;
    MenuItem& managed = menu.Append(b + 2, text::Managed());
    managed.radio = m_source == 2;
    // No managed copy can be had here.
    managed.grayed = true;
    menu.AppendSeparator();
    // No update source serves the built-in filter.
    menu.Append(b + 4, text::CheckForUpdates()).grayed = true;
}

void VsfilterOptions::OnMenuCommand(uint32_t command_id, uint32_t b, platform::window_handle parent) {
    // The subtraction is unsigned, so an id below b wraps to a large number and ends in the
    // default case.
    switch (command_id - b) {
    case 0:
    case 2:
    case 3:
        m_source = static_cast<int32_t>(command_id - b);
        break;
    case 1:
        // A cancelled choice leaves both the path and the source as they were.
        if (auto picked = ChoosePath(m_path, false, "VSFilter (*.so*)", "*.so*", parent)) {
            m_path = *picked;
            m_source = static_cast<int32_t>(VsfilterSource::external);
        }
        break;
    default:
        break;
    }
}

// Each setting edited here is used by the start-up, so any change is also a reason to restart and
// the two results are equal.
bool VsfilterOptions::IsChanged(bool& needs_restart) {
    needs_restart = m_source != static_cast<int32_t>(settings::vsfilter_source.get()) ||
                    m_path != settings::vsfilter_path.get();
    return needs_restart;
}

bool VsfilterOptions::IsResettable() {
    return m_source != static_cast<int32_t>(VsfilterSource::none);
}

// The path is kept, which is why IsResettable looks at the source alone.
void VsfilterOptions::Reset() {
    m_source = static_cast<int32_t>(VsfilterSource::none);
}

// Stores the choice without touching the loaded record; that changes when RunVsfilterStartup runs
// next.
void VsfilterOptions::Apply() {
    settings::vsfilter_source.set(static_cast<VsfilterSource>(m_source));
    settings::vsfilter_path.set(m_path);
}

} // namespace extbin
