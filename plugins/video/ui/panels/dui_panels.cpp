// The Analysis Cache, Search (Integrated) and Video panels: each panel's
// message, window handling and logic over the shared instance.
#include "plugins/video/ui/panels/dui_panels.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "platform/ui/controls/custom_draw.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/tree_view.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/ui/window_helpers.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/feeds/messages/uie_history.pb.h"
#include "plugins/video/feeds/messages/uie_search_integrated.pb.h"
#include "plugins/video/feeds/messages/uie_video.pb.h"
#include "plugins/video/input/video/popup.h"
#include "plugins/video/ui/cache/history_logic.h"
#include "plugins/video/ui/cui/custom_nc_color.h"
#include "plugins/video/ui/panels/activity_panel.h"
#include "plugins/video/ui/search/search_integrated_logic.h"

namespace zu::panels {

namespace {

using namespace ui_element_look;

// A style changed with SetWindowLongPtr shows in the frame only once the window recalculates its
// non-client area. SWP_FRAMECHANGED forces that, and the other flags leave position, size, z-order
// and activation alone.
void FrameChanged(ui::HWND window) {
    ui::SetWindowPos(window, nullptr, 0, 0, 0, 0,
                     ui::SWP_FRAMECHANGED | ui::SWP_NOACTIVATE | ui::SWP_NOZORDER | ui::SWP_NOMOVE | ui::SWP_NOSIZE);
}

// A panel whose logic fills in its state when it starts: a state the user
// has not changed since is left out of the stored blob, as it was before.
template <class Config> class UntouchedLogic {
public:
    // After loading: whether the stored blob carried the state.
    void Loaded(const Config& config) {
        // The flag is taken here, straight after loading, because GetConfig and State hand out
        // mutable_logic(), which marks the field as present. Asked later, has_logic() would no
        // longer tell what the blob held.
        m_stored = config.has_logic();
        // A snapshot from an earlier configuration must not be compared with the new one. Until
        // Started runs again, Save writes the whole message.
        m_started.reset();
    }
    // After the logic started.
    void Started(const Config& config) { m_started = config.logic().SerializePartialAsString(); }
    // The state is dropped only when the blob did not carry it, a snapshot exists and the state
    // still serializes to the same bytes. If the logic started with state A and the user goes to
    // B, the whole message is written; back at A, the state is left out again.
    std::string Save(const Config& config) const {
        if (m_stored || !m_started || config.logic().SerializePartialAsString() != *m_started)
            return SaveDuiConfig(config);
        // The state is cleared in a copy, since the running logic goes on using the one in config.
        Config copy = config;
        copy.clear_logic();
        return SaveDuiConfig(copy);
    }

private:
    bool m_stored = false;
    std::optional<std::string> m_started;
};

// The brush belongs to this call and is freed after the fill, so repeated painting does not use up
// GDI objects.
void FillClient(ui::HWND window, ui::HDC dc, ui::COLORREF colour) {
    ui::RECT client{};
    ui::GetClientRect(window, &client);
    ui::HBRUSH brush = ui::CreateSolidBrush(colour);
    ui::FillRect(dc, &client, brush);
    ui::DeleteObject(brush);
}

// The analysis cache's tree in the host's colours.
class HistoryInstance : public DuiPanel, public cache::Logic {
public:
    HistoryInstance(ui_element_config::ptr config, ui_element_host_callback::ptr host, history::History& cache)
        : DuiPanel(kHistoryElement, kPanelGroup, "Analysis Cache", PanelKind::common, std::move(host)),
          cache::Logic(kPanelTreeId, cache) {
        // The load happens in this constructor's body and not in the base's, because it fills
        // m_config through Message(), which is pure virtual in DuiPanel and needs the members to
        // be constructed.
        set_configuration(std::move(config));
    }
    void set_configuration(ui_element_config::ptr config) override {
        DuiPanel::set_configuration(std::move(config));
        // This has to follow the base call: before it, m_config still holds the previous
        // configuration.
        m_untouched.Loaded(m_config);
    }
    // The window goes while m_config and the logic are still alive. By the time the base
    // destructor runs, the overrides below could no longer be reached.
    ~HistoryInstance() override { DestroyWindowNow(); }

