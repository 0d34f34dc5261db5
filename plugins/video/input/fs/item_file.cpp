#include "plugins/video/input/fs/item_file.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <locale>
#include <sstream>

#include "foundation/zcl/containers/bit_array.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/input/fs/item_filesystem.h"
#include "plugins/video/input/fs/item_json.h"
#include "plugins/video/input/fs/meta_cache.h"
#include "sdk/filesystem/file_handle.h"
#include "sdk/filesystem/filesystem.h"

namespace zu::fs {

namespace {

using tamberlyne_io::abort_callback;
using tamberlyne_io::file_ptr;
using tamberlyne_io::filesystem;
using util::log::Severity;
using Kind = JsonMember::Kind;

constexpr double kReadTimeout = 0.5;

const char* part_label(int part) {
    switch (part) {
    case kMeta: return "fsf:meta";
    case kTech: return "fsf:tech";
    default: return "fsf:meta+tech";
    }
}

void debug(const std::string& text) {
    util::log::Logger(Severity::debug) << text;
}

std::string number_text(double value) {
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s.precision(7);
    s << value;
    return s.str();
}

void string_member(std::string& out, int tabs, const std::string& key, const std::string& value) {
    out.append(tabs, '\t');
    out += "\"" + EscapeJson(key) + "\": \"" + EscapeJson(value) + "\",\n";
}

void number_member(std::string& out, int tabs, const std::string& key, double value) {
    out.append(tabs, '\t');
    out += "\"" + EscapeJson(key) + "\": " + number_text(value) + ",\n";
}

template <typename T> std::optional<T> number_from(const std::string& text, std::string& error) {
    T value{};
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty()) {
        error = "'" + text + "' is not a number";
        return std::nullopt;
    }
    return value;
}

std::optional<double> member_number(const JsonMember& m) {
    switch (m.kind) {
    case Kind::integer: return double(m.integer);
    case Kind::unsigned_integer: return double(m.unsigned_integer);
    case Kind::real: return m.real;
    default: return std::nullopt;
    }
}

// The file at path (an item path is served by the plug-in's file system);
// none when there is nothing under that name.
file_ptr open_read(const std::string& path, abort_callback& abort) {
    file_ptr f;
    try {
        filesystem::g_open_timed(f, path.c_str(), tamberlyne_io::open_mode_read, kReadTimeout, abort);
    } catch (const tamberlyne_io::exception_io_not_found&) {
        f.release();
    }
    return f;
}

} // namespace

ContentKind ContentKindFromScheme(const std::string& scheme) {
    if (scheme == "zu+search") return ContentKind::search;
    if (scheme == "zu+playlist") return ContentKind::playlist;
    if (scheme == "zu+channel") return ContentKind::channel;
    return ContentKind::file;
}

const char* ContentTypeOf(ContentKind kind) {
    switch (kind) {
    case ContentKind::search: return "application/tam_deridod-search";
    case ContentKind::playlist: return "application/tam_deridod-playlist";
    case ContentKind::channel: return "application/tam_deridod-channel";
    default: return "application/tam_deridod-file";
    }
}

bool IsOwnContentType(const std::string& type) {
    for (ContentKind k : {ContentKind::file, ContentKind::search, ContentKind::playlist, ContentKind::channel})
        if (type == ContentTypeOf(k)) return true;
    return false;
}

std::string EscapeJson(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '/': out += "\\/"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // Every other control byte as \u00XX: raw, the reader refuses it.
            if (static_cast<unsigned char>(c) < 0x20) {
                char escape[7];
                std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(static_cast<unsigned char>(c)));
                out += escape;
            } else {
                out += c;
            }
        }
    }
    return out;
}

std::string UpperName(std::string name) {
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return name;
}

void File::Clear() {
    *this = File();
}

void File::EnsureLoaded() const {
    if (!item.valid()) throw tamberlyne_io::exception_io("file is not loaded");
}

