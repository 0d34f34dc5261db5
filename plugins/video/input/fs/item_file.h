// zu::fs::File: the in-memory form of one item file, the small JSON text that
// holds an item's URL, the metadata the user edits and the technical fields
// the analysis found. The same text lives in user-visible ".tam_deridod"
// files and in the item's two meta cache files (technical part, metadata
// part under the "meta+" form). Reader, writer, loading and saving.
//
// Threads: a File is used by one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plugins/video/tasks/item_info.h"
#include "plugins/video/inet/media/media.h"
#include "sdk/filesystem/file.h"
#include "sdk/metadb/file_info.h"
#include "sdk/service/abort_callback.h"

namespace zu::fs {

// The parts of an item file.
enum Part : int { kMeta = 1, kTech = 2, kBoth = 3 };

// The plug-in's content kinds of item paths and their content types.
enum class ContentKind : int { file = 0, search = 1, playlist = 2, channel = 3 };
ContentKind ContentKindFromScheme(const std::string& scheme);
const char* ContentTypeOf(ContentKind kind);
bool IsOwnContentType(const std::string& type);

// The writer's escaping: '"', '\' and '/' behind a backslash, \b \f \n \r \t;
// every other byte unchanged.
std::string EscapeJson(const std::string& text);

class File {
public:
    using Meta = std::vector<std::pair<std::string, std::string>>;
    using Tech = std::map<sa::Property, std::string>;

    static constexpr float kGainUnset = -1000.0f;
    static constexpr float kPeakUnset = -1.0f;

    // From path, or from the given open file (may be empty).
    void Open(const std::string& path, tamberlyne_io::file_ptr file, tamberlyne_io::abort_callback& abort);
    // The item's stored state; a "search" or "file" item is held in memory
    // only.
    void Load(const ItemInfo& item, tamberlyne_io::abort_callback& abort);
    // One part of the file at path; a missing file is no error.
    void LoadPart(const std::string& path, tamberlyne_io::abort_callback& abort, int part);
    void Save(tamberlyne_io::abort_callback& abort);
    std::string Serialize(int part);
    // The whole text as an in-memory read-only file with the content type of
    // the item's kind and the File's timestamp.
    tamberlyne_io::file_ptr AsFile();
    // Reads one part from an open file (its whole content).
    void Parse(int part, tamberlyne_io::file_ptr file, tamberlyne_io::abort_callback& abort);

    void Clear();
    void EnsureLoaded() const;
    const ItemInfo& GetItem() const;
    void GetInfo(file_info& info);
    std::optional<std::string> GetTechField(sa::Property field) const;
    void SetMeta(const file_info& info);
    void SetMetaValue(const std::string& name, const std::string& value, bool replace);
    void ClearMeta();
    void MergeTech(const Tech& fields, bool overwrite);

    // Plain access for the owners of a File.
    void SetItem(const ItemInfo& value) { item = value; }
    const Meta& GetMeta() const { return meta; }
    const Tech& GetTech() const { return tech; }
    double length = 0;
    float albumGain = kGainUnset, trackGain = kGainUnset, albumPeak = kPeakUnset, trackPeak = kPeakUnset;
    bool metaModified = false, techModified = false;
    tamberlyne_io::t_filetimestamp timestamp = 0;
    std::string externalLocation;

private:
    void ParseText(int part, const std::string& text);
    void Merge(tamberlyne_io::t_filetimestamp stamp);

    ItemInfo item;
    Meta meta;
    Tech tech;
};

// Upper case byte by byte, ASCII letters only (the C locale).
std::string UpperName(std::string name);

} // namespace zu::fs
