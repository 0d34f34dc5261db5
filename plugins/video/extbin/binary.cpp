// The framework's shared pieces: the menu model, member lookup, the managed
// copy's menu and its hand-over points, the path chooser and the path forms.
#include "plugins/video/extbin/binary.h"

#include <cctype>
#include <mutex>

#include "foundation/zcl/format.h"
#include "plugins/video/core/files.h"
#include "plugins/video/core/log/log.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/extbin/updates/managed.h"
#include "plugins/video/sdk/sdk_layer.h"
#include "sdk/ui/modal_dialog.h"

namespace extbin {

MenuItem& Menu::Append(uint32_t id, std::string text) {
    MenuItem item;
    item.id = id;
    item.text = std::move(text);
    items.push_back(std::move(item));
    return items.back();
}

void Menu::AppendSeparator() {
    MenuItem item;
    item.separator = true;
    items.push_back(std::move(item));
}

MenuItem& Menu::AppendPopup(std::shared_ptr<Menu> popup, std::string text) {
    MenuItem item;
    item.text = std::move(text);
    item.popup = std::move(popup);
    items.push_back(std::move(item));
    return items.back();
}

const MenuItem* Menu::Find(uint32_t id) const {
    for (const MenuItem& item : items) {
        if (item.popup) {
            if (const MenuItem* inner = item.popup->Find(id)) return inner;
        } else if (!item.separator && item.id == id) {
            return &item;
        }
    }
    return nullptr;
}

service_ptr_t<Binary> FindBinary(const GUID& id) {
    service_enum_t<Binary> members;
    service_ptr_t<Binary> member;
    while (members.next(member))
        if (member->GetId() == id) return member;
    return {};
}

namespace {

// The main thread sets and reads these; the lock only keeps a test's
// replacement from tearing a concurrent read.
std::mutex g_hooks_lock;
ManagedHandlers g_handlers = DefaultManagedHandlers();
PathChooser g_chooser;

ManagedHandlers Handlers() {
    std::lock_guard lock(g_hooks_lock);
    return g_handlers;
}

} // namespace

ManagedHandlers SetManagedHandlers(ManagedHandlers handlers) {
    std::lock_guard lock(g_hooks_lock);
    std::swap(g_handlers, handlers);
    return handlers;
}

PathChooser SetPathChooser(PathChooser chooser) {
    std::lock_guard lock(g_hooks_lock);
    std::swap(g_chooser, chooser);
    return chooser;
}

std::string ManagedDir(const GUID& id) {
    return util::GetProfileSubfolder() + "/managed/" + zcl::guid_to_text(id).c_str();
}

void CheckForUpdates(const GUID& id, platform::window_handle parent, std::shared_ptr<Managed> managed) {
    if (auto handler = Handlers().check_for_updates) handler(id, parent, std::move(managed));
}

void ForgetUpdateInfo(const GUID& id) {
    if (auto handler = Handlers().forget_update_info) handler(id);
}

std::string AssetDownloadUrl(const ::file_info* record) {
    if (auto handler = Handlers().asset_download_url) return handler(record);
    throw std::runtime_error("response does not contain asset info");
}

Managed::Managed(const GUID& id_, UrlProvider url_, Format format_, std::string file_name_)
    : id(id_), url(std::move(url_)), format(format_), file_name(std::move(file_name_)) {}

std::shared_ptr<Menu> Managed::BuildMenu(uint32_t first_id) {
    auto menu = std::make_shared<Menu>();
    menu->Append(first_id, text::Download()).grayed = waiting.has_value();
    menu->AppendSeparator();
    MenuItem& remove = menu->Append(first_id + 1, text::Delete());
    remove.checked = remove.grayed = delete_requested;
    return menu;
}

void Managed::OnMenuCommand(uint32_t command_id, uint32_t first_id, platform::window_handle parent) {
    if (command_id == first_id)
        StartDownload(parent);
    else if (command_id == first_id + 1)
        delete_requested = true;
}

void Managed::StartDownload(platform::window_handle parent) {
    if (auto handler = Handlers().start_download) handler(*this, parent);
}

void Managed::Apply() {
    if (auto handler = Handlers().apply) handler(*this);
}

std::optional<std::string> ChoosePath(const std::string& current, bool folder, const std::string& filter_name,
                                      const std::string& filter_pattern, platform::window_handle parent) {
    if (!ModalDialog_CanCreateNew()) {
        ModalDialog_PokeExisting();
        return std::nullopt;
    }
    PathRequest request;
    request.folder = folder;
    request.filter_name = filter_name;
    request.filter_pattern = filter_pattern;
    request.parent = parent;
    if (!current.empty()) {
        const std::string expanded = util::ExpandPathVariables(current);
        const std::size_t slash = expanded.rfind('/');
        request.start_folder = folder || slash == std::string::npos ? expanded : expanded.substr(0, slash);
        if (request.start_folder.empty()) request.start_folder = "/";
    } else {
        request.start_folder = StripFileScheme(util::ProfilePath());
    }
    PathChooser chooser;
    {
        std::lock_guard lock(g_hooks_lock);
        chooser = g_chooser;
    }
    if (!chooser) return std::nullopt;
    std::optional<std::string> picked = chooser(request);
    if (!picked || picked->empty()) return std::nullopt;
    return MakePathPortable(*picked);
}

namespace {

// The rest of path after folder when path lies in it (at a "/"), else no
// value.
std::optional<std::string> RestUnder(const std::string& path, std::string folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder.empty() || path.compare(0, folder.size(), folder) != 0) return std::nullopt;
    std::string rest = path.substr(folder.size());
    if (!rest.empty() && rest[0] != '/') return std::nullopt;
    if (rest.empty()) rest = "/";
    return rest;
}

} // namespace