const ItemInfo& File::GetItem() const {
    EnsureLoaded();
    return item;
}

std::string File::Serialize(int part) {
    std::string out = "{\n";
    if ((part & kMeta) && !meta.empty()) {
        out += "\t\"meta\": {\n";
        for (const auto& [name, value] : meta) string_member(out, 2, name, value);
        out += "\t},\n";
    }
    const bool tech_part = part & kTech;
    if (tech_part && (albumGain != kGainUnset || albumPeak != kPeakUnset || trackGain != kGainUnset ||
                      trackPeak != kPeakUnset)) {
        out += "\t\"replaygain\": {\n";
        if (albumGain != kGainUnset) number_member(out, 2, "album_gain", albumGain);
        if (albumPeak != kPeakUnset) number_member(out, 2, "album_peak", albumPeak);
        if (trackGain != kGainUnset) number_member(out, 2, "track_gain", trackGain);
        if (trackPeak != kPeakUnset) number_member(out, 2, "track_peak", trackPeak);
        out += "\t},\n";
    }
    string_member(out, 1, "url", item.GetKeyUrl());
    if (tech_part) {
        if (length != 0) number_member(out, 1, "length", length);
        const bool channel = item.GetScheme() == "channel";
        for (const auto& [field, value] : tech) {
            if (field == sa::Property::playlist_title || field == sa::Property::playlist_pos) continue;
            if (field == sa::Property::playlist_url && !channel) continue;
            if (auto name = sa::PropertyName(field)) string_member(out, 1, *name, value);
        }
    }
    out += "}\n";
    return out;
}

void File::Parse(int part, file_ptr file, abort_callback& abort) {
    const std::string label = part_label(part);
    auto warn = [&label](const std::string& text) { util::log::Logger(Severity::warning) << "[" << label << "] " << text; };
    if (file.is_empty()) {
        warn("file is null");
        throw tamberlyne_io::exception_io("I/O error");
    }
    const auto size = file->get_size(abort);
    if (size == 0) {
        warn("file is empty");
        throw tamberlyne_io::exception_io_file_corrupted("fs file is empty");
    }
    std::string text;
    if (size != tamberlyne_io::filesize_invalid) {
        text.resize(std::size_t(size));
        std::size_t got = 0;
        while (got < text.size()) {
            const std::size_t n = file->read(text.data() + got, text.size() - got, abort);
            if (n == 0) break;
            got += n;
        }
        if (got < text.size()) {
            warn("could not read " + std::to_string(size) + " bytes");
            throw tamberlyne_io::exception_io("could not read fs file");
        }
    } else {
        char buffer[65536];
        while (std::size_t n = file->read(buffer, sizeof buffer, abort)) text.append(buffer, n);
    }
    ParseText(part, text);
}

