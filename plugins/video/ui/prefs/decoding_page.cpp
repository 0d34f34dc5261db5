// The Decoding tab's options, in the order they are initialised, applied
// and reset, and the page's own combo for the non-playback quality.
#include "plugins/video/ui/prefs/decoding_page.h"

#include <exception>

#include "platform/ui/controls/controls.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/criteria/providers/chains.h"
#include "plugins/video/criteria/providers/test_sets.h"
#include "plugins/video/criteria/test/test_dlg.h"
#include "plugins/video/tasks/history.h"

namespace options {

using namespace ui;

namespace {

constexpr int kConfigure = 32888;

// A provider's test window: the best stream of each cached item by the
// quality setting, or no entries and the reason there are none.
template <typename E> std::shared_ptr<cr::Test> ProviderTestWindow(std::vector<cr::TestEntry> (*build)()) {
    std::vector<cr::TestEntry> entries;
    // This text goes to the dialog even when the build succeeds; a caught exception replaces it
    // with its own message.
    std::string message = "UNEXPECTED";
    try {
        entries = build();
    } catch (const std::exception& e) {
        // When build throws, nothing has been assigned, so the dialog gets an empty list and the
        // text that says why.
        entries.clear();
        message = e.what();
    }
    return cr::MakeTestDlg(std::move(entries), std::make_shared<provider::ProviderPresenter<E>>(), message);
}

} // namespace

// Builds the three windows one after the other. A standard exception while the entries are
// collected costs only that window its entries: the other two are still built, and the page's
// constructor goes on.
DecodingPage::TestWindows DecodingPage::MakeTestWindows() {
    TestWindows windows;
    windows.decoder = ProviderTestWindow<provider::Audio>(&provider::AudioDecoderTestSet);
    std::vector<cr::TestEntry> streams;
    try {
        service_ptr_t<history::History> history = std_api_get<history::History>();
        streams = cr::CollectHistoryTests(*history);
    } catch (const std::exception&) {
        // Unlike ProviderTestWindow, this drops the exception's text: whatever the reason, the
        // window is left with no entries and the fixed message below.
        streams.clear();
    }
    windows.streams = cr::MakeTestDlg(std::move(streams), cr::mdesc::MediaSummary().Clone(),
                                      util::Tr(437, "There are no tracks in analysis cache"));
    windows.downloader = ProviderTestWindow<provider::Video>(&provider::VideoDownloaderTestSet);
    return windows;
}

// The options added here are run by Page, but m_other is not one of them. That is why get_state,
// apply, reset and OnCommand each deal with it by hand, and a change to how it takes part has to
// be made in all four.
DecodingPage::DecodingPage(service_ptr_t<preferences_page_callback> callback, ui_config_manager* config)
    : Page(std::move(callback), false, config),
      m_other("Audio Quality", settings::audio_quality_other, kConfigure) {
    using namespace settings;
    // Made before any entry, since the presenters are handed over as the entries are added. The
    // streams window is shared by three combos: playback quality, video quality and m_other.
    const TestWindows tests = MakeTestWindows();
    Bool& probe = add_bool(analysis_probe, res::dc_probe);
    // The label, the number box and its spin follow the probe check box together, so the limit
    // can't be edited while probing is off.
    for (int id : {res::dc_probe_limit_label, res::dc_probe_limit, res::dc_probe_limit_spin})
        EnableWhenChecked(probe, id);
    add_int(analysis_probe_limit, res::dc_probe_limit, res::dc_probe_limit_spin);
    add_int(analysis_history_size, res::dc_history, res::dc_history_spin);
    add_int(analysis_expiration, res::dc_expiration, res::dc_expiration_spin);
    add_criteria(audio_decoder, "Audio Decoder", res::dc_decoder, kConfigure)
        .combo()
        .set_presenter(tests.decoder);
    add_criteria(audio_quality_playback, "Audio Quality", res::dc_playback_quality, kConfigure)
        .combo()
        .set_presenter(tests.streams);
    m_override = &add_bool(audio_quality_override_other, res::dc_override_other);
    EnableWhenChecked(*m_override, res::dc_other_quality);
    m_override->subscribe([this](const bool& checked) {
        // The option can change while the page has no window; there is then no combo to fill or
        // empty, and OnInitDialog does the first fill.
        if (!m_hWnd) return;
        if (checked)
            m_other.refresh();
        else
            empty_other();
    });
    add_bool(video_strict, res::dc_strict);
    add_criteria(video_downloader, "Video Downloader", res::dc_downloader, kConfigure)
        .combo()
        .set_presenter(tests.downloader);
    add_criteria(video_quality, "Video Quality", res::dc_video_quality, kConfigure)
        .combo()
        .set_presenter(tests.streams);
    m_other.set_presenter(tests.streams);
}

platform::window_handle DecodingPage::get_wnd() {
    return detail::to_handle(m_hWnd);
}

// Reads the check box and not the stored setting, so a tick that has not been applied yet already
// counts. Without a window the answer is false, and m_other then stays out of get_state and apply.
bool DecodingPage::overriding() const {
    return m_hWnd &&
           ::ui::SendDlgItemMessage(m_hWnd, res::dc_override_other, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// reset calls this without testing for a window; the lookup then finds no control and nothing is
// sent.
void DecodingPage::empty_other() {
    if (HWND combo = ::ui::GetDlgItem(m_hWnd, res::dc_other_quality))
        ::ui::SendMessage(combo, CB_RESETCONTENT, 0, 0);
}

uint32_t DecodingPage::get_state() {
    uint32_t state = Page::get_state();
    // With the box clear, a choice left over in m_other must not light up Apply or Reset, so only
    // the state of Page's own options is returned.
    if (!overriding()) return state;
    if (m_other.is_changed()) state |= kChanged;
    if (m_other.is_not_default()) state |= kResettable;
    return state;
}

void DecodingPage::apply() {
    // With the box clear the combo's choice is not applied; the override flag itself is one of
    // Page's options and is applied just below.
    if (overriding()) m_other.apply_choice();
    Page::apply();
}

// Unlike apply, this resets m_other whether or not the box is checked. The combo is emptied before
// Page::reset, so that a refill by the override's subscriber during that call would not be wiped
// again.
void DecodingPage::reset() {
    m_other.reset_choice();
    empty_other();
    Page::reset();
}

LRESULT DecodingPage::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
    attach_dialog(m_hWnd);
    ::ui::SetWindowText(m_hWnd, LoadText(408).c_str());
    add_group_header(m_hWnd, res::dc_analysis_group);
    add_group_header(m_hWnd, res::dc_audio_group);
    add_group_header(m_hWnd, res::dc_video_group);
    // The combo has to be attached to its control before refresh fills it.
    m_other.SubclassWindow(::ui::GetDlgItem(m_hWnd, res::dc_other_quality));
    // The stored setting decides the first fill; later ones follow the check box through the
    // subscriber in the constructor.
    if (settings::audio_quality_override_other.get()) m_other.refresh();
    // Lets the message go on through the message map to Page, which is chained after this handler.
    handled = FALSE;
    return 0;
}

LRESULT DecodingPage::OnCommand(UINT, WPARAM wparam, LPARAM, BOOL& handled) {
    if (LOWORD(wparam) == res::dc_other_quality && HIWORD(wparam) == CBN_SELCHANGE) {
        // Page doesn't know this combo, so the page reports the new selection itself and the
        // message ends here. Other commands go on to Page.
        changed();
        return 0;
    }
    handled = FALSE;
    return 0;
}

} // namespace options
