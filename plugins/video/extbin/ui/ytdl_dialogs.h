// The two small dialogs of the outside programs' settings menus: the
// extractor program's host filter, checked before it is accepted, and the
// repository a managed copy is downloaded from. Main thread (modal).
#pragma once

#include <optional>
#include <string>

#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/types.h"
#include "platform/ui/gdi/gdi_types.h"
#include "plugins/video/core/cfgex.h"

namespace extbin {

// The filter dialog's controls.
inline constexpr int kFilterEdit = 11031;
inline constexpr int kFilterReset = 11032;

class YtdlFilterDlg {
public:
    explicit YtdlFilterDlg(std::string filter) : m_filter(std::move(filter)) {}
    // OK: true, with filter() the accepted text.
    bool DoModal(ui::HWND owner);
    const std::string& filter() const { return m_filter; }

private:
    static ui::INT_PTR proc(ui::HWND, ui::UINT, ui::WPARAM, ui::LPARAM);
    void init(ui::HWND dialog);
    bool ok(ui::HWND dialog);
    void layout(ui::HWND dialog);
    void destroy(ui::HWND dialog);

    std::string m_filter;
    ui::HFONT m_font = nullptr;
    ui::RECT m_minimum{};
};

// The repository dialog's templates and controls.
inline constexpr int kRepoWithChoice = 11001;
inline constexpr int kRepoPlain = 11002;
enum : int {
    kRepoDefault = 11011,
    kRepoCustom = 11012,
    kRepoOwner = 11014,
    kRepoName = 11016,
    kRepoRelease = 11018,
    kRepoAsset = 11020,
    kRepoReset = 11021,
};

class RepoConfigDlg {
public:
    // custom: the Default/Custom flag of template 11001; null for 11002.
    RepoConfigDlg(cfgex::int_t<bool>* custom, cfgex::string& owner, cfgex::string& name,
                  cfgex::string& release, cfgex::string& asset)
        : m_custom(custom), m_owner(owner), m_name(name), m_release(release), m_asset(asset) {}
    // IDOK only when a setting was changed and stored.
    int DoModal(ui::HWND owner);

private:
    static ui::INT_PTR proc(ui::HWND, ui::UINT, ui::WPARAM, ui::LPARAM);
    void enable(ui::HWND dialog);
    void reset(ui::HWND dialog);
    // False, storing nothing, when the asset pattern does not compile.
    bool ok(ui::HWND dialog, bool& changed);

    cfgex::int_t<bool>* m_custom;
    cfgex::string& m_owner;
    cfgex::string& m_name;
    cfgex::string& m_release;
    cfgex::string& m_asset;
};

// The extractor program's dialogs as its options open them.
void InstallYtdlDialogs();

} // namespace extbin
