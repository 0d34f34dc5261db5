// The itag tables of the video site. Heights, rates and bitrates are the
// nominal figures the site publishes for each format; the tips are shown to
// the user as they stand.
#include "plugins/video/extractors/formats/itag_tables.h"

#include <array>

namespace task::extractor::deridod_page {

namespace {

// clang-format off
constexpr FormatRow kMuxedRows[] = {
    {5, "flv", {"h263", 240, 30, false, false}, {"mp3", 22050, 2, 64}, nullptr, "#5, FLV, Sorenson H.263 240p 0.25mbps, MP3 22050Hz Stereo 64kbps"},
    {6, "flv", {"h263", 240, 30, false, false}, {"mp3", 22050, 2, 64}, nullptr, "#6, FLV, Sorenson H.263 240p 0.25mbps, MP3 22050Hz Stereo 64kbps"},
    {13, "3gp", {"h263", 240, 15, false, false}, {"amrnb", 8000, 1, 12}, nullptr, "#13, 3GP, H.263 240p LFR 0.07mbps, AMR 8000Hz Mono 12kbps"},
    {17, "3gp", {"mpeg4v", 144, 10, false, false}, {"aac", 22050, 1, 24}, nullptr, "#17, 3GP, MPEG-4 Visual (Simple) 144p LFR 0.05mbps, AAC 22050Hz Mono 24kbps"},
    {18, "mp4", {"h264", 360, 30, false, false}, {"aac", 44100, 2, 96}, nullptr, "#18, MP4, H.264 (Baseline) 270p/360p 0.5mbps, AAC 44100Hz Stereo 96kbps"},
    {22, "mp4", {"h264", 720, 30, false, false}, {"aac", 44100, 2, 128}, nullptr, "#22, MP4, H.264 (High) 720p 2-2.9mbps, AAC 44100Hz Stereo 128(ex-192)kbps"},
    {34, "flv", {"h264", 360, 0, false, false}, {"aac", 0, 0, 128}, nullptr, "#34, FLV, H.264 (Main) 360p 0.5mbps, AAC 128kbps"},
    {35, "flv", {"h264", 480, 0, false, false}, {"aac", 0, 0, 128}, nullptr, "#35, FLV, H.264 (Main) 480p 0.8-1mbps, AAC 128kbps"},
    {36, "3gp", {"mpeg4v", 240, 30, false, false}, {"aac", 22050, 1, 32}, nullptr, "#36, 3GP, MPEG-4 Visual (Simple) 240p 0.17mbps, AAC 22050Hz Mono 32/36kbps"},
    {37, "mp4", {"h264", 1080, 30, false, false}, {"aac", 0, 0, 192}, nullptr, "#37, MP4, H.264 (High) 1080p 3-4.3mbps, AAC 192kbps"},
    {38, "mp4", {"h264", 3072, 30, false, false}, {"aac", 0, 0, 192}, nullptr, "#38, MP4, H.264 (High) 3072p 3.5-5mbps, AAC 192kbps"},
    {43, "webm", {"vp8", 360, 30, false, false}, {"vorbis", 44100, 2, 128}, nullptr, "#43, WebM, VP8 360p 0.5mbps, Vorbis 44100Hz Stereo 128kbps"},
    {44, "webm", {"vp8", 480, 30, false, false}, {"vorbis", 44100, 2, 128}, nullptr, "#44, WebM, VP8 480p 1mbps, Vorbis 44100Hz Stereo 128kbps"},
    {45, "webm", {"vp8", 720, 30, false, false}, {"vorbis", 44100, 2, 192}, nullptr, "#45, WebM, VP8 720p 2mbps, Vorbis 44100Hz Stereo 192kbps"},
    {46, "webm", {"vp8", 1080, 30, false, false}, {"vorbis", 44100, 2, 192}, nullptr, "#46, WebM, VP8 1080p, Vorbis 44100Hz Stereo 192kbps"},
    {59, "mp4", {"h264", 480, 30, false, false}, {"aac", 44100, 2, 128}, nullptr, "#59, MP4, H.264 480p 0.75mbps, AAC 44100Hz Stereo 128kbps"},
    {78, "mp4", {"h264", 480, 30, false, false}, {"aac", 44100, 2, 128}, nullptr, "#78, MP4, H.264 480p 0.75mbps, AAC 44100Hz Stereo 128kbps"},
    {82, "mp4", {"h264", 360, 30, false, true}, {"aac", 44100, 2, 128}, nullptr, "#82, MP4, H.264 360p 3D 0.5mbps, AAC 44100Hz Stereo 96/128kbps"},
    {83, "mp4", {"h264", 480, 30, false, true}, {"aac", 44100, 2, 128}, nullptr, "#83, MP4, H.264 240p 3D 0.5mbps, AAC 44100Hz Stereo 96/128kbps"},
    {84, "mp4", {"h264", 720, 30, false, true}, {"aac", 44100, 2, 152}, nullptr, "#84, MP4, H.264 720p 3D 2-3mbps, AAC 44100Hz Stereo 152/192kbps"},
    {85, "mp4", {"h264", 1080, 30, false, true}, {"aac", 44100, 2, 152}, nullptr, "#85, MP4, H.264 1080p 3D 3-4mbps, AAC 44100Hz Stereo 152/192kbps"},
    {100, "webm", {"vp8", 360, 30, false, true}, {"vorbis", 44100, 2, 128}, nullptr, "#100, WebM, VP8 360p 3D, Vorbis 44100Hz Stereo 128kbps"},
    {101, "webm", {"vp8", 480, 30, false, true}, {"vorbis", 0, 2, 192}, nullptr, "#101, WebM, VP8 480p 3D, Vorbis Stereo 192kbps"},
    {102, "webm", {"vp8", 720, 30, false, true}, {"vorbis", 0, 2, 192}, nullptr, "#102, WebM, VP8 720p 3D, Vorbis Stereo 192kbps"},
};
// Rows are positional: itag, container, the video part (codec, height, frame rate, HDR, 3D), the
// audio part (codec, rate in Hz, channels, kbps), a text codec and the tip. An empty {} stands for
// a part the format lacks. Muxed and separate streams are mixed in this table: 91 to 96, 300 and
// 301 have video and audio, 233, 234 and 293 to 295 audio alone, the others video alone. The parts
// of a row, not its table, therefore tell what an HLS stream holds. The zeros in 293 to 295 go
// with tips that state no figures.
constexpr FormatRow kHlsRows[] = {
    {91, "hls", {"h264", 144, 15, false, false}, {"aac", 48000, 2, 48}, nullptr, "#91, HLS, H.264 144p LFR 0.1mbps, AAC 48000Hz Stereo 48kbps"},
    {92, "hls", {"h264", 240, 30, false, false}, {"aac", 48000, 2, 48}, nullptr, "#92, HLS, H.264 240p, AAC 48000Hz Stereo 48kbps"},
    {93, "hls", {"h264", 360, 30, false, false}, {"aac", 48000, 2, 128}, nullptr, "#93, HLS, H.264 360p, AAC 48000Hz Stereo 128kbps"},
    {94, "hls", {"h264", 480, 30, false, false}, {"aac", 48000, 2, 128}, nullptr, "#94, HLS, H.264 480p, AAC 48000Hz Stereo 128kbps"},
    {95, "hls", {"h264", 720, 30, false, false}, {"aac", 48000, 2, 128}, nullptr, "#95, HLS, H.264 720p, AAC 48000Hz Stereo 128kbps"},
    {96, "hls", {"h264", 1080, 30, false, false}, {"aac", 48000, 2, 128}, nullptr, "#96, HLS, H.264 1080p, AAC 48000Hz Stereo 128kbps"},
    {229, "hls", {"h264", 240, 30, false, false}, {}, nullptr, "#229, HLS, H.264 240p, video-only"},
    {230, "hls", {"h264", 360, 30, false, false}, {}, nullptr, "#230, HLS, H.264 360p, video-only"},
    {231, "hls", {"h264", 480, 30, false, false}, {}, nullptr, "#231, HLS, H.264 480p, video-only"},
    {232, "hls", {"h264", 720, 30, false, false}, {}, nullptr, "#232, HLS, H.264 720p, video-only"},
    {233, "hls", {}, {"aac", 44100, 2, 48}, nullptr, "#233, HLS, audio-only, AAC 44100Hz Stereo 48kbps"},
    {234, "hls", {}, {"aac", 44100, 2, 128}, nullptr, "#234, HLS, audio-only, AAC 44100Hz Stereo 128kbps"},
    {269, "hls", {"h264", 144, 30, false, false}, {}, nullptr, "#269, HLS, H.264 144p, video-only"},
    {270, "hls", {"h264", 1080, 30, false, false}, {}, nullptr, "#270, HLS, H.264 1080p, video-only"},
    {281, "hls", {"h264", 144, 30, false, false}, {}, nullptr, "#281, HLS, H.264 144p 0.2mbps, video-only, DRM?"},
    {282, "hls", {"h264", 240, 30, false, false}, {}, nullptr, "#282, HLS, H.264 240p, video-only, DRM?"},
    {283, "hls", {"h264", 360, 30, false, false}, {}, nullptr, "#283, HLS, H.264 360p, video-only, DRM?"},
    {284, "hls", {"h264", 480, 30, false, false}, {}, nullptr, "#284, HLS, H.264 480p, video-only, DRM?"},
    {287, "hls", {"h264", 720, 30, false, false}, {}, nullptr, "#287, HLS, H.264 720p, video-only, DRM?"},
    {288, "hls", {"h264", 720, 30, false, false}, {}, nullptr, "#288, HLS, H.264 720p, video-only, DRM?"},
    {293, "hls", {}, {"aac", 0, 0, 0}, nullptr, "#293, HLS, audio-only, AAC, DRM?"},
    {294, "hls", {}, {"aac", 0, 0, 0}, nullptr, "#294, HLS, audio-only, AAC, DRM?"},
    {295, "hls", {}, {"aac", 0, 0, 0}, nullptr, "#295, HLS, audio-only, AAC, DRM?"},
    {300, "hls", {"h264", 720, 60, false, false}, {"aac", 48000, 2, 128}, nullptr, "#300, HLS, H.264 720p HFR, AAC 48000Hz Stereo 128kbps"},
    {301, "hls", {"h264", 1080, 60, false, false}, {"aac", 48000, 2, 128}, nullptr, "#301, HLS, H.264 1080p HFR, AAC 48000Hz Stereo 128kbps"},
    {311, "hls", {"h264", 720, 60, false, false}, {}, nullptr, "#311, HLS, H.264 720p HFR, video-only"},
    {312, "hls", {"h264", 1080, 60, false, false}, {}, nullptr, "#312, HLS, H.264 1080p HFR, video-only"},
    {602, "hls", {"vp9", 144, 15, false, false}, {}, nullptr, "#602, HLS, VP9 144p LFR, video-only"},
    {603, "hls", {"vp9", 144, 30, false, false}, {}, nullptr, "#603, HLS, VP9 144p, video-only"},
    {604, "hls", {"vp9", 240, 30, false, false}, {}, nullptr, "#604, HLS, VP9 240p, video-only"},
    {605, "hls", {"vp9", 360, 30, false, false}, {}, nullptr, "#605, HLS, VP9 360p, video-only"},
    {606, "hls", {"vp9", 480, 30, false, false}, {}, nullptr, "#606, HLS, VP9 480p, video-only"},
    {609, "hls", {"vp9", 720, 30, false, false}, {}, nullptr, "#609, HLS, VP9 720p, video-only"},
    {612, "hls", {"vp9", 720, 60, false, false}, {}, nullptr, "#612, HLS, VP9 720p HFR, video-only"},
    {614, "hls", {"vp9", 1080, 30, false, false}, {}, nullptr, "#614, HLS, VP9 1080p, video-only"},
    {616, "hls", {"vp9", 1080, 30, false, false}, {}, nullptr, "#616, HLS, VP9 1080p, video-only"},
    {617, "hls", {"vp9", 1080, 60, false, false}, {}, nullptr, "#617, HLS, VP9 1080p HFR, video-only"},
    {620, "hls", {"vp9", 1440, 30, false, false}, {}, nullptr, "#620, HLS, VP9 1440p, video-only"},
    {623, "hls", {"vp9", 1440, 60, false, false}, {}, nullptr, "#623, HLS, VP9 1440p HFR, video-only"},
    {625, "hls", {"vp9", 2160, 30, false, false}, {}, nullptr, "#625, HLS, VP9 2160p, video-only"},
    {628, "hls", {"vp9", 2160, 60, false, false}, {}, nullptr, "#628, HLS, VP9 2160p HFR 28mbps, video-only"},
};
// Each row has a video part and an empty audio part. H.264 and AV1 rows are in mp4, VP8 and VP9
// rows in webm. The first flag after the frame rate is HDR, set in 330 to 337 and 694 to 702; the
// second, 3D, is false throughout. So 337 reads as VP9, 2160 lines, 60 frames a second, HDR, while
// 313 has the same codec and height at 30 frames without HDR. Itags do not rise with quality: 278
// is 144p and follows 272 at 2160p, so a row's place must not be used to rank streams.
constexpr FormatRow kDashVideoRows[] = {
    {133, "mp4", {"h264", 240, 30, false, false}, {}, nullptr, "#133, MP4 DASH, H.264 240p"},
    {134, "mp4", {"h264", 360, 30, false, false}, {}, nullptr, "#134, MP4 DASH, H.264 360p"},
    {135, "mp4", {"h264", 480, 30, false, false}, {}, nullptr, "#135, MP4 DASH, H.264 480p"},
    {136, "mp4", {"h264", 720, 30, false, false}, {}, nullptr, "#136, MP4 DASH, H.264 720p"},
    {137, "mp4", {"h264", 1080, 30, false, false}, {}, nullptr, "#137, MP4 DASH, H.264 (High) 1080p 2.5-3mbps"},
    {138, "mp4", {"h264", 2160, 30, false, false}, {}, nullptr, "#138, MP4 DASH, H.264 2160p"},
    {160, "mp4", {"h264", 144, 30, false, false}, {}, nullptr, "#160, MP4 DASH, H.264 144p"},
    {167, "webm", {"vp8", 360, 30, false, false}, {}, nullptr, "#167, WebM DASH, VP8 360p"},
    {168, "webm", {"vp8", 480, 30, false, false}, {}, nullptr, "#168, WebM DASH, VP8 480p"},
    {169, "webm", {"vp8", 720, 30, false, false}, {}, nullptr, "#169, WebM DASH, VP8 720p"},
    {170, "webm", {"vp8", 1080, 30, false, false}, {}, nullptr, "#170, WebM DASH, VP8 1080p"},
    {242, "webm", {"vp9", 240, 30, false, false}, {}, nullptr, "#242, WebM DASH, VP9 240p"},
    {243, "webm", {"vp9", 360, 30, false, false}, {}, nullptr, "#243, WebM DASH, VP9 360p"},
    {244, "webm", {"vp9", 480, 30, false, false}, {}, nullptr, "#244, WebM DASH, VP9 480p"},
    {245, "webm", {"vp9", 480, 30, false, false}, {}, nullptr, "#245, WebM DASH, VP9 480p"},
    {246, "webm", {"vp9", 480, 30, false, false}, {}, nullptr, "#246, WebM DASH, VP9 480p"},
    {247, "webm", {"vp9", 720, 30, false, false}, {}, nullptr, "#247, WebM DASH, VP9 720p"},
    {248, "webm", {"vp9", 1080, 30, false, false}, {}, nullptr, "#248, WebM DASH, VP9 1080p"},
    {264, "mp4", {"h264", 1440, 30, false, false}, {}, nullptr, "#264, MP4 DASH, H.264 1440p"},
    {266, "mp4", {"h264", 2160, 30, false, false}, {}, nullptr, "#266, MP4 DASH, H.264 2160p"},
    {271, "webm", {"vp9", 1440, 30, false, false}, {}, nullptr, "#271, WebM DASH, VP9 1440p"},
    {272, "webm", {"vp9", 2160, 30, false, false}, {}, nullptr, "#272, WebM DASH, VP9 2160p"},
    {278, "webm", {"vp9", 144, 30, false, false}, {}, nullptr, "#278, WebM DASH, VP9 144p"},
    {298, "mp4", {"h264", 720, 60, false, false}, {}, nullptr, "#298, MP4 DASH, H.264 720p HFR"},
    {299, "mp4", {"h264", 1080, 60, false, false}, {}, nullptr, "#299, MP4 DASH, H.264 1080p HFR"},
    {302, "webm", {"vp9", 720, 60, false, false}, {}, nullptr, "#302, WebM DASH, VP9 720p HFR"},
    {303, "webm", {"vp9", 1080, 60, false, false}, {}, nullptr, "#303, WebM DASH, VP9 1080p HFR"},
    {308, "webm", {"vp9", 1440, 60, false, false}, {}, nullptr, "#308, WebM DASH, VP9 1440p HFR"},
    {313, "webm", {"vp9", 2160, 30, false, false}, {}, nullptr, "#313, WebM DASH, VP9 2160p"},
    {315, "webm", {"vp9", 2160, 60, false, false}, {}, nullptr, "#315, WebM DASH, VP9 2160p HFR"},
    {330, "webm", {"vp9", 144, 60, true, false}, {}, nullptr, "#330, WebM DASH, VP9 144p HFR HDR"},
    {331, "webm", {"vp9", 240, 60, true, false}, {}, nullptr, "#331, WebM DASH, VP9 240p HFR HDR"},
    {332, "webm", {"vp9", 360, 60, true, false}, {}, nullptr, "#332, WebM DASH, VP9 360p HFR HDR"},
    {333, "webm", {"vp9", 480, 60, true, false}, {}, nullptr, "#333, WebM DASH, VP9 480p HFR HDR"},
    {334, "webm", {"vp9", 720, 60, true, false}, {}, nullptr, "#334, WebM DASH, VP9 720p HFR HDR"},
    {335, "webm", {"vp9", 1080, 60, true, false}, {}, nullptr, "#335, WebM DASH, VP9 1080p HFR HDR"},
    {336, "webm", {"vp9", 1440, 60, true, false}, {}, nullptr, "#336, WebM DASH, VP9 1440p HFR HDR"},
    {337, "webm", {"vp9", 2160, 60, true, false}, {}, nullptr, "#337, WebM DASH, VP9 2160p HFR HDR"},
    {394, "mp4", {"av1", 144, 30, false, false}, {}, nullptr, "#394, MP4 DASH, AV1 144p"},
    {395, "mp4", {"av1", 240, 30, false, false}, {}, nullptr, "#395, MP4 DASH, AV1 240p"},
    {396, "mp4", {"av1", 360, 30, false, false}, {}, nullptr, "#396, MP4 DASH, AV1 360p"},
    {397, "mp4", {"av1", 480, 30, false, false}, {}, nullptr, "#397, MP4 DASH, AV1 480p"},
    {398, "mp4", {"av1", 720, 30, false, false}, {}, nullptr, "#398, MP4 DASH, AV1 720p"},
    {399, "mp4", {"av1", 1080, 30, false, false}, {}, nullptr, "#399, MP4 DASH, AV1 1080p"},
    {400, "mp4", {"av1", 1440, 30, false, false}, {}, nullptr, "#400, MP4 DASH, AV1 1440p"},
    {401, "mp4", {"av1", 2160, 30, false, false}, {}, nullptr, "#401, MP4 DASH, AV1 2160p"},
    {402, "mp4", {"av1", 4320, 30, false, false}, {}, nullptr, "#402, MP4 DASH, AV1 4320p"},
    {571, "mp4", {"av1", 4320, 60, false, false}, {}, nullptr, "#571, MP4 DASH, AV1 4320p [HFR]"},
    {597, "mp4", {"h264", 144, 15, false, false}, {}, nullptr, "#597, MP4 DASH, H.264 144p"},
    {598, "webm", {"vp9", 144, 15, false, false}, {}, nullptr, "#598, WebM DASH, VP9 144p"},
    {694, "mp4", {"av1", 144, 30, true, false}, {}, nullptr, "#694, MP4 DASH, AV1 144p HDR"},
    {695, "mp4", {"av1", 240, 30, true, false}, {}, nullptr, "#695, MP4 DASH, AV1 240p HDR"},
    {696, "mp4", {"av1", 360, 30, true, false}, {}, nullptr, "#696, MP4 DASH, AV1 360p HDR"},
    {697, "mp4", {"av1", 480, 30, true, false}, {}, nullptr, "#697, MP4 DASH, AV1 480p HDR"},
    {698, "mp4", {"av1", 720, 30, true, false}, {}, nullptr, "#698, MP4 DASH, AV1 720p HDR"},
    {699, "mp4", {"av1", 1080, 30, true, false}, {}, nullptr, "#699, MP4 DASH, AV1 1080p HDR"},
    {700, "mp4", {"av1", 1440, 30, true, false}, {}, nullptr, "#700, MP4 DASH, AV1 1440p HDR"},
    {701, "mp4", {"av1", 2160, 30, true, false}, {}, nullptr, "#701, MP4 DASH, AV1 2160p HDR"},
    {702, "mp4", {"av1", 4320, 30, true, false}, {}, nullptr, "#702, MP4 DASH, AV1 4320p HDR 42mbps"},
};
// Here the video part is the empty one. Channels are a plain count, so what a tip calls 5.1 is
// entered as 6 and 4.0 as 4: row 258 holds 48000, 6, 384 for "48000Hz 5.1 384kbps". AAC, AC3 and
// EAC3 rows are in mp4, Vorbis and Opus rows in webm. One codec occurs at several bitrates, as AAC
// does in 139, 140 and 141 with 64, 128 and 256, so the codec does not identify a row and the itag
// does.
constexpr FormatRow kDashAudioRows[] = {
    {139, "mp4", {}, {"aac", 44100, 2, 64}, nullptr, "#139, MP4 DASH, AAC 44100Hz Stereo 64kbps"},
    {140, "mp4", {}, {"aac", 44100, 2, 128}, nullptr, "#140, MP4 DASH, AAC 44100Hz Stereo 128kbps"},
    {141, "mp4", {}, {"aac", 44100, 2, 256}, nullptr, "#141, MP4 DASH, AAC 44100Hz Stereo 256kbps"},
    {171, "webm", {}, {"vorbis", 44100, 2, 128}, nullptr, "#171, WebM DASH, Vorbis 44100Hz Stereo 128kbps"},
    {172, "webm", {}, {"vorbis", 44100, 2, 192}, nullptr, "#172, WebM DASH, Vorbis 44100Hz Stereo 192kbps"},
    {249, "webm", {}, {"opus", 48000, 2, 50}, nullptr, "#249, WebM DASH, Opus 48000Hz Stereo 50kbps"},
    {250, "webm", {}, {"opus", 48000, 2, 64}, nullptr, "#250, WebM DASH, Opus 48000Hz Stereo 64kbps"},
    {251, "webm", {}, {"opus", 48000, 2, 128}, nullptr, "#251, WebM DASH, Opus 48000Hz Stereo 128kbps"},
    {256, "mp4", {}, {"aac", 48000, 6, 192}, nullptr, "#256, MP4 DASH, AAC 48000Hz 5.1 192kbps"},
    {258, "mp4", {}, {"aac", 48000, 6, 384}, nullptr, "#258, MP4 DASH, AAC 48000Hz 5.1 384kbps"},
    {327, "mp4", {}, {"aac", 48000, 6, 256}, nullptr, "#327, MP4 DASH, AAC 48000Hz 5.1 256kbps"},
    {328, "mp4", {}, {"eac3", 48000, 6, 384}, nullptr, "#328, MP4 DASH, EAC3 48000Hz 5.1 384kbps"},
    {338, "webm", {}, {"opus", 48000, 4, 256}, nullptr, "#338, WebM DASH, Opus 48000Hz 4.0 256kbps"},
    {339, "webm", {}, {"vorbis", 48000, 4, 256}, nullptr, "#339, WebM DASH, Vorbis 48000Hz 4.0 256kbps"},
    {380, "mp4", {}, {"ac3", 48000, 6, 384}, nullptr, "#380, MP4 DASH, AC3 48000Hz 5.1 384kbps"},
    {599, "mp4", {}, {"aac", 44100, 2, 32}, nullptr, "#599, MP4 DASH, AAC 44100Hz Stereo 32kbps"},
    {600, "webm", {}, {"opus", 48000, 2, 32}, nullptr, "#600, WebM DASH, Opus 48000Hz Stereo 32kbps"},
};
// Only these rows fill the text codec, which is nullptr in the other four tables, and they leave
// both the video and the audio part empty. Code that takes a row from FindFormatRow must therefore
// be ready for a row with neither picture nor sound, and for a null text codec on the rows of the
// other tables. The three rows differ in nothing but their number, which the tip repeats.
constexpr FormatRow kOtherRows[] = {
    {386, "mp4", {}, {}, "mov_text", "#386, MP4, MOV text"},
    {387, "mp4", {}, {}, "mov_text", "#387, MP4, MOV text"},
    {406, "mp4", {}, {}, "mov_text", "#406, MP4, MOV text"},
};
// clang-format on

constexpr std::array<FormatTable, 5> kSearchOrder{
    FormatTable::muxed, FormatTable::hls, FormatTable::dashVideo, FormatTable::dashAudio, FormatTable::other};

} // namespace

// The span takes its length from the array's type, so a row added to a table is seen with no count
// to update. It owns nothing: it points to the constexpr arrays, which last as long as the
// program, so a caller may keep it or pointers to its rows. The arrays differ in length and hence
// in type; the span gives them one type that FindFormatRow can loop over. A new table needs a case
// here and an entry in kSearchOrder, whose size of 5 must grow with it, or its rows are not found
// by itag.
std::span<const FormatRow> FormatRows(FormatTable table) {
    // There is no default label, so a compiler that checks switches over enums can warn about an
    // enumerator without a case; a default would silence that.
    switch (table) {
    case FormatTable::muxed:
        return kMuxedRows;
    case FormatTable::hls:
        return kHlsRows;
    case FormatTable::dashVideo:
        return kDashVideoRows;
    case FormatTable::dashAudio:
        return kDashAudioRows;
    case FormatTable::other:
        return kOtherRows;
    }
    // Reached only with a value that matches no case, such as an integer cast to FormatTable. The
    // empty span makes a caller's loop run zero times; without this return, running off the end of
    // the function would be undefined behaviour.
    return {};
}

// A linear search, table after table in kSearchOrder and row after row within each, that stops at
// the first hit. Itag 251 is not among the muxed, HLS or DASH video rows and is met as the eighth
// DASH audio row; the result points to that row and *table becomes dashAudio. The search does not
// rely on the ascending itag order the tables are kept in. It changes no shared state, so several
// threads may call it at once if each passes its own table.
const FormatRow* FindFormatRow(int32_t itag, FormatTable* table) {
    // No itag occurs twice, within a table or across them, so the order affects only the time
    // taken. Were a number entered twice, the earlier table would hide the later one: a DASH video
    // row with itag 22 would never be found, as the muxed row comes first.
    for (FormatTable t : kSearchOrder) {
        // The row must stay a reference, since its address is returned: with a copy, the pointer
        // would refer to a loop variable that is gone after the return.
        for (const FormatRow& row : FormatRows(t)) {
            if (row.itag != itag) continue;
            // The output is optional: a caller that needs just the row passes nullptr. The
            // container cannot replace it, as 22 and 137 are both "mp4" while the first is muxed
            // and the second DASH video.
            if (table) *table = t;
            // The row is lent, not handed over: the caller must not free it, and two searches for
            // the same itag give the same address.
            return &row;
        }
    }
    // An unknown itag is an ordinary result, with nothing logged or thrown. *table has not been
    // written then and still holds what the caller put there, so the pointer must be tested before
    // either is used. Zero and negative numbers end here too, as the lowest itag listed is 5.
    return nullptr;
}

} // namespace task::extractor::deridod_page
