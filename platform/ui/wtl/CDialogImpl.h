// Dialogs as C++ classes: CDialogImpl<T> runs the template T::IDD (modal or
// modeless) with T's message map as its dialog procedure;
// CIndirectDialogImpl<T> builds its template in memory first, from the
// BEGIN_DIALOG and BEGIN_CONTROLS_MAP entries of T. Owner thread.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/wtl/CWindowImpl.h"

namespace ui {

// The module whose templates CDialogImpl opens unless T names another with
// a static GetResourceInstance().
HINSTANCE resource_instance();

// What every CDialogImpl shares: the dialog procedure that routes to the map.
class CDialogImplBase : public CWindow, public CMessageMap {
public:
    CDialogImplBase(const CDialogImplBase&) = delete;
    CDialogImplBase& operator=(const CDialogImplBase&) = delete;

    // Called after the dialog's last message, the object no longer tied to it.
    virtual void OnFinalMessage(HWND) {}
    // Ends a modal dialog with the result (its DoModal returns it); hides a
    // modeless one.
    BOOL EndDialog(INT_PTR result) { return ::ui::EndDialog(m_hWnd, result); }
    // A dialog's unhandled messages go to the dialog manager: nothing here.
    LRESULT DefWindowProc(UINT, WPARAM, LPARAM) { return 0; }
    const MSG* GetCurrentMessage() const { return current_; }

protected:
    CDialogImplBase() = default;
    virtual ~CDialogImplBase();

    INT_PTR do_modal(HINSTANCE module, const DialogTemplate* dialog, HWND owner, LPARAM param);
    HWND do_create(HINSTANCE module, const DialogTemplate* dialog, HWND owner, LPARAM param);

private:
    static INT_PTR dialog_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
    INT_PTR route(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
    const MSG* current_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

template <class T, class TBase = CWindow> class CDialogImpl : public CDialogImplBase {
public:
    static HINSTANCE GetResourceInstance() { return resource_instance(); }

    // The template registered under T::IDD; -1 when there is none.
    INT_PTR DoModal(HWND owner = nullptr, LPARAM init_param = 0) {
        return do_modal(T::GetResourceInstance(), find_dialog(T::GetResourceInstance(), T::IDD), owner,
                        init_param);
    }
    HWND Create(HWND owner, LPARAM init_param = 0) {
        return do_create(T::GetResourceInstance(), find_dialog(T::GetResourceInstance(), T::IDD), owner,
                         init_param);
    }
};

// A dialog template built in memory; it owns every text it refers to.
class CMemDlgTemplate {
public:
    void Create(short x, short y, short cx, short cy) {
        t_ = DialogTemplate{};
        t_.x = x;
        t_.y = y;
        t_.cx = cx;
        t_.cy = cy;
        t_.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
        items_.clear();
    }
    void SetId(int id) { t_.id = id; }
    void SetCaption(const char* caption) { t_.caption = keep(caption); }
    void SetStyle(DWORD style) { t_.style = style; }
    void SetExStyle(DWORD ex_style) { t_.ex_style = ex_style; }
    void SetFont(int point_size, const char* face) {
        t_.point_size = point_size;
        t_.font = keep(face);
        t_.style |= DS_SETFONT;
    }
    void AddControl(const char* class_name, int id, short x, short y, short cx, short cy, DWORD style,
                    DWORD ex_style, const char* text) {
        items_.push_back(DialogItem{id, keep(class_name), keep(text), x, y, cx, cy, style, ex_style});
    }
    // Valid until the template changes.
    const DialogTemplate* get() {
        t_.items = items_;
        return &t_;
    }

private:
    const char* keep(const char* s) { return texts_.emplace_back(s ? s : "").c_str(); }

    DialogTemplate t_;
    std::vector<DialogItem> items_;
    std::deque<std::string> texts_; // stable addresses
};

template <class T> class CIndirectDialogImpl : public CDialogImpl<T> {
public:
    INT_PTR DoModal(HWND owner = nullptr, LPARAM init_param = 0) {
        return this->do_modal(T::GetResourceInstance(), build(), owner, init_param);
    }
    HWND Create(HWND owner, LPARAM init_param = 0) {
        return this->do_create(T::GetResourceInstance(), build(), owner, init_param);
    }
    // The template T describes, built afresh.
    const DialogTemplate* build() {
        T* self = static_cast<T*>(this);
        self->DoInitTemplate();
        self->DoInitControls();
        m_Template.SetId(T::IDD);
        return m_Template.get();
    }

protected:
    CMemDlgTemplate m_Template;
};

} // namespace ui

#define BEGIN_DIALOG(x, y, width, height)                                                                    \
    void DoInitTemplate() {                                                                                  \
        this->m_Template.Create(x, y, width, height);
#define DIALOG_CAPTION(text) this->m_Template.SetCaption(text);
#define DIALOG_STYLE(style) this->m_Template.SetStyle(style);
#define DIALOG_EXSTYLE(ex_style) this->m_Template.SetExStyle(ex_style);
#define DIALOG_FONT(point_size, face) this->m_Template.SetFont(point_size, face);
#define END_DIALOG() }

#define BEGIN_CONTROLS_MAP() void DoInitControls() {
#define END_CONTROLS_MAP() }
#define CONTROL_CONTROL(text, id, class_name, style, x, y, width, height, ex_style)                          \
    this->m_Template.AddControl(class_name, id, x, y, width, height,                                         \
                                ::ui::WS_CHILD | ::ui::WS_VISIBLE | (style), ex_style, text);
#define CONTROL_LTEXT(text, id, x, y, width, height, style, ex_style)                                        \
    CONTROL_CONTROL(text, id, "Static", ::ui::SS_LEFT | ::ui::WS_GROUP | (style), x, y, width, height,       \
                    ex_style)
#define CONTROL_EDITTEXT(id, x, y, width, height, style, ex_style)                                           \
    CONTROL_CONTROL("", id, "Edit", ::ui::WS_TABSTOP | (style), x, y, width, height, ex_style)
#define CONTROL_PUSHBUTTON(text, id, x, y, width, height, style, ex_style)                                   \
    CONTROL_CONTROL(text, id, "Button", ::ui::BS_PUSHBUTTON | ::ui::WS_TABSTOP | (style), x, y, width,       \
                    height, ex_style)
#define CONTROL_DEFPUSHBUTTON(text, id, x, y, width, height, style, ex_style)                                \
    CONTROL_CONTROL(text, id, "Button", ::ui::BS_DEFPUSHBUTTON | ::ui::WS_TABSTOP | (style), x, y, width,    \
                    height, ex_style)
#define CONTROL_CHECKBOX(text, id, x, y, width, height, style, ex_style)                                     \
    CONTROL_CONTROL(text, id, "Button", ::ui::BS_AUTOCHECKBOX | ::ui::WS_TABSTOP | (style), x, y, width,     \
                    height, ex_style)
#define CONTROL_GROUPBOX(text, id, x, y, width, height, style, ex_style)                                     \
    CONTROL_CONTROL(text, id, "Button", ::ui::BS_GROUPBOX | (style), x, y, width, height, ex_style)
