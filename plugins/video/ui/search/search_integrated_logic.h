// The integrated search strip's behaviour, apart from the panel that hosts
// it: a query box with suggestions, a line of option links, and a note that
// the space below is unused until the user dismisses it. Enter turns the
// text into a search item (or takes a typed address) for the destination
// playlist.
//
// Main thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/ui/core/types.h"
#include "platform/ui/gdi/gdi_types.h"
#include "plugins/video/feeds/messages/search_integrated_logic.pb.h"

namespace ss {
class SearchAutocomplete;
class SearchIntegrated;
} // namespace ss

namespace zu::search {

inline constexpr int kIntegratedQuery = 3101;
inline constexpr int kIntegratedOptions = 3103;
inline constexpr int kUnusedSpaceTip = 3105;

class SearchIntegratedLogic {
public:
    // What RunSearch hands on: one URL for the destination.
    using Start = std::function<void(const std::string& url, const pb::Destination& destination,
                                     const std::map<std::string, std::string>& properties)>;

    SearchIntegratedLogic();
    virtual ~SearchIntegratedLogic();
    SearchIntegratedLogic(const SearchIntegratedLogic&) = delete;
    SearchIntegratedLogic& operator=(const SearchIntegratedLogic&) = delete;

    void Create(ui::HWND panel);
    void Destroy();
    // True when the message was the logic's.
    bool ProcessMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, ui::LRESULT& result);
    void Layout();
    void RunSearch();
    void ShowOptionsMenu();
    void UpdateOptionsText();
    void UpdateFonts();
    void DismissTip();
    // The feed process by default.
    void SetStart(Start start) { m_start = std::move(start); }
    bool TipVisible() const;

protected:
    virtual pb::SearchIntegratedLogic& State() = 0;
    virtual ui::HFONT Font() = 0;

private:
    void TipRule();

    ui::HWND m_panel = nullptr;
    ui::HWND m_query = nullptr;
    ui::HWND m_options = nullptr;
    ui::HWND m_tip = nullptr;
    bool m_tipDismissed = false;
    bool m_screenReader = false;
    std::string m_currentQuery;
    std::unique_ptr<ss::SearchAutocomplete> m_suggestions;
    std::shared_ptr<ss::SearchIntegrated> m_search;
    Start m_start;
};

} // namespace zu::search
