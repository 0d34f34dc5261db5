// The ftp, ftps and ftpes file system: URL rules, the connection pool and
// its operation wrapper, stats, listings and whole reads.
#include "player/filesystems/net/ftp_filesystem.h"

#include <cstring>

#include "foundation/kv/exceptions.h"
#include "foundation/kv/text.h"
#include "foundation/zcl/exceptions.h"
#include "foundation/zcl/utf8.h"
#include "player/filesystems/net/ftp_file.h"
#include "player/filesystems/net/net_credentials.h"
#include "player/filesystems/net/net_proxy.h"
#include "player/filesystems/net/net_request.h"
#include "sdk/service/exceptions.h"
#include "sdk/service/initquit.h"

namespace tamberlyne_io {
namespace {

constexpr double control_timeout_seconds = 5.0;

service_factory_single_t<ftp_filesystem, filesystem> g_ftp_filesystem;
// Nothing has to run at start-up, because the pool is built on its first use. At quit the release
// jobs are drained before the pool is shut down; keep that order.
service_factory_single_t<initquit_from_functions, initquit> g_ftp_pool_quit(nullptr, [] {
    ftp_release_jobs_drain();
    ftp_connection_pool().shutdown();
});

// Equal length plus a matching prefix makes a whole match: "Thumbs.db" equals "thumbs.db", while
// "thumbs.db.bak" has the prefix but fails on its length.
bool equals_nocase(const std::string& a, const char* b) {
    return a.size() == std::strlen(b) && zcl::utf8_prefix_nocase(a.c_str(), b);
}

// Letters, digits and "-_.~" stay; every other byte becomes %XX.
std::string percent_encode(const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // Where char is signed, a byte from 0x80 up would be negative and the shift below would
        // index outside digits. With the cast, '@' (0x40) gives digits[4] and digits[0], so "%40".
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
    }
    return out;
}

// Counterpart of the decoding in ftp_server_path: a file named "50%25" is listed as "50%2525",
// which decodes to "50%25" again.
std::string escape_percent(const std::string& name) {
    std::string out;
    for (const char c : name)
        out += c == '%' ? std::string("%25") : std::string(1, c);
    return out;
}

std::string port_suffix(const KV::urlParts& link) {
    // Under ftp, port "21" adds nothing and "2121" adds ":2121".
    return link.port == std::to_string(KV::defaultPort(link.scheme)) ? std::string() : ":" + link.port;
}

// The URL rebuilt from its parts; withPassword only for the in-memory pool
// key, where two accounts of one user name must not share connections.
std::string rebuild(const KV::urlParts& link, const std::string& path, bool withPassword) {
    std::string text = link.scheme + "://";
    if (!link.user.empty()) {
        text += percent_encode(link.user);
        // Encoding keeps a ':' or '@' inside the name or password from being read as a separator.
        // A password without a user name is dropped, since this whole part depends on the user.
        if (withPassword && !link.password.empty()) text += ":" + percent_encode(link.password);
        text += "@";
    }
    return text + link.host + port_suffix(link) + path;
}

bool hidden_by_name(const KV::ftpListEntry& entry, bool folder) {
    if (equals_nocase(entry.name, ".ds_store") || equals_nocase(entry.name, "thumbs.db")) return true;
    // The recycle-bin names count for folders alone; a plain file of that name stays visible.
    return folder && (equals_nocase(entry.name, "$recycle.bin") || equals_nocase(entry.name, "@recycle"));
}

// The stats of a file or folder entry; false for any other type.
bool entry_stats(const KV::ftpListEntry& entry, t_filestats2& stats) {
    KV::fileStatistics facts;
    // The conversion comes first, so stats is left untouched when the entry is refused.
    if (!KV::ftpEntryToStats(entry, facts)) return false;
    stats.m_size = facts.directory ? filesize_invalid : facts.size;
    stats.m_timestamp = facts.modified;
    stats.m_timestamp_created = facts.created;
    stats.m_attribs = (facts.directory ? uint32_t(attr_folder) : 0u) | (facts.hidden ? uint32_t(attr_hidden) : 0u) | read_only_network_filesystem::attribs;
    // The folder and hidden bits are marked valid even when they are clear, so a clear bit means
    // "no" and not "unknown".
    stats.m_attribs_valid = attr_folder | attr_hidden | read_only_network_filesystem::attribs;
    return true;
}

t_filestats2 stat_entry(const char* path, abort_callback& abort) {
    t_filestats2 stats;
    ftp_filesystem::reusableRequestOp(path, abort, [&](const KV::urlParts& link, KV::ftpConnection& connection) {
        // Throwing inside the operation makes an unexpected entry count as a failed operation, so
        // the connection is not pooled.
        if (!entry_stats(connection.stat(link.path), stats)) throw KV::ftp_error("FTP: Unexpected file stats");
    });
    return stats;
}

// A sink that refuses to grow past its limit.
class bounded_sink : public KV::streamOut {
public:
    explicit bounded_sink(std::size_t max) : m_max(max) {}
    void write(const void* buffer, std::size_t n) override {
        // Subtracting on the right avoids the overflow that data.size() + n could have; it can't
        // wrap, as data never grows past m_max. With a limit of 10 and 8 bytes held, 3 more are
        // refused because 3 > 2, and nothing of that block is kept.
        if (n > m_max - data.size()) throw KV::invalid_input();
        data.append(static_cast<const char*>(buffer), n);
    }
    std::string data;

private:
    const std::size_t m_max;
};

} // namespace

