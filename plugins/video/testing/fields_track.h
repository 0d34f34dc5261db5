// A track of the outside lyrics component's searches whose fields the
// player's own title formatting reads (the program links the player's
// title-formatting module). Header only.
#pragma once

#include <map>
#include <string>

#include "sdk/metadb/metadb_handle.h"
#include "sdk/titleformat/titleformat.h"

namespace fake_lyrics {

class FieldsTrack : public metadb_handle {
public:
    std::map<std::string, std::string> fields;
    playable_location location{"/music/a.flac", 0};

    class Hook : public titleformat_hook {
    public:
        explicit Hook(const std::map<std::string, std::string>& f) : m_fields(f) {}
        bool process_field(titleformat_text_out* out, const char* name, std::size_t length,
                           bool& found) override {
            const auto it = m_fields.find(std::string(name, length));
            found = it != m_fields.end();
            if (found) out->write(titleformat_inputtypes::meta, it->second.c_str(), it->second.size());
            return found;
        }
        bool process_function(titleformat_text_out*, const char*, std::size_t,
                              titleformat_hook_function_params*, bool& found) override {
            found = false;
            return false;
        }

    private:
        const std::map<std::string, std::string>& m_fields;
    };

    const playable_location& get_location() const override { return location; }
    bool format_title(titleformat_hook*, zcl::string_base& out, titleformat_object* script,
                      titleformat_output_filter* filter) override {
        Hook hook(fields);
        script->run(&hook, out, filter);
        return true;
    }
    void lock_info_scope() override {}
    void unlock_info_scope() override {}
    tamberlyne_io::t_filestats get_file_stats() override { return {}; }
    bool has_info() override { return false; }
    bool copy_info(file_info&) override { return false; }
    bool peek_info(const file_info*&) override { return false; }
    bool is_info_loaded() override { return false; }
    bool get_info(file_info&) override { return false; }
    bool get_info_locked(const file_info*&) override { return false; }
    bool format_title_from_info(const file_info&, titleformat_hook*, zcl::string_base&, titleformat_object*,
                                titleformat_output_filter*) override {
        return false;
    }
    bool format_title_nonlocking(titleformat_hook*, zcl::string_base&, titleformat_object*,
                                 titleformat_output_filter*) override {
        return false;
    }
    bool format_title_from_external_info_nonlocking(const file_info&, titleformat_hook*, zcl::string_base&,
                                                    titleformat_object*,
                                                    titleformat_output_filter*) override {
        return false;
    }
    bool copy_browse_info(file_info&, tamberlyne_io::t_filetimestamp&) override { return false; }
    bool peek_browse_info(const file_info*&, tamberlyne_io::t_filetimestamp&) override { return false; }
    metadb_info_container::ptr info_or_empty() override { return {}; }
    bool info_record(metadb_info_container::ptr& out) override {
        out.release();
        return false;
    }
    metadb_info_container::ptr get_full_info_ref() override { return {}; }
    bool get_info_ref(metadb_info_container::ptr& out) override { return info_record(out); }
    void info_and_browse_records(metadb_info_container::ptr& info,
                                 metadb_info_container::ptr& browse) override {
        info.release();
        browse.release();
    }
    metadb_v2_rec_t get_record() override { return {}; }
};

} // namespace fake_lyrics
