// What the four panels of the outside column-UI host share: the panel
// object the host calls through uie::window, its window with the border,
// transparency and frame colour, the stored blob (panel GUID, header
// 0x71F46A3E, length, message), the options menu, and the colours and
// fonts of the host's schemes, with the system's in their place when the
// host offers none.
//
// Threads: the main thread; only the reference count is shared.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "platform/ui/core/types.h"
#include "platform/ui/gdi/gdi_types.h"
#include "plugins/video/feeds/messages/cui_base.pb.h"
#include "sdk/ui/panel_host/colours.h"
#include "sdk/ui/panel_host/fonts.h"
#include "sdk/ui/panel_host/window.h"
#include "plugins/video/ui/cui/custom_nc_color.h"

namespace zu::cui {

using tamberlyne_io::abort_callback;
using tamberlyne_io::stream_reader;
using tamberlyne_io::stream_writer;

// The second field of every stored blob (3E 6A F4 71).
inline constexpr uint32_t kCuiHeader = 0x71F46A3E;
// The largest message a blob may announce: a longer one is a broken blob,
// never allocated.
inline constexpr uint32_t kMaxMessageBytes = 64u << 20;
// The visibility poll of a panel that asks for one.
inline constexpr ui::UINT_PTR kVisibilityTimer = 1052;
inline constexpr ui::UINT kVisibilityMs = 1000;
// The window's style: a child that the host shows itself.
inline constexpr ui::DWORD kPanelStyle = 0x42000000;

// What sets one panel class apart.
struct PanelInfo {
    GUID guid;
    // The GUID as text, with its own letter case: the window class.
    const char* class_name;
    int name_id;
    const char* name;
    int description_id;
    const char* description;
    // Bit n for each host colour identifier n the panel draws with.
    uint32_t colours;
};

// The GUID as upper-case hexadecimal groups 8-4-4-4-12, without braces.
std::string GuidText(const GUID& guid);
// A colour identifier's system colour, for a host without colour schemes.
ui::COLORREF FallbackColour(unsigned identifier);

class CuiPanel;

// The live panels of one class, as the host's colours and fonts clients
// reach them.
class ColoursClient : public ::cui::colours::client {
public:
    explicit ColoursClient(const PanelInfo& info) : m_info(info) {}
    const GUID& get_client_guid() const override { return m_info.guid; }
    void get_name(std::string& out) const override;
    uint32_t get_supported_colours() const override { return m_info.colours; }
    uint32_t get_supported_bools() const override { return 1; }
    bool slot7() const override { return false; }
    void on_colour_changed(uint32_t mask) const override;
    void on_bool_changed(uint32_t mask) const override;

    // Main thread only: the fatal check elsewhere.
    void Insert(CuiPanel* panel);
    void Remove(CuiPanel* panel);
    const std::set<CuiPanel*>& Live() const { return m_live; }

private:
    const PanelInfo& m_info;
    std::set<CuiPanel*> m_live;
};

class FontsClient : public ::cui::fonts::client {
public:
    explicit FontsClient(const PanelInfo& info) : m_info(info) {}
    const GUID& get_client_guid() const override { return m_info.guid; }
    void get_name(std::string& out) const override;
    unsigned get_default_font_type() const override { return 0; }
    void on_font_changed() const override;

    void Insert(CuiPanel* panel);
    void Remove(CuiPanel* panel);
    const std::set<CuiPanel*>& Live() const { return m_live; }

private:
    const PanelInfo& m_info;
    std::set<CuiPanel*> m_live;
};

// The panel object: uie::window and the window behind it. A panel class
// derives through CuiBase, adds its content logic and overrides the steps
// below.
class CuiPanel : public uie::window, public CCustomNcColorImpl {
public:
    CuiPanel(const PanelInfo& info, ColoursClient& colours, FontsClient& fonts);
    ~CuiPanel();
    CuiPanel(const CuiPanel&) = delete;
    CuiPanel& operator=(const CuiPanel&) = delete;

    // uie::window
    const GUID& get_extension_guid() const override { return m_info.guid; }
    void get_name(std::string& out) const override;
    void set_config(stream_reader* reader, std::size_t size, abort_callback& abort) override;
    void get_config(stream_writer* writer, abort_callback& abort) const override;
    void import_config(stream_reader* reader, std::size_t size, abort_callback& abort) override {
        set_config(reader, size, abort);
    }
    void export_config(stream_writer* writer, abort_callback& abort) const override {
        get_config(writer, abort);
    }
    bool have_config_popup() const override { return true; }
    bool show_config_popup(ui::HWND owner) override;
    void slot11() override {}
    bool is_single_instance() const override { return false; }
    void get_category(std::string& out) const override;
    bool slot14(std::string&) const override { return false; }
    bool get_description(std::string& out) const override;
    unsigned slot16() const override { return 1; }
    bool slot17() const override { return false; }
    bool is_available(const uie::window_host_ptr&) const override { return true; }
    ui::HWND create_or_transfer_window(ui::HWND parent, const uie::window_host_ptr& host, int x, int y,
                                       int width, int height) override;
    void destroy_window() override;
    ui::HWND get_wnd() const override { return m_window; }
    void get_size_limits(uie::size_limit_t& out) override;

