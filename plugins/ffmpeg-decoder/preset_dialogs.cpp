/*
 * Carries the logic of the preset dialogs for editing, exporting and importing, while a dialogHost
 * supplies the beeps, questions and file names. The window sets the public fields and ticks, then
 * calls the closing method, whose false answer means that the action did not go through. Editing
 * works on a copy that replaces the preset only on success. Importing writes straight into the
 * caller's working list, but only after the last question is answered.
 */
#include "plugins/ffmpeg-decoder/preset_dialogs.h"

#include <map>

#include "plugins/ffmpeg-decoder/decoder_presets_file.h"
#include "sdk/filesystem/filesystem.h"

namespace ffmpeg_decoder {

namespace {

constexpr int editWarning = 103;
constexpr int importWarning = 131;

// The ticked presets, in list order.
std::vector<decoderDesc_t> tickedOf(const std::vector<decoderDesc_t>& list, const std::vector<bool>& ticked) {
    std::vector<decoderDesc_t> out;
    for (std::size_t i = 0; i < list.size() && i < ticked.size(); ++i)
        if (ticked[i]) out.push_back(list[i]);
    return out;
}

// A plain substring test is enough, since none of the three tag names contains another.
bool has(const std::string& formats, const char* name) {
    return formats.find(name) != std::string::npos;
}

} // namespace

// The whole preset is kept in m_preset, so settings without a field here survive the edit. The
// chapters box is the inverse of its flag.
decoderSetupCore::decoderSetupCore(const decoderDesc_t& preset)
    : formatName(preset.formatName), fileTypeMask(preset.fileTypeMask), extraArgs(preset.ffmpegExtraArgs),
      codecNames((preset.flags & decoderDesc_t::ffmpegCodecNames) != 0),
      chapters((preset.flags & decoderDesc_t::ffmpegNoChapters) == 0), id3v2(has(preset.tagFormats, "ID3v2")),
      id3v1(has(preset.tagFormats, "ID3v1")), apev2(has(preset.tagFormats, "APEv2")), m_preset(preset) {}

void decoderSetupCore::clickTagBox(bool& box) {
    box = !box;
    // Stays set even when a second click restores the box, so ok may still show the warning.
    m_tagBoxesClicked = true;
}

// The fields are copied into m_preset before the checks, so after a false answer it already holds
// the refused values. A later call overwrites them from the fields.
bool decoderSetupCore::ok(const dialogHost& host) {
    m_preset.formatName = formatName;
    m_preset.fileTypeMask = fileTypeMask;
    m_preset.ffmpegExtraArgs = extraArgs;
    m_preset.flags = static_cast<uint16_t>(codecNames ? m_preset.flags | decoderDesc_t::ffmpegCodecNames
                                                      : m_preset.flags & ~decoderDesc_t::ffmpegCodecNames);
    m_preset.flags = static_cast<uint16_t>(chapters ? m_preset.flags & ~decoderDesc_t::ffmpegNoChapters
                                                    : m_preset.flags | decoderDesc_t::ffmpegNoChapters);
    std::string tags;
    // The order is fixed, whatever order the boxes were clicked in: ID3v2 and APEv2 give
    // "ID3v2+APEv2", and no tick gives an empty text.
    for (const auto& [ticked, name] : {std::pair{id3v2, "ID3v2"}, {id3v1, "ID3v1"}, {apev2, "APEv2"}})
        if (ticked) tags += (tags.empty() ? "" : "+") + std::string(name);
    m_preset.tagFormats = tags;
    if (m_preset.fileTypeMask.empty()) {
        host.beep();
        return false;
    }
    // Asked only if a tag box was clicked and at least one is ticked, so a preset that already
    // wrote tags can be edited without the warning. Any answer but idUnderstand unticks all three,
    // and the next ok then passes without asking.
    if (m_tagBoxesClicked && !tags.empty() && host.warning(editWarning) != idUnderstand) {
        id3v2 = id3v1 = apev2 = false;
        return false;
    }
    return true;
}

// The caller's preset is assigned only when edit returns true; a cancelled dialog leaves it
// untouched.
bool editDecoderDesc(decoderDesc_t& preset, const std::function<bool(decoderSetupCore&)>& edit) {
    decoderSetupCore core(preset);
    if (!edit(core)) return false;
    preset = core.result();
    return true;
}

// rows and ticked run parallel to the working list, one entry per preset with nothing ticked at
// first.
exportDecodersCore::exportDecodersCore(const std::vector<decoderDesc_t>& working)
    : ticked(working.size(), false), m_working(working) {
    for (const auto& preset : working)
        rows.push_back(preset.formatName);
}

bool exportDecodersCore::exportTicked(const dialogHost& host) {
    const std::vector<decoderDesc_t> chosen = tickedOf(m_working, ticked);
    if (chosen.empty()) {
        host.beep();
        return false;
    }
    const std::optional<std::string> path = host.fileName(true);
    if (!path) return false;
    try {
        // The text is built before the file is opened, so a failure in building it does not touch
        // the chosen path.
        const std::string text = exportDecoderConfig(chosen);
        tamberlyne_io::file_ptr out = tamberlyne_io::filesystem::g_open(
            path->c_str(), tamberlyne_io::open_mode_write_new, tamberlyne_io::g_abort_dummy);
        out->write(text.data(), text.size(), tamberlyne_io::g_abort_dummy);
    } catch (const std::exception& e) {
        host.complain(std::string("XML write failure: ") + e.what());
        return false;
    }
    return true;
}

// ticked takes its size from read, so it has to be initialised before m_read moves the list away.
importDecodersCore::importDecodersCore(std::vector<decoderDesc_t> read, std::vector<decoderDesc_t>& working)
    : ticked(read.size(), true), m_read(std::move(read)), m_working(working) {
    for (auto& preset : m_read) {
        // A preset that brings its own ffmpeg arguments arrives disabled, and the arguments are
        // shown in its row, so the user has to enable it knowingly.
        if (!preset.ffmpegExtraArgs.empty()) preset.flags &= static_cast<uint16_t>(~decoderDesc_t::enabled);
        rows.push_back({preset.formatName, preset.ffmpegExtraArgs});
    }
}

// Every question comes before the first change to m_working, so a false answer leaves the list as
// it was.
bool importDecodersCore::importTicked(const dialogHost& host) {
    std::vector<decoderDesc_t> chosen = tickedOf(m_read, ticked);
    if (chosen.empty()) {
        host.beep();
        return false;
    }
    bool writesTags = false;
    for (const auto& preset : chosen)
        writesTags = writesTags || !preset.tagFormats.empty();
    if (writesTags) {
        const int answer = host.warning(importWarning);
        if (answer == idTagWritingOff) {
            if (host.messageBox("Importing with tag writing functionality DISABLED.", "Decoder Setup",
                                "OK Cancel") != idOk)
                return false;
            // Only the chosen copies lose their tag formats; m_read keeps them, so a second
            // attempt after a cancel asks again.
            for (auto& preset : chosen)
                preset.tagFormats.clear();
        } else if (answer != idUnderstand) {
            return false;
        }
    }
    std::map<std::string, std::size_t> byName;
    // When a name occurs more than once in the list, the map keeps its last position, and that is
    // the entry an overwrite replaces.
    for (std::size_t i = 0; i < m_working.size(); ++i)
        byName[m_working[i].formatName] = i;
    std::vector<std::string> doubles;
    for (const auto& preset : chosen)
        if (byName.count(preset.formatName)) doubles.push_back(preset.formatName);
    if (!doubles.empty()) {
        std::string text = "The following formats already exist in your configuration: \n";
        for (const auto& name : doubles)
            text += name + "\n";
        text += "\nDo you want to overwrite these presets? (choose \"no\" to create new presets)";
        const int answer = host.messageBox(text, "Information", "Yes No Cancel");
        if (answer == idYes) {
            // Entries are marked first and the list is rebuilt afterwards, because erasing one by
            // one would shift the positions held in byName. Two imported presets of one name
            // simply mark the same entry twice.
            std::vector<bool> drop(m_working.size(), false);
            for (const auto& name : doubles)
                drop[byName[name]] = true;
            std::vector<decoderDesc_t> kept;
            for (std::size_t i = 0; i < m_working.size(); ++i)
                if (!drop[i]) kept.push_back(m_working[i]);
            m_working = std::move(kept);
        } else if (answer != idNo) {
            return false;
        }
    }
    // Imported presets go to the end, replacements included: A, B, C with a new B becomes A, C, B
    // after "Yes" and A, B, C, B after "No".
    m_working.insert(m_working.end(), chosen.begin(), chosen.end());
    return true;
}

// Gives nullopt both for a cancelled file choice and for a failed read, but only the failure is
// reported. The returned dialog refers to working, which must outlive it.
std::optional<importDecodersCore> importDecoders(const dialogHost& host,
                                                 std::vector<decoderDesc_t>& working) {
    const std::optional<std::string> path = host.fileName(false);
    if (!path) return std::nullopt;
    try {
        return importDecodersCore(readDecoderConfigFile(path->c_str(), tamberlyne_io::g_abort_dummy),
                                  working);
    } catch (const std::exception& e) {
        host.complain(std::string("XML import failure: ") + e.what());
        return std::nullopt;
    }
}

} // namespace ffmpeg_decoder
