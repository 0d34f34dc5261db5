/*
 * Places the info filters between the program and whatever an input opened. active_filters builds
 * the ordered list of enabled filters, and wrap hands it, with the opened object, to a wrapper
 * that runs the filters after reads and before writes. Where there is no inner object to write
 * through, open_stored_info_writer and open_stored_art build objects whose changes go to the
 * filters that store info themselves. Wrappers answer service queries by hand, so that a caller
 * can obtain only the decoder, writer or editor revisions the inner object supports.
 */
#include "player/playback/input/info_filters.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>

#include "sdk/service/abort_callback.h"
#include "sdk/ui/album_art.h"

namespace tlyn {

namespace {

// Counting for the wrappers, which answer queries by hand: each wrapper
// implements two interface chains and answers only part of one of them.
template <typename X> class counted final : public X {
public:
    template <typename... A> explicit counted(A&&... args) : X(std::forward<A>(args)...) {}
    // Relaxed is enough for taking a reference, since the caller must already hold a valid
    // pointer.
    int add_ref() noexcept override { return m_count.fetch_add(1, std::memory_order_relaxed) + 1; }
    int release() noexcept override {
        // fetch_sub returns the old count, so the last release sees 1 - 1 = 0 and deletes. acq_rel
        // makes the other threads' writes to the object visible before the destructor runs. The
        // result is kept in a local because the member is gone after the delete.
        const int now = m_count.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (now == 0) delete this;
        return now;
    }
    // query is not virtual: X's own overload for service queries is bound here at compile time.
    bool service_query(service_ptr& out, const GUID& guid) override { return X::query(out, guid); }

private:
    // Starts at zero, so a new object belongs to nobody until the first smart pointer takes it to
    // 1.
    std::atomic<int> m_count{0};
};

// The inner cast picks one interface chain before going down to service_base. A wrapper with two
// chains has more than one way there, and a direct cast would be ambiguous.
template <typename I, typename Self> bool answer(service_ptr& out, Self* self) {
    out = static_cast<service_base*>(static_cast<I*>(self));
    return true;
}

// Filters run in list order on the same info, so each one sees what those before it changed.
void run_read_filters(const info_filter_list& filters, const char* path, uint32_t subsong, file_info& info,
                      abort_callback& abort) {
    const playable_location location(path, subsong);
    for (const auto& filter : filters)
        filter->filter_read_info(location, info, abort);
}

// A writer or decoder chain that also answers the second reader revision.
template <typename Chain> class with_reader_v2 : public Chain, public input_info_reader_v2 {};

// The info-reader side every info wrapper shares. Primary is the chain that
// answers for input_info_reader.
template <typename Base, typename Primary> class info_wrapper_base : public Base {
public:
    info_wrapper_base(service_ptr_t<input_info_reader> inner, const char* path, info_filter_list filters)
        : m_inner(std::move(inner)), m_path(path), m_filters(std::move(filters)) {}

    uint32_t get_subsong_count() override { return m_inner->get_subsong_count(); }
    uint32_t get_subsong(uint32_t index) override { return m_inner->get_subsong(index); }
    // The filters amend what the inner reader delivered. If the reader throws, none of them runs.
    void get_info(uint32_t subsong, file_info& info, abort_callback& abort) override {
        m_inner->get_info(subsong, info, abort);
        run_read_filters(m_filters, m_path.c_str(), subsong, info, abort);
    }
    t_filestats get_file_stats(abort_callback& abort) override { return m_inner->get_file_stats(abort); }
    t_filestats2 get_file_stats_ex(uint32_t flags, abort_callback& abort) override {
        t_filestats2 out;
        // The helper accepts a plain reader, which is why the wrappers can offer the second reader
        // revision without checking that the inner object has it.
        input_info_reader_get_stats2(*m_inner, out, m_path.c_str(), flags, abort);
        return out;
    }

protected:
    // Shared tail of the wrappers' queries. The plain reader is answered through Primary, because
    // a writer or decoder wrapper reaches input_info_reader along both of its chains and one has
    // to be chosen.
    bool query_reader(service_ptr& out, const GUID& guid) {
        if (guid == input_info_reader_v2::class_guid) return answer<input_info_reader_v2>(out, this);
        if (guid == input_info_reader::class_guid) return answer<Primary>(out, this);
        return false;
    }

    service_ptr_t<input_info_reader> m_inner;
    zcl::stringLite m_path;
    info_filter_list m_filters;
};

// Wraps an object that can only be read; a single chain answers for both reader revisions.
class reader_wrapper : public info_wrapper_base<input_info_reader_v2, input_info_reader_v2> {
public:
    using info_wrapper_base::info_wrapper_base;
    bool query(service_ptr& out, const GUID& guid) { return query_reader(out, guid); }
};

// Filters each tag update before it reaches the inner writer, and commits only when an update got
// through. m_level is the writer revision of the inner object, 1 or 2.
class writer_wrapper : public info_wrapper_base<with_reader_v2<input_info_writer_v2>, input_info_writer_v2> {
public:
    // The base is built before the members, so inner is copied into it first and moved into
    // m_writer last. Both pointers refer to the same object.
    writer_wrapper(service_ptr_t<input_info_writer> inner, int level, const char* path,
                   info_filter_list filters)
        : info_wrapper_base(inner, path, std::move(filters)), m_writer(std::move(inner)), m_level(level) {}

