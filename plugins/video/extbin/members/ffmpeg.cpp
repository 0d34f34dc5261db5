// The FFmpeg member: the library search, start-up, description and options.
#include "plugins/video/extbin/members/ffmpeg.h"

#include <cctype>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>

#include "platform/shared/system_error.h"
#include "plugins/video/core/files.h"
#include "plugins/video/core/log/log.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/extbin/members/com_binary.h"
#include "plugins/video/extbin/extbin_settings.h"
#include "plugins/video/inet/media/ff_binding.h"
#include "plugins/video/extbin/startup_stage.h"
#include "sdk/service/component.h"

namespace extbin {

namespace {

using Severity = util::log::Severity;

std::mutex g_lock; // guards g_description, g_source_name and g_internal
// Made by the start-up, or on first demand before it.
std::string g_description;
// The source in use once the start-up ran.
std::string g_source_name;
bool g_internal = false;

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string SourceName(FfmpegSource source) {
    return settings::ffmpeg_source.names()[static_cast<std::size_t>(source)];
}

int32_t StoredSource() {
    return static_cast<int32_t>(settings::ffmpeg_source.get());
}

// The folder a source reads the libraries from; none for the linked ones.
std::optional<std::string> SourceFolder(int32_t source, const std::string& stored_folder) {
    if (source == static_cast<int32_t>(FfmpegSource::external)) return util::ExpandPathVariables(stored_folder);
    if (source == static_cast<int32_t>(FfmpegSource::lav_filters)) return GetLavLocation();
    return std::nullopt;
}

class Ffmpeg : public Binary {
public:
    GUID GetId() override { return kFfmpegId; }
    std::string GetName() override { return "ffmpeg"; }
    std::string GetDescription() override { return FfmpegDescription(); }
    std::shared_ptr<Options> CreateOptions() override { return std::make_shared<FfmpegOptions>(); }
};

service_factory_single_t<Ffmpeg> g_ffmpeg;
service_factory_single_t<StartupAtStage30<&RunFfmpegStartup>> g_ffmpeg_init;

} // namespace

FfmpegFiles FindFfmpegFiles(const std::string& folder) {
    FfmpegFiles files;
    if (!IsFolder(folder)) return files;
    const std::pair<const char*, std::string FfmpegFiles::*> kWanted[] = {
        {kFfmpegAvformatName, &FfmpegFiles::avformat},
        {kFfmpegAvcodecName, &FfmpegFiles::avcodec},
        {kFfmpegAvutilName, &FfmpegFiles::avutil},
        {kFfmpegSwresampleName, &FfmpegFiles::resampler},
    };
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        std::error_code type_error;
        if (entries->is_directory(type_error)) continue;
        const std::string name = entries->path().filename().string();
        const std::string lower = Lower(name);
        for (const auto& [wanted, field] : kWanted) {
            if (lower == wanted) {
                files.*field = name;
                break;
            }
        }
    }
    if (error) util::log::Logger(Severity::warning) << error.message();
    return files;
}

std::string FfmpegMissingFileText(const FfmpegFiles& files) {
    std::string label;
    if (files.avformat.empty())
        label = "avformat: ";
    else if (files.avcodec.empty())
        label = "avcodec: ";
    else if (files.avutil.empty())
        label = "avutil: ";
    else if (files.resampler.empty())
        label = "avresample/swresample: ";
    std::string text;
    if (!uFormatSystemErrorMessage(text, ENOENT)) text = "No such file or directory";
    return label + text;
}

std::string FfmpegLoadErrorText(const std::string& reason) {
    return LoadErrorText("ffmpeg", reason);
}

