// The decoder's registered lossless gain editor, which picks the container
// editor by extension, and the frame rewrite the container editors share.
#include <strings.h>

#include <algorithm>

#include "foundation/zcl/paths.h"
#include "plugins/ffmpeg-decoder/aac_scale_editors.h"
#include "plugins/ffmpeg-decoder/ffmpeg_input.h"
#include "plugins/ffmpeg-decoder/mpeg_scale_editor.h"
#include "sdk/service/exceptions.h"

namespace ffmpeg_decoder {
namespace {

// Only the editor that chooses by extension is registered here. The container editors are created
// by runWith when needed.
service_factory_single_t<ffmpeg_scale_editor, format_specific_scale_editor> g_scale_editor;

// A span read and written back at once: large enough that the walk is not
// held up by calls, small enough that memory stays flat on long files.
constexpr uint64_t span_bytes = 1 << 20;

// Compares whole extensions without regard to case, so "MP3" matches "mp3". An empty extension
// matches none of the lists used below.
bool extensionIn(const char* ext, std::initializer_list<const char*> list) {
    for (const char* e : list)
        if (strcasecmp(ext, e) == 0) return true;
    return false;
}

// Creates an Editor for this one call and passes mode on untouched, so a query and a real change
// take the same route.
template <typename Editor>
void runWith(const char* path, tamberlyne_io::file_ptr file, format_specific_scale_callback::ptr callback,
             uint32_t mode, tamberlyne_io::abort_callback& abort) {
    format_specific_scale_editor::ptr editor = new service_impl_t<Editor>();
    editor->run(path, std::move(file), std::move(callback), mode, abort);
}

} // namespace

GUID ffmpeg_scale_editor::get_input_guid() {
    return ffmpeg_input_entry::guid;
}

// The choice rests on the extension alone; the content is not looked at here.
void ffmpeg_scale_editor::run(const char* path, tamberlyne_io::file_ptr file,
                              format_specific_scale_callback::ptr callback, uint32_t mode,
                              tamberlyne_io::abort_callback& abort) {
    // Kept in a named variable because ext points into it for the rest of the function.
    const zcl::stringLite extension = zcl::file_path_ext(path);
    const char* ext = extension.c_str();
    if (extensionIn(ext, {"mp3", "mp2", "mpa"}))
        return runWith<mpeg_scale_editor>(path, file, callback, mode, abort);
    if (extensionIn(ext, {"aac", "adts"}))
        return runWith<adts_scale_editor>(path, file, callback, mode, abort);
    if (extensionIn(ext, {"m4a", "mp4", "m4b"}))
        return runWith<mp4_scale_editor>(path, file, callback, mode, abort);
    if (extensionIn(ext, {"mka", "mkv", "webm"}))
        return runWith<matroska_scale_editor>(path, file, callback, mode, abort);
    // Reached by every extension not listed above, such as "flac", and by a path without one.
    throw tamberlyne_io::exception_io_unsupported_format();
}

// The container editors give the same identifier as the registered editor, so all of them belong
// to the one decoder input.
GUID adts_scale_editor::get_input_guid() {
    return ffmpeg_input_entry::guid;
}
GUID mp4_scale_editor::get_input_guid() {
    return ffmpeg_input_entry::guid;
}
GUID matroska_scale_editor::get_input_guid() {
    return ffmpeg_input_entry::guid;
}

// Shows the callback the first frame, then runs every frame through it in file order. frames is
// taken by value because it may be sorted here.
void scale_frames(tamberlyne_io::file& file, std::vector<scale_frame> frames,
                  format_specific_scale_callback& callback, uint32_t mode,
                  tamberlyne_io::abort_callback& abort) {
    // The code below reads frames[0], so an empty list has to stop here.
    if (frames.empty()) throw tamberlyne_io::exception_io_unsupported_format();
    std::vector<uint8_t> buffer(frames[0].size);
    file.seek(frames[0].offset, abort);
    file.read_object(buffer.data(), buffer.size(), abort);
    // This is the first frame in the caller's order, as sorting comes later. A query ends right
    // after it, with nothing written.
    callback.on_first_frame(buffer.data(), buffer.size());
    if (mode == format_specific_scale_editor::mode_query) return;

    const auto earlier = [](const scale_frame& a, const scale_frame& b) { return a.offset < b.offset; };
    if (!std::is_sorted(frames.begin(), frames.end(), earlier))
        std::stable_sort(frames.begin(), frames.end(), earlier);
    // A frame inside another would be scaled twice.
    for (std::size_t i = 1; i < frames.size(); ++i)
        if (frames[i].offset < frames[i - 1].offset + frames[i - 1].size)
            throw tamberlyne_io::exception_io_data();

    const std::size_t count = frames.size();
    // Gathers neighbouring frames into one span of at most 1 MiB: with adjoining frames of 400
    // bytes that is 2621 frames. The first frame is taken without a size check, so a larger one
    // forms its own span and the loop still advances.
    for (std::size_t first = 0; first < count;) {
        const uint64_t begin = frames[first].offset;
        std::size_t last = first + 1;
        while (last < count && frames[last].offset + frames[last].size - begin <= span_bytes)
            ++last;
        // Sorted frames without overlap make the last one's end the end of the span. Bytes between
        // frames are read too and written back as they were.
        const uint64_t end = frames[last - 1].offset + frames[last - 1].size;
        buffer.resize(static_cast<std::size_t>(end - begin));
        file.seek(begin, abort);
        file.read_object(buffer.data(), buffer.size(), abort);
        // Frames are changed in place: one at offset 5000 in a span that begins at 4000 is handed
        // over at buffer + 1000. A span in which no frame changed is not written.
        bool dirty = false;
        for (std::size_t i = first; i < last; ++i)
            if (callback.process_frame(buffer.data() + (frames[i].offset - begin), frames[i].size))
                dirty = true;
        if (dirty) {
            // Reading moved the file position to the end of the span, so it has to go back before
            // the write.
            file.seek(begin, abort);
            file.write(buffer.data(), buffer.size(), abort);
        }
        first = last;
        // Counts finished frames, not bytes, and reaches 1 after the last span.
        callback.on_progress(static_cast<float>(double(first) / double(count)));
    }
}

} // namespace ffmpeg_decoder