    bool query(service_ptr& out, const GUID& guid) {
        if (guid == input_info_writer::class_guid) return answer<input_info_writer_v2>(out, this);
        // strip_tags exists in the class whatever the inner writer can do. Refusing this GUID at
        // level 1 keeps callers from reaching it through a query, so the forced query in
        // strip_tags finds its interface.
        if (guid == input_info_writer_v2::class_guid && m_level >= 2)
            return answer<input_info_writer_v2>(out, this);
        return query_reader(out, guid);
    }

    void update_info(uint32_t subsong, const file_info& info, abort_callback& abort) override {
        // The caller's info is const and filters may edit what they are given, so they work on a
        // copy, and the copy is what gets written.
        file_info_impl copy;
        copy.copy_from(info);
        const playable_location location(m_path.c_str(), subsong);
        for (const auto& filter : m_filters)
            // A veto drops this write silently: the filter has taken care of
            // the info its own way.
            if (!filter->filter_write_info(location, copy, abort)) return;
        m_writer->update_info(subsong, copy, abort);
        // Set only after a write succeeded. If subsong 0 is written and subsong 1 vetoed, commit
        // still runs for subsong 0; if both are vetoed, the inner writer is never asked to commit.
        m_dirty = true;
    }
    void commit(abort_callback& abort) override {
        if (!m_dirty) return;
        // Cleared before the call, so a commit that throws is not repeated by a second commit
        // without a new update.
        m_dirty = false;
        m_writer->commit(abort);
    }
    void strip_tags(abort_callback& abort) override {
        // Filters hear of the strip before it happens, while the tags are still in place.
        for (const auto& filter : m_filters)
            filter->before_writer_v2_operation(m_path.c_str(), abort);
        // Updates made before the strip no longer count: a later commit does nothing until
        // update_info writes again.
        m_dirty = false;
        service_ptr_t<input_info_writer_v2> v2;
        service_query_forced(v2, m_writer);
        v2->strip_tags(abort);
    }

private:
    service_ptr_t<input_info_writer> m_writer;
    const int m_level;
    bool m_dirty = false;
};

// Passes decoding through to the inner decoder and lets filters see the info that changes during
// playback. m_level runs from 1 for a plain decoder to 5 for input_decoder_v5.
class decoder_wrapper : public info_wrapper_base<with_reader_v2<input_decoder_v5>, input_decoder_v5> {
public:
    decoder_wrapper(service_ptr_t<input_decoder> inner, int level, const char* path, info_filter_list filters)
        : info_wrapper_base(inner, path, std::move(filters)), m_decoder(std::move(inner)), m_level(level) {
        // These pointers may stay empty for an older decoder. The methods further down use them
        // without a test and rely on query refusing the revisions above m_level.
        m_decoder.service_query_t(m_v2);
        m_decoder.service_query_t(m_v3);
        m_decoder.service_query_t(m_v4);
        m_decoder.service_query_t(m_v5);
    }

    bool query(service_ptr& out, const GUID& guid) {
        const GUID* levels[] = {&input_decoder::class_guid, &input_decoder_v2::class_guid,
                                &input_decoder_v3::class_guid, &input_decoder_v4::class_guid,
                                &input_decoder_v5::class_guid};
        // With m_level 3, the first three GUIDs are answered; v4 and v5 fall through to
        // query_reader, which returns false for them.
        for (int i = 0; i < m_level; ++i)
            if (guid == *levels[i]) return answer<input_decoder_v5>(out, this);
        return query_reader(out, guid);
    }

