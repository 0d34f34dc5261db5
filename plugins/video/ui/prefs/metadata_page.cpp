// The Metadata tab's options, in the order they are initialised, applied
// and reset. The pattern box is live only while titles are parsed.
#include "plugins/video/ui/prefs/metadata_page.h"

#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "plugins/video/core/settings.h"

namespace options {

using namespace ui;

// Page runs these options entirely; the page itself only adds the links between controls. The
// order of the calls is the order in which Page handles the options.
MetadataPage::MetadataPage(service_ptr_t<preferences_page_callback> callback, ui_config_manager* config)
    : Page(std::move(callback), false, config) {
    using namespace settings;
    auto& way =
        add(std::make_unique<EnumT<zu::input::MetaWay>>(meta_way, res::md_way, std::vector<int>{635, 636}));
    // The pattern's label and box are enabled for parse_title and disabled for any other value.
    // The option tells its subscribers, so the page needs no command handler for this.
    way.subscribe([this](const zu::input::MetaWay& value) {
        enable({res::md_pattern_label, res::md_pattern}, value == zu::input::MetaWay::parse_title);
    });
    add(std::make_unique<String>(meta_title_pattern, res::md_pattern));
    add_int(meta_cache_limit, res::md_cache_limit, res::md_cache_limit_spin);
    const auto destination = static_cast<int>(zu::cache::Destination::custom);
    add(std::make_unique<Dir<zu::cache::Destination>>(meta_cache_dst, meta_cache_path, res::md_cache_dir,
                                                      CustomChoiceBase::Choices{{454}, 33207, destination}));
    Bool& art = add_bool(album_art_enable, res::md_art_enable);
    // All the controls for album art, down to its cache folder, follow the one check box.
    for (int id : {res::md_art_black_areas, res::md_art_limit_label, res::md_art_limit,
                   res::md_art_limit_spin, res::md_art_cache_dir})
        EnableWhenChecked(art, id);
    add_bool(album_art_remove_black_areas, res::md_art_black_areas);
    add_int(album_art_cache_limit, res::md_art_limit, res::md_art_limit_spin);
    add(std::make_unique<Dir<zu::cache::Destination>>(album_art_cache_dst, album_art_cache_path,
                                                      res::md_art_cache_dir,
                                                      CustomChoiceBase::Choices{{455}, 33207, destination}));
}

platform::window_handle MetadataPage::get_wnd() {
    return detail::to_handle(m_hWnd);
}

void MetadataPage::enable(std::initializer_list<int> ids, bool on) {
    // The subscriber can run before the dialog exists; there is then nothing to enable.
    if (!m_hWnd) return;
    for (int id : ids)
        if (HWND control = ::ui::GetDlgItem(m_hWnd, id)) ::ui::EnableWindow(control, on ? TRUE : FALSE);
}

LRESULT MetadataPage::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
    // Ties the added options to the controls, which exist by now.
    attach_dialog(m_hWnd);
    ::ui::SetWindowText(m_hWnd, LoadText(409).c_str());
    add_group_header(m_hWnd, res::md_meta_group);
    add_group_header(m_hWnd, res::md_art_group);
    // Leaves the message unhandled so that Page, chained in the map, gets it too.
    handled = FALSE;
    return 0;
}

} // namespace options
