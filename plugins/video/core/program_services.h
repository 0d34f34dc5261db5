// Program services of the plug-in: the list of message maps offered every
// message of the service's window, message boxes (placed by the rule below)
// and window cloaking.
//
// Threads: the map list and CloakWindow belong to the main thread; while the
// services are active, calls from other threads do nothing. MessageBox runs
// on the calling thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugins/video/core/event_thread.h"
#include "sdk/service/service.h"

struct ScreenRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const ScreenRect&) const = default;
};

// The monitors a box is placed on.
class ScreenLayout {
public:
    virtual ~ScreenLayout() = default;
    // The work area of the monitor nearest to the rectangle.
    virtual ScreenRect NearestWorkArea(const ScreenRect& rect) const = 0;
};

// Where a message box goes: centred on its owner when the owner is visible
// and not minimised, else on the work area of the monitor nearest to the box
// (the owner's monitor when there is an owner); then moved inside that work
// area, right and bottom edges first, so that left and top win for a box
// larger than the area. Only the position changes.
ScreenRect PlaceMessageBox(const ScreenRect& box, const std::optional<ScreenRect>& visible_owner,
                           const std::optional<ScreenRect>& owner_window, const ScreenLayout& screens);

// Centres only the first message-box window ("#32770", not a child) that
// one box activates. One per box.
class MessageBoxCentring {
public:
    // True when this activation is the one to centre.
    bool OnActivate(const std::string& window_class, bool is_child);

private:
    bool m_done = false;
};

// How the plug-in's window module shows a box: owner a window of the window
// layer or null (the player's main window), caption already resolved; the
// answer is the button pressed. Set once as the module loads; without one a
// box goes to the player's box under the main window, unplaced.
using MessageBoxRunner = int (*)(const std::string& text, unsigned style, void* owner, const std::string& caption);
void SetMessageBoxRunner(MessageBoxRunner runner);

// Offered every message of the service's window, in list order.
class MessageMap {
public:
    virtual ~MessageMap() = default;
    // True when handled: later maps are not asked.
    virtual bool ProcessWindowMessage(uint32_t message, uintptr_t wparam, intptr_t lparam, intptr_t& result) = 0;
};

class BaseProgramStuff : public service_base {
    TAM_SERVICE_INTERFACE(BaseProgramStuff, service_base,
                          {0x686F2FDF, 0x1C38, 0x43CE, {0x9B, 0xEB, 0x68, 0x94, 0x9D, 0x08, 0x88, 0x19}})
public:
    // 3. Appends the map. Main thread.
    virtual void AddMessageMap(MessageMap* map) = 0;
    // 4. Removes the first entry of map; during a dispatch, after it. Main
    // thread.
    virtual void RemoveMessageMap(MessageMap* map) = 0;
    // 5. Shows text in the player's modal box with the style's buttons and
    // icon; owner none means the main window, caption none the plug-in's
    // name. Returns the button pressed (1 OK ... 7 No), once the box closed.
    virtual int MessageBox(const std::string& text, unsigned style, void* owner, const char* caption) = 0;
    // 6. Hides the window until the returned call runs; empty where windows
    // cannot be cloaked.
    virtual std::shared_ptr<event::Deferred> CloakWindow(void* window, event::Duration delay) = 0;
};

class BaseProgramStuffImpl : public BaseProgramStuff {
public:
    void AddMessageMap(MessageMap* map) override;
    void RemoveMessageMap(MessageMap* map) override;
    int MessageBox(const std::string& text, unsigned style, void* owner, const char* caption) override;
    std::shared_ptr<event::Deferred> CloakWindow(void* window, event::Duration delay) override;

    // Offers the message to the maps; true when one handled it.
    bool Dispatch(uint32_t message, uintptr_t wparam, intptr_t lparam, intptr_t& result);
    std::size_t MapCount() const { return m_maps.size(); }

private:
    std::vector<MessageMap*> m_maps;
    std::vector<MessageMap*> m_pending_removal;
    int m_dispatching = 0;
};

BaseProgramStuffImpl& TheProgramStuff();