    void initialize(uint32_t subsong, uint32_t flags, abort_callback& abort) override {
        m_decoder->initialize(subsong, flags, abort);
        // Decode filters are opened for one location, so those of the previous subsong go before
        // new ones are opened. This happens after the decoder's own initialize, so a subsong that
        // fails there opens no filters.
        m_decode_filters.clear();
        const playable_location location(m_path.c_str(), subsong);
        for (const auto& filter : m_filters) {
            service_ptr_t<info_filter_v2> v2;
            // Only filters of the second revision can follow decoding. One that returns no decode
            // filter for this location is left out, so the list holds valid pointers only.
            if (!filter.service_query_t(v2)) continue;
            service_ptr_t<info_filter_decode> decode = v2->open_decode_filter(location, abort);
            if (decode.is_valid()) m_decode_filters.push_back(std::move(decode));
        }
    }
    bool run(audio_chunk& chunk, abort_callback& abort) override { return m_decoder->run(chunk, abort); }
    void seek(double seconds, abort_callback& abort) override { m_decoder->seek(seconds, abort); }
    bool can_seek() override { return m_decoder->can_seek(); }
    bool get_dynamic_info(file_info& info, double& offset) override {
        // False means the decoder has nothing to report, and then the filters are not called.
        // Otherwise they amend its info in list order.
        if (!m_decoder->get_dynamic_info(info, offset)) return false;
        for (const auto& decode : m_decode_filters)
            decode->on_dynamic_info(info);
        return true;
    }
    bool get_dynamic_info_track(file_info& info, double& offset) override {
        if (!m_decoder->get_dynamic_info_track(info, offset)) return false;
        for (const auto& decode : m_decode_filters)
            decode->on_dynamic_info_track(info);
        return true;
    }
    void on_idle(abort_callback& abort) override { m_decoder->on_idle(abort); }
    bool run_raw(audio_chunk& chunk, tamberlyne_io::mem_block_container& raw,
                 abort_callback& abort) override {
        // This and the forwards below need the matching revision of the inner decoder: run_raw and
        // set_logger use v2, the pause calls v3, extended_param v4 and get_live_info v5.
        return m_v2->run_raw(chunk, raw, abort);
    }
    void set_logger(const service_ptr_t<event_logger>& logger) override { m_v2->set_logger(logger); }
    void set_pause(bool paused) override { m_v3->set_pause(paused); }
    bool flush_on_pause() override { return m_v3->flush_on_pause(); }
    std::size_t extended_param(const GUID& type, std::size_t arg1, void* arg2,
                               std::size_t arg2_size) override {
        return m_v4->extended_param(type, arg1, arg2, arg2_size);
    }
    void get_live_info(input_live_info_list& out, abort_callback& abort) override {
        m_v5->get_live_info(out, abort);
    }

private:
    service_ptr_t<input_decoder> m_decoder;
    service_ptr_t<input_decoder_v2> m_v2;
    service_ptr_t<input_decoder_v3> m_v3;
    service_ptr_t<input_decoder_v4> m_v4;
    service_ptr_t<input_decoder_v5> m_v5;
    const int m_level;
    std::vector<service_ptr_t<info_filter_decode>> m_decode_filters;
};

// Album art seen through the filters: over an opened instance, or (inner
// empty) kept by the filters alone. As an editor it collects changes until
// commit.
class art_wrapper : public album_art_editor_instance_v2 {
public:
    art_wrapper(service_ptr_t<album_art_extractor_instance> inner, bool editor, const char* path,
                info_filter_list filters)
        : m_inner(std::move(inner)), m_editor(editor), m_path(path), m_filters(std::move(filters)) {}

    bool query(service_ptr& out, const GUID& guid) {
        if (guid == album_art_extractor_instance::class_guid)
            return answer<album_art_editor_instance_v2>(out, this);
        // Without m_editor the object answers as an extractor only, although the class implements
        // the editor methods as well.
        if (m_editor && (guid == album_art_editor_instance::class_guid ||
                         guid == album_art_editor_instance_v2::class_guid))
            return answer<album_art_editor_instance_v2>(out, this);
        return false;
    }

