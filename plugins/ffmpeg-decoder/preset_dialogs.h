// The preset dialogs without their windows: the preset editor, the export
// and the import of presets, with the tag-writing warnings that guard
// editing and importing. They change only the working list they are given.
// The windows that show them come with the user-interface library; what
// they ask the user goes through a dialogHost.
//
// Main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plugins/ffmpeg-decoder/decoder_presets.h"

namespace ffmpeg_decoder {

// Button identifiers the dialogs answer with.
enum : int {
    idOk = 1,
    idCancel = 2,
    idYes = 6,
    idNo = 7,
    idUnderstand = 1014,
    idTagWritingOff = 1015,
};

// What the dialogs ask of the screen.
struct dialogHost {
    std::function<void()> beep;
    // Warning 103 (editing) or 131 (importing); the button pressed.
    std::function<int(int warning)> warning;
    // A message box with the buttons ("OK Cancel" or "Yes No Cancel"); the
    // button pressed.
    std::function<int(const std::string& text, const std::string& title, const std::string& buttons)>
        messageBox;
    // The complaint popup (title "Information").
    std::function<void(const std::string& text)> complain;
    // A file to save to or open (filter "XML files|*.xml", extension
    // "xml"); none when cancelled.
    std::function<std::optional<std::string>(bool save)> fileName;
};

// The editor on a copy of a preset.
class decoderSetupCore {
public:
    explicit decoderSetupCore(const decoderDesc_t& preset);

    std::string formatName, fileTypeMask, extraArgs;
    bool codecNames = false, chapters = true;
    bool id3v2 = false, id3v1 = false, apev2 = false;

    // A click on a tag box: toggles it and marks that tag boxes were used.
    void clickTagBox(bool& box);
    // OK: true when the dialog closes; the result is then in result().
    bool ok(const dialogHost& host);
    const decoderDesc_t& result() const { return m_preset; }

private:
    decoderDesc_t m_preset;
    bool m_tagBoxesClicked = false;
};

// Runs edit on a copy; on true the copy replaces preset.
bool editDecoderDesc(decoderDesc_t& preset, const std::function<bool(decoderSetupCore&)>& edit);

// The export dialog over the working list: one unticked row per preset.
class exportDecodersCore {
public:
    explicit exportDecodersCore(const std::vector<decoderDesc_t>& working);
    std::vector<std::string> rows;
    std::vector<bool> ticked;
    // "Export": true when the file was written and the dialog closes.
    bool exportTicked(const dialogHost& host);

private:
    const std::vector<decoderDesc_t>& m_working;
};

// The import dialog: the presets read from a file, every row ticked.
// Presets that carry ffmpeg arguments arrive disabled, their arguments shown
// beside the name, so that nobody else's arguments reach ffmpeg unreviewed.
class importDecodersCore {
public:
    importDecodersCore(std::vector<decoderDesc_t> read, std::vector<decoderDesc_t>& working);
    struct row {
        std::string name;
        std::string arguments; // the preset's ffmpeg arguments, "" for none
    };
    std::vector<row> rows;
    std::vector<bool> ticked;
    // "Import": true when presets were merged and the dialog closes.
    bool importTicked(const dialogHost& host);

private:
    std::vector<decoderDesc_t> m_read;
    std::vector<decoderDesc_t>& m_working;
};

// Asks for a file and reads it: the import dialog's core, or none (cancelled,
// or the failure shown as "XML import failure: " and the message).
std::optional<importDecodersCore> importDecoders(const dialogHost& host, std::vector<decoderDesc_t>& working);

} // namespace ffmpeg_decoder
