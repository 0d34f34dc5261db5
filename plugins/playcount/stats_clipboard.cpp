// The statistics clipboard: its block, the copy and the confirmed paste.
#include "plugins/playcount/stats_clipboard.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "foundation/zcl/format.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/exchange/clipboard.h"
#include "platform/ui/core/exchange/global_memory.h"
#include "plugins/playcount/stats_keys.h"
#include "plugins/playcount/stats_op.h"
#include "plugins/playcount/stats_sync.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"
#include "sdk/titleformat/titleformat.h"
#include "sdk/ui/modal_dialog.h"
#include "sdk/ui/popup_message.h"

namespace playcount {

namespace {

// Four 8-byte fields and one 4-byte rating. stats_block and stats_from_block both rely on this
// size and on the same field order, so all three have to change together.
constexpr std::size_t record_bytes = 36;
// Caps the preview in the confirmation: of 8 records, 5 are listed and the text ends with "(3
// more...)".
constexpr std::size_t listed_records = 5;

// Writes the lowest byte first whatever the byte order of the machine: 0x0102 in 4 bytes becomes
// 02 01 00 00.
void put(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The inverse of put. It checks no bounds, so the caller must know that the bytes are there.
uint64_t get(const uint8_t* p, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<uint64_t>(p[i]) << (8 * i);
    return value;
}

// A time of zero stands for no time and is shown as N/A.
std::string time_text(uint64_t time) {
    return time ? std::string(zcl::filetime_to_text(time).c_str()) : "N/A";
}

std::string rating_text(uint32_t rating) {
    if (rating == rating_none) return "N/A";
    // Maps the rating to 0 to 5 stars: 42 gives 252 >> 8 = 0, 43 gives 258 >> 8 = 1, and 255 gives
    // 1530 >> 8 = 5. The product is taken in 64 bits because a pasted rating can be any 32-bit
    // value; the cap holds larger ones at five.
    const uint32_t stars = std::min<uint64_t>(5, (static_cast<uint64_t>(rating) * 6) >> 8);
    return std::string(stars, '*');
}

// Pairs record i with track i, so the caller must have checked that both lists have the same
// length.
std::string confirmation_text(const metadb_handle_list_t& tracks,
                              const std::vector<t_playback_stats>& records) {
    service_ptr_t<titleformat_object> script;
    titleformat_compiler::get()->compile(script, "%title%");
    std::string text = "Importing the following data will overwrite the current playback statistics:\n\n";
    for (std::size_t i = 0; i < records.size() && i < listed_records; ++i) {
        const t_playback_stats& r = records[i];
        zcl::stringLite title;
        tracks[i]->format_title(nullptr, title, script.get_ptr(), nullptr);
        text += "Item: ";
        text += title.c_str();
        text += "\nPlayed " + std::to_string(r.count) + " times, first: " + time_text(r.first_played) +
                ", last: " + time_text(r.last_played) + ", added: " + time_text(r.added) +
                ", rating: " + rating_text(r.rating) + "\n\n";
    }
    if (records.size() > listed_records)
        text += "(" + std::to_string(records.size() - listed_records) + " more...)\n";
    return text;
}

uint32_t ask(const std::string& message, uint32_t buttons) {
    popup_message_v3::query q;
    q.title = playcount_title;
    q.message = message.c_str();
    q.buttons = buttons;
    q.defaultButton = buttons;
    q.icon = popup_icon::none;
    return std_api_get<popup_message_v3>()->show_query(q);
}

// Copies the format's block out of the clipboard; empty without one.
std::optional<std::vector<uint8_t>> clipboard_block() {
    // Asked for before the clipboard is opened: it can throw, and would then leave the clipboard
    // open.
    const unsigned format = clipboard_stats_format();
    if (!ui::OpenClipboard(nullptr)) throw tamberlyne_io::exception_io("The clipboard is busy");
    std::optional<std::vector<uint8_t>> out;
    // The memory still belongs to the clipboard, so it is copied before the clipboard is closed
    // and is not freed here.
    if (ui::HGLOBAL mem = ui::GetClipboardData(format)) {
        const std::size_t size = ui::GlobalSize(mem);
        const auto* bytes = static_cast<const uint8_t*>(ui::GlobalLock(mem));
        // Memory that cannot be locked gives an empty block, not a missing one; stats_from_block
        // then refuses it as too short.
        out.emplace(bytes, bytes + (bytes ? size : 0));
        if (bytes) ui::GlobalUnlock(mem);
    }
    ui::CloseClipboard();
    return out;
}

} // namespace

// Registers the name once and keeps the number. A failed attempt leaves zero behind, so the next
// call tries again.
unsigned clipboard_stats_format() {
    static unsigned format = 0;
    if (!format) format = ui::RegisterClipboardFormat(clipboard_stats_format_name);
    if (!format) throw tamberlyne_io::exception_io("The statistics clipboard format cannot be registered");
    return format;
}

// The block is a 4-byte record count followed by the records, so two records take 4 + 2 * 36 = 76
// bytes. It names no tracks; a paste matches records to tracks by position alone.
std::vector<uint8_t> stats_block(const std::vector<t_playback_stats>& records) {
    if (records.size() > UINT32_MAX) throw zcl::exception_overflow();
    std::vector<uint8_t> out;
    out.reserve(4 + record_bytes * records.size());
    put(out, records.size(), 4);
    for (const t_playback_stats& r : records) {
        put(out, r.count, 8);
        put(out, r.first_played, 8);
        put(out, r.last_played, 8);
        put(out, r.added, 8);
        put(out, r.rating, 4);
    }
    return out;
}

std::vector<t_playback_stats> stats_from_block(const uint8_t* data, std::size_t size) {
    if (size < 4) throw tamberlyne_io::exception_io_data_truncation();
    // Held in 64 bits so that 36 times the largest 4-byte count cannot wrap round and match a
    // small block by accident. Once the sizes agree, the vector below can hold no more records
    // than the block really has.
    const uint64_t n = get(data, 4);
    // The count is checked against the size before anything is read, so a
    // damaged block can neither overrun nor be taken in part.
    if (size != 4 + record_bytes * n)
        throw tamberlyne_io::exception_io_data("Statistics block of a wrong size");
    std::vector<t_playback_stats> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Skips the count and the records before this one: record 1 starts at byte 40.
        const uint8_t* p = data + 4 + record_bytes * i;
        out[i].count = get(p, 8);
        out[i].first_played = get(p + 8, 8);
        out[i].last_played = get(p + 16, 8);
        out[i].added = get(p + 24, 8);
        out[i].rating = static_cast<uint32_t>(get(p + 32, 4));
    }
    return out;
}

void copyStatsToClipboard(const metadb_handle_list_t& tracks) {
    core_api::ensure_main_thread();
    try {
        std::vector<t_playback_stats> records;
        records.reserve(tracks.get_count());
        for (std::size_t i = 0; i < tracks.get_count(); ++i)
            records.push_back(stats_for_handle(*tracks[i]));
        // The records, the block and the format are ready before the clipboard is opened, so a
        // failure in any of them leaves it untouched.
        const std::vector<uint8_t> block = stats_block(records);
        const unsigned format = clipboard_stats_format();
        if (!ui::OpenClipboard(nullptr)) return;
        ui::HGLOBAL mem = ui::global_from_bytes(block);
        // The clipboard owns the memory once it has accepted it, so it is freed here only after a
        // refusal.
        if (mem && !ui::SetClipboardData(format, mem)) ui::GlobalFree(mem);
        ui::CloseClipboard();
    } catch (const std::exception&) {
        // A busy clipboard or no memory: the copy just does not happen.
    }
}

// Nothing is written until the block has been read whole, its count matches the selection and the
// user has pressed OK. True means that the records were handed on for merging; every earlier exit
// returns false.
bool pasteStatsFromClipboard(const metadb_handle_list_t& tracks) {
    core_api::ensure_main_thread();
    // The steps below may open a dialog, so when one is already up the user is pointed to that one
    // instead.
    if (!ModalDialog_CanCreateNew()) {
        ModalDialog_PokeExisting();
        return false;
    }
    std::vector<t_playback_stats> records;
    try {
        const std::optional<std::vector<uint8_t>> block = clipboard_block();
        if (!block) {
            ui::MessageBeep(0);
            return false;
        }
        // A damaged block ends in the same beep as a missing one or a busy clipboard, with no
        // track changed.
        records = stats_from_block(block->data(), block->size());
    } catch (const std::exception&) {
        ui::MessageBeep(0);
        return false;
    }
    if (records.size() != tracks.get_count()) {
        ask("The clipboard holds the playback statistics of " + std::to_string(records.size()) +
                " tracks. Select the same number of tracks to paste them.",
            popup_message_v3::buttonOK);
        return false;
    }
    if (ask(confirmation_text(tracks, records),
            popup_message_v3::buttonOK | popup_message_v3::buttonCancel) != popup_message_v3::buttonOK)
        return false;

    // A track selected twice keeps the record of its later position.
    std::map<metadb_handle*, std::pair<metadb_handle_ptr, t_playback_stats>> by_track;
    // For tracks A, B, A with records 1, 2, 3 the third pass overwrites the first, and A ends up
    // with record 3. The map is keyed by address, so the pairs below follow that order and not the
    // selection.
    for (std::size_t j = 0; j < records.size(); ++j)
        by_track[tracks[j].get_ptr()] = {tracks[j], records[j]};
    std::vector<std::pair<metadb_handle_ptr, t_playback_stats>> pairs;
    for (const auto& [track, pair] : by_track)
        pairs.push_back(pair);
    merge_handle_records(pairs, PCDB::merge_replace);
    // The rating form writes with the options a paste uses.
    auto_stamp_tags(tracks, 1);
    return true;
}

} // namespace playcount
