// The splitter and video decoder member: records, start-up, options.
#include "plugins/video/extbin/members/lav.h"

#include <memory>
#include <mutex>

#include "plugins/video/core/log/log.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/input/graph/builtin_classes.h"
#include "plugins/video/extbin/extbin_settings.h"
#include "plugins/video/extbin/startup_stage.h"
#include "sdk/service/component.h"

namespace extbin {

namespace {

using Severity = util::log::Severity;

// Loads the splitter and decoder records once at start-up and publishes them, with the text
// describing the result, as one read-only snapshot. Creation, the readiness check and the
// description each take the current snapshot, so a changed source reaches them only when
// RunLavStartup runs again. The options object works on its own staged copy of the settings and,
// apart from one flag written during a reset, stores nothing until it is applied. kFloor is the
// lowest version passed to both loads.
constexpr util::Version kFloor{0, 74, 1, 0, 0};

// What start-up left: read by any thread, replaced whole.
struct LavState {
    // This one record also serves the splitter's source form: its own class is only the default,
    // and CreateInstance names the class it wants.
    ComDll splitter{kLavSplitterClsid};
    ComDll video{kLavVideoClsid};
    std::string description;
};

// Held only while the pointer is copied or replaced, so a slow load at start-up does not block
// readers.
std::mutex g_lock; // guards g_state
// Starts as an empty state rather than null, so State() can be dereferenced before start-up has
// run; both records then count as not loaded.
std::shared_ptr<const LavState> g_state = std::make_shared<LavState>();

// Hands out a shared reference, so a caller's records stay alive and unchanged even if start-up
// replaces g_state in the middle of its work.
std::shared_ptr<const LavState> State() {
    std::lock_guard lock(g_lock);
    return g_state;
}

std::string SourceName(LavSource source) {
    // The enumerator's number is the index, so the setting's names must stay in the order of the
    // LavSource values.
    return settings::lav_source.names()[static_cast<std::size_t>(source)];
}

bool IsSplitterClass(const graph::CLSID& clsid) {
    return clsid == kLavSplitterClsid || clsid == kLavSplitterSourceClsid;
}

class Lav : public ComBinary {
public:
    GUID GetId() override { return kLavId; }
    std::string GetName() override { return "LAV Filters"; }
    std::string GetDescription() override { return LavDescription(); }
    std::shared_ptr<Options> CreateOptions() override { return std::make_shared<LavOptions>(); }

    // Picks the record by class and returns a null object on failure. The reason goes to the log
    // only, since the caller gets no error text.
    graph::ComPtr<graph::IUnknown> CreateInstance(const graph::CLSID& clsid) override {
        const std::shared_ptr<const LavState> state = State();
        std::string error;
        graph::ComPtr<graph::IUnknown> object;
        if (IsSplitterClass(clsid)) {
            // The class is passed on explicitly; without it the record would make its default
            // class even when the source form was asked for.
            object = state->splitter.CreateInstance(error, clsid);
            if (!object) util::log::Logger(Severity::error) << "LAV Splitter: " << error;
        } else if (clsid == kLavVideoClsid) {
            object = state->video.CreateInstance(error);
            if (!object) util::log::Logger(Severity::error) << "LAV Video: " << error;
        } else {
            util::log::Logger(Severity::error) << "LAV: unexpected CLSID: " << ClsidText(clsid);
        }
        return object;
    }

    // Answers from the setting as it stands now, not from the snapshot, so it can be true while
    // nothing is loaded: under "external" the video class gives true although its record was
    // refused. A class this member does not serve gives false under every source.
    bool IsPrivateCopy(const graph::CLSID& clsid) override {
        if (!IsSplitterClass(clsid) && clsid != kLavVideoClsid) return false;
        const LavSource source = settings::lav_source.get();
        return source == LavSource::external || source == LavSource::managed;
    }