bool parse_ftp_url(const char* path, KV::urlParts& link) {
    if (!path || !(zcl::utf8_prefix_nocase(path, "ftp://") || zcl::utf8_prefix_nocase(path, "ftps://") ||
                   zcl::utf8_prefix_nocase(path, "ftpes://")))
        return false;
    // A line break would end a command line early and start another.
    if (std::strpbrk(path, "\r\n")) return false;
    try {
        if (!KV::parseUrl(path, {}, link) || link.host.empty()) return false;
    } catch (const KV::invalid_input&) {
        return false;
    }
    // The check above sees the text as written, where "%0D%0A" looks harmless. Decoding turns it
    // into a real line break, so the path is tested again in the form the server gets.
    return ftp_server_path(link).find_first_of("\r\n") == std::string::npos;
}

std::string ftp_server_path(const KV::urlParts& link) {
    return KV::urlDecode(link.path);
}

std::string ftp_pool_key(const KV::urlParts& link) {
    // The fixed "/" lets all paths of one server and account share connections.
    return rebuild(link, "/", true);
}

KV::timedObjectPool<KV::ftpConnection>& ftp_connection_pool() {
    static KV::timedObjectPool<KV::ftpConnection> pool;
    return pool;
}

void ftp_connect_step(KV::ftpConnection& connection, const KV::urlParts& link) {
    // A connection that is already open keeps the proxy, time-out and login it was opened with;
    // the settings below reach new connections.
    if (connection.isOpen()) return;
    std::string proxy = tlyn_net::proxy_for_url(link.withoutCredentials());
    if (!proxy.empty() && proxy.find("://") == std::string::npos) proxy = "http://" + proxy;
    connection.controlStream().proxy = proxy;
    connection.controlStream().setTimeout(control_timeout_seconds);
    connection.controlStream().certificateCheckPredicate = tlyn_net::skip_certificate_check_for;
    // The saved credentials go into a copy, so the caller's link stays as the URL gave it. The
    // pool key is built from that link and does not contain a saved password.
    KV::urlParts account = link;
    if (account.password.empty()) tlyn_net::net_credentials_fill_link(account);
    connection.open(account);
}

// The operation may run twice, so it must be repeatable: it should assign its results afresh and
// not add to what a failed first run left behind.
void ftp_filesystem::reusableRequestOp(
    const char* path, abort_callback& abort,
    const std::function<void(const KV::urlParts& link, KV::ftpConnection& connection)>& operation) {
    tlyn_net::winsock_start_once();
    KV::urlParts link;
    if (!parse_ftp_url(path, link)) throw std::runtime_error("Invalid FTP URL");
    const std::string key = ftp_pool_key(link);
    // Two links are in use from here: the original, with its escapes, for the key and the login,
    // and this one, with the decoded path, for the operation.
    KV::urlParts on_server = link;
    on_server.path = ftp_server_path(link);
    tlyn_net::run_net_operation(
        [&] {
            bool retried = false;
            for (;;) {
                // The second round passes over the pool, since another idle connection could be
                // just as stale as the first.
                std::unique_ptr<KV::ftpConnection> connection =
                    retried ? nullptr : ftp_connection_pool().take(key);
                if (!connection) connection = std::make_unique<KV::ftpConnection>();
                // Must be read before ftp_connect_step, which leaves a new connection open too;
                // afterwards the two cases could not be told apart.
                const bool reused = connection->isOpen();
                // Stands outside the try block, so a failed login is not repeated.
                ftp_connect_step(*connection, link);
                try {
                    operation(on_server, *connection);
                } catch (const KV::user_abort&) {
                    // An abort is the caller's wish and not a stale connection, so it is not
                    // retried. The connection is destroyed on the way out, as its exchange may be
                    // half done.
                    throw;
                } catch (const exception_aborted&) {
                    throw;
                } catch (const std::exception&) {
                    // A pooled connection may have been closed by the server
                    // meanwhile: one more try on a new one.
                    if (!reused || retried) throw;
                    retried = true;
                    continue;
                }
                // Reached on success alone; after a failure the unique_ptr destroys the connection
                // instead.
                ftp_connection_pool().put(key, std::move(connection));
                return;
            }
        },
        abort);
}

