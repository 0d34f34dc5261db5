// The plug-in's component record and installation check.
#include "plugins/video/ui/component_version.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <uriparser/UriBase.h>

#include <stdexcept>

#include "plugins/video/core/files.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/core/release_hosts.h"
#include "plugins/video/inet/http/curl_binding.h"
#include "plugins/video/inet/media/ff_binding.h"

namespace plugin_update {

namespace {

// Indent, then the name in a field, so that every address starts after 17
// characters.
std::string Line(int indent, const std::string& name, const std::string& address, const std::string& version) {
    std::string line(std::size_t(indent), ' ');
    line += name;
    // Pads or cuts to 17: indent 2 with "ffmpeg" is 8 characters and gains 9 spaces, while indent
    // and name together beyond 17 would lose their end.
    line.resize(17, ' ');
    line += address;
    if (!version.empty()) line += " (" + version + ")";
    return line;
}

// Major version from bit 16 up, then one byte each for minor and micro: 3936356 is 0x3C1064 and
// gives "60.16.100".
std::string Packed(unsigned v) {
    return std::to_string(v >> 16) + "." + std::to_string((v >> 8) & 0xFF) + "." + std::to_string(v & 0xFF);
}

// The system's libraries open here when the page is shown; an absent one
// shows as the loader's text.
std::string FfmpegVersion() {
    try {
        return Packed(ff::SystemAvformat().avformat_version());
    } catch (const std::runtime_error& e) {
        // The error text takes the version's place, so a missing library does not stop the rest of
        // the page from being built.
        return e.what();
    }
}

std::string LibcurlVersion() {
    try {
        return inet::SystemCurl().version();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
}

} // namespace

// Empty entries become blank lines. The uriparser version comes from its header's macros and so is
// fixed at build time, while the other two are asked of the loaded libraries.
std::string AboutText() {
    const std::string lines[] = {
        "Play Deridod videos and playlists",
        "",
        "Release date: Oct  4 2024",
        std::string(extbin::kMakerName) + ", " + extbin::kMakerEmail,
        "",
        "Third-party libraries:",
        Line(2, "ffmpeg", "https://ffmpeg.org/", FfmpegVersion()),
        Line(2, "libcurl", "https://curl.se/", LibcurlVersion()),
        Line(2, "uriparser", "https://uriparser.github.io/",
             std::to_string(URI_VER_MAJOR) + "." + std::to_string(URI_VER_MINOR) + "." +
                 std::to_string(URI_VER_RELEASE)),
        "",
        "External binaries (optional):",
        "  support for additional sites:",
        Line(4, "youtube-dl", extbin::kYtdlSiteRoot, ""),
        "  alternative ffmpeg:",
        "    use version from range [5.0, 6.0) with SHARED linking (with *.so files)",
    };
    std::string text;
    for (const std::string& line : lines) {
        // The loop variable is a reference, so its address identifies the first entry, the only
        // one without a line break before it.
        if (&line != &lines[0]) text += '\n';
        text += line;
    }
    return text;
}

bool IsInstalledFileName(const std::string& path) {
    // Without a separator the whole path is compared. A path that ends in a separator leaves an
    // empty name, which does not match.
    const std::size_t cut = path.find_last_of("/\\:|");
    return (cut == std::string::npos ? path : path.substr(cut + 1)) == kInstalledFileName;
}

std::string OwnModulePath() {
    // The function's own address leads dladdr to the module that contains it. On failure the path
    // is empty, and the installation check then answers false.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&OwnModulePath), &info) == 0 || info.dli_fname == nullptr) return {};
    return info.dli_fname;
}

void ComponentVersion::get_file_name(zcl::string_base& out) {
    out.set_bounded(kFileName);
}

void ComponentVersion::get_component_name(zcl::string_base& out) {
    out.set_bounded(GetComponentName());
}

void ComponentVersion::get_component_version(zcl::string_base& out) {
    out.set_bounded(util::kPluginVersion.ToString(" beta ").c_str());
}

// The text is rebuilt for each request, so the library versions are queried again each time.
void ComponentVersion::get_about_message(zcl::string_base& out) {
    out.set_bounded(AboutText().c_str());
}

} // namespace plugin_update
