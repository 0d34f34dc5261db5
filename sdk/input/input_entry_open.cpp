/*
 * Turns a path and an interface class into an opened object by way of the registered input
 * entries. The two find functions collect the entries that claim a path or a content type, in
 * registry order. input_entry_open_first goes through such a list until one entry opens, and
 * input_entry_open_interface does the work for a single entry, choosing between a companion
 * service, open_v3 and the three older opens. Results travel through out parameters and failures
 * as exceptions, whose kind decides whether the search goes on.
 */
#include "sdk/input/input_entry_open.h"

#include <exception>

#include "foundation/zcl/exceptions.h"
#include "foundation/zcl/paths.h"
#include "platform/shared/crash_info.h"
#include "sdk/playback/stream_choice.h"
#include "sdk/service/abort_callback.h"
#include "sdk/ui/album_art.h"

namespace {

// The companions of an input (picture readers and writers at their _v2
// level, stream selectors) name it with get_guid: the one naming this entry
// opens the path.
template <typename Named>
bool open_companion(service_ptr& out, input_entry& entry, const GUID& service_class, file_ptr hint,
                    const char* path, abort_callback& abort) {
    // Matching needs an input GUID, which entries have from version 2 on. For an older one the
    // caller gets false and turns it into an unsupported-format error.
    service_ptr_t<input_entry_v2> v2;
    if (!entry.service_query_t(v2)) return false;
    const GUID wanted = v2->get_guid();
    service_class_enum services(service_class);
    service_ptr item;
    service_ptr_t<Named> claiming;
    while (services.next(item)) {
        service_ptr_t<Named> named;
        if (!item->service_query_t(named)) continue;
        // An equal GUID wins over a service remembered in claiming, even one met earlier. An
        // exception from this open leaves the function, so no further service is tried after it.
        if (named->get_guid() == wanted) {
            out = named->open(hint, path, abort);
            return true;
        }
        // Picture readers and writers go by the file's format: one of another
        // input that claims the path serves when the entry has none of its own.
        if constexpr (requires { named->is_our_path(path, path); }) {
            // The first claiming service is kept but not opened until the loop has ended: if
            // service 1 claims the path and service 3 has the wanted GUID, service 3 opens it.
            if (claiming.is_empty() && named->is_our_path(path, zcl::file_path_ext(path).c_str()))
                claiming = named;
        }
    }
    if (claiming.is_empty()) return false;
    out = claiming->open(hint, path, abort);
    return true;
}

} // namespace

GUID input_entry_guid(input_entry& entry) {
    service_ptr_t<input_entry_v2> v2;
    return entry.service_query_t(v2) ? v2->get_guid() : zcl::guid_null;
}

void input_entry_open_interface(service_ptr& out, input_entry& entry, const GUID& cls, file_ptr hint,
                                const char* path, const service_ptr_t<event_logger>& logger,
                                abort_callback& abort) {
    // Classes served by companions are settled before the version 3 query, so open_v3 is not asked
    // for them.
    bool companion = true, found = false;
    if (cls == album_art_extractor_instance::class_guid)
        found = open_companion<album_art_extractor_v2>(out, entry, album_art_extractor::class_guid, hint,
                                                       path, abort);
    else if (cls == input_stream_info_reader::class_guid)
        found = open_companion<input_stream_selector>(out, entry, input_stream_selector::class_guid, hint,
                                                      path, abort);
    else if (cls == album_art_editor_instance::class_guid)
        found =
            open_companion<album_art_editor_v2>(out, entry, album_art_editor::class_guid, hint, path, abort);
    else
        companion = false;
    if (companion) {
        if (!found) throw tamberlyne_io::exception_io_unsupported_format();
        return;
    }

    service_ptr_t<input_entry_v3> v3;
    // A version 3 entry gets the logger with the open itself and has the last word: its exceptions
    // pass on, and the older opens below are not tried.
    if (entry.service_query_t(v3)) {
        v3->open_v3(out, cls, hint, path, logger, abort);
        return;
    }
    if (cls == input_decoder::class_guid) {
        service_ptr_t<input_decoder> decoder;
        entry.open_for_decoding(decoder, hint, path, abort);
        service_ptr_t<input_decoder_v2> v2;
        // On this route the logger arrives only after the open, and a decoder older than version 2
        // works without it.
        if (logger.is_valid() && decoder.service_query_t(v2)) v2->set_logger(logger);
        out = decoder;
    } else if (cls == input_info_reader::class_guid) {
        service_ptr_t<input_info_reader> reader;
        entry.open_for_info_read(reader, hint, path, abort);
        out = reader;
    } else if (cls == input_info_writer::class_guid) {
        service_ptr_t<input_info_writer> writer;
        entry.open_for_info_write(writer, hint, path, abort);
        out = writer;
    } else {
        throw zcl::exception_not_implemented();
    }
}

