// The entry points the plug-in binds in each library of the media decoding
// set; a loaded library lacking any of its list is refused as a whole.
// Plain lists (X macros), without the libraries' headers.
#pragma once

// Keeps the entry points of each library in a list macro that applies a given macro X to every
// name. ff_binding.h expands the lists into table fields and ff_binding.cpp expands the same lists
// into symbol lookups, so one added name brings the field, the lookup and the demand that the
// library has it. Entries are separated by blanks only, so X has to expand to a complete
// declaration or statement: X(avio_size) becomes "decltype(&::avio_size) avio_size = nullptr;" in
// AvformatApi. A name has to be spelled exactly as exported, because its text is what gets looked
// up.
#define TAM_FF_AVFORMAT(X)                                                                                   \
    X(avformat_network_init)                                                                                 \
    X(avformat_alloc_context) X(avformat_free_context) X(avformat_open_input) X(avformat_close_input)        \
        X(avformat_find_stream_info) X(av_find_best_stream) X(avformat_seek_file) X(av_seek_frame)           \
            X(av_read_frame) X(av_find_input_format) X(av_guess_frame_rate) X(av_stream_get_side_data)       \
                X(avio_alloc_context) X(avio_context_free) X(avio_seek) X(avio_size) X(avio_read)            \
                    X(avio_open2) X(avio_close) X(avformat_version)
// Fields of this list take their types from the FFmpeg headers, so a name those headers do not
// declare fails to compile.
#define TAM_FF_AVCODEC(X)                                                                                    \
    X(avcodec_find_decoder)                                                                                  \
    X(avcodec_alloc_context3) X(avcodec_free_context) X(avcodec_parameters_to_context)                       \
        X(avcodec_parameters_alloc) X(avcodec_parameters_free) X(avcodec_parameters_copy) X(avcodec_open2)   \
            X(avcodec_send_packet) X(avcodec_receive_frame) X(avcodec_flush_buffers)                         \
                X(avcodec_descriptor_get) X(avcodec_get_name) X(av_get_profile_name) X(av_packet_alloc)      \
                    X(av_packet_free) X(av_packet_unref) X(av_packet_rescale_ts) X(avcodec_is_open)          \
                        X(avcodec_version)
// The av_channel_layout_ functions joined avutil in the course of major version 57, so an early 57
// passes the version range and is still refused as incomplete.
#define TAM_FF_AVUTIL(X)                                                                                     \
    X(av_malloc)                                                                                             \
    X(av_mallocz) X(av_free) X(av_freep) X(av_strdup) X(av_frame_alloc) X(av_frame_free) X(av_frame_unref)   \
        X(av_dict_get) X(av_dict_count) X(av_dict_set) X(av_dict_set_int) X(av_dict_copy) X(av_dict_free)    \
            X(av_strerror) X(av_rescale) X(av_rescale_q) X(av_rescale_q_rnd) X(av_log_set_callback)          \
                X(av_log_set_level) X(av_log_get_level) X(av_log_format_line2) X(av_get_pix_fmt)             \
                    X(av_get_pix_fmt_name) X(av_get_sample_fmt_name) X(av_channel_layout_default)            \
                        X(av_channel_layout_uninit) X(av_channel_layout_copy) X(avutil_version)
// Serves both the system's set and an outside one, so a name added here is demanded of both.
#define TAM_FF_SWRESAMPLE(X)                                                                                 \
    X(swr_alloc)                                                                                             \
    X(swr_init) X(swr_free) X(swr_convert) X(swr_get_delay) X(swresample_version)                            \
        X(swresample_configuration)
// No linked-in counterpart: only their presence and versions are checked.
#define TAM_FF_SWSCALE(X) X(sws_freeContext) X(sws_getContext) X(sws_scale) X(swscale_version)
// The av_buffersrc_ and av_buffersink_ functions are exported by avfilter despite their general
// prefix. Fields of this list are void pointers, so a caller has to cast one to the right function
// type first.
#define TAM_FF_AVFILTER(X)                                                                                   \
    X(avfilter_get_by_name)                                                                                  \
    X(avfilter_graph_alloc) X(avfilter_graph_create_filter) X(avfilter_graph_config) X(avfilter_graph_free)  \
        X(avfilter_inout_alloc) X(avfilter_inout_free) X(avfilter_graph_parse_ptr)                           \
            X(av_buffersrc_add_frame_flags) X(av_buffersink_get_frame) X(avfilter_version)
// With a single name, the completeness check and the version check rest on the same symbol.
#define TAM_FF_POSTPROC(X) X(postproc_version)