    void BuildOwnMenu(ui::HMENU menu, uint32_t first) override { BuildMenu(menu, first); }
    void RunOwnCommand(uint32_t id, uint32_t first) override { OnMenuCommand(id, first); }

protected:
    google::protobuf::MessageLite& Message() override { return m_config; }
    const pb::Dui& Base() override { return m_config.base(); }
    pb::Dui& MutableBase() override { return *m_config.mutable_base(); }
    std::string SaveBlob() override { return m_untouched.Save(m_config); }
    // Attach comes first because the logic may fill in its state while starting. The snapshot
    // taken afterwards is the untouched state that SaveBlob compares with.
    void OnCreate() override {
        Attach(get_wnd());
        m_untouched.Started(m_config);
    }
    void OnDestroy() override { Detach(); }
    void OnFontChanged() override {
        // The plain list shows the host's font; the pseudo-table keeps its
        // fixed-width one.
        if (Tree() && m_config.logic().plain_list())
            ui::SendMessage(Tree(), ui::WM_SETFONT, reinterpret_cast<ui::WPARAM>(GetFont()), ui::TRUE);
    }
    // Custom-draw notifications are answered here with the host's colours; whatever CustomDraw
    // declines goes on to the tree logic.
    bool LogicMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, ui::LRESULT& result) override {
        if (msg == ui::WM_NOTIFY && CustomDraw(lparam, result)) return true;
        return HandleMessage(msg, wparam, lparam, result);
    }
    // The logic works directly on the stored message, so what it changes is in the next saved blob
    // without a copy back. The call also creates the sub-message when it is absent.
    pb::HistoryLogic& GetConfig() override { return *m_config.mutable_logic(); }
    ui::HFONT GetFont() override { return HostFont(font_list_items); }

private:
    // Returns true when the notification is answered, with the answer in result. The header is
    // checked before the cast to the larger tree-view structure, because only NM_CUSTOMDRAW
    // carries those extra fields.
    bool CustomDraw(ui::LPARAM lparam, ui::LRESULT& result) {
        const auto* header = reinterpret_cast<const ui::NMHDR*>(lparam);
        if (!header || header->code != ui::NM_CUSTOMDRAW) return false;
        auto* draw = reinterpret_cast<ui::NMTVCUSTOMDRAW*>(lparam);
        switch (draw->nmcd.dwDrawStage) {
        case ui::CDDS_PREPAINT:
            // Custom drawing from a control other than the panel's tree gets 0, the default
            // drawing.
            if (header->idFrom != static_cast<ui::UINT_PTR>(kPanelTreeId)) {
                result = 0;
                return true;
            }
            if (draw->nmcd.hdc) {
                ui::HBRUSH brush = ui::CreateSolidBrush(Colour(colour_background));
                ui::FillRect(draw->nmcd.hdc, &draw->nmcd.rc, brush);
                ui::DeleteObject(brush);
            }
            // Without this answer the tree would not send the per-item stage, and the item colours
            // below would not be applied.
            result = ui::CDRF_NOTIFYITEMDRAW;
            return true;
        case ui::CDDS_ITEMPREPAINT: {
            // A focused item counts as marked even when it is not selected. Marked items take the
            // text colour on the selection colour; an unmarked item takes the highlight colour at
            // level 0 and the text colour at deeper levels, both on the plain background.
            const bool marked = (draw->nmcd.uItemState & (ui::CDIS_SELECTED | ui::CDIS_FOCUS)) != 0;
            draw->clrText = draw->iLevel > 0 || marked ? Colour(colour_text) : Colour(colour_highlight);
            draw->clrTextBk = marked ? Colour(colour_selection) : Colour(colour_background);
            result = 0;
            return true;
        }
        // These stages are claimed with 0 and so do not reach HandleMessage, while a stage not
        // listed here does.
        case 2:
        case 3:
        case 4:
        case 0x10002:
        case 0x10003:
        case 0x10004:
        case 0x30001:
            result = 0;
            return true;
        default:
            return false;
        }
    }

