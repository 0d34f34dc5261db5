// Dialog 267 in dialog units, and the table of the shell's data resources.
#include "player/shell/res/about_resources.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/common/sys_link.h"
#include "player/shell/res/dialogs.h"

// The logo's bytes, generated from res/logo/logo.png at build time.
extern const unsigned char tam_about_logo_png[];
extern const std::size_t tam_about_logo_png_size;

namespace tlyn_shell::res {

namespace {

using namespace ui;

constexpr DialogItem about_items[] = {
    {about_logo_control, "Static", "", 4, 4, 64, 64, WS_CHILD | WS_VISIBLE | SS_OWNERDRAW | SS_NOTIFY},
    {about_version, "Static", "", 76, 8, 236, 12, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX},
    {about_credits, "Static", "Made by the tamberlyne developers.", 76, 24, 236, 12,
     WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX},
    {about_links, WC_LINK, "<a>License and credits</a>, <a>home page</a>, <a>more</a>", 76, 40, 236, 12,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP},
    {IDOK, "Button", "OK", 263, 58, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON},
};

constexpr DialogTemplate about_template{
    .id = about_dialog,
    .cx = 316,
    .cy = 75,
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    .caption = "About tamberlyne",
    .font = "MS Shell Dlg",
    .point_size = 8,
    .items = about_items,
};

struct resource_table {
    std::mutex lock; // guards entries
    std::map<std::pair<int, std::string>, data_resource> entries{
        {{about_logo, about_logo_type}, {tam_about_logo_png, tam_about_logo_png_size}}};
};

resource_table& table() {
    static resource_table instance;
    return instance;
}

} // namespace

ui::HINSTANCE about_module() {
    ui::HINSTANCE handle = module();
    static const bool registered = [handle] {
        register_dialog(handle, &about_template);
        return true;
    }();
    (void)registered;
    return handle;
}

bool load_resource_ex(int id, const char* type, data_resource& out) {
    resource_table& t = table();
    std::lock_guard guard(t.lock);
    const auto found = t.entries.find({id, type ? type : ""});
    if (found == t.entries.end()) return false;
    out = found->second;
    return true;
}

void replace_data_resource(int id, const char* type, const unsigned char* data, std::size_t size) {
    resource_table& t = table();
    std::lock_guard guard(t.lock);
    if (data)
        t.entries[{id, type}] = {data, size};
    else
        t.entries.erase({id, type});
}

} // namespace tlyn_shell::res
