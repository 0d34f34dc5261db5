// The FFmpeg member: which media libraries the plug-in decodes with. The
// start-up hook (stage 30) finds the four libraries in the external folder
// when that source is chosen, hands them to the run-time binding (which
// loads them into a link-map namespace of their own) and falls back to the
// linked libraries on any failure, leaving a one-line description. The
// options object of the maintenance page; the folder chooser.
//
// Threads: start-up and the options run on the main thread; the
// description may be read from any thread once start-up has passed.
#pragma once

#include <optional>
#include <string>

#include "plugins/video/extbin/binary.h"

namespace extbin {

inline constexpr GUID kFfmpegId{0x1710AEF7, 0xF902, 0x4F79, {0x87, 0x41, 0x8D, 0xCA, 0xA8, 0x89, 0xD9, 0x49}};

// The file names the external folder must hold, compared without regard to
// case: the majors the binding accepts.
inline constexpr const char* kFfmpegAvformatName = "libavformat.so.59";
inline constexpr const char* kFfmpegAvcodecName = "libavcodec.so.59";
inline constexpr const char* kFfmpegAvutilName = "libavutil.so.57";
inline constexpr const char* kFfmpegSwresampleName = "libswresample.so.4";

// The names found in a folder, each empty when not found.
struct FfmpegFiles {
    std::string avformat, avcodec, avutil, resampler;
    bool complete() const { return !avformat.empty() && !avcodec.empty() && !avutil.empty() && !resampler.empty(); }
};

// The folder's own entries (not its subfolders); a later entry matching the
// same library replaces an earlier one. A walk error is logged as a warning
// and the names found so far are returned. Not a folder: four empty names.
FfmpegFiles FindFfmpegFiles(const std::string& folder);
// "avutil: " and the system's file-not-found text, for the first missing
// library.
std::string FfmpegMissingFileText(const FfmpegFiles& files);
// "could not load external ffmpeg: <reason>"
std::string FfmpegLoadErrorText(const std::string& reason);

// The start-up work of the stage-30 hook (once per process, since the
// binding is settled once; tests call it in a process of their own).
void RunFfmpegStartup();
std::string FfmpegDescription();

class FfmpegOptions final : public Options {
public:
    FfmpegOptions();
    GUID GetId() override { return kFfmpegId; }
    std::string GetSourceText() override;
    std::optional<bool> GetStatus() override;
    void BuildMenu(Menu& menu, uint32_t first_id) override;
    void OnMenuCommand(uint32_t command_id, uint32_t first_id, platform::window_handle parent) override;
    bool IsChanged(bool& needs_restart) override;
    bool IsResettable() override;
    void Reset() override;
    void Apply() override;

    int32_t source() const { return m_source; }
    const std::string& folder() const { return m_folder; }

private:
    int32_t m_source;
    std::string m_folder;
};

} // namespace extbin
