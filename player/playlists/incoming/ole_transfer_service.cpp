// The ole_transfer service: makes the player's data objects and reads any
// data object through the operations beside it.
#include "foundation/zcl/exceptions.h"
#include "player/playlists/incoming/ole_transfer.h"

namespace tamberlyne_playlists {

namespace {

// Hands a playlists_desc on as a playlists_desc_v2 whose playlists carry no
// side data.
class desc_without_side_data final : public playlists_desc_v2 {
public:
    // Keeps only a reference to inner, so the wrapped playlists_desc must outlive the adapter.
    explicit desc_without_side_data(playlists_desc& inner) : m_inner(inner) {}
    std::size_t count() override { return m_inner.count(); }
    void get_name(std::size_t index, zcl::string_base& out) override { m_inner.get_name(index, out); }
    void get_items(std::size_t index, metadb_handle_list_t& out) override { m_inner.get_items(index, out); }
    // Clears rather than leaving out alone, so a buffer reused from one playlist to the next
    // carries no stale bytes over.
    void get_side_data(std::size_t, std::vector<uint8_t>& out) override { out.clear(); }
    // The adapter serves only as a source for building an object. Every setter throws, so passing
    // it where a playlists_desc_v2 is to be filled fails at the first write.
    void set_count(std::size_t) override { throw zcl::exception_not_implemented(); }
    void set_name(std::size_t, const char*) override { throw zcl::exception_not_implemented(); }
    void set_items(std::size_t, const metadb_handle_list_t&) override {
        throw zcl::exception_not_implemented();
    }
    void set_side_data(std::size_t, const void*, std::size_t) override {
        throw zcl::exception_not_implemented();
    }

private:
    playlists_desc& m_inner;
};

// Has no data members: each call works on its arguments alone, so one instance can serve every
// caller.
class ole_transfer_impl : public ole_transfer_v2 {
public:
    const char* get_clipboard_format(unsigned index) override {
        // The position in this table is the index that callers pass, with playlists_format the
        // highest one accepted. A new name has to go in step with those index constants.
        static const char* const names[] = {data_format_playable_locations, data_format_kbl_tracks,
                                            data_format_playlists};
        if (index > playlists_format) throw zcl::exception_invalid_params();
        return names[index];
    }

    data_object::ptr create_playlists_dataobject(playlists_desc& desc) override {
        // The adapter lives on this stack frame and is gone after the return, so
        // playlists_dataobject has to take what it needs while it is being constructed and keep no
        // reference to the desc.
        desc_without_side_data adapter(desc);
        return create_playlists_dataobject_v2(adapter);
    }

    data_object::ptr create_tracks_dataobject(const metadb_handle_list_t& tracks) override {
        // The second argument tells the object whether a track has a native path at all. A list of
        // streams only, or an empty list, offers no file list.
        data_object::ptr object = new service_impl_t<tracks_dataobject>(tracks, any_native_path(tracks));
        if (tracks.get_count() <= tracks_text_limit) {
            std::string text;
            // Text is stored only when formatting succeeds. An empty track list still succeeds and
            // stores a block holding just the terminator.
            if (format_tracks_as_text(tracks, text))
                object->set_data(data_format(data_format_unicode_text), unicode_text_block(text));
        }
        return object;
    }

    data_result parse_playlists(data_object& object, playlists_desc& out) override {
        // Holds a reference of its own, so the object lives until the read returns even if another
        // owner lets go meanwhile.
        service_ptr_t<data_object> hold(&object);
        // The namespace qualifier matters: the bare name would find this member first and call
        // itself without end.
        return tamberlyne_playlists::parse_playlists(object, out);
    }
    data_result parse_tracks(data_object& object, metadb_handle_list_t& out) override {
        service_ptr_t<data_object> hold(&object);
        return tamberlyne_playlists::parse_tracks(object, out);
    }
    data_result parse_dropped_items(data_object& object, dropped_items_receiver& receiver) override {
        return tamberlyne_playlists::parse_dropped_items(object, receiver);
    }
    data_result check_dataobject(data_object& object, uint32_t& effect, bool& native) override {
        service_ptr_t<data_object> hold(&object);
        return tamberlyne_playlists::check_dataobject(object, effect, native);
    }
    data_result check_playlists_dataobject(data_object& object) override {
        service_ptr_t<data_object> hold(&object);
        return tamberlyne_playlists::check_playlists_dataobject(object);
    }
    data_object::ptr create_playlists_dataobject_v2(playlists_desc_v2& desc) override {
        return new service_impl_t<playlists_dataobject>(desc);
    }
    data_result parse_playlists_v2(data_object& object, playlists_desc_v2& out) override {
        service_ptr_t<data_object> hold(&object);
        return tamberlyne_playlists::parse_playlists_v2(object, out);
    }
};

// Registered under the base class ole_transfer, while the instance also implements
// ole_transfer_v2, which is how the tests fetch it.
service_factory_single_t<ole_transfer_impl, ole_transfer> g_ole_transfer;

} // namespace

} // namespace tamberlyne_playlists