    tlyn::memBlock::ptr query(const GUID& what, abort_callback& abort) override {
        // An editor over an opened instance shows its uncommitted state. A pending change for this
        // kind wins over remove_all, and remove_all wins over the file. After remove_all and a set
        // of the front cover, the front cover is returned and other kinds count as not found.
        if (m_editor && m_inner.is_valid()) {
            const auto pending = m_pending.find(what);
            if (pending != m_pending.end()) {
                if (!pending->second) throw exception_album_art_not_found();
                return *pending->second;
            }
            if (m_remove_all) throw exception_album_art_not_found();
        }
        tlyn::memBlock::ptr picture;
        if (m_inner.is_valid()) {
            try {
                picture = m_inner->query(what, abort);
            } catch (const exception_album_art_not_found&) {
                // The filters may still have one.
            } catch (const tamberlyne_io::exception_io_data&) {
                // Unreadable art counts as none; the filters may have one.
            }
        }
        for (const auto& filter : m_filters) {
            service_ptr_t<info_filter_v2> v2;
            // Each filter receives the picture so far, possibly empty, and its answer replaces it.
            // A filter that only wants to look must therefore return the picture it was given.
            if (filter.service_query_t(v2)) picture = v2->query_art(m_path.c_str(), what, picture, abort);
        }
        // Emptiness is judged only after the last filter, since a later one can supply a picture
        // the file lacks.
        if (picture.is_empty()) throw exception_album_art_not_found();
        return picture;
    }

    void set(const GUID& what, const tlyn::memBlock::ptr& data, abort_callback&) override {
        // One entry per kind, so the last change wins: a set followed by a remove leaves just the
        // removal.
        m_pending[what] = data;
    }
    void remove(const GUID& what) override { m_pending[what] = std::nullopt; }
    void remove_all() override {
        // Changes made before remove_all are void. Those made after it stay pending and are
        // applied once the removal is done.
        m_pending.clear();
        m_remove_all = true;
    }

    void commit(abort_callback& abort) override {
        if (m_inner.is_valid())
            commit_through(abort);
        else
            commit_stored(abort);
    }

private:
    // Art calls exist only in the second filter revision. Older filters drop out here and the rest
    // keep their order.
    std::vector<service_ptr_t<info_filter_v2>> filters_v2() const {
        std::vector<service_ptr_t<info_filter_v2>> out;
        for (const auto& filter : m_filters) {
            service_ptr_t<info_filter_v2> v2;
            if (filter.service_query_t(v2)) out.push_back(v2);
        }
        return out;
    }

    // Writes the pending changes to the opened file, giving the filters a say in each one. The
    // removal of all art goes first, or it would wipe out pictures set after it.
    void commit_through(abort_callback& abort) {
        service_ptr_t<album_art_editor_instance> editor;
        // commit belongs to the editor interface, which query offers only when wrap obtained an
        // editor, so the inner object has this interface.
        service_query_forced(editor, m_inner);
        const auto filters = filters_v2();
        const char* path = m_path.c_str();
        bool forwarded = false;
        if (m_remove_all) {
            // all_of stops at the first filter that returns false, and later filters are not
            // asked. The refusal drops this removal only; the changes in m_pending are still
            // processed.
            const bool go = std::all_of(filters.begin(), filters.end(),
                                        [&](const auto& f) { return f->filter_remove_all_art(path, abort); });
            if (go) {
                album_art_remove_all(*editor, abort);
                forwarded = true;
            }
            // Cleared whether or not the filters agreed, so a refused removal does not come back
            // at the next commit.
            m_remove_all = false;
        }
        for (const auto& [what, change] : m_pending) {
            try {
                if (change) {
                    tlyn::memBlock::ptr data = *change;
                    for (const auto& f : filters) {
                        // An empty picture ends the chain. If the first of two filters returns
                        // nothing, the second is not called and the editor keeps what it had for
                        // this kind.
                        if (data.is_empty()) break;
                        data = f->filter_set_art(path, what, data, abort);
                    }
                    if (data.is_empty()) continue;
                    editor->set(what, data, abort);
                    forwarded = true;
                } else {
                    // Copied in: clang 14 cannot capture a structured binding.
                    const bool go =
                        std::all_of(filters.begin(), filters.end(), [&, kind = what](const auto& f) {
                            return f->filter_remove_art(path, kind, abort);
                        });
                    if (!go) continue;
                    editor->remove(what);
                    forwarded = true;
                }
            } catch (const tamberlyne_io::exception_io_data&) {
                // This kind of picture cannot be written; the others still can.
            }
        }
        m_pending.clear();
        // The editor commits only if at least one change reached it, so the file is left alone
        // when filters kept every change back. m_pending is already empty here, so a failed commit
        // does not replay the changes next time.
        if (forwarded) editor->commit(abort);
    }

