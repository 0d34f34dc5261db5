// What the plug-in's two preferences pages share: a child dialog of the
// preferences dialog that is destroyed once when the last reference goes,
// the changed flag with its one notification, and the dialog procedure that
// hands the page its messages. Main thread.
#pragma once

#include "platform/ui/controls/dialog.h"
#include "sdk/preferences_page.h"

#include <atomic>

namespace tlyn::UPnP {

class upnpPage : public preferences_page_instance {
public:
    platform::window_handle get_wnd() override;
    // Makes the page's dialog from the template. Throws exception_win32 when
    // it cannot be made.
    void create(ui::HWND parent, int templateId);

protected:
    explicit upnpPage(service_ptr_t<preferences_page_callback> callback);
    ~upnpPage();

    // WM_INITDIALOG, with the window known.
    virtual void init() = 0;
    // Every later message up to WM_DESTROY included; true when taken. After
    // WM_DESTROY the page has no window and gets no message.
    virtual bool message(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) = 0;

    // Sets the changed flag once the page is initialized; the first time it
    // tells the preferences dialog.
    void markChanged();

    ui::HWND item(int id) const;
    bool checked(int id) const;
    void check(int id, bool on);

    ui::HWND m_window = nullptr;
    bool m_changed = false;
    bool m_initialized = false;

private:
    static ui::INT_PTR proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam);

    service_ptr_t<preferences_page_callback> m_callback;
    // The window is destroyed only once, whoever gets there first.
    std::atomic<bool> m_destroying{false};
};

} // namespace tlyn::UPnP
