// The settings dialog of the subtitles-as-lyrics source: the "Lyrics3"
// preset, the two time limits, the search for outside tracks and its
// pattern. Modeless; one per source, kept for the next opening. Main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/types.h"
#include "plugins/video/album/lyrics/lyric_source.h"

namespace options {
class CriteriaComboBox;
}

namespace zu::lyrics {

inline constexpr int kSettingsDialog = 214;
enum : int {
    kCriteriaCombo = 3401,
    kListTimeoutEdit = 3402,
    kListTimeoutSpin = 3403,
    kDownloadTimeoutEdit = 3404,
    kDownloadTimeoutSpin = 3405,
    kResetButton = 3406,
    kExternalSearchCheck = 3407,
    kPatternEdit = 3408,
    kPatternLabel = 3409,
};

// The maker's help page of this feature, opened by F1.
std::string LyricsHelpAddress();

class CLyricSettingsDlg final : public SettingsDialog {
public:
    CLyricSettingsDlg();
    // An open window goes with its object.
    ~CLyricSettingsDlg() override;

    void Show(platform::window_handle parent) override;
    // The open window, or null.
    ui::HWND Window() const { return m_hwnd; }

private:
    static ui::INT_PTR Proc(ui::HWND dialog, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam);
    bool OnInitDialog();
    bool OnCommand(int id, int code);
    void OnExternalSearchCheck();
    void UpdateResetButton();
    void OnReset();
    void OnOk();
    void OpenHelp();
    unsigned ReadNumber(int id) const;

    ui::HWND m_hwnd = nullptr;
    std::unique_ptr<options::CriteriaComboBox> m_combo;
};

} // namespace zu::lyrics
