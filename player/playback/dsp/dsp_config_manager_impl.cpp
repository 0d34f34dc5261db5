/*
 * Holds the active DSP chain and the list of named presets, both kept as chain files under the
 * profile folder. Each is loaded at first need and guarded by its own flag. A new active chain is
 * put in memory, written to disk and then announced to the callbacks, in that order. For presets
 * just the names stay in memory, and a preset's chain is read from its file at each use. One
 * shared object serves the service factory, the import of older configuration and direct callers,
 * while the editor windows come from a table registered from outside.
 */
#include "player/playback/dsp/dsp_config_manager_impl.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "foundation/zcl/exceptions.h"
#include "foundation/zcl/paths.h"
#include "platform/system/main_loop.h"
#include "player/playback/dsp/dsp_chain_file.h"
#include "sdk/config/cfg_var.h"
#include "sdk/config/config_store.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/service/console.h"
#include "sdk/service/core_api.h"

namespace tlyn {

namespace {

constexpr const char* chain_file_name = "config.tlyn-dsp";
constexpr const char* presets_folder_name = "dsp-presets";
constexpr const char* preset_extension = "tlyn-dsp";
// Another process (a backup tool, a virus scanner) may hold a preset file for
// a moment.
constexpr double sharing_timeout = 0.5;

// Folds the letters A to Z alone, independent of locale: "TLYN-DSP" equals "tlyn-dsp". The last
// comparison is true when both texts ended together, so "tlyn" does not match "tlyn-dsp".
bool ascii_iequal(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return *a == *b;
}

// Holds the live-DSP counter up while it lives.
class live_dsp_token : public service_base {
public:
    // The token keeps a reference, so the counter must outlive every token made from it.
    explicit live_dsp_token(std::atomic<int>& counter) : m_counter(counter) { ++m_counter; }
    ~live_dsp_token() { --m_counter; }

private:
    std::atomic<int>& m_counter;
};

void report_failure(const char* what, const char* path, const std::exception& e) {
    zcl::stringLite line(what);
    line += " \"";
    line += path;
    line += "\": ";
    line += e.what();
    console_broadcast(line.c_str());
}

} // namespace

dsp_config_manager_impl::dsp_config_manager_impl(std::string profile_folder)
    : m_profile_folder(std::move(profile_folder)) {}

std::string dsp_config_manager_impl::profile_folder() {
    // An empty folder stands for the program's own profile, which is asked for at first use and
    // then kept.
    if (m_profile_folder.empty()) m_profile_folder = core_api::get_profile_path();
    return m_profile_folder;
}

std::string dsp_config_manager_impl::chain_path() {
    return zcl::file_path_join(profile_folder().c_str(), chain_file_name).c_str();
}

std::string dsp_config_manager_impl::presets_folder() {
    return zcl::file_path_join(profile_folder().c_str(), presets_folder_name).c_str();
}

// "Rock" becomes Rock.tlyn-dsp in the presets folder. The name is used as it stands, so callers
// pass one from the list or one made by safe_preset_name.
std::string dsp_config_manager_impl::preset_path(const char* name) {
    std::string file(name);
    file += '.';
    file += preset_extension;
    return zcl::file_path_join(presets_folder().c_str(), file.c_str()).c_str();
}

void dsp_config_manager_impl::ensure_chain_loaded() {
    if (m_chain_loaded) return;
    try {
        const std::string path = chain_path();
        m_chain = tamberlyne_io::filesystem::g_local_path_absent(path.c_str())
                      ? dsp_chain_config_impl()
                      : importDSP(path.c_str(), tamberlyne_io::g_abort_dummy);
    } catch (const std::exception&) {
        // No file yet, or one we cannot use: the user starts with no DSPs,
        // and the next change writes a good file.
        m_chain = dsp_chain_config_impl();
    }
    // Set after a failure too, so an unusable file is tried once and does not replace a chain set
    // later.
    m_chain_loaded = true;
}

bool dsp_config_manager_impl::save_chain() {
    // With nothing loaded there is nothing to write, and the file must not be overwritten with an
    // empty chain. That counts as success.
    if (!m_chain_loaded) return true;
    const std::string path = chain_path();
    try {
        exportDSP(path.c_str(), m_chain);
        return true;
    } catch (const std::exception& e) {
        report_failure("Could not save the DSP chain to", path.c_str(), e);
        return false;
    }
}

void dsp_config_manager_impl::announce_chain() {
    if (!m_chain_loaded) return;
    // The chain a callback sees must not change under it if the callback
    // sets another chain in turn.
    const dsp_chain_config_impl announced = m_chain;
    service_enum_t<dsp_config_callback> callbacks;
    service_ptr_t<dsp_config_callback> callback;
    while (callbacks.next(callback))
        callback->on_chain_changed(announced);
}

void dsp_config_manager_impl::make_active(dsp_chain_config_impl chain) {
    m_chain = std::move(chain);
    // The flag must be set before the next two calls, as both return early without it. Saving
    // comes before announcing, so the new chain has been written, or the failure reported, by the
    // time callbacks run.
    m_chain_loaded = true;
    save_chain();
    announce_chain();
}

void dsp_config_manager_impl::get_chain(dsp_chain_config& out) {
    core_api::ensure_main_thread();
    ensure_chain_loaded();
    out.remove_all();
    // The stored names are not handed on here, which is why set_chain looks them up again when the
    // chain comes back.
    for (std::size_t i = 0; i < m_chain.get_count(); ++i)
        out.add_item(m_chain.get_item(i));
}

void dsp_config_manager_impl::set_chain(const dsp_chain_config& chain) {
    core_api::ensure_main_thread();
    dsp_chain_config_impl copy;
    for (std::size_t i = 0; i < chain.get_count(); ++i)
        copy.add_item(chain.get_item(i));
    // A client that hands back a chain without names must not lose the names
    // of DSPs that are not installed.
    if (m_chain_loaded) {
        // An item without a name takes the one from the first named item of the old chain with the
        // same owner. If the old chain calls owner G "Echo", each unnamed item of G in the new
        // chain becomes "Echo".
        for (std::size_t i = 0; i < copy.get_count(); ++i) {
            if (*copy.get_name(i)) continue;
            const GUID& owner = copy.get_item(i).get_owner();
            for (std::size_t j = 0; j < m_chain.get_count(); ++j) {
                if (m_chain.get_item(j).get_owner() != owner || !*m_chain.get_name(j)) continue;
                // The preset is copied out before remove_item takes its item away. Inserting at i
                // keeps the order, and the break ends the search before owner, taken from the
                // removed item, is used again.
                const dsp_preset preset = copy.get_item(i);
                const zcl::stringLite name(m_chain.get_name(j));
                copy.remove_item(i);
                copy.insert_item(preset, name.c_str(), i);
                break;
            }
        }
    }
    make_active(std::move(copy));
}

// Keeps the names exactly as given, without the lookup set_chain does. The result tells whether
// the file was written; the chain becomes active and is announced either way.
bool dsp_config_manager_impl::set_chain_as_is(const dsp_chain_config& chain) {
    core_api::ensure_main_thread();
    m_chain = dsp_chain_config_impl(chain);
    m_chain_loaded = true;
    const bool saved = save_chain();
    announce_chain();
    return saved;
}

namespace {
// Not owned: the registered table must stay alive while it is set. A later registration replaces
// it, and null takes the editor away.
const dsp_chain_editor_ui* g_editor_ui = nullptr;
}

void dsp_chain_editor_register(const dsp_chain_editor_ui* ui) {
    g_editor_ui = ui;
}

bool dsp_config_manager_impl::configure_popup(dsp_chain_config& chain, const platform::window_handle& parent,
                                              const char* title) {
    core_api::ensure_main_thread();
    // Without an editor the popup reports false, whereas the embedded calls below throw.
    if (!g_editor_ui) return false;
    return g_editor_ui->popup(*this, chain, parent, title);
}

platform::window_handle dsp_config_manager_impl::configure_embedded(const dsp_chain_config& chain,
                                                                    const platform::window_handle& parent,
                                                                    int id, bool from_modal) {
    core_api::ensure_main_thread();
    if (!g_editor_ui) throw zcl::exception_not_implemented();
    return g_editor_ui->create(*this, chain, parent, id, from_modal);
}

void dsp_config_manager_impl::retrieve_embedded(const platform::window_handle& editor,
                                                dsp_chain_config& out) {
    core_api::ensure_main_thread();
    if (!g_editor_ui) throw zcl::exception_not_implemented();
    g_editor_ui->retrieve(editor, out);
}

void dsp_config_manager_impl::change_embedded(const platform::window_handle& editor,
                                              const dsp_chain_config& chain) {
    core_api::ensure_main_thread();
    if (!g_editor_ui) throw zcl::exception_not_implemented();
    g_editor_ui->change(editor, chain);
}

void dsp_config_manager_impl::ensure_presets_listed() {
    // The flag is set at the very end, so a listing that throws is tried again at the next call,
    // unlike the loading of the chain. The names gather in a local list first, so m_presets is not
    // left half filled.
    if (m_presets_listed) return;
    const std::string folder = presets_folder();
    tamberlyne_io::filesystem::ptr fs = tamberlyne_io::filesystem::g_get_interface_checked(folder.c_str());
    try {
        fs->create_directory(folder.c_str(), tamberlyne_io::g_abort_dummy);
    } catch (const tamberlyne_io::exception_io_already_exists&) {
        // The usual case after the first run.
    }
    std::vector<std::string> names;
    tamberlyne_io::filesystem::g_list(
        fs.get_ptr(), folder.c_str(),
        [&](const char* path, const tamberlyne_io::t_filestats2&) {
            const zcl::stringLite file = tamberlyne_io::filesystem::g_get_file_name(fs.get_ptr(), path);
            // The last dot separates the extension, so "My.Set.tlyn-dsp" gives the preset
            // "My.Set".
            const char* dot = std::strrchr(file.c_str(), '.');
            if (!dot || !ascii_iequal(dot + 1, preset_extension)) return;
            std::string name(file.c_str(), std::size_t(dot - file.c_str()));
            // Since the extension matches in any case, "A.tlyn-dsp" and "A.TLYN-DSP" can stand
            // side by side on a case-sensitive file system; both give "A", which is listed once.
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
        },
        tamberlyne_io::listMode_files, tamberlyne_io::g_abort_dummy);
    m_presets = std::move(names);
    m_presets_listed = true;
}

std::size_t dsp_config_manager_impl::get_preset_count() {
    core_api::ensure_main_thread();
    ensure_presets_listed();
    return m_presets.size();
}

void dsp_config_manager_impl::get_preset_name(std::size_t index, zcl::string_base& out) {
    core_api::ensure_main_thread();
    ensure_presets_listed();
    // An index past the end is a caller's error here and in get_preset_data, while load_preset
    // answers it with an empty chain.
    if (index >= m_presets.size())
        tlyn_bug_check(TLYN_BugCheck_message("dsp_config_manager_impl::get_preset_name"));
    out.set_bounded(m_presets[index].c_str());
}

void dsp_config_manager_impl::get_preset_data(std::size_t index, dsp_chain_config& out) {
    core_api::ensure_main_thread();
    ensure_presets_listed();
    if (index >= m_presets.size())
        tlyn_bug_check(TLYN_BugCheck_message("dsp_config_manager_impl::get_preset_data"));
    out.remove_all();
    const dsp_chain_config_impl preset = load_preset(index);
    for (std::size_t i = 0; i < preset.get_count(); ++i)
        out.add_item(preset.get_item(i), preset.get_name(i));
}

dsp_chain_config_impl dsp_config_manager_impl::load_preset(std::size_t index) {
    ensure_presets_listed();
    if (index >= m_presets.size()) return {};
    try {
        return importDSP(preset_path(m_presets[index].c_str()).c_str(), tamberlyne_io::g_abort_dummy);
    } catch (const std::exception&) {
        // An unreadable preset reads as an empty chain, as if freshly made.
        return {};
    }
}

// The name is kept beside the index because deleting a preset shifts the indices after it. An
// index out of range clears the name.
void dsp_config_manager_impl::remember(std::ptrdiff_t index) {
    m_selected = index;
    m_selected_name =
        index >= 0 && std::size_t(index) < m_presets.size() ? m_presets[std::size_t(index)] : "";
}

void dsp_config_manager_impl::select_preset(std::size_t index) {
    core_api::ensure_main_thread();
    ensure_presets_listed();
    if (index < m_presets.size()) {
        // set_chain runs the callbacks, and one that asks for the selected preset changes what is
        // remembered. Remembering afterwards lets the caller's choice stand, even when another
        // preset holds an equal chain.
        set_chain(load_preset(index));
        remember(std::ptrdiff_t(index));
    } else {
        // An index past the end means "no preset" and empties the active chain.
        set_chain(dsp_chain_config_impl());
        remember(-1);
    }
}

std::ptrdiff_t dsp_config_manager_impl::get_selected_preset() {
    core_api::ensure_main_thread();
    ensure_presets_listed();
    ensure_chain_loaded();
    const std::size_t n = m_presets.size();
    std::ptrdiff_t answer = -1;
    // A preset counts as selected while its stored chain equals the active one. The remembered
    // index is tried first, then the remembered name, then the first equal preset. With A, B, C
    // and B selected at 1, deleting A moves B to 0; index 1 is now C, and if C differs the name
    // still finds B. Each comparison reads a file.
    if (m_selected >= 0 && std::size_t(m_selected) < n &&
        load_preset(std::size_t(m_selected)).equals(m_chain)) {
        answer = m_selected;
    } else {
        if (!m_selected_name.empty())
            for (std::size_t i = 0; i < n && answer < 0; ++i)
                if (m_presets[i] == m_selected_name && load_preset(i).equals(m_chain))
                    answer = std::ptrdiff_t(i);
        for (std::size_t i = 0; i < n && answer < 0; ++i)
            if (load_preset(i).equals(m_chain)) answer = std::ptrdiff_t(i);
    }
    // With no match this forgets the old name too, so a later match goes to the first equal
    // preset.
    remember(answer);
    return answer;
}

service_ptr dsp_config_manager_impl::acquire_live_dsp() {
    // The counter stays up until the last reference to the returned token is released.
    return service_ptr(new service_impl_t<live_dsp_token>(m_live));
}

bool dsp_config_manager_impl::is_live_dsp_active() {
    return m_live.load() != 0;
}

bool dsp_config_manager_impl::select_preset_by_name(const char* name) {
    const std::ptrdiff_t index = find_preset(name);
    if (index < 0) return false;
    // The names stored in the preset are kept as they are. A failed save does not change the
    // result, which tells that the preset was found.
    set_chain_as_is(load_preset(std::size_t(index)));
    return true;
}

// The comparison is exact, including case, and the first match is returned.
std::ptrdiff_t dsp_config_manager_impl::find_preset(const char* name) {
    ensure_presets_listed();
    for (std::size_t i = 0; i < m_presets.size(); ++i)
        if (m_presets[i] == name) return std::ptrdiff_t(i);
    return -1;
}

// The result can differ from the name typed in, and it is this form that the list and the file
// carry.
zcl::stringLite dsp_config_manager_impl::safe_preset_name(const char* name) {
    return zcl::validate_file_name(name, false, false, zcl::file_name_char_replacement_unicode);
}

dsp_preset_save dsp_config_manager_impl::save_preset(const char* name, const dsp_chain_config& chain) {
    // The list must be read before the file is written. Otherwise find_preset below would list the
    // folder with the new file already in it, and a new preset would be reported as overwritten.
    ensure_presets_listed();
    const zcl::stringLite safe = safe_preset_name(name);
    const std::string path = preset_path(safe.c_str());
    try {
        exportDSP(path.c_str(), chain);
    } catch (const std::exception& e) {
        report_failure("Could not save the DSP preset", path.c_str(), e);
        return dsp_preset_save::failed;
    }
    if (find_preset(safe.c_str()) >= 0) return dsp_preset_save::overwritten;
    m_presets.emplace_back(safe.c_str());
    return dsp_preset_save::added;
}

bool dsp_config_manager_impl::delete_preset(const char* name) {
    const std::ptrdiff_t index = find_preset(name);
    if (index < 0) return false;
    const std::string path = preset_path(name);
    try {
        tamberlyne_io::filesystem::g_retry_on_sharing_violation(
            sharing_timeout, tamberlyne_io::g_abort_dummy,
            [&] { tamberlyne_io::filesystem::g_remove(path.c_str(), tamberlyne_io::g_abort_dummy); });
    } catch (const std::exception& e) {
        report_failure("Could not delete the DSP preset", path.c_str(), e);
        return false;
    }
    // The name leaves the list after the file is gone, so a failed deletion keeps the preset
    // listed.
    m_presets.erase(m_presets.begin() + index);
    return true;
}

void dsp_config_manager_impl::announce_presets_changed() {
    // Saving and deleting do not call this themselves, so a caller can make several changes and
    // announce them once.
    configStore::get()->announceChange("core.dsp.presets");
}

void dsp_config_manager_impl::import_legacy_chain(tamberlyne_io::stream_reader& stream,
                                                  tamberlyne_io::abort_callback& abort) {
    // Read into a local chain first: when a damaged record throws, the active chain and its file
    // stay as they were.
    dsp_chain_config_impl chain;
    read_legacy_chain(stream, chain, abort);
    make_active(std::move(chain));
}

void dsp_config_manager_impl::import_legacy_presets(tamberlyne_io::stream_reader& stream,
                                                    tamberlyne_io::abort_callback& abort) {
    // The result of save_preset is not looked at, so a preset that cannot be written is reported
    // on the console and the import goes on with the next. One with the same name as an existing
    // preset replaces its file.
    read_legacy_preset_list(
        stream, [this](const char* name, const dsp_chain_config& chain) { save_preset(name, chain); }, abort);
}

namespace {

dsp_config_manager_impl& impl_object() {
    // A function-local static is built at the first call, so the factory and the variables below
    // can use it whatever the order in which static objects are set up.
    static service_impl_single_t<dsp_config_manager_impl> instance;
    return instance;
}

// Made on the first request and kept until the process ends.
class dsp_config_manager_factory final : public service_factory_base {
public:
    dsp_config_manager_factory() : service_factory_base(dsp_config_manager::class_guid) {}
    void instance_create(service_ptr& out) override {
        if (!impl_object().service_query(out, get_class_guid())) service_forced_cast_failure();
    }
};

dsp_config_manager_factory g_dsp_config_manager_factory;

// The two variables of older configurations; read once at import, never
// written.
class legacy_dsp_var final : public cfg_var_legacy::cfg_var {
public:
    legacy_dsp_var(const GUID& guid, bool presets) : cfg_var(guid), m_presets(presets) {}
    // The size argument is unused, because the records carry their own counts and sizes.
    void set_data_raw(tamberlyne_io::stream_reader* stream, std::size_t,
                      tamberlyne_io::abort_callback& abort) override {
        if (m_presets)
            impl_object().import_legacy_presets(*stream, abort);
        else
            impl_object().import_legacy_chain(*stream, abort);
    }

private:
    const bool m_presets;
};

legacy_dsp_var g_legacy_chain({0x5E8263F3, 0x5D4C, 0x4A03, {0xBD, 0x41, 0x2B, 0xBF, 0x1E, 0xE2, 0xC2, 0x4D}},
                              false);
legacy_dsp_var
    g_legacy_presets({0x9C6E5D7A, 0xA426, 0x4960, {0xA2, 0xE6, 0x2A, 0x1A, 0xB8, 0x34, 0xB8, 0xA2}}, true);

} // namespace

// Gives direct callers the methods of the implementation, on the same object that the service
// factory hands out.
dsp_config_manager_impl& dsp_config_manager_get_impl() {
    return impl_object();
}

} // namespace tlyn
