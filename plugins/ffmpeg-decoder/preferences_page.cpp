/*
 * Holds an editable copy of the decoder presets and the folder text, which reaches the stored
 * settings only through apply. Changes to the copy go through markChanged, which notifies the
 * owner once until apply clears the mark. Rows are addressed by their position in the working
 * list, so a removal shifts the later ones, and an index past the end is ignored.
 */
#include "plugins/ffmpeg-decoder/preferences_page.h"

#include "plugins/ffmpeg-decoder/ffmpeg_tools.h"

namespace ffmpeg_decoder {

// The first case that fits decides. A folder typed by the user is judged alone: if the tools are
// missing there, neither the program folder nor PATH is consulted.
std::string folderStatus(const std::string& text, const std::string& programFolder) {
    const std::string clean = cleanFolderPath(text);
    // Text that cleans to nothing is invalid, while empty text means no folder was chosen.
    if (!text.empty() && clean.empty()) return "Invalid folder name";
    if (!clean.empty())
        return hasFFmpegTools(clean) ? "ffmpeg and ffprobe found in the specified folder"
                                     : "ffmpeg and ffprobe not found";
    if (!programFolder.empty() && hasFFmpegTools(programFolder))
        return "ffmpeg and ffprobe found in tamberlyne application folder";
    if (hasFFmpegTools(std::nullopt)) return "ffmpeg and ffprobe found in PATH";
    return "Please specify a folder containing ffmpeg and ffprobe";
}

preferencesPageCore::preferencesPageCore(std::function<void()> onChanged, std::string programFolder)
    : m_working(decodersGet()), m_folder(ffmpegFolderGet()),
      m_programFolder(programFolder.empty() ? ffmpeg_decoder::programFolder() : std::move(programFolder)),
      m_onChanged(std::move(onChanged)) {}

std::vector<preferencesPageCore::row> preferencesPageCore::rows() const {
    std::vector<row> out;
    for (const auto& preset : m_working)
        out.push_back({preset.formatName.empty() ? "unnamed" : preset.formatName, preset.fileTypeMask,
                       (preset.flags & decoderDesc_t::enabled) != 0});
    return out;
}

// The flag is set before the callback runs, so a callback that asks for state() already sees the
// change.
void preferencesPageCore::markChanged() {
    const bool was = m_changed;
    m_changed = true;
    if (!was && m_onChanged) m_onChanged();
}

void preferencesPageCore::setChecked(std::size_t index, bool checked) {
    if (index >= m_working.size()) return;
    uint16_t& flags = m_working[index].flags;
    // A box set to the value it already has must not mark the page as changed.
    if (((flags & decoderDesc_t::enabled) != 0) == checked) return;
    flags = static_cast<uint16_t>(checked ? flags | decoderDesc_t::enabled : flags & ~decoderDesc_t::enabled);
    markChanged();
}

void preferencesPageCore::setFolderText(const std::string& text) {
    m_folder = text;
    markChanged();
}

void preferencesPageCore::edit(std::size_t index, const std::function<bool(decoderSetupCore&)>& editor) {
    if (index >= m_working.size()) return;
    if (editDecoderDesc(m_working[index], editor)) markChanged();
}

// The new preset joins the list only after the editor is accepted; a cancelled one leaves no empty
// row.
void preferencesPageCore::add(const std::function<bool(decoderSetupCore&)>& editor) {
    decoderDesc_t fresh;
    fresh.flags = decoderDesc_t::enabled;
    if (!editDecoderDesc(fresh, editor)) return;
    m_working.push_back(fresh);
    markChanged();
}

void preferencesPageCore::remove(std::size_t index) {
    if (index >= m_working.size()) return;
    m_working.erase(m_working.begin() + static_cast<std::ptrdiff_t>(index));
    markChanged();
}

void preferencesPageCore::importPresets(const dialogHost& host,
                                        const std::function<bool(importDecodersCore&)>& run) {
    // The dialog works on m_working itself, so an accepted import is already in the list when run
    // returns.
    std::optional<importDecodersCore> dialog = importDecoders(host, m_working);
    if (dialog && run(*dialog)) markChanged();
}

void preferencesPageCore::apply() {
    decodersSet(m_working);
    ffmpegFolderSet(m_folder);
    // Clearing the flag without a callback lets the next edit notify again.
    m_changed = false;
}

void preferencesPageCore::reset() {
    // The list is replaced first, because setFolderText may run the callback, which should find
    // both parts reset.
    m_working = freshProfileDecoders();
    setFolderText("");
}

} // namespace ffmpeg_decoder
