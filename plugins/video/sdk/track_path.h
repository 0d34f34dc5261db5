// Paths from text: creating every folder of a path, and a track's file path
// made by a title-formatting script in which field values cannot open
// folders of their own.
#pragma once

#include <cstddef>

#include "foundation/zcl/paths.h"
#include "sdk/metadb/metadb_handle.h"
#include "sdk/service/abort_callback.h"
#include "sdk/titleformat/titleformat.h"

namespace deridod_sdk {

// Creates every missing folder of an absolute path ("/..." or
// "file:///..."), first to last, through the path's file system. The last
// component is a folder only when the path ends with "/". Folders that exist
// are skipped; other errors pass to the caller, folders made before them
// stay. Any other form throws exception_io "Could not create directory
// structure; unknown path format".
void make_directory_tree(const char* path, tamberlyne_io::abort_callback& abort);

// Whether the path (after an optional "file://") is a server-share path:
// two backslashes, a name of letters, digits, "-", "." and "_", a backslash.
bool is_unc_path(const char* path);

// The output filter of track paths: in field values, "\", "/" and "|"
// become the replacement's text for them ("-" when there is none or it
// holds a separator). Other text passes unchanged.
class path_separator_filter final : public titleformat_output_filter {
public:
    explicit path_separator_filter(zcl::file_name_replacement_func replacement) : m_replacement(replacement) {}
    void write(const GUID& input_kind, zcl::string_base& out, const char* text, std::size_t length) override;

private:
    zcl::file_name_replacement_func m_replacement;
};

// The script's text split at "/" into valid file names (the last keeping
// its extension), empty components and components made only of dots left
// out of the climb: the result is a relative path below whatever folder the
// caller puts it in.
void track_path_from_text(const char* formatted, zcl::string_base& out, zcl::file_name_replacement_func replacement);

// The track formatted with the script into a relative file path.
void format_track_path(const metadb_handle_ptr& track, titleformat_object* script, zcl::string_base& out,
                       zcl::file_name_replacement_func replacement = zcl::file_name_char_replacement);

} // namespace deridod_sdk
