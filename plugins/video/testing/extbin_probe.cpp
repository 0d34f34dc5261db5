// A component for end-to-end checks of the video plug-in's outside-program
// members in the real program. It holds one options object per member, as a
// row of the maintenance page does, and works its menu and its Apply on
// switches that a later start hands to the running instance:
//   /extbinprobe-menu:<member id>:<item>[/<item>...]
//        builds the member's menu, follows the popups named before the last
//        "/" and chooses the last item: "extbinprobe ran: <path>", or
//        "extbinprobe grayed: <path>", or "extbinprobe missing: <path>"
//   /extbinprobe-apply:<member id>
//        applies the member's page-local state ("extbinprobe applied: <id>")
// Before any transfer, the plug-in's test network hooks take the
// "host:port:addr:port" entries of TAM_EXTBIN_PROBE_CONNECT_TO (separated by
// ",") and the CA file of TAM_EXTBIN_PROBE_CA. Every line goes to the
// console, and so to the crash log.
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/zcl/format.h"
#include "plugins/video/extbin/binary.h"
#include "plugins/video/inet/http/manager.h"
#include "sdk/service/commandline_handler.h"
#include "sdk/service/component.h"
#include "sdk/service/console.h"
#include "sdk/service/core_api.h"
#include "sdk/service/initquit.h"

namespace {

void say(const std::string& text) {
    console_broadcast(("extbinprobe " + text).c_str());
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

bool same_text_nocase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The page-local options of each member, made on first use; dropped at quit
// while the plug-in that made them is still loaded.
std::map<std::string, std::shared_ptr<extbin::Options>>& rows() {
    static std::map<std::string, std::shared_ptr<extbin::Options>> all;
    return all;
}

extbin::Options* row(const std::string& id_text) {
    auto& all = rows();
    if (auto found = all.find(id_text); found != all.end()) return found->second.get();
    service_enum_t<extbin::Binary> members;
    service_ptr_t<extbin::Binary> member;
    while (members.next(member)) {
        if (!same_text_nocase(zcl::guid_to_text(member->GetId()).c_str(), id_text)) continue;
        std::shared_ptr<extbin::Options> options = member->CreateOptions();
        if (!options) return nullptr;
        return (all[id_text] = std::move(options)).get();
    }
    return nullptr;
}

constexpr uint32_t kFirstId = 100;

void choose(const std::string& argument) {
    const std::size_t colon = argument.find(':');
    if (colon == std::string::npos) return say("missing: " + argument);
    const std::string path = argument.substr(colon + 1);
    extbin::Options* options = row(argument.substr(0, colon));
    if (!options) return say("missing: " + path);
    extbin::Menu menu;
    options->BuildMenu(menu, kFirstId);
    const extbin::Menu* level = &menu;
    const std::vector<std::string> names = split(path, '/');
    for (std::size_t i = 0; i < names.size(); ++i) {
        const extbin::MenuItem* found = nullptr;
        for (const extbin::MenuItem& item : level->items)
            if (!item.separator && item.text == names[i]) found = &item;
        if (!found || (i + 1 < names.size()) != static_cast<bool>(found->popup)) return say("missing: " + path);
        if (found->grayed) return say("grayed: " + path);
        if (found->popup) {
            level = found->popup.get();
            continue;
        }
        options->OnMenuCommand(found->id, kFirstId, core_api::get_main_window());
        return say("ran: " + path);
    }
}

void apply(const std::string& id_text) {
    extbin::Options* options = row(id_text);
    if (!options) return say("missing: " + id_text);
    options->Apply();
    say("applied: " + id_text);
}

class probe_handler : public commandline_handler {
public:
    result on_token(const char* token) override {
        const std::string text = token;
        const std::string menu = "/extbinprobe-menu:";
        const std::string apply_switch = "/extbinprobe-apply:";
        if (text.rfind(menu, 0) == 0) {
            choose(text.substr(menu.size()));
        } else if (text.rfind(apply_switch, 0) == 0) {
            apply(text.substr(apply_switch.size()));
        } else {
            return not_handled;
        }
        return handled;
    }
    void add_file_argument(const char*) override {}
    void end_of_file_arguments() override {}
    bool takes_folders() override { return false; }
};

service_factory_single_t<probe_handler> g_handler;

class hooks_at_start : public init_stage_callback {
public:
    void on_init_stage(uint32_t stage) override {
        if (stage != 10) return;
        const char* map = std::getenv("TAM_EXTBIN_PROBE_CONNECT_TO");
        const char* ca = std::getenv("TAM_EXTBIN_PROBE_CA");
        if (!map || !ca) return;
        std_api_get<inet::TestNetworkHooks>()->Set(split(map, ','), ca);
        say("hooks set");
    }
};

service_factory_single_t<hooks_at_start> g_hooks;

service_factory_single_t<initquit_from_functions> g_rows(nullptr, [] { rows().clear(); });

} // namespace

TAM_DECLARE_COMPONENT_VERSION("Outside-program probe", "1.0", "")
TAM_COMPONENT_ENTRY()
