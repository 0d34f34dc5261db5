// The services of the external decoder: the input, the cleanup of the cache
// folder at quit and the file types of the enabled presets.
#include "plugins/ffmpeg-decoder/cache_folder.h"
#include "plugins/ffmpeg-decoder/decoder_presets.h"
#include "plugins/ffmpeg-decoder/ffmpeg_input.h"
#include "sdk/service/initquit.h"
#include "sdk/input/input_file_type.h"

namespace {

class cache_cleanup : public initquit {
public:
    void on_quit() override { ffmpeg_decoder::cacheFolderEmpty(); }
};

// (name, mask) of every enabled preset that is not for addresses, worked out
// on each call from the current list.
class decoderFileTypes : public input_file_type {
public:
    std::size_t get_count() override { return entries().size(); }
    bool get_name(std::size_t index, zcl::string_base& out) override {
        const auto list = entries();
        if (index >= list.size()) return false;
        out.set_bounded(list[index].formatName.empty() ? "unnamed" : list[index].formatName.c_str());
        return true;
    }
    bool get_mask(std::size_t index, zcl::string_base& out) override {
        const auto list = entries();
        if (index >= list.size()) return false;
        out.set_bounded(list[index].fileTypeMask.c_str());
        return true;
    }
    bool is_associatable(std::size_t) override { return true; }

private:
    static std::vector<ffmpeg_decoder::decoderDesc_t> entries() {
        std::vector<ffmpeg_decoder::decoderDesc_t> out;
        for (const auto& desc : ffmpeg_decoder::decodersGet())
            if ((desc.flags & ffmpeg_decoder::decoderDesc_t::enabled) &&
                desc.fileTypeMask.find("://") == std::string::npos)
                out.push_back(desc);
        return out;
    }
};

service_factory_single_t<cache_cleanup> g_cache_cleanup;
service_factory_single_t<ffmpeg_decoder::ffmpeg_input_entry, input_entry> g_input;
service_factory_single_t<ffmpeg_decoder::ffmpeg_stream_list, input_stream_selector>
    g_streams;
service_factory_single_t<decoderFileTypes> g_decoder_file_types;

} // namespace