void File::ParseText(int part, const std::string& text) {
    const std::string label = part_label(part);
    auto warn = [&label](const std::string& message) {
        util::log::Logger(Severity::warning) << "[" << label << "] " << message;
    };
    JsonTop top;
    try {
        top = ReadShallowJson(text);
    } catch (const std::runtime_error&) {
        warn("could not parse as json");
        throw tamberlyne_io::exception_io_data_truncation("could not parse fs file as json");
    }
    if (!top.object) throw std::runtime_error("value is not an object");
    // Members in ascending key order, the last of repeated keys winning.
    std::map<std::string, const JsonMember*> members;
    for (const JsonMember& m : top.members) members[m.key] = &m;

    // A file of another item (two keys sharing one name) gives nothing.
    if (auto url = members.find("url"); url != members.end() && url->second->kind == Kind::string && item.valid()) {
        if (!SameStoredItem(item, url->second->text)) {
            warn("urls mismatch: '" + item.GetKeyUrl() + "' vs '" + url->second->text + "'");
            return;
        }
    }
    const bool meta_part = part & kMeta, tech_part = part & kTech;
    for (const auto& [key, member] : members) {
        const JsonMember& m = *member;
        if (key == "meta" && meta_part) {
            if (m.kind != Kind::object) {
                warn("'meta' field is not an object");
                continue;
            }
            meta.clear();
            for (const JsonMember& pair : m.members) {
                if (pair.kind == Kind::string) meta.emplace_back(UpperName(pair.key), pair.text);
                else warn("meta '" + pair.key + "' is not a string");
            }
            std::sort(meta.begin(), meta.end());
        } else if (key == "url") {
            if (m.kind != Kind::string) warn("'url' field is not a string");
            else if (!item.valid()) item = ItemInfo::FromKeyUrl(m.text);
        } else if (key == "replaygain" && tech_part) {
            if (m.kind != Kind::object) {
                warn("'replaygain' field is not an object");
                continue;
            }
            albumGain = trackGain = kGainUnset;
            albumPeak = trackPeak = kPeakUnset;
            for (const JsonMember& v : m.members) {
                float* target = v.key == "album_gain"   ? &albumGain
                                : v.key == "album_peak" ? &albumPeak
                                : v.key == "track_gain" ? &trackGain
                                : v.key == "track_peak" ? &trackPeak
                                                        : nullptr;
                if (!target) {
                    warn("unexpected field '" + v.key + "' in replaygain info");
                } else if (v.kind == Kind::string) {
                    std::string error;
                    if (auto f = number_from<float>(v.text, error)) *target = *f;
                    else warn("could not parse replaygain '" + v.key + "' field: " + error);
                } else if (auto n = member_number(v)) {
                    *target = float(*n);
                } else {
                    warn("replaygain '" + v.key + "' field is not a string nor a number");
                }
            }
        } else if (key == "length" && tech_part) {
            std::optional<double> value;
            if (m.kind == Kind::string) {
                std::string error;
                value = number_from<double>(m.text, error);
                if (!value) warn("could not parse 'length' field: " + error);
            } else if (!(value = member_number(m))) {
                warn("'length' field is not a string nor a number");
            }
            if (!value) continue;
            if (*value < 0) warn("'length' field is negative");
            else if (*value == 0) warn("'length' field is zero");
            else length = *value;
        } else if (key == "published_at" && tech_part) {
            if (m.kind == Kind::string) {
                tech[sa::Property::upload_date] = m.text;
            } else if (m.IsInteger()) {
                std::tm tm{};
                const bool fits = m.kind == Kind::integer;
                const std::time_t t = fits ? std::time_t(m.integer) : 0;
                char date[64];
                if (fits && gmtime_r(&t, &tm) && std::strftime(date, sizeof date, "%Y-%m-%d", &tm))
                    tech[sa::Property::upload_date] = date;
                else
                    warn("could not parse 'published_at' field value " +
                         (fits ? std::to_string(m.integer) : std::to_string(m.unsigned_integer)));
            } else {
                warn("'published_at' field is not a string nor an integer number");
            }
        } else if (std::string spaced = key; tech_part && (key == "uploader" || [&] {
                       std::replace(spaced.begin(), spaced.end(), ' ', '_');
                       return sa::ParseProperty(spaced).has_value();
                   }())) {
            const sa::Property field = key == "uploader" ? sa::Property::channel_title : *sa::ParseProperty(spaced);
            switch (field) {
            case sa::Property::playlist_title:
            case sa::Property::playlist_pos: break;
            case sa::Property::playlist_url:
                if (item.GetScheme() != "channel") break;
                [[fallthrough]];
            case sa::Property::title:
            case sa::Property::description:
            case sa::Property::channel_title:
            case sa::Property::channel_url:
            case sa::Property::upload_date:
            case sa::Property::thumbnail_url:
                if (m.kind == Kind::string) tech[field] = m.text;
                else warn("'" + key + "' field is not a string");
                break;
            case sa::Property::view_count:
            case sa::Property::like_count:
            case sa::Property::dislike_count:
            case sa::Property::item_count:
                if (m.kind == Kind::string) tech[field] = m.text;
                else if (m.kind == Kind::integer && m.integer < 0) warn("'" + key + "' field is negative");
                else if (m.kind == Kind::integer) tech[field] = std::to_string(m.integer);
                else if (m.kind == Kind::unsigned_integer) tech[field] = std::to_string(m.unsigned_integer);
                else warn("'" + key + "' field is not a string nor an integer number");
                break;
            }
        } else {
            warn("unknown field '" + key + "'");
        }
    }
}

