#include "plugins/video/ui/options/criteria_combo.h"

#include <exception>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/criteria/repo/repo.h"
#include "plugins/video/ui/options/options.h"
#include "sdk/ui/modal_dialog.h"

using namespace ui;

namespace options {

namespace {

constexpr const char* kMissingMark = "(!) ";

std::string trimmed(const std::string& s) {
    const char* space = " \t\r\n\f\v";
    const size_t first = s.find_first_not_of(space);
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

std::string last_part(const std::string& name) {
    return CriteriaComboBox::path_parts(name).back();
}

} // namespace

CriteriaComboBox::CriteriaComboBox(std::string repo, cfgex::string& setting, int last_entry)
    : m_repo(std::move(repo)), m_setting(setting), m_last_entry(last_entry), m_pending(setting.get()) {}

std::vector<std::string> CriteriaComboBox::path_parts(const std::string& name) {
    std::vector<std::string> parts;
    std::string part;
    auto finish = [&] {
        std::string p = trimmed(part);
        if (!p.empty() && p.back() == '$') p.pop_back();
        parts.push_back(std::move(p));
        part.clear();
    };
    for (size_t i = 0; i < name.size();) {
        if (name[i] != '|') {
            part += name[i++];
            continue;
        }
        size_t run = 0;
        while (i + run < name.size() && name[i + run] == '|')
            ++run;
        i += run;
        if (run == 1)
            finish();
        else
            part += '|';
    }
    finish();
    return parts;
}

std::vector<std::string> CriteriaComboBox::names() const {
    std::vector<std::string> out;
    const service_ptr_t<cr::repo::Mgr> mgr = cr::repo::TheMgr();
    uint64_t count = 0;
    try {
        count = mgr->Count(m_repo);
    } catch (const std::exception& e) {
        util::log::Logger(util::log::Severity::warning) << "Criteria list '" << m_repo << "': " << e.what();
        return out;
    }
    out.reserve(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; ++i) {
        try {
            out.push_back(mgr->NameAt(m_repo, static_cast<size_t>(i)));
        } catch (const std::exception&) {
            // An entry without a name is listed by its empty name; its own
            // lookup reports it.
            out.emplace_back();
        }
    }
    return out;
}

std::string CriteriaComboBox::display_text() const {
    const std::vector<std::string> all = names();
    const std::string shown = last_part(m_pending);
    bool found = false, shared = false;
    for (const std::string& name : all) {
        const std::string last = last_part(name);
        if (name == m_pending || last == m_pending) found = true;
        if (name != m_pending && last == shown) shared = true;
    }
    std::string text = shared ? m_pending : shown;
    if (!found || all.empty()) text = kMissingMark + text;
    return text;
}

void CriteriaComboBox::refresh() {
    if (!m_hWnd) return;
    const std::string text = display_text();
    SendMessage(m_hWnd, CB_RESETCONTENT, 0, 0);
    SendMessage(m_hWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    SendMessage(m_hWnd, CB_SETCURSEL, 0, 0);
}

void CriteriaComboBox::fill_menu(HMENU menu) {
    while (GetMenuItemCount(menu) > 0)
        DeleteMenu(menu, 0, MF_BYPOSITION);
    struct Submenu {
        HMENU parent;
        std::string text;
        HMENU handle;
        UINT position;
    };
    std::vector<Submenu> submenus;
    const std::vector<std::string> all = names();
    for (size_t i = 0; i < all.size(); ++i) {
        const std::string& name = all[i];
        if (!name.empty() && name.back() == '$') continue;
        const std::vector<std::string> parts = path_parts(name);
        const bool chosen = name == m_pending;
        HMENU at = menu;
        for (size_t p = 0; p + 1 < parts.size(); ++p) {
            const Submenu* found = nullptr;
            for (auto it = submenus.rbegin(); it != submenus.rend(); ++it) {
                if (it->parent == at && it->text == parts[p]) {
                    found = &*it;
                    break;
                }
            }
            if (!found) {
                HMENU sub = CreatePopupMenu();
                const auto position = static_cast<UINT>(GetMenuItemCount(at));
                AppendMenu(at, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), parts[p].c_str());
                submenus.push_back({at, parts[p], sub, position});
                found = &submenus.back();
            }
            if (chosen) {
                MENUITEMINFO info;
                info.fMask = MIIM_STATE;
                info.fState = MFS_CHECKED;
                SetMenuItemInfo(at, found->position, TRUE, &info);
            }
            at = found->handle;
        }
        AppendMenu(at, MF_STRING | (chosen ? MF_CHECKED : 0), static_cast<UINT_PTR>(i + 1),
                   parts.back().c_str());
    }
    if (!all.empty()) AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenu(menu, MF_STRING, static_cast<UINT_PTR>(all.size() + 1), LoadText(m_last_entry).c_str());
}

bool CriteriaComboBox::on_menu_command(UINT id) {
    const std::vector<std::string> all = names();
    if (id == all.size() + 1) {
        open_editor();
    } else if (id >= 1 && id <= all.size()) {
        m_pending = all[id - 1];
        refresh();
    }
    return true;
}

void CriteriaComboBox::open_editor() {
    if (!ModalDialog_CanCreateNew()) {
        ModalDialog_PokeExisting();
        return;
    }
    HWND combo = m_hWnd;
    try {
        cr::repo::TheMgr()->Edit(m_repo, GetParent(combo), m_presenter);
    } catch (const std::exception& e) {
        util::log::Logger(util::log::Severity::error) << "Criteria list '" << m_repo << "': " << e.what();
    }
    if (m_hWnd == combo) refresh();
}

} // namespace options