    pb::DuiHistory m_config;
    UntouchedLogic<pb::DuiHistory> m_untouched;
};

// The search box with its option line, on the host's background.
class SearchInstance : public DuiPanel, public search::SearchIntegratedLogic {
public:
    SearchInstance(ui_element_config::ptr config, ui_element_host_callback::ptr host)
        : DuiPanel(kSearchIntegratedElement, kPanelGroup, "Search (Integrated)", PanelKind::search,
                   std::move(host)) {
        set_configuration(std::move(config));
    }
    void set_configuration(ui_element_config::ptr config) override {
        DuiPanel::set_configuration(std::move(config));
        m_untouched.Loaded(m_config);
    }
    ~SearchInstance() override {
        // The window must go before the brush: its background and its child controls are painted
        // with m_brush for as long as it exists.
        DestroyWindowNow();
        if (m_brush) ui::DeleteObject(m_brush);
    }

protected:
    google::protobuf::MessageLite& Message() override { return m_config; }
    const pb::Dui& Base() override { return m_config.base(); }
    pb::Dui& MutableBase() override { return *m_config.mutable_base(); }
    std::string SaveBlob() override { return m_untouched.Save(m_config); }
    bool OwnFlag() override { return m_config.search_box_border(); }
    // The stored flag is flipped first because ApplyBoxBorder reads it to choose the style.
    void ToggleOwnFlag() override {
        m_config.set_search_box_border(!m_config.search_box_border());
        ApplyBoxBorder();
    }
    // The order matters. Create makes the controls and may fill in the state, so the snapshot
    // follows it; the search box can be looked up and subclassed only once it exists, and its
    // border is then brought in line with the stored flag.
    void OnCreate() override {
        search::SearchIntegratedLogic::Create(get_wnd());
        m_untouched.Started(m_config);
        OnColoursChanged();
        if (ui::HWND box = ui::GetDlgItem(get_wnd(), search::kIntegratedQuery)) m_boxFrame.SubclassWindow(box);
        ApplyBoxBorder();
    }
    void OnDestroy() override {
        // The box is released while its window still exists, before the logic tears down its part.
        m_boxFrame.UnsubclassWindow();
        search::SearchIntegratedLogic::Destroy();
    }
    // The search box's frame: the contrast of the host's background while
    // the theme's border colour is asked for, the panel's border on or off.
    void OnBorderColourComputed() override {
        m_boxFrame.SetFrameColour(Base().themed_border_color()
                                      ? util::ContrastColor(Colour(colour_background))
                                      : cui::kNoFrameColour);
        // The colour is kept by m_boxFrame even when no box is subclassed yet; the frame is
        // refreshed only when there is one.
        if (ui::HWND box = m_boxFrame.Window()) FrameChanged(box);
    }
    // Replaces the brush used by the background and by the child controls. The old one is deleted
    // first, so the panel owns at most one at a time.
    void OnColoursChanged() override {
        if (m_brush) ui::DeleteObject(m_brush);
        m_brush = ui::CreateSolidBrush(Colour(colour_background));
    }
    void OnFontChanged() override { UpdateFonts(); }
    // The search logic sees a message before the common handling does, but still after
    // PanelMessage below.
    bool LogicFirst() const override { return true; }
    bool PanelMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM, ui::LRESULT& result) override {
        switch (msg) {
        case ui::WM_ERASEBKGND: {
            ui::RECT client{};
            ui::GetClientRect(get_wnd(), &client);
            ui::FillRect(reinterpret_cast<ui::HDC>(wparam), &client, m_brush);
            // A non-zero result tells Windows that the background is erased.
            result = 1;
            return true;
        }
        case ui::WM_CTLCOLOREDIT:
        case ui::WM_CTLCOLORSTATIC: {
            const auto dc = reinterpret_cast<ui::HDC>(wparam);
            ui::SetTextColor(dc, Colour(colour_text));
            // Transparent text lets the returned brush show behind the letters instead of the
            // device context's own background colour.
            ui::SetBkMode(dc, ui::TRANSPARENT);
            // Windows does not delete a brush returned from these messages, so it stays the
            // panel's, to be freed in OnColoursChanged or the destructor.
            result = reinterpret_cast<ui::LRESULT>(m_brush);
            return true;
        }
        default:
            return false;
        }
    }
    bool LogicMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, ui::LRESULT& result) override {
        return ProcessMessage(msg, wparam, lparam, result);
    }
    // As in the analysis cache, the logic edits the stored message itself, and calling this
    // creates the sub-message.
    pb::SearchIntegratedLogic& State() override { return *m_config.mutable_logic(); }
    ui::HFONT Font() override { return HostFont(font_list_items); }

private:
    // Brings the box's WS_BORDER bit in line with the stored flag. It does nothing without a
    // window or a box, so the flag can be toggled before creation and is applied by OnCreate.
    void ApplyBoxBorder() {
        ui::HWND box = get_wnd() ? ui::GetDlgItem(get_wnd(), search::kIntegratedQuery) : nullptr;
        if (!box) return;
        const auto style = static_cast<ui::DWORD>(ui::GetWindowLongPtr(box, ui::GWL_STYLE));
        const ui::DWORD wanted =
            m_config.search_box_border() ? (style | ui::WS_BORDER) : (style & ~ui::WS_BORDER);
        // An unchanged style needs no frame recalculation, which spares the box a needless redraw.
        if (wanted == style) return;
        ui::SetWindowLongPtr(box, ui::GWL_STYLE, static_cast<ui::LONG_PTR>(wanted));
        FrameChanged(box);
    }

    pb::DuiSearchIntegrated m_config;
    UntouchedLogic<pb::DuiSearchIntegrated> m_untouched;
    ui::HBRUSH m_brush = nullptr;
    cui::CCustomNcColor m_boxFrame;
};