void File::Merge(tamberlyne_io::t_filetimestamp stamp) {
    if (stamp != 0) timestamp = std::max(timestamp, stamp);
}

void File::LoadPart(const std::string& path, abort_callback& abort, int part) {
    if (path.empty()) return;
    try {
        file_ptr f = open_read(path, abort);
        if (f.is_empty()) return;
        Parse(part, f, abort);
        Merge(f->get_timestamp(abort));
    } catch (const tamberlyne_io::exception_io_not_found&) {
    }
}

void File::Open(const std::string& path, file_ptr file, abort_callback& abort) {
    Clear();
    if (file.is_valid()) {
        file->reopen(abort);
    } else {
        filesystem::g_open_timed(file, path.c_str(), tamberlyne_io::open_mode_read, kReadTimeout, abort);
    }
    timestamp = file->get_timestamp(abort);
    zcl::stringLite type;
    const bool typed = file->get_content_type(type);
    const std::string contentType = typed ? std::string(type.c_str()) : std::string();
    if (typed && IsOwnContentType(contentType)) {
        item = ItemInfo::FromOldUrl(path);
        if (!item.valid()) {
            util::log::Logger(Severity::warning)
                << "unexpected path for supported content type '" << contentType << "': " << path;
            throw tamberlyne_io::exception_io_no_handler_for_path();
        }
        Parse(item.HasTlynParams() ? kTech : kBoth, file, abort);
        if (contentType == ContentTypeOf(ContentKind::file) || contentType == ContentTypeOf(ContentKind::playlist)) {
            if (!meta.empty()) metaModified = techModified = true;
            LoadPart(item.GetMetaUrl(), abort, kMeta);
        }
    } else {
        Parse(kBoth, file, abort);
        if (item.valid()) LoadPart(item.GetSchemeUrl(), abort, kTech);
        externalLocation = path;
    }
    if (!item.valid()) {
        Clear();
        throw tamberlyne_io::exception_io_data();
    }
}

void File::Load(const ItemInfo& value, abort_callback& abort) {
    Clear();
    const std::string scheme = value.GetScheme();
    if (scheme != "search" && scheme != "file") {
        const std::string location = value.GetSchemeUrl();
        try {
            Open(location, file_ptr(), abort);
        } catch (const tamberlyne_io::exception_aborted&) {
            throw;
        } catch (const std::exception& e) {
            // A cache that cannot be read leaves the item as it is named.
            debug("could not load '" + location + "' from cache: " + e.what());
            Clear();
        }
    }
    item = value;
}

