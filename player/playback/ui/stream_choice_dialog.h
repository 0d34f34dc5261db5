// The window of "Select audio stream": a small modeless dialog that lists the
// audio streams of one file, read on the CPU pool, and stores the row the
// user confirms as the stream choice for the decoder that opened the file.
// Main thread.
#pragma once

#include <string>

#include "platform/ui/core/types.h"
#include "sdk/metadb/file_info.h"

class CListControlOwnerData;

namespace tlyn_playback {

// One stream's row: "<codec>, <bitrate> kbps, <language>, <format>", each
// part after the codec only when the stream reports it. Any thread.
std::string stream_choice_describe(const file_info& info);

// Opens dialog 283 for the path, owned by owner, and starts reading its
// streams. The dialog frees itself with its window; several may be open at
// once. Null when the window cannot be made.
ui::HWND show_stream_choice(const char* path, ui::HWND owner);

// The stream list of an open dialog; null for any other window.
CListControlOwnerData* stream_choice_list(ui::HWND dialog);

} // namespace tlyn_playback
