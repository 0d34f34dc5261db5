// The Decoding tab: stream probing and the analysis cache, the criteria
// entries that choose the audio decoder, the audio quality for playback and
// for other uses, the video downloader and the video quality. The
// non-playback quality's combo is the page's own: it takes part only while
// its check box is checked. Main thread.
#pragma once

#include <memory>

#include "platform/ui/wtl/CDialogImpl.h"
#include "platform/ui/wtl/message_map.h"
#include "plugins/video/ui/options/criteria_combo.h"
#include "plugins/video/ui/options/options.h"
#include "plugins/video/ui/prefs/prefs_resources.h"

namespace cr {
class Test;
}

namespace options {

class DecodingPage : public ui::CDialogImpl<DecodingPage>, public Page {
public:
    enum { IDD = res::decoding_page };
    static ui::HINSTANCE GetResourceInstance() { return res::module(); }

    explicit DecodingPage(service_ptr_t<preferences_page_callback> callback,
                          ui_config_manager* config = nullptr);

    platform::window_handle get_wnd() override;
    uint32_t get_state() override;
    void apply() override;
    void reset() override;

    // The non-playback quality's combo.
    CriteriaComboBox& other_quality() { return m_other; }

    // The three test windows the criteria editors are handed, built from
    // the analysis cache when the page is made: the decoder's, every
    // stream's, the downloader's.
    struct TestWindows {
        std::shared_ptr<cr::Test> decoder;
        std::shared_ptr<cr::Test> streams;
        std::shared_ptr<cr::Test> downloader;
    };
    static TestWindows MakeTestWindows();

    BEGIN_MSG_MAP(DecodingPage)
    MESSAGE_HANDLER(ui::WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(ui::WM_COMMAND, OnCommand)
    CHAIN_MSG_MAP(Page)
    END_MSG_MAP()

private:
    ui::LRESULT OnInitDialog(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnCommand(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    bool overriding() const;
    void empty_other();

    CriteriaComboBox m_other;
    Bool* m_override = nullptr;
};

} // namespace options
