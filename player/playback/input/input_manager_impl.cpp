/*
 * Opens a path in layers. open and open_v2 lead into open_with_flags, which runs open_nohook,
 * turns to open_checked when that fails with a data error, and then either wraps the result in the
 * info filters or, for writers and art, asks the filters for a substitute. One file reference
 * travels through these layers, so a file opened by an early step is reused by the later ones. The
 * match functions use the same priority-sorted inputs but open nothing. The object holds just
 * references to the decoder and filter lists and caches nothing between calls.
 */
#include "player/playback/input/input_manager_impl.h"

#include <exception>
#include <memory>

#include "foundation/zcl/exceptions.h"
#include "foundation/zcl/paths.h"
#include "sdk/ui/album_art.h"
#include "sdk/config/config_store.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/input/input_entry_open.h"

namespace tlyn {

namespace {

// Tells a format the user switched off from one no input knows: open_nohook throws it when inputs
// matched but sorting removed them all.
const char* const text_decoder_disabled = "unsupported file format; decoder disabled by user";

// These two classes change the file, so open_nohook opens it for writing and open_checked declines
// to recover it.
bool is_write_open(const GUID& cls) {
    return cls == input_info_writer::class_guid || cls == album_art_editor_instance::class_guid;
}

// The extension inputs are asked with: after the last '.' of the name (the
// text after the last '/', '\', ':' or '|'), up to the first '?' after it.
zcl::stringLite path_extension(const char* path) {
    // In "C:\a.b\song.flac?x=1" the name starts at "song", so the dot in the folder is ignored and
    // the result is "flac". A name without a dot, or one ending in a dot, gives an empty string.
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\' || *p == ':' || *p == '|') name = p + 1;
    const char* dot = nullptr;
    for (const char* p = name; *p; ++p)
        if (*p == '.') dot = p;
    if (!dot) return {};
    const char* end = dot + 1;
    while (*end && *end != '?')
        ++end;
    return zcl::stringLite(dot + 1, std::size_t(end - dot - 1));
}

// Album art from services that belong to no input, for paths no input
// opened.
template <typename Service, typename Named>
service_ptr open_unbound_art(file_ptr file, const char* path, abort_callback& abort) {
    const zcl::stringLite extension = path_extension(path);
    service_enum_t<Service> services;
    service_ptr_t<Service> service;
    while (services.next(service)) {
        service_ptr_t<Named> named;
        // A service that names a non-null GUID belongs to an input and is passed over; one without
        // the Named interface counts as unbound.
        if (service->service_query_t(named) && named->get_guid() != zcl::guid_null) continue;
        if (!service->is_our_path(path, extension.c_str())) continue;
        try {
            service_ptr out;
            out = service->open(file, path, abort);
            // An empty result moves on to the next service, as an unsupported format does. Any
            // other exception ends the whole search.
            if (out.is_valid()) return out;
        } catch (const tamberlyne_io::exception_io_unsupported_format&) {
            // The next service may read it.
        }
    }
    return {};
}

} // namespace

bool input_manager_opens_class(const GUID& cls) {
    return cls == input_decoder::class_guid || cls == input_info_reader::class_guid ||
           cls == input_info_writer::class_guid || cls == album_art_extractor_instance::class_guid ||
           cls == album_art_editor_instance::class_guid || cls == input_stream_info_reader_guid;
}

input_manager_impl::input_manager_impl(decoder_priority& decoders, info_filter_manager& filters)
    : m_decoders(decoders), m_filters(filters) {}

// Inputs that are not decoders are left out of each open, while redirecting ones are left out just
// on request. Both open_nohook and open_checked select through this, so the two agree on who may
// open a path.
bool input_manager_impl::skip_candidate(input_entry& entry, bool skip_redirects) {
    if (m_decoders.is_non_decoder_input(entry)) return true;
    return skip_redirects && (entry.get_flags() & input_entry_flags::redirect) != 0;
}

// The list is built anew on each call, so a changed order or a newly disabled decoder takes effect
// at the next call. sort_inputs also removes the disabled entries.
input_entry_list input_manager_impl::enabled_inputs() {
    input_entry_list all;
    service_enum_t<input_entry> entries;
    service_ptr_t<input_entry> entry;
    while (entries.next(entry))
        all.push_back(entry);
    m_decoders.sort_inputs(all);
    return all;
}

service_ptr input_manager_impl::open(const GUID& cls, file_ptr hint, const char* path, abort_callback& abort,
                                     GUID* out_guid) {
    service_ptr out;
    open_with_flags(out, cls, hint, path, 0, nullptr, abort, out_guid);
    return out;
}

void input_manager_impl::open_v2(service_ptr& out, const GUID& cls, file_ptr hint, const char* path,
                                 bool pass_through, const service_ptr_t<event_logger>& logger,
                                 abort_callback& abort, GUID* out_guid) {
    open_with_flags(out, cls, hint, path, pass_through ? input_open_flags::skip_redirects : 0, logger, abort,
                    out_guid);
}

void input_manager_impl::enum_inputs(input_entry_list& out) {
    out = enabled_inputs();
}

// Collects the bits of mask that some enabled input both has in its flags and claims the path
// with. With mask 5, an input with flags 3 that claims the path adds 1; a later one with flags 1
// has nothing new to add and is not asked; one with flags 4 completes 5 and ends the loop.
uint32_t input_manager_impl::match_path(const char* path, uint32_t mask) {
    if (mask == 0) return 0;
    const zcl::stringLite extension = path_extension(path);
    uint32_t found = 0;
    for (const auto& entry : enabled_inputs()) {
        const uint32_t shared = entry->get_flags() & mask & ~found;
        if (shared && entry->is_our_path(path, extension.c_str())) found |= shared;
        if (found == mask) break;
    }
    return found;
}

uint32_t input_manager_impl::match_content_type(const char* type, uint32_t mask) {
    if (mask == 0) return 0;
    uint32_t found = 0;
    for (const auto& entry : enabled_inputs()) {
        // Bits already found are masked out, so is_our_content_type runs just for inputs that
        // could still add one.
        const uint32_t shared = entry->get_flags() & mask & ~found;
        if (shared && entry->is_our_content_type(type)) found |= shared;
        if (found == mask) break;
    }
    return found;
}

// The flagged inputs are gathered and sorted once, before the loop over the paths. The first claim
// on any path settles the answer, and an empty path list gives 0.
uint32_t input_manager_impl::tracks_claimed_by_flag2(const std::vector<const char*>& paths) {
    input_entry_list flagged;
    for (const auto& entry : enabled_inputs())
        if (entry->get_flags() & input_entry_flags::flag2) flagged.push_back(entry);
    if (flagged.empty()) return 0;
    for (const char* path : paths) {
        const zcl::stringLite extension = path_extension(path);
        for (const auto& entry : flagged)
            if (entry->is_our_path(path, extension.c_str())) return 2;
    }
    return 0;
}

// Looks for inputs by content type, then by final address, then by the path itself, and returns
// the first object obtained. An unsupported format sends it on to the next step; other exceptions
// leave at once. file is in and out: what is opened here stays with the caller, even after a
// throw.
service_ptr input_manager_impl::open_nohook(const GUID& cls, file_ptr& file, const char* path,
                                            bool skip_redirects, const service_ptr_t<event_logger>& logger,
                                            abort_callback& abort, GUID* out_guid) {
    if (!input_manager_opens_class(cls)) throw zcl::exception_not_implemented();

    // A file handed in by the caller is used as it is, without another open.
    if (file.is_empty()) {
        tamberlyne_io::filesystem::ptr fs = tamberlyne_io::filesystem::g_get_interface(path);
        // Only a file system that knows content types has anything to tell
        // before an input opens the path itself.
        if (fs.is_valid() && fs->supports_content_types()) {
            try {
                fs->open(file, path,
                         is_write_open(cls) ? tamberlyne_io::open_mode_write_existing
                                            : tamberlyne_io::open_mode_read,
                         abort);
            } catch (const tamberlyne_io::exception_io_denied&) {
                // An input may still open it its own way.
                file.release();
            }
        }
    }

    // Given to each lookup below, so inputs left out here never become candidates and cannot be
    // mistaken for disabled ones.
    auto filter = [&](input_entry* entry) { return !skip_candidate(*entry, skip_redirects); };
    // Both outcomes outlive the step that set them. pending keeps the latest error: if the content
    // type step and the path step both fail, the path step's error is the one reported.
    bool all_disabled = false;
    std::exception_ptr pending;

    auto try_candidates = [&](input_entry_list& candidates, bool found) -> service_ptr {
        if (!found) return {};
        m_decoders.sort_inputs(candidates);
        // Something matched before sorting, so an empty list now means that every match was
        // disabled, not that the format is unknown.
        if (candidates.empty()) {
            all_disabled = true;
            return {};
        }
        try {
            service_ptr out;
            // Inputs receive the original path even when the content type or the final address
            // selected them.
            input_entry_open_first(out, candidates, cls, file, path, logger, abort, out_guid);
            return out;
        } catch (const tamberlyne_io::exception_io_unsupported_format&) {
            pending = std::current_exception();
            return {};
        }
    };

    zcl::stringLite content_type;
    if (file.is_valid() && file->get_content_type(content_type)) {
        input_entry_list candidates;
        const bool found =
            input_entry::g_find_inputs_by_content_type(candidates, content_type.c_str(), filter);
        if (service_ptr out = try_candidates(candidates, found); out.is_valid()) return out;
    }
    // A redirected address is named by where its content really is.
    if (file.is_valid()) {
        const std::string final_url = tamberlyne_io::file::g_get_final_url(file.get_ptr(), abort);
        // An unchanged address is left to the path lookup below, which would ask the same inputs
        // again.
        if (!final_url.empty() && final_url != path) {
            input_entry_list candidates;
            const bool found = input_entry::g_find_inputs_by_path(candidates, final_url.c_str(), filter);
            if (service_ptr out = try_candidates(candidates, found); out.is_valid()) return out;
        }
    }
    {
        input_entry_list candidates;
        const bool found = input_entry::g_find_inputs_by_path(candidates, path, filter);
        if (service_ptr out = try_candidates(candidates, found); out.is_valid()) return out;
    }

    // Reached when no input gave an object. Classes other than the two art ones leave art empty
    // and go on to the errors.
    service_ptr art;
    if (cls == album_art_extractor_instance::class_guid)
        art = open_unbound_art<album_art_extractor, album_art_extractor_v2>(file, path, abort);
    else if (cls == album_art_editor_instance::class_guid)
        art = open_unbound_art<album_art_editor, album_art_editor_v2>(file, path, abort);
    if (art.is_valid()) {
        // The null GUID tells the caller that no input stands behind this object.
        if (out_guid) *out_guid = zcl::guid_null;
        return art;
    }

    // The user's choice explains the failure better than any input's error.
    if (all_disabled) throw tamberlyne_io::exception_io_unsupported_format(text_decoder_disabled);
    if (pending) std::rethrow_exception(pending);
    throw tamberlyne_io::exception_io_unsupported_format();
}

// Called while open_with_flags handles a data error. An empty result makes it rethrow that error,
// whereas an exception thrown here takes its place.
service_ptr input_manager_impl::open_checked(const GUID& cls, file_ptr& file, const char* path,
                                             bool skip_redirects, const service_ptr_t<event_logger>& logger,
                                             abort_callback& abort, GUID* out_guid) {
    if (!configStore::get()->getConfigBool("decoding.open.recover", true)) return {};
    if (is_write_open(cls)) return {};

    if (file.is_valid()) {
        // The failed open may already have read from this file, and the head below has to come
        // from its start.
        file->reopen(abort);
    } else {
        tamberlyne_io::filesystem::ptr fs = tamberlyne_io::filesystem::g_get_interface(path);
        // Without a hint, just local files are worth a second open; a remote path keeps its first
        // error.
        if (fs.is_empty() || fs->is_remote(path)) return {};
        tamberlyne_io::filesystem::g_retry_on_sharing_violation(
            0, abort, [&] { fs->open(file, path, tamberlyne_io::open_mode_read, abort); });
    }

    const uint64_t file_size = file->get_size(abort);
    std::unique_ptr<unsigned char[]> head(new unsigned char[input_content_probe_size]);
    std::size_t head_size = 0;
    // A read may deliver less than asked, so it repeats until the buffer is full or a read gives 0
    // bytes. A 3000-byte file ends with head_size 3000, a 100000-byte one with 65536. file_size
    // passes the full length on to the claims.
    while (head_size < input_content_probe_size) {
        const std::size_t got =
            file->read(head.get() + head_size, input_content_probe_size - head_size, abort);
        if (got == 0) break;
        head_size += got;
    }

    // Inputs that claim the extension were tried by the plain open already.
    const zcl::stringLite extension = path_extension(path);
    input_entry_list candidates;
    service_enum_t<input_entry> entries;
    service_ptr_t<input_entry> entry;
    while (entries.next(entry)) {
        if (skip_candidate(*entry, skip_redirects)) continue;
        service_ptr_t<input_entry_content_claim> claim;
        if (!entry->service_query_t(claim)) continue;
        if (entry->is_our_path(path, extension.c_str())) continue;
        candidates.push_back(entry);
    }
    // Sorted before the content is checked, so disabled inputs are not asked and matches keeps the
    // user's priority order.
    m_decoders.sort_inputs(candidates);

    input_entry_list matches;
    for (const auto& candidate : candidates) {
        service_ptr_t<input_entry_content_claim> claim;
        // The result needs no check, because an entry became a candidate only after this same
        // query succeeded.
        candidate->service_query_t(claim);
        if (claim->claims_content(head.get(), head_size, file_size)) matches.push_back(candidate);
    }
    // The 64 KB buffer is not needed past this point and is freed before the inputs open the file.
    head.reset();
    if (matches.empty()) return {};

    service_ptr out;
    // Kept in a local because the log needs the winner even when the caller passed no out_guid.
    GUID winner = zcl::guid_null;
    input_entry_open_first(out, matches, cls, file, path, logger, abort, &winner);
    if (logger.is_valid()) {
        for (const auto& match : matches) {
            // Names the input that really opened the file, which need not be the first match. If
            // the first declines and the second succeeds, the second is reported.
            if (input_entry_get_input_guid(match) != winner) continue;
            zcl::stringLite first("Wrong file extension: ");
            first += path;
            logger->log_entry(first.c_str(), event_logger::severity_warning);
            zcl::stringLite second("Correct handler for this content: ");
            service_ptr_t<input_entry_v2> v2;
            // An entry without input_entry_v2 has no name to give, and the message then ends after
            // the colon.
            if (match->service_query_t(v2)) second += v2->get_name();
            logger->log_entry(second.c_str(), event_logger::severity_warning);
            break;
        }
    }
    if (out_guid) *out_guid = winner;
    return out;
}

// out is assigned only after a complete success, so a throw leaves the caller's object untouched.
void input_manager_impl::open_with_flags(service_ptr& out, const GUID& cls, file_ptr hint, const char* path,
                                         uint32_t flags, const service_ptr_t<event_logger>& logger,
                                         abort_callback& abort, GUID* out_guid) {
    const bool skip_redirects = (flags & input_open_flags::skip_redirects) != 0;
    const bool use_filters = (flags & input_open_flags::no_info_filters) == 0;
    // Holds whatever open_nohook opens, for recovery and for the stored-info writer to take over.
    file_ptr file = hint;
    try {
        service_ptr result;
        try {
            result = open_nohook(cls, file, path, skip_redirects, logger, abort, out_guid);
        } catch (const tamberlyne_io::exception_io_data&) {
            result = open_checked(cls, file, path, skip_redirects, logger, abort, out_guid);
            // Rethrows the data error into the outer handler, so a writer or art request can still
            // get a substitute.
            if (result.is_empty()) throw;
        }
        if (use_filters) result = m_filters.wrap(cls, result, path);
        out = result;
    } catch (const std::exception&) {
        // Decoders and info readers have no substitute: the filters can keep tags and pictures,
        // but not audio.
        const bool substitutable = cls == input_info_writer::class_guid ||
                                   cls == album_art_editor_instance::class_guid ||
                                   cls == album_art_extractor_instance::class_guid;
        if (!use_filters || !substitutable) throw;
        // Sorts the current exception by type. The kinds with empty handlers fall through to the
        // substitute.
        try {
            throw;
        } catch (const tamberlyne_io::exception_io_denied&) {
        } catch (const tamberlyne_io::exception_io_data&) {
        } catch (const tamberlyne_io::exception_io_object_is_remote&) {
        } catch (const tamberlyne_io::exception_io_object_not_seekable&) {
        } catch (const exception_album_art_not_found&) {
        }
        // Only the kinds above reach here; any other kind left the handler.
        service_ptr substitute;
        if (cls == input_info_writer::class_guid)
            substitute = m_filters.open_stored_info_writer(path, file, abort);
        else
            substitute = m_filters.open_stored_art(cls, path);
        // The inner handlers have finished, so this rethrows the exception that the outer handler
        // caught.
        if (substitute.is_empty()) throw;
        out = substitute;
        // Overwrites any GUID left by the failed attempt, since the filters alone made this
        // object.
        if (out_guid) *out_guid = zcl::guid_null;
    }
}

} // namespace tlyn
