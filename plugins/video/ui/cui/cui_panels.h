// The four panels the plug-in offers the outside column-UI host: Activity,
// Analysis Cache, Search (Integrated) and Video. Each joins the common
// panel (cui_base.h) with the content logic the standard layout's panels
// use too, and adds its own option.
//
// Threads: the main thread.
#pragma once

#include <memory>

#include "plugins/video/feeds/messages/uie_activity.pb.h"
#include "plugins/video/feeds/messages/uie_history.pb.h"
#include "plugins/video/feeds/messages/uie_search_integrated.pb.h"
#include "plugins/video/feeds/messages/uie_video.pb.h"
#include "plugins/video/input/video/video_child.h"
#include "plugins/video/ui/cache/history_logic.h"
#include "plugins/video/ui/cui/cui_base.h"
#include "plugins/video/ui/panels/playback_activity_logic.h"
#include "plugins/video/ui/search/search_integrated_logic.h"

namespace zu::video {
class PanelVideoHost;
}

namespace zu::cui {

extern const PanelInfo kActivityPanel;
extern const PanelInfo kHistoryPanel;
extern const PanelInfo kSearchPanel;
extern const PanelInfo kVideoPanel;

// The tree of the analysis-cache panel and the search edit box.
inline constexpr int kHistoryTree = 3201;
inline constexpr int kSearchEdit = 3101;

class CuiActivity : public CuiBase<CuiActivity, pb::CuiActivity>, public panels::PlaybackActivityLogic {
public:
    CuiActivity();

    // The activity drawing's colour roles, from the host's colours.
    ui::COLORREF Colour(int role) override;
    ui::HFONT Font() override { return ContentFont(); }
    void on_font_changed() override;

protected:
    bool OwnMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, ui::LRESULT& result) override;
    bool LogicMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, ui::LRESULT& result) override;
};

class CuiHistory : public CuiBase<CuiHistory, pb::CuiHistory> {
public:
    CuiHistory();
    ~CuiHistory();

    void append_options(ui::HMENU menu, ui::UINT first) override;
    bool run_option(ui::UINT command, ui::UINT first) override;
    void append_context_items(ui::HMENU menu, ui::UINT first) override;
    bool run_context_command(ui::UINT command, ui::UINT first) override;
    void on_font_changed() override;
    void apply_config() override;

    ui::HWND Tree() const;
    // The 1 by 1 child that follows Transparent.
    ui::HWND Marker() const { return m_marker; }
    // How often the tree was invalidated for a repaint over the background.
    int TreeRepaints() const { return m_tree_repaints; }

protected:
    bool OwnMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, ui::LRESULT& result) override;
    bool LogicMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, ui::LRESULT& result) override;

private:
    class Logic;
    static ui::LRESULT TreeProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                ui::UINT_PTR id, ui::DWORD_PTR self);
    ui::LRESULT TreeMessage(ui::HWND tree, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam);
    ui::LRESULT CustomDraw(ui::LPARAM lparam);
    void RepaintTree();
    // The tree over the client area, its scroll bars beyond it while hidden.
    void FitTree();
    void CaptureBackground(ui::HDC like);
    void DropBackground();

    std::unique_ptr<Logic> m_logic;
    ui::HWND m_marker = nullptr;
    ui::HFONT m_tree_font = nullptr;
    ui::HDC m_captured = nullptr;
    ui::HBITMAP m_captured_bitmap = nullptr;
    ui::HGDIOBJ m_captured_old = nullptr;
    ui::POINT m_tree_offset{0, 0};
    int m_tree_repaints = 0;
    bool m_fitting = false;
};

class CuiSearchIntegrated : public CuiBase<CuiSearchIntegrated, pb::CuiSearchIntegrated>,
                            public search::SearchIntegratedLogic {
public:
    CuiSearchIntegrated();
    ~CuiSearchIntegrated() override;

    void append_options(ui::HMENU menu, ui::UINT first) override;
    bool run_option(ui::UINT command, ui::UINT first) override;
    void on_colours_changed() override;
    void on_font_changed() override;
    const CCustomNcColor& EditFrame() const { return m_edit_frame; }

protected:
    pb::SearchIntegratedLogic& State() override;
    ui::HFONT Font() override { return ContentFont(); }
    bool OwnMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, ui::LRESULT& result) override;
    bool LogicMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, ui::LRESULT& result) override;

private:
    void ApplySearchBoxBorder();

    CCustomNcColor m_edit_frame;
};

class CuiVideo : public CuiBase<CuiVideo, pb::CuiVideo>, public video::FrameCallback {
public:
    CuiVideo();
    ~CuiVideo() override;

    void append_options(ui::HMENU menu, ui::UINT first) override;
    bool run_option(ui::UINT command, ui::UINT first) override;
    void on_visibility_changed(bool visible) override;
    void apply_config() override { Redraw(); }
    // Whether the video view is attached to the panel window.
    bool Attached() const { return m_attached; }

    // video::FrameCallback
    int Kind() override { return 1; }
    ui::HWND Parent() override { return get_wnd(); }
    bool Autoplay() override { return Config().logic().autoplay(); }
    void SetAutoplay(bool on) override { MutableConfig().mutable_logic()->set_autoplay(on); }
    bool FitToVideo() override { return Config().logic().fit_to_video(); }
    void SetFitToVideo(bool on) override { MutableConfig().mutable_logic()->set_fit_to_video(on); }
    bool PaintParentBackground(ui::HDC dc, const ui::RECT& client, const ui::RECT& paint) override;
    void VideoStateChanged() override;
    ui::COLORREF TextColour() override;
    ui::COLORREF BackgroundColour() override;

protected:
    bool OwnMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, ui::LRESULT& result) override;
    bool LogicMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, ui::LRESULT& result) override;

private:
    void Attach();
    void Detach();

    std::unique_ptr<video::PanelVideoHost> m_view;
    bool m_attached = false;
};

} // namespace zu::cui
