// The small editors a list or tree opens over one cell or row: a text box, a
// drop-down list and a date picker. Each ends on the first of a focus loss
// or Enter (applied) and Escape or Tab (cancelled); the opener's callback
// hears (editor window, cancelled) once, while the window still exists, and
// the editor then closes and deletes itself. The opener creates one with
// Create and keeps only the window handle. Main thread (the parent's).
#pragma once

#include <functional>
#include <string>

#include "platform/ui/core/types.h"

class InplaceCtrlBase {
public:
    using end_callback = std::function<void(ui::HWND editor, bool cancelled)>;

    virtual ~InplaceCtrlBase() = default;
    InplaceCtrlBase(const InplaceCtrlBase&) = delete;
    InplaceCtrlBase& operator=(const InplaceCtrlBase&) = delete;

    bool ended() const { return m_ended; }
    ui::HWND window() const { return m_hWnd; }

protected:
    // What ends an edit: the Enter, Escape and Tab keys going down (an open
    // drop-down list keeps its own), or their characters arriving.
    enum class EndsOn { keys, characters };
    explicit InplaceCtrlBase(end_callback on_end, EndsOn ends_on = EndsOn::keys)
        : m_on_end(std::move(on_end)), m_ends_on(ends_on) {}
    // After the window's last message; deletes the object.
    virtual void OnFinalMessage() { delete this; }
    // The window of class_name over rect, child of parent with the id, the
    // style (| WS_CHILD), the GUI font; shown and focused by Show. False when
    // it cannot be made.
    bool Make(const char* class_name, ui::HWND parent, const ui::RECT& rect, int id, ui::DWORD style,
              const std::string& text);
    void Show();

    ui::HWND m_hWnd = nullptr;

private:
    void end(bool cancelled);
    // Shared by every kind: they end alike.
    static ui::LRESULT proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                            ui::UINT_PTR id, ui::DWORD_PTR data);

    end_callback m_on_end;
    EndsOn m_ends_on;
    bool m_ended = false;
    bool m_destroying = false;
};

// Control names the window class of the editor.
template <class Control> class InplaceCtrlT : public InplaceCtrlBase {
public:
    // A new editor (deleted with its window); null when the window cannot be
    // made. setup fills it before it shows.
    static ui::HWND Create(end_callback on_end, ui::HWND parent, const ui::RECT& rect, int id,
                           ui::DWORD style, const std::string& text,
                           const std::function<void(ui::HWND)>& setup = {}) {
        auto* editor = new InplaceCtrlT(std::move(on_end));
        if (!editor->Make(Control::kClass, parent, rect, id, style, text)) {
            delete editor;
            return nullptr;
        }
        ui::HWND window = editor->m_hWnd;
        if (setup) setup(window);
        editor->Show();
        return window;
    }

private:
    using InplaceCtrlBase::InplaceCtrlBase;
};

struct InplaceEditClass {
    static constexpr const char* kClass = "Edit";
};
struct InplaceComboClass {
    static constexpr const char* kClass = "ComboBox";
};
struct InplaceDateTimeClass {
    static constexpr const char* kClass = "SysDateTimePick32";
};
using InplaceEdit = InplaceCtrlT<InplaceEditClass>;
using InplaceCombo = InplaceCtrlT<InplaceComboClass>;
using InplaceDateTime = InplaceCtrlT<InplaceDateTimeClass>;
