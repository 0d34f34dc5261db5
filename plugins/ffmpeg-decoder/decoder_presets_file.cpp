/*
 * Turns exchange XML into presets, either from text, from a file the caller names, or from the
 * preset file installed beside the plug-in's library. The three ways are layered: the installed
 * lookup finds the path and calls the file reader, which checks the size and hands the text to the
 * importer. Errors pass through the importer and the reader to the caller, while the installed
 * lookup reports them on the console and returns an empty list.
 */
#include "plugins/ffmpeg-decoder/decoder_presets_file.h"

#include <sys/stat.h>

#include "foundation/kv/exceptions.h"
#include "foundation/kv/xml.h"
#include "sdk/service/component.h"
#include "sdk/service/console.h"
#include "sdk/filesystem/filesystem.h"

namespace ffmpeg_decoder {

namespace {

constexpr tamberlyne_io::t_filesize file_size_limit = 4194304;

// Only elements outside any namespace count.
constexpr std::string_view no_namespace = "";

std::string optionalText(const KV::xmlElement& parent, std::string_view name) {
    KV::xmlElement child;
    return parent.findChild(no_namespace, name, child) ? child.text() : std::string();
}

} // namespace

std::vector<decoderDesc_t> importDecoderConfig(std::string_view text) {
    const KV::xmlElement document = KV::xmlParser::parseDocument(text);
    const KV::xmlElement root = document.child(no_namespace, "commandLineDecoders");
    const std::vector<KV::xmlElement> formats = root.children(no_namespace, "format");
    // A file without a single format element is an error, so an import that returns gives at least
    // one preset.
    if (formats.empty())
        throw KV::invalid_input("This XML file does not contain decoder configuration data.");
    std::vector<decoderDesc_t> list;
    for (const KV::xmlElement& format : formats) {
        decoderDesc_t desc;
        // The importer reads no element for this flag, so every imported preset starts enabled.
        desc.flags = decoderDesc_t::enabled;
        desc.formatName = format.child(no_namespace, "formatName").text();
        desc.fileTypeMask = format.child(no_namespace, "fileTypeMask").text();
        desc.tagFormats = optionalText(format, "tagFormats");
        desc.ffmpegExtraArgs = optionalText(format, "ffmpegExtraArgs");
        // Only presence counts for the three switches; any text inside the element is ignored.
        if (format.countChildren(no_namespace, "ffmpegCodecNames"))
            desc.flags |= decoderDesc_t::ffmpegCodecNames;
        if (format.countChildren(no_namespace, "ffmpegWholeFileDecode"))
            desc.flags |= decoderDesc_t::ffmpegWholeFileDecode;
        if (format.countChildren(no_namespace, "ffmpegNoChapters"))
            desc.flags |= decoderDesc_t::ffmpegNoChapters;
        list.push_back(std::move(desc));
    }
    return list;
}

std::vector<decoderDesc_t> readDecoderConfigFile(const char* path, tamberlyne_io::abort_callback& abort) {
    tamberlyne_io::file_ptr file = tamberlyne_io::filesystem::g_open_read(path, abort);
    const tamberlyne_io::t_filesize size = file->get_size_ex(abort);
    // Checked before the buffer is allocated, so the limit also bounds the memory used. A file of
    // exactly 4194304 bytes still passes.
    if (size == 0 || size > file_size_limit) throw KV::invalid_input();
    std::string text(static_cast<std::size_t>(size), '\0');
    file->read_object(text.data(), text.size(), abort);
    return importDecoderConfig(text);
}

std::vector<decoderDesc_t> installedDecoderPresets(const std::string& folder) {
    const std::string path = folder + "/" + installedPresetsFileName;
    struct stat info;
    // Having no installed file is normal and stays silent; only a file that is there but cannot be
    // read or parsed is reported.
    if (::stat(path.c_str(), &info) != 0) return {};
    try {
        return readDecoderConfigFile(("file://" + path).c_str(), tamberlyne_io::g_abort_dummy);
    } catch (const std::exception& e) {
        console_broadcast(("External FFmpeg Decoder: cannot read " + path + ": " + e.what()).c_str());
        return {};
    }
}

std::vector<decoderDesc_t> installedDecoderPresets() {
    const std::string& library = module_component_client::library_path();
    const std::size_t slash = library.rfind('/');
    // "/opt/p/x.so" gives the folder "/opt/p"; a path without a slash names no folder to look in.
    if (slash == std::string::npos) return {};
    return installedDecoderPresets(library.substr(0, slash));
}

} // namespace ffmpeg_decoder