std::string MakePathPortable(const std::string& path) {
    if (auto rest = RestUnder(path, util::ProfilePath())) return "%profile_dir%" + *rest;
    if (auto rest = RestUnder(path, deridod_sdk::ModuleFolder())) return "%binary_dir%" + *rest;
    return path;
}

std::string StripFileScheme(const std::string& path) {
    static constexpr std::string_view kScheme = "file://";
    if (path.size() < kScheme.size()) return path;
    for (std::size_t i = 0; i < kScheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(path[i])) != kScheme[i]) return path;
    std::size_t start = kScheme.size();
    while (start < path.size() && path[start] == '/')
        ++start;
    // The POSIX path keeps its root.
    return "/" + path.substr(start);
}

std::string DescribeSource(const std::string& name, const std::string& source) {
    return name + " (" + source + ")";
}

std::string LoadErrorText(const std::string& name, const std::string& reason) {
    // Fills the two "%s" in order; a format without them stays as it is.
    std::string format = util::Tr(11053, "could not load external %s: %s");
    std::size_t from = 0;
    for (const std::string* argument : {&name, &reason}) {
        const std::size_t at = format.find("%s", from);
        if (at == std::string::npos) break;
        format.replace(at, 2, *argument);
        from = at + argument->size();
    }
    return format;
}

namespace text {
std::string Download() {
    return util::Tr(11052, "Download");
}
std::string Managed() {
    return util::Tr(11054, "Managed");
}
std::string Internal() {
    return util::Tr(11055, "Internal");
}
std::string External() {
    return util::Tr(11056, "External");
}
std::string System() {
    return util::Tr(11057, "System");
}
std::string None() {
    return util::Tr(11059, "None");
}
std::string CheckForUpdates() {
    return util::Tr(11064, "Check for Updates");
}
std::string Delete() {
    return util::Tr(11065, "Delete");
}
std::string Configure() {
    return util::Tr(11068, "Configure");
}
} // namespace text

} // namespace extbin
