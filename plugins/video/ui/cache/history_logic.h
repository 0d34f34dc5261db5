// The analysis cache as a tree: a root per cache entry, oldest at the top,
// the entry's media below it filtered by a named "view.*" criterion and
// described in one line each; a context menu for the details of an entry
// or medium, aligned or plain lines, the filter, and wiping the cache. The
// popup window "Analysis Cache" hosts it (OpenCachePage).
//
// Main thread; the cache's notifications arrive there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/core/types.h"
#include "platform/ui/gdi/gdi_types.h"
#include "plugins/video/feeds/messages/history_logic.pb.h"
#include "plugins/video/tasks/history.h"

namespace zu::cache {

inline constexpr int kTreeId = 11811;
// The filter criteria in menu order.
extern const char* const kFilters[10];

class Logic : public history::Callback {
public:
    Logic(int tree_id, history::History& cache);
    ~Logic() override;

    void Attach(ui::HWND host);
    void Detach();
    // The host's WM_SIZE and WM_NOTIFY; true when taken.
    bool HandleMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, ui::LRESULT& result);
    void BuildMenu(ui::HMENU menu, uint32_t first) const;
    void OnMenuCommand(uint32_t command, uint32_t first);
    // The text the properties show for the selected item; empty without one.
    std::string PropertiesText();
    ui::HWND Tree() const { return m_tree; }
    // How often the media were described anew (tests).
    int Rebuilds() const { return m_rebuilds; }
    // Between the snapshot and the callback's registration (tests).
    static std::function<void()>& AttachHook();
    // Shows the properties (the text and the font it is shown in).
    using ShowText = std::function<void(ui::HWND owner, const std::string& text, ui::HFONT font)>;
    void SetShowText(ShowText show) { m_show = std::move(show); }

    void OnAdded(const std::shared_ptr<const history::Item>& item) override { OnAddedAt(item, 0); }
    void OnRemoved(int32_t n) override { OnRemovedAt(n, 0); }
    void OnAddedAt(const std::shared_ptr<const history::Item>& item, uint64_t change) override;
    void OnRemovedAt(int32_t n, uint64_t change) override;

protected:
    virtual pb::HistoryLogic& GetConfig() = 0;
    virtual ui::HFONT GetFont() = 0;

private:
    bool Fresh(uint64_t change);
    void AppendItem(const history::Item& item);
    void AddMedia(void* root, const history::Item& item);
    void Rebuild();
    void ApplyFont();
    void ShowProperties();

    const int m_treeId;
    history::History& m_cache;
    ui::HWND m_host = nullptr;
    ui::HWND m_tree = nullptr;
    ui::HFONT m_fixed = nullptr;
    uint64_t m_seen = 0; // the last change the tree holds
    int m_rebuilds = 0;
    ShowText m_show;
};

// Opens the "Analysis Cache" window; a second call brings it forward.
ui::HWND OpenCachePage(bool activate);
ui::HWND CachePageWindow();
void CloseCachePage();

} // namespace zu::cache