    // The host's colour n for this panel, or the system's without a scheme.
    ui::COLORREF HostColour(unsigned identifier) const;
    // The scheme's flag 0; false without a scheme.
    bool Flag0() const;
    // The content font: made from the host's font (or the icon-title font)
    // on first use and kept until the next font change.
    ui::HFONT ContentFont();

    // Steps a panel class may extend.
    virtual void append_options(ui::HMENU menu, ui::UINT first);
    virtual bool run_option(ui::UINT command, ui::UINT first);
    virtual void append_context_items(ui::HMENU, ui::UINT) {}
    virtual bool run_context_command(ui::UINT, ui::UINT) { return false; }
    virtual void on_colours_changed();
    virtual void on_font_changed();
    virtual void on_visibility_changed(bool) {}
    virtual void apply_config() {}

    bool Border() const { return Base().border(); }
    bool Transparent() const { return Base().transparent(); }
    const PanelInfo& Info() const { return m_info; }
    const uie::window_host_ptr& Host() const { return m_host; }
    ui::HBRUSH BackgroundBrush() const { return m_brush; }

protected:
    virtual const pb::Cui& Base() const = 0;
    virtual pb::Cui& MutableBase() = 0;
    virtual google::protobuf::MessageLite& Message() = 0;
    virtual const google::protobuf::MessageLite& Message() const = 0;

    // The panel's own handling, before the common one; true takes the
    // message with result.
    virtual bool OwnMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, ui::LRESULT& result);
    // The content logic's handling, after the common one.
    virtual bool LogicMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, ui::LRESULT& result);

    // The background into dc: the parent's while Transparent, else the
    // background brush over the client area. The erase message's answer.
    ui::LRESULT PaintBackground(ui::HDC dc);
    void Redraw();
    // WS_EX_STATICEDGE as Border says, changed only when it differs.
    void ApplyBorder();
    void SetPollVisibility(bool on) { m_poll_visibility = on; }
    bool LastVisible() const { return m_last_visible; }

private:
    static ui::LRESULT Proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam);
    ui::LRESULT Dispatch(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam);
    bool CommonMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, ui::LRESULT& result);
    void ReadConfig(stream_reader& reader, abort_callback& abort);
    void ShowContextMenu(ui::LPARAM lparam, ui::HWND target);
    void RegisterClass() const;

    const PanelInfo& m_info;
    ColoursClient& m_colours;
    FontsClient& m_fonts;
    ui::HWND m_window = nullptr;
    uie::window_host_ptr m_host;
    bool m_poll_visibility = false;
    bool m_last_visible = false;
    ui::HBRUSH m_brush = nullptr;
    ui::HFONT m_font = nullptr;
};

// One panel class P with its stored message M.
template <typename P, typename M> class CuiBase : public CuiPanel {
public:
    using CuiPanel::CuiPanel;
    const M& Config() const { return m_config; }
    M& MutableConfig() { return m_config; }

protected:
    const pb::Cui& Base() const override { return m_config.base(); }
    pb::Cui& MutableBase() override { return *m_config.mutable_base(); }
    google::protobuf::MessageLite& Message() override { return m_config; }
    const google::protobuf::MessageLite& Message() const override { return m_config; }

    M m_config;
};

} // namespace zu::cui

namespace uie {

// The object the factory makes: the panel, counted. false: several of a
// panel may live at once. A host that releases a panel with its window
// still up loses the window with it, while the whole panel still stands.
template <typename P, bool single = false> class window_implementation : public P {
public:
    using P::P;
    ~window_implementation() {
        if (this->get_wnd()) this->destroy_window();
    }
};

// The factory of one panel class: a new panel on every create, handed out
// as uie::window with one reference. A global: it links itself into the
// module's list while the module loads and stays linked, holding nothing,
// until the process ends.
template <typename P> class window_factory : public service_factory_base {
public:
    window_factory() noexcept : service_factory_base(window::class_guid) {}
    void instance_create(service_ptr& out) override {
        window_ptr made = static_cast<window*>(new service_impl_t<window_implementation<P>>());
        out = made;
    }
};

} // namespace uie
