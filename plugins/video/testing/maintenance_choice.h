// A choice made as on the Maintenance tab of the plug-in's preferences: the
// item of a member's row menu found by its text, chosen, then Apply. The
// sources of the outside programs have no keys, so a settings file cannot
// carry them; hosts and tests choose them here, the way a person does.
// Header only: the end-to-end hosts reach the module through its services.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "plugins/video/extbin/binary.h"
#include "sdk/service/service.h"

namespace maintenance_choice {

// False when no member has the name, or its menu no item of the text that
// can be chosen.
inline bool Choose(const std::string& member_name, const std::string& item_text) {
    service_class_enum members(extbin::Binary::class_guid);
    service_ptr p;
    while (members.next(p)) {
        auto& member = *static_cast<extbin::Binary*>(p.get_ptr());
        if (member.GetName() != member_name) continue;
        const std::shared_ptr<extbin::Options> options = member.CreateOptions();
        if (!options) return false;
        // The page's own first command number is of no matter here.
        constexpr uint32_t first = 1000;
        extbin::Menu menu;
        options->BuildMenu(menu, first);
        for (const extbin::MenuItem& item : menu.items) {
            if (item.separator || item.popup || item.grayed || item.text != item_text) continue;
            options->OnMenuCommand(item.id, first, platform::window_handle{});
            options->Apply();
            return true;
        }
        return false;
    }
    return false;
}

// "member=item", as the hosts take it on their command line.
inline bool Choose(const std::string& choice) {
    const std::size_t equals = choice.find('=');
    return equals != std::string::npos && Choose(choice.substr(0, equals), choice.substr(equals + 1));
}

} // namespace maintenance_choice