// The picture of the playing item; with "video.uie.stop_when_invisible" the
// video window exists only while the host shows the panel.
class VideoInstance : public DuiPanel, public video::FrameCallback {
public:
    VideoInstance(ui_element_config::ptr config, ui_element_host_callback::ptr host)
        : DuiPanel(kVideoElement, ui_element_subclass::playback_visualization, "Video", PanelKind::video,
                   std::move(host)),
          m_video(*this) {
        set_configuration(std::move(config));
    }
    // Destroying the window here lets OnDestroy detach m_video while it and the callbacks it was
    // given through *this are still whole.
    ~VideoInstance() override { DestroyWindowNow(); }

    int Kind() override { return 2; }
    ui::HWND Parent() override { return get_wnd(); }
    bool Autoplay() override { return m_config.logic().autoplay(); }
    void SetAutoplay(bool on) override { m_config.mutable_logic()->set_autoplay(on); }
    bool FitToVideo() override { return m_config.logic().fit_to_video(); }
    // The flag is stored before the host is told, so a call to FitToVideo during the notification
    // already gets the new value.
    void SetFitToVideo(bool on) override {
        m_config.mutable_logic()->set_fit_to_video(on);
        m_video.FitToVideoChanged();
    }
    bool PaintParentBackground(ui::HDC, const ui::RECT&, const ui::RECT&) override { return false; }
    void VideoStateChanged() override { m_video.VideoStateChanged(); }
    // Without custom colours the host's text colour is used. With them the setting decides, and
    // 0xFFFFFFFF there selects the system's button text colour.
    ui::COLORREF TextColour() override {
        if (!m_config.custom_colors()) return Colour(colour_text);
        const unsigned colour = settings::fallback_text_color.get();
        return colour == 0xFFFFFFFFu ? ui::GetSysColor(ui::COLOR_BTNTEXT) : colour;
    }
    // Follows the same choice as TextColour, with the system's button face colour for 0xFFFFFFFF.
    ui::COLORREF BackgroundColour() override {
        if (!m_config.custom_colors()) return Colour(colour_background);
        const unsigned colour = settings::background_color.get();
        return colour == 0xFFFFFFFFu ? ui::GetSysColor(ui::COLOR_BTNFACE) : colour;
    }

protected:
    google::protobuf::MessageLite& Message() override { return m_config; }
    const pb::Dui& Base() override { return m_config.base(); }
    pb::Dui& MutableBase() override { return *m_config.mutable_base(); }
    bool OwnFlag() override { return m_config.custom_colors(); }
    // The colours are read anew at each paint, so erasing the panel and its children is enough to
    // show the change. Without a window the flag alone is changed.
    void ToggleOwnFlag() override {
        m_config.set_custom_colors(!m_config.custom_colors());
        if (get_wnd())
            ui::RedrawWindow(get_wnd(), nullptr, nullptr, ui::RDW_ERASE | ui::RDW_INVALIDATE | ui::RDW_ALLCHILDREN);
    }
    // With the setting on, nothing is attached at creation; the first OnVisibilityChanged(true)
    // does it.
    void OnCreate() override {
        if (!settings::video_uie_stop_when_invisible.get()) Attach();
    }
    // This runs whether or not the video was attached. With the setting on and the panel never
    // shown, m_video.OnDestroy is called without an OnCreate before it.
    void OnDestroy() override { Detach(); }
    void OnVisibilityChanged(bool visible) override {
        // With the setting off, the video stays attached while the panel is hidden.
        if (!settings::video_uie_stop_when_invisible.get()) return;
        if (visible)
            Attach();
        else
            Detach();
    }
    bool PanelMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM, ui::LRESULT& result) override {
        switch (msg) {
        case ui::WM_ERASEBKGND: {
            // Set before the early return, so the background counts as erased in either case.
            result = 1;
            auto window = m_video.Window();
            const bool picture = window && ui::IsWindow(window->Window()) && window->GraphState() != 0;
            // A live picture that is not fitted to the panel is left alone, so that erasing does
            // not paint over it. With fit-to-video on, or without a running graph, the area is
            // drawn below.
            if (!FitToVideo() && picture) return true;
            const auto dc = reinterpret_cast<ui::HDC>(wparam);
            // The font is selected before m_video.Paint, which is handed the same device context.
            ui::SelectObject(dc, HostFont(kVideoFont));
            // While detached, as when hidden with the stop setting on, there is nothing to ask for
            // a picture, so only the background colour is filled.
            if (m_attached)
                m_video.Paint(dc);
            else
                FillClient(get_wnd(), dc, BackgroundColour());
            return true;
        }
        case ui::WM_PAINT: {
            // All is drawn when the background is erased.
            ui::PAINTSTRUCT ps;
            // BeginPaint sends WM_ERASEBKGND when an erase is pending, which does the drawing, and
            // it validates the update region. Without the pair Windows would keep sending
            // WM_PAINT.
            ui::BeginPaint(get_wnd(), &ps);
            ui::EndPaint(get_wnd(), &ps);
            result = 0;
            return true;
        }
        default:
            return false;
        }
    }
    bool LogicMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM, ui::LRESULT& result) override {
        // A minimized window has no useful client area to lay out, so that size message is passed
        // on.
        if (msg != ui::WM_SIZE || wparam == ui::SIZE_MINIMIZED) return false;
        m_video.Layout();
        result = 0;
        return true;
    }