void input_entry_open_first(service_ptr& out, const input_entry_list& candidates, const GUID& cls,
                            file_ptr hint, const char* path, const service_ptr_t<event_logger>& logger,
                            abort_callback& abort, GUID* out_guid) {
    if (candidates.empty()) throw tamberlyne_io::exception_io_unsupported_format();
    // A sole candidate's exception reaches the caller as it is. With two candidates that both
    // throw exception_io_no_handler_for_path, the loop drops both and the last line throws
    // unsupported format instead.
    if (candidates.size() == 1) {
        input_entry_open_interface(out, *candidates[0], cls, hint, path, logger, abort);
        if (out_guid) *out_guid = input_entry_guid(*candidates[0]);
        return;
    }
    // Only the first error of each kind is kept. If the candidates fail with unsupported format,
    // data error and data error, the second candidate's exception is the one rethrown.
    std::exception_ptr data_error, format_error;
    for (const auto& entry : candidates) {
        try {
            input_entry_open_interface(out, *entry, cls, hint, path, logger, abort);
            if (out_guid) *out_guid = input_entry_guid(*entry);
            return;
        } catch (const tamberlyne_io::exception_io_no_handler_for_path&) {
            // Not this entry's kind of path: the next one may take it.
        } catch (const tamberlyne_io::exception_io_unsupported_format&) {
            if (!format_error) format_error = std::current_exception();
        } catch (const tamberlyne_io::exception_io_data&) {
            if (!data_error) data_error = std::current_exception();
        }
    }
    // A data error says more (the file is of a known kind but damaged) than
    // any entry's "not my format".
    if (data_error) std::rethrow_exception(data_error);
    if (format_error) std::rethrow_exception(format_error);
    // Reached when every candidate answered that the path was not its kind, which leaves nothing
    // stored to rethrow.
    throw tamberlyne_io::exception_io_unsupported_format();
}

bool input_entry::g_find_inputs_by_path(input_entry_list& out, const char* path,
                                        const std::function<bool(input_entry*)>& filter) {
    const zcl::stringLite extension = zcl::file_path_ext(path);
    bool found = false;
    service_enum_t<input_entry> entries;
    service_ptr_t<input_entry> entry;
    while (entries.next(entry)) {
        // The filter comes first, so an entry it rejects is not asked about the path. Matches are
        // appended to what out already holds, and the result speaks of this call's matches only.
        if (filter && !filter(entry.get_ptr())) continue;
        if (entry->is_our_path(path, extension.c_str())) {
            out.push_back(entry);
            found = true;
        }
    }
    return found;
}

bool input_entry::g_find_inputs_by_content_type(input_entry_list& out, const char* content_type,
                                                const std::function<bool(input_entry*)>& filter) {
    bool found = false;
    service_enum_t<input_entry> entries;
    service_ptr_t<input_entry> entry;
    while (entries.next(entry)) {
        if (filter && !filter(entry.get_ptr())) continue;
        if (entry->is_our_content_type(content_type)) {
            out.push_back(entry);
            found = true;
        }
    }
    return found;
}
