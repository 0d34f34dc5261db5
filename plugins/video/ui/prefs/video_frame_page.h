// The Video tab "Window": how the video frames look when they draw their
// own content: the fallback text (pattern, font, colour, offsets, position)
// and the background (colour, image, its size, position and
// transparency). The colours, the font and the two positions are pending
// values of the page, with its own state, apply and reset. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/ui/gdi/gdi_types.h"
#include "platform/ui/wtl/CDialogImpl.h"
#include "platform/ui/wtl/message_map.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/ui/log_font.h"
#include "plugins/video/ui/options/alignment_ctrl.h"
#include "plugins/video/ui/options/font_combo.h"
#include "plugins/video/ui/options/options.h"
#include "plugins/video/ui/prefs/prefs_resources.h"

namespace options {

// The colour chooser the swatches open: the chosen colour, none when
// cancelled. owner: the page's top-level window.
using ColourChooser = std::function<std::optional<uint32_t>(ui::HWND owner, uint32_t initial)>;
// The window layer's colour dialog unless another is set; an empty one
// brings the dialog back.
void SetColourChooser(ColourChooser chooser);

// The stored font record and the window layer's.
using util::FromLogFont;
using util::ToLogFont;
// Whether any field of the two differs, the face names included.
bool FontsDiffer(const settings::LogFont& a, const settings::LogFont& b);

class VideoFramePage : public ui::CDialogImpl<VideoFramePage>, public Page {
public:
    enum { IDD = res::video_frame_page };
    static ui::HINSTANCE GetResourceInstance() { return res::module(); }
    // What -1 stands for in either colour setting: the system's colour.
    static constexpr uint32_t kSystemColour = 0xFFFFFFFF;
    // The system colours changed (the layer names no such message).
    static constexpr ui::UINT kSysColorChange = 0x0015;

    explicit VideoFramePage(service_ptr_t<preferences_page_callback> callback,
                            ui_config_manager* config = nullptr);
    ~VideoFramePage();

    platform::window_handle get_wnd() override;
    uint32_t get_state() override;
    void apply() override;
    void reset() override;

    uint32_t pending_text_colour() const { return m_text_colour; }
    uint32_t pending_background_colour() const { return m_bg_colour; }
    const settings::LogFont& pending_font() const { return m_font; }
    int pending_text_position() const { return m_text_position.selected; }
    int pending_image_position() const { return m_image_position.selected; }

    BEGIN_MSG_MAP(VideoFramePage)
    MESSAGE_HANDLER(ui::WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(ui::WM_CTLCOLORSTATIC, OnCtlColorStatic)
    MESSAGE_HANDLER(kSysColorChange, OnSysColorChange)
    MESSAGE_HANDLER(ui::WM_COMMAND, OnCommand)
    MESSAGE_HANDLER(ui::WM_NOTIFY, OnNotify)
    CHAIN_MSG_MAP(Page)
    END_MSG_MAP()

private:
    ui::LRESULT OnInitDialog(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnCtlColorStatic(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnSysColorChange(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnCommand(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnNotify(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);

    void choose_colour(int swatch);
    void choose_font();
    void drop_brushes();
    void repaint(int id);
    void show_font();

    uint32_t m_text_colour;
    uint32_t m_bg_colour;
    ui::HBRUSH m_text_brush = nullptr;
    ui::HBRUSH m_bg_brush = nullptr;
    settings::LogFont m_font{};
    ui::LOGFONT m_shown_font{};
    FontComboBox m_font_combo;
    AlignmentCtrl m_text_position;
    AlignmentCtrl m_image_position;
};

} // namespace options