private:
    void Attach() {
        // Needs the panel window, as m_video is given it as its parent. m_attached is set last, so
        // painting through m_video starts only after OnCreate has returned.
        if (!get_wnd()) return;
        m_video.OnCreate(get_wnd());
        m_attached = true;
    }
    void Detach() {
        m_video.OnDestroy();
        m_attached = false;
    }

    pb::DuiVideo m_config;
    video::PanelVideoHost m_video;
    bool m_attached = false;
};

// Nothing here refers to these objects again: constructing them registers one instance of each
// element as a ui_element service.
service_factory_single_t<HistoryElement, ui_element> g_history_element;
service_factory_single_t<SearchIntegratedElement, ui_element> g_search_element;
service_factory_single_t<VideoElement, ui_element> g_video_element;

} // namespace

GUID HistoryElement::get_subclass() {
    return kPanelGroup;
}
std::string HistoryElement::get_name() {
    return util::Tr(424, "Analysis Cache");
}
std::string HistoryElement::get_description() {
    // The translation is looked up at the first call and kept for the life of the process, whereas
    // get_name looks it up on each call.
    static const std::string text = util::Tr(446, "Displays info about all streams found during the track analysis.");
    return text;
}
service_ptr_t<DuiPanel> HistoryElement::Make(ui_element_config::ptr config, ui_element_host_callback::ptr host) {
    service_ptr_t<history::History> cache;
    // Without the cache service the panel has nothing to show, so creation fails with an exception
    // before an instance exists.
    if (!std_api_try_get(cache)) throw std::runtime_error("the analysis cache is not available");
    return new service_impl_t<HistoryInstance>(std::move(config), std::move(host), *cache);
}
std::string HistoryElement::DefaultBlob() {
    // A default message has no logic field, so a new panel starts with its state counted as not
    // stored.
    return SaveDuiConfig(pb::DuiHistory());
}

GUID SearchIntegratedElement::get_subclass() {
    return kPanelGroup;
}
std::string SearchIntegratedElement::get_name() {
    return util::Tr(425, "Search (Integrated)");
}
std::string SearchIntegratedElement::get_description() {
    static const std::string text =
        util::Tr(444, "Provides possibility to search on sites with results going directly to playlists.");
    return text;
}
service_ptr_t<DuiPanel> SearchIntegratedElement::Make(ui_element_config::ptr config,
                                                      ui_element_host_callback::ptr host) {
    return new service_impl_t<SearchInstance>(std::move(config), std::move(host));
}
std::string SearchIntegratedElement::DefaultBlob() {
    return SaveDuiConfig(pb::DuiSearchIntegrated());
}

std::string VideoElement::get_name() {
    return util::Tr(557, "Video");
}
std::string VideoElement::get_description() {
    static const std::string text = util::Tr(434, "Displays video of currently playing track.");
    return text;
}
service_ptr_t<DuiPanel> VideoElement::Make(ui_element_config::ptr config, ui_element_host_callback::ptr host) {
    // service_impl_t supplies the reference counting, and the returned pointer holds the new
    // instance. Its window is made later, through Create.
    return new service_impl_t<VideoInstance>(std::move(config), std::move(host));
}
std::string VideoElement::DefaultBlob() {
    return SaveDuiConfig(pb::DuiVideo());
}

} // namespace zu::panels