void File::Save(abort_callback& abort) {
    debug("file saving: meta_modified=" + std::to_string(int(metaModified)) +
          ", tech_modified=" + std::to_string(int(techModified)));
    if (!metaModified && !techModified) return debug("skipped saving (not modified)");
    if (!item.valid()) return debug("skipped saving (invalid)");
    auto cache = std_api_get<Cache>();
    if (!externalLocation.empty()) {
        debug("storing to external location: " + externalLocation);
        try {
            file_ptr f;
            filesystem::g_open_timed(f, externalLocation.c_str(), tamberlyne_io::open_mode_write_new, kReadTimeout,
                                     abort);
            const std::string text = Serialize(kBoth);
            f->write(text.data(), text.size(), abort);
            Merge(f->get_timestamp(abort));
        } catch (const tamberlyne_io::exception_io_denied& e) {
            debug(std::string("ignored failure when storing to external location: ") + e.what());
        }
    } else {
        const std::string scheme = item.GetScheme();
        if (scheme == "search" || scheme == "file") {
            debug("attempted to store memory-only file");
            throw tamberlyne_io::exception_io_denied_readonly("tracks with '" + scheme + "' scheme are not editable");
        }
        if (metaModified) {
            const std::string url = item.GetMetaUrl();
            ItemInfo metaItem = ItemInfo::FromOldUrl(url);
            if (meta.empty()) {
                debug("metadata became empty, meta cache file to be removed: " + url);
                RemoveCacheFiles(metaItem, abort);
            } else {
                debug("metadata was modified, meta cache file to be saved: " + url);
                timestamp = cache->Store(metaItem, Serialize(kMeta), abort);
            }
        }
    }
    if (techModified) {
        debug("saving modified info cache file");
        timestamp = cache->Store(item, Serialize(kTech), abort);
    }
    metaModified = techModified = false;
}

file_ptr File::AsFile() {
    EnsureLoaded();
    const std::string text = Serialize(kBoth);
    return new service_impl_t<reader_membuffer_mirror>(std::vector<uint8_t>(text.begin(), text.end()), timestamp,
                                                       false,
                                                       ContentTypeOf(ContentKindFromScheme("zu+" + item.GetScheme())));
}

void File::GetInfo(file_info& info) {
    EnsureLoaded();
    info.remove_meta_fields(zcl::bit_array_true());
    auto add = [&info](const std::string& name, const std::string& value) {
        const std::size_t at = info.find_meta_field(name.c_str());
        if (at == SIZE_MAX) info.append_meta_field(name.c_str(), value.c_str());
        else info.append_meta_value(at, value.c_str());
    };
    if (!meta.empty()) {
        for (const auto& [name, value] : meta) add(name, value);
        return;
    }
    const auto params = util::QueryParams::Parse(item.GetUrl().query());
    for (const auto& p : params)
        if (p.key.compare(0, 5, "tlyn_") == 0 && p.key.size() > 5) add(p.key.substr(5), p.value);
}

std::optional<std::string> File::GetTechField(sa::Property field) const {
    EnsureLoaded();
    const auto it = tech.find(field);
    if (it == tech.end()) return std::nullopt;
    return it->second;
}

void File::SetMeta(const file_info& info) {
    Meta fresh;
    for (std::size_t i = 0; i < info.count_meta_fields(); ++i)
        for (std::size_t j = 0; j < info.count_meta_values(i); ++j)
            fresh.emplace_back(UpperName(info.meta_field_name_at(i)), info.meta_value_at(i, j));
    std::sort(fresh.begin(), fresh.end());
    if (fresh != meta) {
        meta = std::move(fresh);
        metaModified = true;
    }
}

void File::SetMetaValue(const std::string& name, const std::string& value, bool replace) {
    if (name.empty() || value.empty()) return;
    const std::string upper = UpperName(name);
    Meta fresh = meta;
    const bool present = std::any_of(fresh.begin(), fresh.end(), [&](const auto& p) { return p.first == upper; });
    if (replace) std::erase_if(fresh, [&](const auto& p) { return p.first == upper; });
    if (replace || !present) fresh.emplace_back(upper, value);
    std::sort(fresh.begin(), fresh.end());
    if (fresh != meta) {
        meta = std::move(fresh);
        metaModified = true;
    }
}

void File::ClearMeta() {
    if (meta.empty()) return;
    meta.clear();
    metaModified = true;
}

void File::MergeTech(const Tech& fields, bool overwrite) {
    for (const auto& [field, value] : fields) {
        const auto it = tech.find(field);
        if (it == tech.end() || (overwrite && it->second != value)) {
            tech[field] = value;
            techModified = true;
        }
    }
}

} // namespace zu::fs
