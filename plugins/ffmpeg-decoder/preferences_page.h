// The plug-in's preferences page without its window: the working list of
// presets with their enable boxes, add, edit, remove, import and export,
// the folder of ffmpeg and ffprobe with its status line, apply and reset.
// The page's window comes with the user-interface library.
//
// Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plugins/ffmpeg-decoder/preset_dialogs.h"

namespace ffmpeg_decoder {

// The status line for a folder text, with the player's program folder.
std::string folderStatus(const std::string& text, const std::string& programFolder);

class preferencesPageCore {
public:
    // State flags of a preferences page.
    enum : uint32_t { changedFlag = 0x1, resettable = 0x8, darkModeSupported = 0x10000 };

    // Copies the stored list and folder text. onChanged runs once each time
    // the page becomes changed.
    explicit preferencesPageCore(std::function<void()> onChanged, std::string programFolder = {});

    struct row {
        std::string name; // "unnamed" for an empty one
        std::string mask;
        bool checked;
    };
    std::vector<row> rows() const;
    const std::vector<decoderDesc_t>& working() const { return m_working; }
    const std::string& folderText() const { return m_folder; }
    std::string status() const { return folderStatus(m_folder, m_programFolder); }
    uint32_t state() const {
        return resettable | darkModeSupported | (m_changed ? uint32_t{changedFlag} : 0u);
    }

    void setChecked(std::size_t index, bool checked);
    void setFolderText(const std::string& text);
    // The editor on a row, or on a new preset (empty, enabled) for "Add".
    void edit(std::size_t index, const std::function<bool(decoderSetupCore&)>& editor);
    void add(const std::function<bool(decoderSetupCore&)>& editor);
    void remove(std::size_t index);
    // Runs the import dialog (run answers whether it ended with OK).
    void importPresets(const dialogHost& host, const std::function<bool(importDecodersCore&)>& run);
    exportDecodersCore exportPresets() const { return exportDecodersCore(m_working); }

    // Stores the working list and the folder text as typed.
    void apply();
    // The fresh-profile list and an empty folder; nothing is stored.
    void reset();

private:
    void markChanged();

    std::vector<decoderDesc_t> m_working;
    std::string m_folder;
    std::string m_programFolder;
    std::function<void()> m_onChanged;
    bool m_changed = false;
};

} // namespace ffmpeg_decoder