    // Used when there is no opened instance. Every filter that can store info receives every
    // change, unlike the tags in stored_info_writer, which go to the first filter that accepts
    // them.
    void commit_stored(abort_callback& abort) {
        std::vector<service_ptr_t<info_filter_v2>> takers;
        for (const auto& f : filters_v2())
            if (f->can_store_info()) takers.push_back(f);
        const char* path = m_path.c_str();
        // The removal comes before the stores, so pictures set after remove_all survive it.
        if (m_remove_all) {
            for (const auto& f : takers)
                f->remove_all_stored_art(path, abort);
            m_remove_all = false;
        }
        for (const auto& [what, change] : m_pending)
            for (const auto& f : takers) {
                if (change)
                    f->store_art(path, what, *change, abort);
                else
                    f->remove_stored_art(path, what, abort);
            }
        m_pending.clear();
    }

    service_ptr_t<album_art_extractor_instance> m_inner;
    const bool m_editor;
    zcl::stringLite m_path;
    info_filter_list m_filters;
    // Pending changes by kind, in GUID byte order; nullopt is a removal.
    std::map<GUID, std::optional<tlyn::memBlock::ptr>, zcl::guid_less> m_pending;
    bool m_remove_all = false;
};

// Tags for a file no decoder can write, handed to the filters that keep info
// of their own.
class stored_info_writer : public input_info_writer {
public:
    stored_info_writer(const char* path, tamberlyne_io::file_ptr file, info_filter_list takers)
        : m_path(path), m_file(std::move(file)), m_takers(std::move(takers)) {}

    // Only the first writer revision is answered: there is no tag block in a file here that
    // strip_tags could remove.
    bool query(service_ptr& out, const GUID& guid) {
        if (guid == input_info_writer::class_guid || guid == input_info_reader::class_guid)
            return answer<input_info_writer>(out, this);
        return false;
    }

    uint32_t get_subsong_count() override {
        // This interface passes no abort callback, yet the first call may have to open the reader,
        // so the dummy one stands in.
        return reader(tamberlyne_io::g_abort_dummy)->get_subsong_count();
    }
    uint32_t get_subsong(uint32_t index) override {
        return reader(tamberlyne_io::g_abort_dummy)->get_subsong(index);
    }
    void get_info(uint32_t subsong, file_info& info, abort_callback& abort) override {
        reader(abort)->get_info(subsong, info, abort);
    }
    t_filestats get_file_stats(abort_callback& abort) override {
        return reader(abort)->get_file_stats(abort);
    }

    void update_info(uint32_t subsong, const file_info& info, abort_callback& abort) override {
        const playable_location location(m_path.c_str(), subsong);
        // Takers are asked in order and the first to accept keeps the info; those after it are not
        // called. If all decline, the caller gets an exception rather than an update lost without
        // notice.
        for (const auto& filter : m_takers)
            if (filter->store_info(location, info, abort)) return;
        throw exception_tagging_unsupported();
    }
    void commit(abort_callback& abort) override {
        // Goes to all takers, including those that accepted nothing, because the object does not
        // record which filter took an update.
        for (const auto& filter : m_takers)
            filter->commit_stored_info(m_path.c_str(), abort);
    }

private:
    // Opened on first use: the writing side works even when no reader can
    // open the file.
    service_ptr_t<input_info_reader>& reader(abort_callback& abort) {
        // Once opened, the reader is kept for the life of this object, so later calls share it and
        // their abort callback plays no part in the opening.
        if (m_reader.is_empty()) input_entry::g_open_for_info_read(m_reader, m_file, m_path.c_str(), abort);
        if (m_reader.is_empty()) throw tamberlyne_io::exception_io_unsupported_format();
        return m_reader;
    }

