// A component for end-to-end checks of the clipboard commands, appending to
// the file named by TAMBERLYNE_CLIPBOARD_PROBE: a line "selected N" whenever
// items are added to or selected in the active playlist (N: its selected
// items then), and when the program quits a line "clipboard" followed by the
// text on the program's clipboard, exactly as it is there. Without that
// variable it writes nothing.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/ui/core/exchange/clipboard.h"
#include "sdk/playlist/playlist.h"
#include "sdk/service/component.h"
#include "sdk/service/initquit.h"

namespace {

void write(const std::string& text) {
    const char* path = std::getenv("TAMBERLYNE_CLIPBOARD_PROBE");
    if (path == nullptr || *path == '\0') return;
    if (FILE* f = std::fopen(path, "ab")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

class count_selected final : public playlist_enum_callback {
public:
    bool on_item(std::size_t, const metadb_handle_ptr&, bool selected) override {
        if (selected) ++count;
        return true;
    }
    std::size_t count = 0;
};

void report_selection() {
    playlist_manager::ptr manager;
    if (!std_api_try_get(manager)) return;
    const std::size_t active = manager->get_active_playlist();
    count_selected selected;
    if (active != SIZE_MAX) manager->playlist_enum_items(active, selected, zcl::bit_array_true());
    write("selected " + std::to_string(selected.count) + "\n");
}

class selection_reporter : public playlist_callback_empty<playlist_callback_static> {
public:
    uint32_t get_flags() override { return playlist_flag_items_added | playlist_flag_items_selection_change; }
    void on_items_added(std::size_t, std::size_t, const metadb_handle_list_t&, const zcl::bit_array&) override {
        report_selection();
    }
    void on_items_selection_change(std::size_t, const zcl::bit_array&, const zcl::bit_array&) override {
        report_selection();
    }
};

service_factory_single_t<selection_reporter> g_selection_reporter;

service_factory_single_t<initquit_from_functions> g_clipboard_reporter(nullptr, [] {
    std::optional<std::string> text;
    if (ui::OpenClipboard(nullptr)) {
        text = ui::get_clipboard_text();
        ui::CloseClipboard();
    }
    write("clipboard\n" + text.value_or(""));
});

} // namespace

TAM_DECLARE_COMPONENT_VERSION("Clipboard probe", "1.0", "")
TAM_COMPONENT_ENTRY()
