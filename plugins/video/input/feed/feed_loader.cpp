// The playlist loader of the plug-in's items and the making of one entry.
#include "plugins/video/input/feed/feed_loader.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <strings.h>

#include "foundation/zcl/exceptions.h"
#include "plugins/video/core/abort.h"
#include "plugins/video/core/ctx.h"
#include "plugins/video/core/log/log.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/text/url.h"
#include "plugins/video/inet/media/media.h"
#include "plugins/video/input/url_params.h"
#include "plugins/video/sdk/sdk_layer.h"
#include "plugins/video/tasks/notification.h"
#include "plugins/video/tasks/scoped_task.h"
#include "sdk/filesystem/win32_errors.h"
#include "sdk/input/input.h"
#include "sdk/metadb/file_info.h"
#include "sdk/service/exceptions.h"

namespace zu::feed {
namespace {

using util::log::Logger;
using util::log::Severity;

// Shared by want_info, on_entry and on_entry_info, so that an entry is asked about and reported
// under one type.
constexpr auto kEntryType = playlist_loader_callback::entry_from_playlist;

// Case matters. A text shorter than the prefix does not match, as compare then sees just the
// characters there are.
bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The whole text must be one number: "215.5" gives 215.5, while "215s", " 215", "+215" and empty
// text give nothing. A negative number does parse, so the caller has to check the sign.
std::optional<double> ParseLength(const std::string& text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    // "inf" and "nan" parse too, but no cache file could be read back with
    // them in it.
    if (error != std::errc() || at != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

util::QueryParams QueryOf(const ItemInfo& item) {
    return util::QueryParams::Parse(item.GetUrl().query());
}

// The record of item's URL with query in place of its own.
ItemInfo WithQuery(const ItemInfo& item, const util::QueryParams& query) {
    // Works on a copy of the URL, so item itself keeps its query. The "zu+" prefix is put back
    // because FromOldUrl is given the item form here.
    util::Url url = item.GetUrl();
    url.SetQuery(query.ToString());
    return ItemInfo::FromOldUrl("zu+" + url.ToString());
}

// A feed parameter of the opened location, its plain key before its
// "tlynx_" form.
void CarryParam(const util::QueryParams& from, util::QueryParams& to, const std::string& key) {
    if (from.Contains(key))
        to.SetString(key, from.Get(key));
    else if (from.Contains("tlynx_" + key))
        to.SetString(key, from.Get("tlynx_" + key));
}

// The opened location decides plmeta and tracknum, but a limit the analyzed feed already has is
// kept. If the feed says limit=50 and the opened location limit=20, the result keeps 50; without a
// limit in the feed it becomes 20.
ItemInfo CarryFeedParams(const ItemInfo& feed, const util::QueryParams& opened) {
    util::QueryParams query = QueryOf(feed);
    CarryParam(opened, query, "plmeta");
    CarryParam(opened, query, "tracknum");
    if (!query.Contains("limit")) CarryParam(opened, query, "limit");
    return WithQuery(feed, query);
}

tamberlyne_io::t_filestats StatsOf(const tamberlyne_io::file_ptr& file,
                                   tamberlyne_io::abort_callback& abort) {
    tamberlyne_io::t_filestats stats;
    // Without a file the default stats are returned, and CreateItemHandle reports the entry as not
    // fresh.
    if (file.is_empty()) return stats;
    stats.m_size = file->get_size(abort);
    stats.m_timestamp = file->get_timestamp(abort);
    return stats;
}

// Information of subsong 0 through the first of the plug-in's inputs that
// takes the cached file's content type.
void ReportWithInfo(const metadb_handle_ptr& handle, const std::string& readingPath,
                    const tamberlyne_io::file_ptr& cached, playlist_loader_callback& callback,
                    tamberlyne_io::abort_callback& abort) {
    // The two logic errors end in the general handler of CreateItemHandle, which still reports the
    // entry, just without information. The unsupported format below has a handler of its own there
    // and may reach the loader's caller.
    if (cached.is_empty()) throw std::logic_error("got empty file when reading info");
    zcl::stringLite type;
    if (!cached->get_content_type(type)) throw std::logic_error("no content type in file when reading info");
    input_entry_list inputs;
    if (!input_entry::g_find_inputs_by_content_type(inputs, type.c_str())) {
        Logger(Severity::warning) << "found no reader for content type " << type.c_str();
        throw tamberlyne_io::exception_io_unsupported_format();
    }
    service_ptr_t<input_info_reader> reader;
    // Just the first matching input is tried. It reads from the cached file, while readingPath
    // tells it the item and carries the instruction keys.
    inputs.front()->open_for_info_read(reader, cached, readingPath.c_str(), abort);
    file_info_impl info;
    reader->get_info(0, info, abort);
    callback.on_entry_info(handle, kEntryType, reader->get_file_stats(abort), info, true);
}

} // namespace

// Registers the handle with the callback, asks whether information is wanted and then reports the
// entry with or without it. A normal return means that the entry was reported; a feed redirect,
// and an unsupported format without analyzeUnsupported, leave as exceptions so that open can
// decide.
void CreateItemHandle(const ItemInfo& item, bool skipAnalysis, bool analyzeUnsupported,
                      const tamberlyne_io::file_ptr& cached, playlist_loader_callback& callback,
                      tamberlyne_io::abort_callback& abort) {
    const std::string path = item.GetSchemeUrl();
    Logger(Severity::debug) << "creating handle for " << path;
    metadb_handle_ptr handle;
    callback.handle_create(handle, playable_location(path.c_str(), 0));
    const bool fresh = cached.is_valid();
    Logger(Severity::debug) << "fresh=" << (fresh ? "true" : "false");
    const tamberlyne_io::t_filestats stats = StatsOf(cached, abort);
    // When the callback does not want information, no input is opened at all, which keeps adding
    // known entries cheap.
    if (!callback.want_info(handle, kEntryType, stats, fresh)) {
        callback.on_entry(handle, kEntryType, stats, fresh);
        Logger(Severity::debug) << "finished handle creation";
        return;
    }
    try {
        Logger(Severity::debug) << "callback wants info, opening for info read";
        // The instruction keys reach the input only: the handle keeps the
        // item URL without them.
        std::string readingPath = path;
        // The first key added to a path without a query gets "?", later ones "&": a path p with
        // the keys a and b becomes p?a&b. A path that already has a query gets "&" from the start.
        auto append = [&](const char* key) {
            readingPath += (readingPath.find('?') == std::string::npos ? "?" : "&");
            readingPath += key;
        };
        if (item.HasTlynParams()) append(input::kFromPlaylistLoader);
        if (analyzeUnsupported) append(input::kAnalyzeUnsupported);
        if (skipAnalysis) append(input::kSkipAnalysis);
        ReportWithInfo(handle, readingPath, cached, callback, abort);
    } catch (const deridod_sdk::ExceptionFeedRedirect&) {
        // Has to come before the handler for std::exception, which would turn the redirect into a
        // plain entry. open catches it and goes on with the feed it names.
        throw;
    } catch (const tamberlyne_io::exception_io_unsupported_format& e) {
        // For an ordinary address the exception goes on, so that others may try the location. With
        // analyzeUnsupported the entry is kept without information.
        if (!analyzeUnsupported) throw;
        Logger(Severity::error) << "error retrieving track info: " << e.what();
        callback.on_entry(handle, kEntryType, stats, fresh);
    } catch (const std::exception& e) {
        Logger(Severity::error) << "error retrieving track info: " << e.what();
        callback.on_entry(handle, kEntryType, stats, fresh);
    }
    Logger(Severity::debug) << "finished handle creation";
}

// Both item and file are results: item becomes the normalized record without the "tlynx_" keys,
// and file is loaded for that record. The values taken from those keys are kept in the meta cache,
// not in the entry's URL. If the normalized form is not valid, item is left unchanged.
void PreprocessUrl(ItemInfo& item, zu::fs::File& file, tamberlyne_io::abort_callback& abort) {
    Logger(Severity::debug) << "preprocessing url";
    util::QueryParams query = QueryOf(item);
    if (query.Contains("wexozu_alt_length")) {
        Logger(Severity::debug) << "replacing wexozu_alt_length with tlynx_length";
        // Done before the loop below, so the renamed value is parsed, checked and removed just
        // like a tlynx_length that was given directly.
        query.SetString("tlynx_length", query.Get("wexozu_alt_length"));
        query.Remove("wexozu_alt_length");
        Logger(Severity::debug) << "replaced: " << query.ToString();
    }
    std::optional<double> length;
    zu::fs::File::Tech overrides;
    std::vector<std::string> keys;
    bool found = false;
    for (const auto& param : query) {
        if (!StartsWith(param.key, "tlynx_")) continue;
        // Noted before the test for an empty value, so "tlynx_title=" overrides nothing but still
        // disappears from the URL.
        keys.push_back(param.key);
        if (param.value.empty()) continue;
        found = true;
        Logger(Severity::debug) << "found override: " << param.key << "=" << param.value;
        if (param.key == "tlynx_length") {
            length = ParseLength(param.value);
            continue;
        }
        // The 6 skips "tlynx_", so "tlynx_title" is looked up as "title". A name that is no known
        // property is logged, and its key is removed all the same.
        if (const auto property = sa::ParseProperty(std::string_view(param.key).substr(6)))
            overrides[*property] = param.value;
        else
            Logger(Severity::warning) << "unknown property: " << param.key;
    }
    // Removed in a second loop, because taking entries out of query while iterating over it could
    // invalidate the iteration.
    for (const std::string& key : keys)
        query.Remove(key);
    if (found) Logger(Severity::debug) << "removed overridden properties: " << query.ToString();

    const ItemInfo plain = WithQuery(item, query);
    // The "zu+" form of the item as its "meta+" form names it, so that the
    // entry and its cache agree whichever form the location used.
    std::string location = ItemInfo::FromOldUrl(plain.GetMetaUrl()).GetLocation();
    // 5 is the length of "meta+": a location "meta+x" becomes "x", and the next line makes "zu+x"
    // of it.
    if (StartsWith(location, "meta+")) location.erase(0, 5);
    const ItemInfo normal = ItemInfo::FromOldUrl("zu+" + location);
    if (!normal.valid()) {
        Logger(Severity::warning) << "failed to finish preprocessing for " << item.GetSchemeUrl();
        throw tamberlyne_io::exception_io_no_handler_for_path("got invalid url at preprocessing");
    }
    item = normal;
    Logger(Severity::debug) << "after preprocessing: " << item.GetSchemeUrl();
    Logger(Severity::debug) << "loading from meta cache";
    // Loaded only now that item has its final form; loading earlier would tie the overrides to the
    // record of the unnormalized URL.
    file.Load(item, abort);

    // A length already in the cache wins over the one in the URL. With 0 cached, tlynx_length=215
    // stores 215; with 180 cached, 180 stays. Zero, negative and unreadable lengths are ignored.
    const bool storeLength = file.length <= 0 && length && *length > 0;
    // With nothing to store the cache file is not written.
    if (!storeLength && overrides.empty()) return;
    Logger(Severity::debug) << "saving overridden properties in meta cache";
    if (storeLength && *length != file.length) {
        file.length = *length;
        file.techModified = true;
    }
    file.MergeTech(overrides, false);
    file.Save(abort);
}

// Runs the analysis on the redirect address and gives back the feed's item record and its loaded
// cache file. Callbacks collect the single media found, the item count and the properties. The
// cache is touched only after feed has proved valid, so a failed analysis changes no cached data.
void Loader::AnalyzeFeedUrl(const std::string& url, ItemInfo& feed, zu::fs::File& file,
                            tamberlyne_io::abort_callback& abort) {
    Logger(Severity::debug) << "analyzing feed url";
    bool failed = false;
    int64_t count = 0;
    std::optional<util::Url> feedUrl;
    zu::fs::File::Tech properties;
    auto task = sa::ScopedTask::Create();
    task->SetOnNotification([&](const sa::Notification& n) {
        if (n.kind == sa::Notification::ERROR) failed = true;
        if (n.kind == sa::Notification::LENGTH) {
            int64_t value = 0;
            const char* end = n.text.data() + n.text.size();
            const auto [at, error] = std::from_chars(n.text.data(), end, value);
            // Only text that is a whole number counts: "120" gives 120, "120 items" gives 0. The
            // latest length notification replaces the one before, and 0 means that no total is
            // added to the feed URL.
            count = error == std::errc() && at == end ? value : 0;
        }
    });
    task->SetOnProperty(
        [&](sa::Property property, const std::string& value) { properties[property] = value; });
    task->SetOnMediaFound([&](const sa::MediaList& list) {
        // A feed is expected as exactly one entry. Lists of another size are ignored, and if none
        // with a valid URL arrives, feedUrl stays empty and the location is refused below.
        if (list.size() != 1) return;
        util::Url parsed;
        parsed.Parse(ctx::GetUrl(list.front()->props).value_or(""));
        if (parsed.valid()) feedUrl = parsed;
    });
    auto context = std::make_shared<ctx::MutableImplMT>();
    context->Set("is_feed_url", "true");
    task->Run(url, context, std::make_shared<util::abort::Tlyn>(abort), analysis);
    // Comes before the test of failed, so that a cancelled analysis is not reported as an
    // unsupported format.
    tamberlyne_io::throw_exception_aborted(abort);
    if (failed) {
        Logger(Severity::debug) << "analysis returned error";
        throw tamberlyne_io::exception_io_unsupported_format();
    }
    if (!feedUrl) {
        Logger(Severity::debug) << "analysis did not return a feed track";
        throw tamberlyne_io::exception_io_unsupported_format();
    }
    if (count != 0) {
        // The count travels in the feed's URL: a count of 120 sets total=120, and the entry's
        // record is then made from that URL.
        auto query = util::QueryParams::Parse(feedUrl->query());
        query.SetString("total", std::to_string(count));
        feedUrl->SetQuery(query.ToString());
    }
    // The feed's own form ("playlist://…") names the feed item as it
    // stands; the lenient parse would make a page of its canonical web form.
    const std::string text = feedUrl->ToString();
    feed = ItemInfo::FromOldUrl(StartsWith(text, "zu+") ? text : "zu+" + text);
    // The lenient parse is just the fallback for text that does not form a valid item with the
    // prefix.
    if (!feed.valid()) feed = ItemInfo::Parse(text, true);
    if (!feed.valid()) {
        Logger(Severity::debug) << "analysis did not return a feed track";
        throw tamberlyne_io::exception_io_unsupported_format();
    }
    Logger(Severity::debug) << "updating meta cache for " << feed.GetSchemeUrl();
    file.Load(feed, abort);
    file.MergeTech(properties, true);
    file.Save(abort);
}

// Tries the location as one item first. If the input that reads its information signals that it is
// really a feed, the redirect address is analyzed and a feed entry is made instead. url keeps the
// query as opened, because PreprocessUrl rewrites item and the feed parameters are needed again at
// the end.
void Loader::open(const char* path, const tamberlyne_io::file_ptr&, playlist_loader_callback& callback,
                  tamberlyne_io::abort_callback& abort) {
    const std::string opened = path ? path : "";
    Logger(Severity::debug) << "[pl.o] playlist loader: trying to open " << opened;
    util::log::NamedScope scope("pl.o");
    util::Url url;
    url.Parse(opened);
    // Two different refusals: text that is no URL at all is a syntax error, while a proper URL
    // that is no item of the plug-in is an unsupported format.
    if (!url.valid()) {
        Logger(Severity::debug) << "failed to parse url";
        throw tamberlyne_io::exception_io_invalid_path_syntax();
    }
    ItemInfo item = ItemInfo::Parse(opened, false);
    if (!item.valid()) {
        Logger(Severity::debug) << "skipping unsupported url";
        throw tamberlyne_io::exception_io_unsupported_format();
    }
    zu::fs::File file;
    PreprocessUrl(item, file, abort);
    if (item.HasTlynParams()) {
        Logger(Severity::debug) << "url has overridden meta";
        if (item.IsFeed())
            throw tamberlyne_io::exception_io_denied("metadata overriding for feeds is not supported");
    }
    callback.on_progress(item.GetSchemeUrl().c_str());
    // A "zu+" location is written in the plug-in's own form, so its entry is kept even if no
    // information can be read. For other addresses an unsupported format leaves open.
    const bool itemUrl = StartsWith(url.scheme(), "zu+");
    std::string redirect;
    try {
        CreateItemHandle(item, false, itemUrl, file.AsFile(), callback, abort);
        return;
    } catch (const deridod_sdk::ExceptionFeedRedirect& e) {
        // Copied out because the exception object ends with this handler. The feed is handled
        // after the try block, so errors from that work are not translated by the handlers here.
        redirect = e.address();
        Logger(Severity::debug) << "caught feed redirect: " << redirect;
    } catch (const tamberlyne_io::exception_io_unsupported_format&) {
        Logger(Severity::debug) << "rethrowing io_not_found (aka continue decoder search)";
        throw;
    } catch (const tamberlyne_io::exception_aborted&) {
        // A cancelled job is no failure of the location.
        throw;
    } catch (const std::exception& e) {
        Logger(Severity::debug) << "throwing io_not_found (aka abort decoder search)";
        // The remaining failures become not found, with the original text kept as the message.
        throw tamberlyne_io::exception_io_not_found(e.what());
    }

    if (item.HasTlynParams())
        throw tamberlyne_io::exception_io_denied(
            "redirected to feed but metadata overriding for feeds is not supported");
    callback.on_progress(redirect.c_str());
    ItemInfo feed;
    zu::fs::File feedFile;
    AnalyzeFeedUrl(redirect, feed, feedFile, abort);
    feed = CarryFeedParams(feed, util::QueryParams::Parse(url.query()));
    // Outside any try block, so a second redirect is not followed and leaves open as an exception.
    CreateItemHandle(feed, false, itemUrl, feedFile.AsFile(), callback, abort);
}

void Loader::write(const char*, const tamberlyne_io::file_ptr&, const metadb_handle_list_t&,
                   tamberlyne_io::abort_callback&) {
    throw zcl::exception_not_implemented();
}

bool Loader::is_our_content_type(const char* type) {
    if (!type) return false;
    // Compares the first 9 characters without regard to case, so "text/html; charset=utf-8" and
    // "TEXT/HTML" are both taken.
    return strncasecmp(type, "text/html", 9) == 0 || zu::fs::IsOwnContentType(type);
}

namespace {
service_factory_single_t<Loader> g_loader;
} // namespace

} // namespace zu::feed
