// The interface through which the Properties window drives its tabs, the
// kinds of tab it hosts, and the place where a tab of another module (the
// ReplayGain tab) is registered.
//
// Main thread, except that the last reference to a tab may be dropped on
// any thread: the tab's window is then destroyed later on the main thread.
#pragma once

#include "platform/ui/core/types.h"
#include "platform/ui/gdi/gdi_types.h"
#include "player/properties/state/properties_state.h"

#include <functional>
#include <memory>
#include <string>

namespace MultiProperties {

// The tabs in their order in the window; initialTab of the state is one of
// these.
enum propertiesTab_t : int { tabMetadata = 0, tabDetails = 1, tabReplayGain = 2, tabArtwork = 3 };

class IPropertiesTab {
public:
    using ptr = std::shared_ptr<IPropertiesTab>;

    // An operation the window does not call; tabs answer 0.
    virtual int reserved() { return 0; }
    // Adds the tab's selection commands to the Tools menu; true when it
    // added any.
    virtual bool appendSelectionMenu(ui::HMENU menu) = 0;
    // Runs a command id of the tab's menus; false for ids it does not know.
    virtual bool runCommand(unsigned id) = 0;
    virtual ui::HWND getWindow() = 0;
    virtual void setFocusToTab() = 0;
    // UTF-8.
    virtual std::string tabName() = 0;
    // Commands offered while another tab is current; true when it added any.
    virtual bool appendGlobalMenu(ui::HMENU) { return false; }
    virtual void setTabFont(ui::HFONT font) = 0;
    virtual bool wantsAlbumArt() { return false; }

    virtual ~IPropertiesTab() = default;
};

// Makes a tab's window as a child of parent over the state.
using tabMaker_t = std::function<IPropertiesTab::ptr(ui::HWND parent, const CPropertiesState::ptr& state)>;

// The ReplayGain tab comes from its own module; without a maker the window
// has three tabs. Main thread; set at start-up.
void register_replaygain_tab(tabMaker_t maker);
const tabMaker_t& replaygain_tab_maker();

// Wraps a tab so that its last release, on any thread, destroys the tab
// (and with it its window) on the main thread; at once when released there.
template <typename Tab, typename... Args> std::shared_ptr<Tab> make_properties_tab(Args&&... args);

// On the main thread (at once when called there): destroys the tab's window
// while the whole tab still answers its list's questions, then the tab.
void destroy_tab_on_main_thread(IPropertiesTab* tab);

template <typename Tab, typename... Args> std::shared_ptr<Tab> make_properties_tab(Args&&... args) {
    return std::shared_ptr<Tab>(new Tab(std::forward<Args>(args)...),
                                [](Tab* tab) { destroy_tab_on_main_thread(tab); });
}

} // namespace MultiProperties
