// What the Analysis Cache, Search (Integrated) and Video panels of the
// standard layout share as instances: the child window and its border
// (with an optional colour of its own), the stored configuration, the
// host's colours, fonts and notifications, the layout-edit menu and the
// panel's own right-click menu. A panel adds its message, its window
// handling and the logic that fills the window.
//
// Threads: the main thread.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/core/types.h"
#include "platform/ui/gdi/gdi_types.h"
#include "plugins/video/ui/panels/dui_base.h"
#include "sdk/ui_element.h"

namespace zu::panels {

class DuiPanel : public ui_element_instance {
public:
    // name: the panel's name in logged lines ("could not set config for ...").
    DuiPanel(const GUID& element, const GUID& group, const char* name, PanelKind kind,
             ui_element_host_callback::ptr host);
    virtual ~DuiPanel();
    DuiPanel(const DuiPanel&) = delete;
    DuiPanel& operator=(const DuiPanel&) = delete;

    // Makes the child window of parent (0x56000000, 200x200). Throws
    // std::runtime_error when it cannot be made.
    void Create(ui::HWND parent);

    ui::HWND get_wnd() override { return m_window; }
    void set_configuration(ui_element_config::ptr config) override;
    ui_element_config::ptr get_configuration() override;
    GUID get_guid() override { return m_element; }
    GUID get_subclass() override { return m_group; }
    void set_default_focus() override;
    void notify(const GUID& what, std::size_t param, const void* data, std::size_t size) override;
    // The panel's own group only: a zero priority, and the focus taken.
    bool get_focus_priority_subclass(ui_element_focus_priority& out, const GUID& subclass) override;
    bool set_default_focus_subclass(const GUID& subclass) override;
    // The host's layout-edit menu is the panel's edit menu below.
    bool edit_mode_context_menu_test() override { return true; }
    void edit_mode_context_menu_build(ui::HMENU menu, unsigned first) override { BuildEditMenu(menu, first); }
    void edit_mode_context_menu_command(unsigned id, unsigned first) override { RunEditCommand(id, first); }

    // The layout-edit menu: its entries, the menu filled from them, and a
    // chosen entry run.
    std::vector<EditMenuEntry> EditMenuEntries(uint32_t first);
    void BuildEditMenu(ui::HMENU menu, uint32_t first);
    void RunEditCommand(uint32_t id, uint32_t first);
    // The panel's own right-click menu (empty but in the analysis cache).
    virtual void BuildOwnMenu(ui::HMENU, uint32_t /*first*/) {}
    virtual void RunOwnCommand(uint32_t /*id*/, uint32_t /*first*/) {}

    // The frame's colour: CLR_INVALID (the standard frame) unless the
    // border is on and takes the theme's colour.
    ui::COLORREF BorderColour() const { return m_borderColour; }

protected:
    // The panel's whole message and its common part.
    virtual google::protobuf::MessageLite& Message() = 0;
    virtual const pb::Dui& Base() = 0;
    // The blob written for the host; the whole message by default.
    virtual std::string SaveBlob() { return SaveDuiConfig(Message()); }
    virtual pb::Dui& MutableBase() = 0;
    // The panel's own edit-menu flag (search box border, own colours).
    virtual bool OwnFlag() { return false; }
    virtual void ToggleOwnFlag() {}

    virtual void OnCreate() {}
    virtual void OnDestroy() {}
    virtual void OnColoursChanged() {}
    virtual void OnFontChanged() {}
    virtual void OnVisibilityChanged(bool /*visible*/) {}
    // After the border colour was computed (at creation, on a colours
    // notification and by the theme-colour command).
    virtual void OnBorderColourComputed() {}
    // The panel's own handling, asked first; the logic's, asked after the
    // common handling, or before it when LogicFirst.
    virtual bool PanelMessage(ui::UINT, ui::WPARAM, ui::LPARAM, ui::LRESULT&) { return false; }
    virtual bool LogicMessage(ui::UINT, ui::WPARAM, ui::LPARAM, ui::LRESULT&) { return false; }
    virtual bool LogicFirst() const { return false; }

    ui::COLORREF Colour(const GUID& what) const { return HostColour(m_host, what); }
    ui::HFONT HostFont(const GUID& what) const;
    bool EditMode() const { return m_host.is_valid() && m_host->is_edit_mode_enabled(); }
    // RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN, with the frame when
    // the border is on.
    void Redraw();
    // A derived panel's destructor calls it first, so that the window's
    // last messages still reach the whole object.
    void DestroyWindowNow();

private:
    static ui::LRESULT Proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam);
    bool CommonMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, ui::LRESULT& result);
    void ApplyBorder();
    void ComputeBorderColour();
    bool PaintFrame();
    void ShowOwnMenu(ui::LPARAM at);

    const GUID m_element;
    const GUID m_group;
    const char* const m_name;
    const PanelKind m_kind;
    ui_element_host_callback::ptr m_host;
    ui::HWND m_window = nullptr;
    ui::COLORREF m_borderColour;
    bool m_inMenu = false;
    bool m_destroyed = false;
};

// The element of one of these panels: what the layout host lists and asks
// for instances.
class DuiPanelElement : public ui_element {
public:
    // Throws std::runtime_error when the window cannot be made.
    ui_element_instance::ptr instantiate(ui::HWND parent, ui_element_config::ptr config,
                                         ui_element_host_callback::ptr callback) override;
    ui_element_config::ptr get_default_configuration() override;

protected:
    // A new instance over config (its window not made yet).
    virtual service_ptr_t<DuiPanel> Make(ui_element_config::ptr config, ui_element_host_callback::ptr host) = 0;
    virtual std::string DefaultBlob() = 0;
};

} // namespace zu::panels