    zcl::stringLite m_path;
    tamberlyne_io::file_ptr m_file;
    info_filter_list m_takers;
    service_ptr_t<input_info_reader> m_reader;
};

template <typename W, typename I, typename... A> service_ptr make_wrapper(A&&... args) {
    service_ptr out;
    auto* made = new counted<W>(std::forward<A>(args)...);
    service_ptr_t<I> typed = static_cast<I*>(made);
    out = typed;
    return out;
}

} // namespace

std::vector<std::pair<GUID, service_ptr_t<info_filter>>> enumerate_info_filters() {
    std::vector<std::pair<GUID, service_ptr_t<info_filter>>> out;
    service_enum_t<info_filter> filters;
    service_ptr_t<info_filter> filter;
    while (filters.next(filter)) {
        const GUID guid = filter->get_guid();
        // A later filter with the same GUID replaces the earlier one but keeps its place: A1, B,
        // A2 gives A2, B. Each GUID therefore appears once in the result.
        auto same =
            std::find_if(out.begin(), out.end(), [&](const auto& item) { return item.first == guid; });
        if (same != out.end())
            same->second = filter;
        else
            out.emplace_back(guid, filter);
    }
    return out;
}

info_filter_manager::info_filter_manager(guid_list_setting& order, guid_list_setting& disabled)
    : m_order(order), m_disabled(disabled) {}

// Works in two passes: filters named in the order first, then the remaining ones by GUID. With the
// order C, A, C, X, the filters A, B, C, D installed and D disabled, the result is C, A, B: the
// second C is a duplicate and X is not installed. The stored lists are only read here, never
// tidied.
info_filter_list info_filter_manager::active_filters() {
    auto installed = enumerate_info_filters();
    if (installed.empty()) return {};
    const std::vector<GUID> order = m_order.get();
    const std::vector<GUID> disabled = m_disabled.get();
    auto is_disabled = [&](const GUID& g) {
        return std::find(disabled.begin(), disabled.end(), g) != disabled.end();
    };

    info_filter_list out;
    std::vector<GUID> taken;
    for (const GUID& guid : order) {
        if (is_disabled(guid)) continue;
        if (std::find(taken.begin(), taken.end(), guid) != taken.end()) continue;
        auto found =
            std::find_if(installed.begin(), installed.end(), [&](const auto& i) { return i.first == guid; });
        if (found == installed.end()) continue;
        out.push_back(found->second);
        taken.push_back(guid);
    }
    // Sorting gives unlisted filters a fixed order that does not depend on how the services are
    // enumerated.
    std::sort(installed.begin(), installed.end(),
              [](const auto& a, const auto& b) { return zcl::guid_compare(a.first, b.first) < 0; });
    for (const auto& [guid, filter] : installed) {
        if (is_disabled(guid) || std::find(taken.begin(), taken.end(), guid) != taken.end()) continue;
        out.push_back(filter);
    }
    return out;
}

// Returns the instance untouched when it is empty, the request is of another kind, no filter is
// active, or the object lacks the interface it would be wrapped as. A caller can thus pass any
// opened service through here.
service_ptr info_filter_manager::wrap(const GUID& requested, const service_ptr& instance, const char* path) {
    if (instance.is_empty()) return instance;
    const bool info_request = requested == input_decoder::class_guid ||
                              requested == input_info_reader::class_guid ||
                              requested == input_info_writer::class_guid;
    const bool art_request = requested == album_art_extractor_instance::class_guid ||
                             requested == album_art_editor_instance::class_guid;
    if (!info_request && !art_request) return instance;
    // The list is taken once per opened object. A change of order or of the disabled filters shows
    // only in objects opened afterwards.
    info_filter_list filters = active_filters();
    if (filters.empty()) return instance;

    if (art_request) {
        const bool editor = requested == album_art_editor_instance::class_guid;
        service_ptr_t<album_art_extractor_instance> art;
        if (editor) {
            service_ptr_t<album_art_editor_instance> typed;
            // The editor interface is checked up front, because commit_through later demands it
            // from the inner object.
            if (!instance->service_query_t(typed)) return instance;
            art = typed;
        } else if (!instance->service_query_t(art)) {
            return instance;
        }
        return make_wrapper<art_wrapper, album_art_editor_instance_v2>(art, editor, path, std::move(filters));
    }

    // A writer is asked for as a writer first: an object that also decodes
    // must not come back as a wrapper that cannot write.
    if (requested != input_info_writer::class_guid) {
        const GUID* levels[] = {&input_decoder_v5::class_guid, &input_decoder_v4::class_guid,
                                &input_decoder_v3::class_guid, &input_decoder_v2::class_guid,
                                &input_decoder::class_guid};
        // Tries the newest revision first, and the first hit sets the level: a v5 decoder matches
        // at i = 0 for level 5, a v2 decoder at i = 3 for level 2. found serves only as a probe;
        // the wrapper takes the plain interface and queries the others itself.
        for (int i = 0; i < 5; ++i) {
            service_ptr found;
            if (!instance->service_query(found, *levels[i])) continue;
            service_ptr_t<input_decoder> decoder;
            instance->service_query_t(decoder);
            return make_wrapper<decoder_wrapper, input_decoder_v5>(decoder, 5 - i, path, std::move(filters));
        }
    }
    {
        // Also reached by decoder and reader requests whose object does not decode. Writing is
        // tried before plain reading, so an object that can write keeps that ability behind the
        // wrapper.
        service_ptr_t<input_info_writer> writer;
        if (instance->service_query_t(writer)) {
            service_ptr_t<input_info_writer_v2> v2;
            const int level = instance->service_query_t(v2) ? 2 : 1;
            return make_wrapper<writer_wrapper, input_info_writer_v2>(writer, level, path,
                                                                      std::move(filters));
        }
    }
    // A reader wrapper could not serve a writer request, so the instance goes back as it came.
    if (requested == input_info_writer::class_guid) return instance;
    service_ptr_t<input_info_reader> reader;
    if (instance->service_query_t(reader))
        return make_wrapper<reader_wrapper, input_info_reader>(reader, path, std::move(filters));
    return instance;
}

service_ptr_t<input_info_writer> info_filter_manager::open_stored_info_writer(const char* path,
                                                                              tamberlyne_io::file_ptr file,
                                                                              abort_callback& abort) {
    tamberlyne_io::throw_exception_aborted(abort);
    info_filter_list takers;
    for (const auto& filter : active_filters())
        if (filter->can_store_info()) takers.push_back(filter);
    // An empty pointer tells the caller that no active filter stores info, so there is nothing to
    // write to.
    if (takers.empty()) return {};
    service_ptr made =
        make_wrapper<stored_info_writer, input_info_writer>(path, std::move(file), std::move(takers));
    service_ptr_t<input_info_writer> out;
    service_query_forced(out, made);
    return out;
}

service_ptr info_filter_manager::open_stored_art(const GUID& requested, const char* path) {
    // All active filters go to the wrapper, not just the storing ones: any of them may supply a
    // picture to a query, and commit_stored picks out those that can store.
    info_filter_list filters = active_filters();
    const bool any =
        std::any_of(filters.begin(), filters.end(), [](const auto& f) { return f->can_store_info(); });
    if (!any) return {};
    const bool editor = requested == album_art_editor_instance::class_guid;
    // The empty inner pointer is what makes art_wrapper query the filters alone and commit through
    // commit_stored.
    return make_wrapper<art_wrapper, album_art_editor_instance_v2>(
        service_ptr_t<album_art_extractor_instance>(), editor, path, std::move(filters));
}

namespace {

// The store key is derived from the GUID, so changing either value would leave the user's saved
// list unread.
constexpr GUID guid_cfg_filter_order = {
    0x4AB00B97, 0xBF80, 0x4DEF, {0xB1, 0xAD, 0xAE, 0x87, 0xA8, 0x8B, 0x18, 0x7D}};
constexpr GUID guid_cfg_filters_disabled = {
    0xD88DBD0F, 0x23E6, 0x4F7E, {0x9C, 0xCB, 0x0A, 0x19, 0x80, 0x14, 0x51, 0x35}};

// A static inside a function is built on first use. The configuration variables below are globals
// that read the list's GUID while being constructed, so the list has to exist by then.
guid_list_setting& cfg_filter_order() {
    static guid_list_setting setting(guid_cfg_filter_order);
    return setting;
}
guid_list_setting& cfg_filters_disabled() {
    static guid_list_setting setting(guid_cfg_filters_disabled);
    return setting;
}
guid_list_cfg_var cfg_filter_order_var(cfg_filter_order());
guid_list_cfg_var cfg_filters_disabled_var(cfg_filters_disabled());

} // namespace

// Built on first call, which the language makes thread-safe. It refers to the two static lists, so
// edits to them are seen by the next active_filters call.
info_filter_manager& info_filter_manager_get() {
    static info_filter_manager instance(cfg_filter_order(), cfg_filters_disabled());
    return instance;
}

} // namespace tlyn
