// The external decoder's window resources: its preferences page (129), the
// preset editor (101), the export and import dialogs (102, 130) and the two
// tag-writing warnings (103, 131), registered with the window layer under
// the plug-in's resource handle.
#pragma once

#include "platform/ui/core/types.h"

namespace ffmpeg_decoder::res {

inline constexpr int page_dialog = 129;
inline constexpr int page_formats_caption = 1290;
inline constexpr int page_import = 1005;
inline constexpr int page_export = 1006;
inline constexpr int page_add = 1011;
inline constexpr int page_remove = 1012;
inline constexpr int page_list = 1001;
inline constexpr int page_folder_caption = 1291;
inline constexpr int page_folder = 1016;
inline constexpr int page_status = 1018;

inline constexpr int setup_dialog = 101;
inline constexpr int setup_format_name = 1008;
inline constexpr int setup_mask = 1011;
inline constexpr int setup_arguments = 1012;
inline constexpr int setup_codec_names = 1019;
inline constexpr int setup_chapters = 1020;
inline constexpr int setup_id3v2 = 1013;
inline constexpr int setup_id3v1 = 1014;
inline constexpr int setup_apev2 = 1015;
inline constexpr int setup_help = 1007;

inline constexpr int export_dialog = 102;
inline constexpr int import_dialog = 130;
inline constexpr int presets_list = 1009;

inline constexpr int edit_warning_dialog = 103;
inline constexpr int import_warning_dialog = 131;
inline constexpr int warning_understand = 1014;
inline constexpr int warning_tags_off = 1015;

// Any thread. The plug-in's resource handle; its dialogs are registered with
// the layer on the first call.
ui::HINSTANCE module();

} // namespace ffmpeg_decoder::res