bool ftp_filesystem::is_our_path(const char* path) {
    return zcl::utf8_prefix_nocase(path, "ftp://") || zcl::utf8_prefix_nocase(path, "ftps://") ||
           zcl::utf8_prefix_nocase(path, "ftpes://");
}

bool ftp_filesystem::get_canonical_path(const char* path, zcl::string_base& out) {
    KV::urlParts link;
    if (!parse_ftp_url(path, link)) return false;
    // The user stays so that the saved password of that account is found;
    // the password itself is never part of a stored path.
    out.set_bounded(rebuild(link, link.path, false).c_str());
    return true;
}

bool ftp_filesystem::get_display_path(const char* path, zcl::string_base& out) {
    KV::urlParts link;
    if (!parse_ftp_url(path, link)) return false;
    out.set_bounded((link.scheme + "://" + link.host + port_suffix(link) + link.path).c_str());
    return true;
}

void ftp_filesystem::open(file_ptr& out, const char* path, t_open_mode mode, abort_callback& abort) {
    if (mode != open_mode_read) throw exception_io_denied();
    KV::urlParts link;
    if (!parse_ftp_url(path, link)) throw std::runtime_error("Invalid FTP URL");
    const std::string key = ftp_pool_key(link);
    // The file gets the key together with an idle connection, or with none if the pool has nothing
    // for this account.
    auto* impl = new service_impl_t<file_ftp>(key, ftp_connection_pool().take(key));
    file_ptr file = impl->as_file(); // owns it from here on
    impl->open(path, abort);
    // Assigned last: if open throws, file releases the object and out keeps its former value.
    out = file;
}

bool ftp_filesystem::directory_exists(const char* path, abort_callback& abort) {
    try {
        return stat_entry(path, abort).is_folder();
    } catch (const exception_io_not_found&) {
        // A missing item alone means "no"; a failed login or a lost network still throws, so it
        // can't pass for absence.
        return false;
    }
}

bool ftp_filesystem::file_exists(const char* path, abort_callback& abort) {
    try {
        return !stat_entry(path, abort).is_folder();
    } catch (const exception_io_not_found&) {
        return false;
    }
}

void ftp_filesystem::read_whole_file(const char* path, mem_block_container& out, zcl::string_base& content_type,
                                     std::size_t max, abort_callback& abort) {
    content_type.set_bounded("");
    std::string data;
    reusableRequestOp(path, abort, [&](const KV::urlParts& link, KV::ftpConnection& connection) {
        // The sink is made anew for each run. Were it outside, a retry after a transfer broken at
        // 3000 bytes would append the whole file to those 3000.
        bounded_sink sink(max);
        if (!connection.retrieveFileToStream(link.path, sink)) throw std::runtime_error("FTP transfer failed");
        data = std::move(sink.data);
    });
    // Filled after the operation has succeeded, so a failure leaves out as it was.
    out.set(data.data(), data.size());
}

t_filestats2 ftp_filesystem::get_stats2(const char* path, uint32_t, abort_callback& abort) {
    return stat_entry(path, abort);
}

void ftp_filesystem::list_directory_v3(const char* path, directory_callback_v3& callback, unsigned flags,
                                       abort_callback& abort) {
    std::vector<KV::ftpListEntry> entries;
    bool found = false;
    reusableRequestOp(path, abort, [&](const KV::urlParts& link, KV::ftpConnection& connection) {
        try {
            entries = connection.list(link.path);
            // A missing folder is caught inside the operation: the server did answer, so the
            // connection goes back to the pool and no retry is spent on it. The flag carries the
            // result out, since an empty list is also what an empty folder gives.
            found = true;
        } catch (const KV::file_not_found&) {
        }
    });
    if (!found) throw exception_io_not_found();
    std::string base = path;
    if (!base.ends_with("/")) base += "/";
    for (const KV::ftpListEntry& entry : entries) {
        t_filestats2 stats;
        // Entries that are neither file nor folder are skipped here, whereas stat_entry throws for
        // them.
        if (!entry_stats(entry, stats)) continue;
        const bool folder = stats.is_folder();
        if (!(flags & listMode_hidden) && ((stats.m_attribs & attr_hidden) || hidden_by_name(entry, folder)))
            continue;
        if (!(flags & (folder ? listMode_folders : listMode_files))) continue;
        // The callbacks run after the network operation has ended, so an abort has to be looked
        // for here.
        throw_exception_aborted(abort);
        // The path is decoded before it goes to the server, so a '%' of the
        // name must not be read as an escape.
        if (!callback.on_entry((base + escape_percent(entry.name)).c_str(), stats)) return;
    }
}

} // namespace tamberlyne_io
