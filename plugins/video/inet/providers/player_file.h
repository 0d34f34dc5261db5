// The player's file and HTTP request objects over data providers: a request
// opens its URL through the provider factory and answers a File that reads,
// sizes and seeks through the provider's readers and answers the response's
// status line and headers as an HTTP reply.
//
// Threads: the player calls a file from one thread at a time. The upstream
// sink is written by the thread that posts the provider's events and read
// by the opening thread, both under its lock.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "plugins/video/inet/providers/data_provider.h"
#include "plugins/video/inet/http/request.h"
#include "sdk/filesystem/file.h"
#include "sdk/filesystem/http_reply.h"
#include "sdk/net/http_client.h"

namespace dp2tlyn {

// The last response and the last error a provider reported; never consumes.
class UpstreamSink final : public data::provider::notify::sink::Sink {
public:
    bool Handle(data::provider::notify::Event& event) override;
    inet::Response Response();
    std::optional<std::string> Error();

private:
    std::mutex m_lock; // guards both
    inet::Response m_response;
    std::optional<std::string> m_error;
};

class File final : public tamberlyne_io::file {
public:
    File(std::string url, bool allow_server_error, std::string headers);
    // Throws exception_io ("could not create reader at …", the provider's
    // error text, "received non-2xx HTTP status code: <n>").
    void OpenAt(int64_t position, tamberlyne_io::abort_callback& abort);

    int add_ref() noexcept override { return ++m_count; }
    int release() noexcept override;
    bool service_query(service_ptr& out, const GUID& guid) override;

    std::size_t read(void* buffer, std::size_t bytes, tamberlyne_io::abort_callback& abort) override;
    void write(const void*, std::size_t, tamberlyne_io::abort_callback&) override;
    tamberlyne_io::t_filesize get_size(tamberlyne_io::abort_callback& abort) override;
    tamberlyne_io::t_filesize get_position(tamberlyne_io::abort_callback& abort) override;
    void resize(tamberlyne_io::t_filesize, tamberlyne_io::abort_callback&) override;
    void seek(tamberlyne_io::t_filesize position, tamberlyne_io::abort_callback& abort) override;
    bool can_seek() override;
    bool get_content_type(zcl::string_base&) override { return false; }
    tamberlyne_io::t_filetimestamp get_timestamp(tamberlyne_io::abort_callback&) override { return 0; }
    void reopen(tamberlyne_io::abort_callback& abort) override { OpenAt(0, abort); }
    bool is_remote() override { return true; }

    const inet::Response& response() const { return m_response; }

private:
    class Reply final : public tamberlyne_io::http_reply {
    public:
        explicit Reply(File& file) : m_file(file) {}
        int add_ref() noexcept override { return m_file.add_ref(); }
        int release() noexcept override { return m_file.release(); }
        bool service_query(service_ptr& out, const GUID& guid) override {
            return m_file.service_query(out, guid);
        }
        // The first stored header line; exception_io_net without one.
        void get_status_text(zcl::string_base& out) override;
        bool find_header(const char* name, zcl::string_base& out) override;
        bool find_header_all(const char*, std::vector<std::string>&) override;

    private:
        File& m_file;
    };

    std::atomic<int> m_count{0};
    const std::string m_url;
    const bool m_allowServerError;
    const std::string m_headers;
    data::provider::ProviderPtr m_provider;
    data::ReaderPtr m_reader;
    inet::Response m_response;
    Reply m_reply{*this};
};

class HttpRequest final : public tamberlyne_io::http_request {
public:
    void add_header_line(const char* line) override;
    tamberlyne_io::file_ptr perform(const char* url, tamberlyne_io::abort_callback& abort) override;
    tamberlyne_io::file_ptr perform_keep_errors(const char* url,
                                                tamberlyne_io::abort_callback& abort) override;

    int add_ref() noexcept override { return ++m_count; }
    int release() noexcept override;
    bool service_query(service_ptr& out, const GUID& guid) override;

    // The header lines added so far, separated by LF.
    const std::string& headers() const { return m_headers; }

private:
    std::atomic<int> m_count{0};
    std::string m_headers; // lines separated by LF
};

} // namespace dp2tlyn
