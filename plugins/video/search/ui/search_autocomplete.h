// Completions for a search box: while the user types, the typed text is
// sent to the suggestion host over HTTPS, and the suggestions of the reply
// (a JSONP call) are shown in a small list under the box, which keeps the
// keyboard focus. Down and Up walk the list into the box, Enter searches,
// Escape closes only the list.
//
// Main thread; the reply is read on the HTTP worker, which hands it to the
// box's thread and waits.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/core/types.h"
#include "plugins/video/inet/http/request.h"

namespace ss {

// The suggestion request for text.
std::string SuggestionUrl(const std::string& text);
// Every byte outside the unreserved characters as "%XX".
std::string PercentEncode(const std::string& text);
// The suggestions of a reply: the JSON between the first "(" after the
// callback name and the last ")", an array whose first array element holds
// the suggestions, each the first text of its array. None when the reply is
// not such a call.
std::optional<std::vector<std::string>> ParseSuggestions(const std::string& reply);

// The body of a suggestion reply, read into its suggestions when it ends.
class GetJsonAutocomplete : public inet::IGetData {
public:
    uint64_t Write(const void* data, uint64_t size, bool& pause) override;
    bool Finish() override;
    const std::vector<std::string>& Suggestions() const { return m_suggestions; }

private:
    std::string m_text;
    std::vector<std::string> m_suggestions;
};

// Hands the result to a window on its thread (kSuggestionsReady, the
// handler as wParam, the result as lParam) when the window still exists.
class ResultToHwnd : public inet::ResultHandler {
public:
    explicit ResultToHwnd(ui::HWND window) : m_window(window) {}
    void OnResult(const inet::Result& result) override;

private:
    ui::HWND m_window;
};

inline constexpr ui::UINT kSuggestionsReady = ui::WM_APP + 340;
inline constexpr ui::UINT kHideSuggestions = ui::WM_APP + 360;

class SearchAutocomplete {
public:
    // Hands a request to the HTTP service; false when it was not taken.
    using Submit = std::function<bool(const inet::Request&)>;

    // The test may be empty (always enabled); submit empty: the plug-in's
    // HTTP manager.
    SearchAutocomplete(ui::HWND edit, std::function<bool()> enabled, Submit submit = {});
    virtual ~SearchAutocomplete();
    SearchAutocomplete(const SearchAutocomplete&) = delete;
    SearchAutocomplete& operator=(const SearchAutocomplete&) = delete;

    // The owner calls it whenever the box's text changed.
    void Request();
    // Forgets the current request and closes the list.
    void Cancel();
    void UpdateFont();
    ui::HWND List() const { return m_list; }

private:
    static ui::LRESULT EditProc(ui::HWND, ui::UINT, ui::WPARAM, ui::LPARAM, ui::UINT_PTR, ui::DWORD_PTR);
    static ui::LRESULT ListProc(ui::HWND, ui::UINT, ui::WPARAM, ui::LPARAM, ui::UINT_PTR, ui::DWORD_PTR);
    void OnReply(ui::WPARAM handler, const inet::Result& result);
    void Show(const std::vector<std::string>& suggestions);
    void CopyEntry(int index);
    void Step(int direction);

    std::shared_ptr<GetJsonAutocomplete> m_sink;
    std::shared_ptr<ResultToHwnd> m_handler;
    std::string m_lastText;
    ui::HWND m_edit = nullptr;
    std::function<bool()> m_enabled;
    Submit m_submit;
    bool m_settingText = false;
    ui::HWND m_list = nullptr;
};

} // namespace ss
