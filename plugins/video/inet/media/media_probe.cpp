// The media probe over an opened format context.
#include "plugins/video/inet/media/media_probe.h"

extern "C" {
#include <libavutil/stereo3d.h>
}

namespace sa {

namespace {

void SetStreamTiming(ctx::Mutable& entry, const AVStream* stream, const AVCodecContext* cc) {
    if (cc->codec) {
        if (const char* profile = ff::avcodec().av_get_profile_name(cc->codec, cc->profile))
            entry.Set("codec_profile", profile);
    }
    if (cc->bit_rate > 0) SetBitrate(entry, cc->bit_rate);
    if (stream->duration != AV_NOPTS_VALUE)
        SetDuration(entry,
                    double(ff::avutil().av_rescale_q(stream->duration, stream->time_base, {1, 1000000})) /
                        1000000.0);
}

void SetCodecProperties(Media& media, std::size_t index, const AVStream* stream,
                        const AVCodecParameters* par) {
    auto& entry = media.streams[index];
    entry.Set("codec_name", ff::avcodec().avcodec_get_name(par->codec_id));
    const AVCodecDescriptor* descriptor = ff::avcodec().avcodec_descriptor_get(par->codec_id);
    if (descriptor && descriptor->long_name) entry.Set("codec_long_name", descriptor->long_name);
    entry.Set("disposition", std::to_string(stream->disposition));
    ReadTags(media.streamTags[index], stream->metadata);
}

void SetVideoProperties(ctx::Mutable& entry, AVStream* stream, const AVCodecContext* cc) {
    if (cc->width) entry.Set("width", std::to_string(cc->width));
    if (cc->height) entry.Set("height", std::to_string(cc->height));
    if (cc->pix_fmt != AV_PIX_FMT_NONE) entry.Set("pix_fmt", std::to_string(int(cc->pix_fmt)));
    entry.Set("gop_size", std::to_string(cc->gop_size));
    entry.Set("has_b_frames", cc->has_b_frames ? "true" : "false");
    AVRational rate = stream->r_frame_rate;
    if (rate.num == 0 || rate.den == 0) rate = stream->avg_frame_rate;
    if (rate.num != 0 && rate.den != 0) entry.Set("framerate", FormatReal(double(rate.num) / rate.den));
    size_t size = 0;
    if (const uint8_t* data = ff::avformat().av_stream_get_side_data(stream, AV_PKT_DATA_STEREO3D, &size))
        if (size >= sizeof(AVStereo3D))
            entry.Set("stereo_3d", std::to_string(int(reinterpret_cast<const AVStereo3D*>(data)->type)));
    SetStreamTiming(entry, stream, cc);
}

void ReadChapters(std::vector<Chapter>& list, AVChapter* const* chapters, unsigned count) {
    list.clear();
    for (unsigned i = 0; i < count; ++i) {
        const AVChapter* c = chapters[i];
        Chapter chapter;
        chapter.start = double(ff::avutil().av_rescale_q(c->start, c->time_base, {1, 1000000})) / 1000000.0;
        chapter.end = double(ff::avutil().av_rescale_q(c->end, c->time_base, {1, 1000000})) / 1000000.0;
        ReadTags(chapter.tags, c->metadata);
        list.push_back(std::move(chapter));
    }
}

} // namespace

void ReadTags(Tags& list, const AVDictionary* dictionary) {
    if (!dictionary) return;
    list.clear();
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = ff::avutil().av_dict_get(dictionary, "", entry, AV_DICT_IGNORE_SUFFIX)))
        if (entry->key && entry->value) list.emplace_back(entry->key, entry->value);
}

void SetFormatProperties(Media& media, const AVFormatContext* context) {
    if (context->iformat) {
        media.props.Set("format_name", context->iformat->name);
        if (context->iformat->long_name) media.props.Set("format_long_name", context->iformat->long_name);
    }
    if (context->duration != AV_NOPTS_VALUE) SetDuration(media.props, double(context->duration) / 1000000.0);
    if (context->bit_rate > 0) SetBitrate(media.props, context->bit_rate);
    ReadTags(media.tags, context->metadata);
    ReadChapters(media.chapters, context->chapters, context->nb_chapters);
}

int32_t ProbeMedia(Media& target, ff::FormatContextPtr holder, AVDictionary** options, const char* url) {
    if (!holder || !holder->get()) return AVERROR(EINVAL);
    ff::InstallLogBridge();
    const int rc = holder->Open(url ? url : "", options);
    if (rc < 0) return rc;
    AVFormatContext* context = holder->get();
    const int32_t score = context->probe_score;
    SetFormatProperties(target, context);
    if (ff::avformat().avformat_find_stream_info(context, nullptr) < 0) return 0;
    SetFormatProperties(target, context);
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        AVStream* stream = context->streams[i];
        const AVCodecParameters* par = stream->codecpar;
        const AVCodec* decoder = ff::avcodec().avcodec_find_decoder(par->codec_id);
        auto cc = ff::MakeCodecContext(ff::avcodec().avcodec_alloc_context3(decoder));
        if (!cc) continue;
        ff::avcodec().avcodec_parameters_to_context(cc.get(), par);
        // An unopened context still carries the parameters.
        if (decoder) ff::avcodec().avcodec_open2(cc.get(), decoder, nullptr);
        switch (par->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            if (stream->disposition == AV_DISPOSITION_ATTACHED_PIC) {
                AddStream(target, 4);
            } else {
                SetVideoProperties(AddStream(target, 0), stream, cc.get());
            }
            break;
        case AVMEDIA_TYPE_AUDIO: {
            auto& entry = AddStream(target, 1);
            if (cc->sample_rate) entry.Set("sample_rate", std::to_string(cc->sample_rate));
            if (cc->ch_layout.nb_channels) entry.Set("channels", std::to_string(cc->ch_layout.nb_channels));
            const uint64_t mask = cc->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? cc->ch_layout.u.mask : 0;
            if (mask) entry.Set("channel_layout", std::to_string(mask));
            if (cc->sample_fmt != AV_SAMPLE_FMT_NONE)
                entry.Set("sample_fmt", std::to_string(int(cc->sample_fmt)));
            SetStreamTiming(entry, stream, cc.get());
            break;
        }
        case AVMEDIA_TYPE_DATA:
            AddStream(target, 2);
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            AddStream(target, 3);
            break;
        case AVMEDIA_TYPE_ATTACHMENT:
            AddStream(target, 4);
            break;
        default:
            AddStream(target, -1);
            break;
        }
        SetCodecProperties(target, target.streams.size() - 1, stream, par);
    }
    return score;
}

} // namespace sa