    bool Check(std::string* message) override {
        // Tested before the records: with no source chosen they are unloaded on purpose, and the
        // user should be told to configure the member rather than see a load error.
        if (settings::lav_source.get() == LavSource::none) {
            if (message) *message = NeedToConfigureText("LAV Filters");
            return false;
        }
        const std::shared_ptr<const LavState> state = State();
        if (state->splitter.loaded() && state->video.loaded()) return true;
        if (message) {
            // Cleared first because the emptiness test below decides on the line break; text left
            // by the caller would otherwise end up in front of the decoder's part. With both
            // missing the result is "LAV Splitter: not found", a line break, then "LAV Video: not
            // found".
            message->clear();
            if (!state->splitter.loaded()) *message = "LAV Splitter: " + state->splitter.status();
            if (!state->video.loaded()) {
                if (!message->empty()) *message += "\r\n";
                *message += "LAV Video: " + state->video.status();
            }
        }
        return false;
    }

    // The built-in classes live in the plug-in itself and the other sources
    // cannot be had here: no folder holds binaries of this member.
    std::optional<std::string> GetLocation() override { return std::nullopt; }
};

service_factory_single_t<Lav, Binary> g_lav;
service_factory_single_t<StartupAtStage30<&RunLavStartup>> g_lav_init;

} // namespace

// Builds a fresh state aside and publishes it as the last step, so readers see either the old
// result or the complete new one. With source "none" both records stay unloaded and nothing is
// logged.
void RunLavStartup() {
    auto state = std::make_shared<LavState>();
    const LavSource source = settings::lav_source.get();
    std::string description = DescribeSource("LAV Filters", SourceName(source));
    if (source != LavSource::none) {
        description += ": ";
        bool splitter_ok = false;
        bool video_ok = false;
        if (source == LavSource::system) {
            // No path means the class is looked up in the table of built-in classes. Both loads
            // run whatever the first one gives, because each status is reported below.
            splitter_ok = state->splitter.Load(std::nullopt, kFloor);
            video_ok = state->video.Load(std::nullopt, kFloor);
        } else {
            // Their binaries are made for another system.
            state->splitter.Refuse(NotAvailableText());
            state->video.Refuse(NotAvailableText());
        }
        const std::string& splitter_status = state->splitter.status();
        const std::string& video_status = state->video.status();
        // Success makes one combined line. Any failure makes two, each with its own severity: a
        // loaded splitter beside a missing decoder logs one info line and one error line, and the
        // description keeps both, split by a line feed.
        if (splitter_ok && video_ok) {
            description += "Splitter " + splitter_status + ", Video " + video_status;
            util::log::Logger(Severity::info) << description;
        } else {
            const std::string s = description + "Splitter: " + splitter_status;
            const std::string v = description + "Video: " + video_status;
            util::log::Logger(splitter_ok ? Severity::info : Severity::error) << s;
            util::log::Logger(video_ok ? Severity::info : Severity::error) << v;
            description = s + "\n" + v;
        }
    }
    // Must be set before publishing, since g_state gives access to a const object only.
    state->description = description;
    std::lock_guard lock(g_lock);
    g_state = std::move(state);
}

std::string LavDescription() {
    return State()->description;
}

// Takes the staged values from the settings as they are now; later edits touch only these members
// until Apply.
LavOptions::LavOptions()
    : m_source(static_cast<int32_t>(settings::lav_source.get())),
      m_force_system(settings::video_lav_force_defaults_system.get()),
      m_force_local(settings::video_lav_force_defaults_local.get()), m_folder(settings::lav_path.get()) {}

std::string LavOptions::GetSourceText() {
    switch (m_source) {
    case static_cast<int32_t>(LavSource::external):
        return text::External() + " (" + m_folder + ")";
    case static_cast<int32_t>(LavSource::managed):
        return text::Managed();
    case static_cast<int32_t>(LavSource::none):
        return text::None();
    default:
        return text::System();
    }
}

// No value means there is nothing to judge, which is the case for "none".
std::optional<bool> LavOptions::GetStatus() {
    switch (m_source) {
    case static_cast<int32_t>(LavSource::none):
        return std::nullopt;
    // Joins the staged source with the records of the last start-up: after a switch from "none" to
    // "system" this stays false until start-up has loaded them.
    case static_cast<int32_t>(LavSource::system): {
        const std::shared_ptr<const LavState> state = State();
        return state->splitter.loaded() && state->video.loaded();
    }
    default:
        // Not available on this system.
        return false;
    }
}

// The ids b + 0 to b + 3 carry the LavSource number as their offset, which lets OnMenuCommand cast
// the offset straight to a source. Moving an entry means changing both methods.
void LavOptions::BuildMenu(Menu& menu, uint32_t b) {
    menu.Append(b + 3, text::None()).radio = m_source == 3;
    menu.AppendSeparator();
    menu.Append(b + 0, text::System()).radio = m_source == 0;
    menu.Append(b + 4, util::Tr(11061, "Force default settings")).checked = m_force_system;
    menu.AppendSeparator();
    menu.Append(b + 1, text::External()).radio = m_source == 1;
    MenuItem& managed = menu.Append(b + 2, text::Managed());
    managed.radio = m_source == 2;
    // No managed copy can be had here.
    managed.grayed = true;
    menu.Append(b + 5, util::Tr(11061, "Force default settings")).checked = m_force_local;
    menu.AppendSeparator();
    // No update source serves the built-in classes.
    menu.Append(b + 6, text::CheckForUpdates()).grayed = true;
}

void LavOptions::OnMenuCommand(uint32_t command_id, uint32_t b, platform::window_handle parent) {
    // The subtraction is unsigned, so an id below the base wraps to a huge number and lands in the
    // default case: 199 - 200 gives 4294967295.
    switch (command_id - b) {
    case 0:
    case 2:
    case 3:
        m_source = static_cast<int32_t>(command_id - b);
        break;
    case 1:
        // The source changes only together with a picked folder; a cancelled dialog leaves both as
        // they were.
        if (auto picked = ChoosePath(m_folder, true, {}, {}, parent)) {
            m_folder = *picked;
            m_source = static_cast<int32_t>(LavSource::external);
        }
        break;
    case 4:
        m_force_system = !m_force_system;
        break;
    case 5:
        m_force_local = !m_force_local;
        break;
    default:
        break;
    }
}

// Source and folder are used at start-up, so a difference there asks for a restart. The two flags
// alone count as a change without one.
bool LavOptions::IsChanged(bool& needs_restart) {
    needs_restart =
        m_source != static_cast<int32_t>(settings::lav_source.get()) || m_folder != settings::lav_path.get();
    if (needs_restart) return true;
    return m_force_system != settings::video_lav_force_defaults_system.get() ||
           m_force_local != settings::video_lav_force_defaults_local.get();
}

// Compares with the defaults, not with the stored values as IsChanged does. The folder is left
// out, and Reset keeps it too.
bool LavOptions::IsResettable() {
    return m_source != static_cast<int32_t>(LavSource::system) ||
           m_force_system != settings::video_lav_force_defaults_system.get_default() ||
           m_force_local != settings::video_lav_force_defaults_local.get_default() ||
           settings::video_lav_repo_custom.get() != settings::video_lav_repo_custom.get_default();
}

void LavOptions::Reset() {
    m_source = static_cast<int32_t>(LavSource::system);
    m_force_system = settings::video_lav_force_defaults_system.get_default();
    m_force_local = settings::video_lav_force_defaults_local.get_default();
    // Not staged: written at once.
    settings::video_lav_repo_custom.set(false);
}

// Only writes the settings; the loaded records stay as they are until the next RunLavStartup.
void LavOptions::Apply() {
    settings::lav_source.set(static_cast<LavSource>(m_source));
    settings::video_lav_force_defaults_system.set(m_force_system);
    settings::video_lav_force_defaults_local.set(m_force_local);
    settings::lav_path.set(m_folder);
}

} // namespace extbin