void RunFfmpegStartup() {
    const FfmpegSource source = settings::ffmpeg_source.get();
    const std::optional<std::string> folder = SourceFolder(static_cast<int32_t>(source), settings::ffmpeg_path.get());
    ff::Names names;
    if (folder) {
        const FfmpegFiles files = FindFfmpegFiles(*folder);
        if (files.complete()) {
            names.avformat = files.avformat;
            names.avcodec = files.avcodec;
            names.avutil = files.avutil;
            names.resampler = files.resampler;
        } else {
            util::log::Logger(Severity::warning) << FfmpegLoadErrorText(FfmpegMissingFileText(files));
        }
    }
    if (!ff::LoadExternalLibraries(folder.value_or(std::string()), names)) ff::SetReady();
    const std::string error = ff::LastLoadError();
    if (!error.empty()) util::log::Logger(Severity::warning) << FfmpegLoadErrorText(error);
    const FfmpegSource in_use = ff::IsLoaded(ff::kAvutil) ? source : FfmpegSource::internal;
    {
        std::lock_guard lock(g_lock);
        g_description.clear();
        g_source_name = SourceName(in_use);
        g_internal = in_use == FfmpegSource::internal;
    }
    FfmpegDescription();
}

std::string FfmpegDescription() {
    std::lock_guard lock(g_lock);
    if (g_description.empty() && !g_source_name.empty()) {
        // The system's set stays closed until video needs it, so it is
        // described by the versions the plug-in was built against, which its
        // sonames pin; an outside set is open already.
        std::string versions;
        try {
            versions = g_internal ? ff::LinkedVersionsText() : ff::VersionsText();
        } catch (const std::runtime_error& e) {
            versions = e.what();
        }
        g_description = DescribeSource("ffmpeg", g_source_name) + ": " + versions;
        util::log::Logger(Severity::info) << g_description;
    }
    return g_description;
}

FfmpegOptions::FfmpegOptions() : m_source(StoredSource()), m_folder(settings::ffmpeg_path.get()) {}

std::string FfmpegOptions::GetSourceText() {
    switch (m_source) {
    case static_cast<int32_t>(FfmpegSource::internal):
        return text::Internal();
    case static_cast<int32_t>(FfmpegSource::external):
        return text::External() + " (" + m_folder + ")";
    default:
        return "LAV Filters";
    }
}

std::optional<bool> FfmpegOptions::GetStatus() {
    if (m_source == static_cast<int32_t>(FfmpegSource::internal)) return true;
    const std::optional<std::string> folder = SourceFolder(m_source, m_folder);
    if (!folder || !IsFolder(*folder)) return false;
    return FindFfmpegFiles(*folder).complete();
}

void FfmpegOptions::BuildMenu(Menu& menu, uint32_t b) {
    menu.Append(b + 0, text::Internal()).radio = m_source == 0;
    menu.Append(b + 1, text::External()).radio = m_source == 1;
    menu.Append(b + 2, "LAV Filters").radio = m_source == 2;
}

void FfmpegOptions::OnMenuCommand(uint32_t command_id, uint32_t b, platform::window_handle parent) {
    const uint32_t d = command_id - b;
    if (d == 0 || d == 2) {
        m_source = static_cast<int32_t>(d);
    } else if (d == 1) {
        if (auto picked = ChoosePath(m_folder, true, {}, {}, parent)) {
            m_folder = *picked;
            m_source = static_cast<int32_t>(FfmpegSource::external);
        }
    }
}

bool FfmpegOptions::IsChanged(bool& needs_restart) {
    needs_restart = m_source != StoredSource() || m_folder != settings::ffmpeg_path.get();
    return needs_restart;
}

bool FfmpegOptions::IsResettable() {
    return m_source != static_cast<int32_t>(FfmpegSource::lav_filters);
}

void FfmpegOptions::Reset() {
    m_source = static_cast<int32_t>(FfmpegSource::lav_filters);
}

void FfmpegOptions::Apply() {
    settings::ffmpeg_source.set(static_cast<FfmpegSource>(m_source));
    settings::ffmpeg_path.set(m_folder);
}

} // namespace extbin
