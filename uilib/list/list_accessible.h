// What a screen reader sees of a list that draws its own rows: one
// accessible object per list window, made when a client first asks for the
// client object, whose children are the list's items (child id item + 1)
// followed by the extra children the list chooses to expose (child id
// items + k + 1). The list implements CListAccessibleHost; the object reads
// everything through it and knows nothing of lists. The host also raises
// the events clients follow (focus, selection, names, states).
//
// Owner thread: the list's. Only the object's reference count is atomic.
// Once the host is gone, an object a client still holds answers E_FAIL to
// every question that would read the list.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "foundation/zcl/containers/bit_array.h"
#include "platform/ui/core/accessibility.h"

class CListAccessibleObject;

class CListAccessibleHost {
public:
    static constexpr size_t none = SIZE_MAX;

    CListAccessibleHost();
    virtual ~CListAccessibleHost();
    CListAccessibleHost(const CListAccessibleHost&) = delete;
    CListAccessibleHost& operator=(const CListAccessibleHost&) = delete;

    // Operations, in slot order. Items count from 0; extra children too.
    virtual size_t acc_itemCount() const { return 0; }
    virtual ui::LONG acc_itemRole(size_t) const { return ui::ROLE_SYSTEM_LISTITEM; }
    virtual void acc_itemName(size_t, std::string& out) const { out.clear(); }
    virtual void acc_controlName(std::string& out) const;
    virtual size_t acc_focusItem() const { return none; }
    virtual bool acc_isItemSelected(size_t) const { return false; }
    virtual bool acc_isItemChecked(size_t) const { return false; }
    virtual bool acc_isItemVisible(size_t) const { return false; }
    virtual bool acc_itemDefaultAction(std::string&) const { return false; }
    virtual bool acc_doItemDefaultAction(size_t) { return false; }
    virtual void acc_setSelection(const zcl::bit_array&, const zcl::bit_array&) {}
    virtual void acc_setFocusItem(size_t) {}
    // Client coordinates.
    virtual bool acc_itemRect(size_t, ui::RECT&) const { return false; }
    virtual bool acc_itemDescription(size_t, std::string&) const { return false; }
    virtual size_t acc_itemAtPoint(ui::POINT) const { return none; }
    virtual ui::LONG acc_extraRole(size_t) const { return 0; }
    virtual size_t acc_extraCount() const { return 0; }
    virtual void acc_extraName(size_t, std::string& out) const { out.clear(); }
    virtual size_t acc_focusedExtra() const { return none; }
    virtual void acc_focusExtra(size_t) {}
    virtual bool acc_isExtraVisible(size_t) const { return false; }
    virtual bool acc_extraDescription(size_t, std::string&) const { return false; }
    virtual size_t acc_extraAtPoint(ui::POINT) const { return none; }
    virtual bool acc_isExtraFocusable(size_t) const { return false; }
    virtual bool acc_extraDefaultAction(size_t, std::string&) const { return false; }
    virtual bool acc_doExtraDefaultAction(size_t) { return false; }
    virtual bool acc_extraRect(size_t, ui::RECT&) const { return false; }
    virtual ui::HWND acc_extraWindow(size_t) const { return nullptr; }

    // WM_GETOBJECT: the object for OBJID_CLIENT (made on first use, with
    // EVENT_OBJECT_CREATE), DefWindowProc's answer for the others.
    ui::LRESULT acc_onGetObject(ui::WPARAM wparam, ui::LPARAM lparam);
    // WM_CREATE: the window the object answers for.
    void acc_onCreate(ui::HWND hwnd) { accWindow = hwnd; }
    // WM_DESTROY: EVENT_OBJECT_DESTROY and the host's reference dropped.
    void acc_onDestroy();

    // Event helpers; each does nothing before a client asked for the object.
    void accessibility_notify_items(const zcl::bit_array& mask, ui::DWORD event);
    void accessibility_notify(ui::DWORD event, ui::LONG child);
    void acc_notifyFocusItem(size_t item);
    void acc_notifyFocusExtra(size_t k);
    void acc_notifySelection(const zcl::bit_array& affected, const zcl::bit_array& status);
    bool acc_hasObject() const { return accWindow && object; }
    ui::HWND acc_window() const { return accWindow; }

private:
    ui::HWND accWindow = nullptr;
    CListAccessibleObject* object = nullptr; // one reference
    std::shared_ptr<bool> disconnected = std::make_shared<bool>(false);
};
