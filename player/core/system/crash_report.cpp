// Crash-report mode: the machine description, the dialog's state and
// buttons, the upload of the report as a form and the actions the service's
// reply asks for.
#include "player/core/system/crash_report.h"
#include "player/core/startup/startup_state.h"
#include "player/core/ui/crash_dialog_window.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <istream>
#include <ostream>
#include <sstream>
#include <thread>
#include <utility>

#include "foundation/zcl/stringLite.h"
#include "foundation/zcl/utf8.h"
#include "platform/shared/cpu_description.h"
#include "platform/shared/runtime_check.h"
#include "platform/system/desktop_open.h"
#include "platform/system/os_description.h"
#include "player/core/components/core_identity.h"
#include "player/core/system/web_services.h"
#include "sdk/filesystem/http_reply.h"
#include "sdk/net/http_client.h"
#include "sdk/net/web_address_opener.h"
#include "sdk/playback/output.h"
#include "sdk/service/component.h"
#include "sdk/service/console.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"

namespace tlyn_core {

namespace {

// Longest reply body the service may send.
constexpr tamberlyne_io::t_filesize max_reply_size = 65536;

// The status line before any answer. It is chosen once in the crash_dialog constructor by
// upload_allowed and stays until press_send or finish_upload replaces it.
const char* const explanation =
    "tamberlyne has crashed. Sending the crash report helps to find and fix the cause.";
const char* const explanation_no_upload = "tamberlyne has crashed. This report cannot be sent from here.";

bool ascii_equal_nocase(const std::string& a, const char* b) {
    return zcl::stricmp_ascii_equal(a.c_str(), b);
}

bool starts_with_nocase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() &&
           zcl::stricmp_ascii_equal(text.substr(0, prefix.size()).c_str(), prefix.c_str());
}

// "host[:port]" of an https address; empty for anything else.
std::string https_host_of(const std::string& address) {
    // The scheme is compared without regard to case and has 8 characters, so the host starts at
    // index 8. With a 12-character host followed by "/", end is 20 and the slice is 20 - 8 = 12
    // long. Without a path, query or fragment the rest of the address is the host.
    const std::string scheme = "https://";
    if (!starts_with_nocase(address, scheme)) return {};
    const std::size_t end = address.find_first_of("/?#", scheme.size());
    return address.substr(scheme.size(), end == std::string::npos ? std::string::npos : end - scheme.size());
}

void add_field(tamberlyne_io::http_request_post& form, const char* name, const std::string& value,
               const char* content_type = nullptr) {
    form.add_form_field(name, value.data(), value.size(), nullptr, content_type);
}

} // namespace

crash_system_info& crash_system_texts() {
    // Created on first use and shared by reference without a lock. crash_report_main fills it
    // before the dialog exists, so the upload thread only reads texts that no longer change.
    static crash_system_info texts;
    return texts;
}

std::string describe_os(const std::string& os_release) {
    return platform::describe_os(os_release);
}

std::string describe_audio() {
    // Receives the devices of one output and appends each to the text shared by all outputs. The
    // separator goes in only when text already holds something, so the result neither starts nor
    // ends with "; ". A negative length means that name ends at its zero byte.
    struct collect : output_device_enum_callback {
        std::string output;
        std::string* text;
        void on_device(const GUID&, const char* name, std::ptrdiff_t length) override {
            if (!text->empty()) *text += "; ";
            *text +=
                output + ": " + (length < 0 ? std::string(name) : std::string(name, std::size_t(length)));
        }
    };
    std::string text;
    service_enum_t<output_entry> outputs;
    service_ptr_t<output_entry> entry;
    while (outputs.next(entry)) {
        collect devices;
        devices.output = entry->get_name();
        devices.text = &text;
        // An output that throws costs only its remaining devices: those already appended stay in
        // text, and the loop goes on with the next output.
        try {
            entry->enum_devices(devices);
        } catch (const std::exception& e) {
            console_broadcast_labelled("Cannot list the devices of an output", e.what());
        }
    }
    return text;
}

namespace {

// Keeps standard input open across a call: an audio backend that fails to
// connect has been seen closing descriptor 0, which holds the user's answers
// in crash-report mode.
class stdin_guard {
public:
    // The duplicate gets a descriptor of 3 or higher, so it cannot land on a standard stream that
    // happens to be closed, and it is not passed on to programs this process executes. When
    // standard input is already closed, m_saved is negative and the destructor does nothing.
    stdin_guard() : m_saved(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3)) {
        struct stat info {};
        if (m_saved >= 0 && ::fstat(m_saved, &info) == 0) m_identity = {info.st_dev, info.st_ino};
    }
    ~stdin_guard() {
        if (m_saved < 0) return;
        struct stat info {};
        // Descriptor 0 may be closed, or closed and then reused for some other file. Device and
        // inode tell the second case apart, since fstat alone would succeed there. Only when one
        // of the two happened is the saved descriptor put back.
        if (::fstat(STDIN_FILENO, &info) != 0 || std::make_pair(info.st_dev, info.st_ino) != m_identity)
            ::dup2(m_saved, STDIN_FILENO);
        ::close(m_saved);
    }
    stdin_guard(const stdin_guard&) = delete;
    stdin_guard& operator=(const stdin_guard&) = delete;

private:
    int m_saved;
    std::pair<dev_t, ino_t> m_identity{};
};

} // namespace

void fill_crash_system_texts() {
    crash_system_info& texts = crash_system_texts();
    texts.os = platform::describe_this_os();
    texts.cpu = describe_cpu();
    // Must be constructed before describe_audio runs, as that call loads the risk for descriptor
    // 0. The restore happens when this function returns, before crash_report_main reads its first
    // answer.
    stdin_guard keep_stdin;
    texts.audio = describe_audio();
}

bool core_name_unaltered() {
    service_enum_t<componentversion> versions;
    service_ptr_t<componentversion> entry;
    // The first component whose file name matches decides the result, and later entries are not
    // looked at. When no component has that file name the answer is false, the same as for a
    // changed name.
    while (versions.next(entry)) {
        zcl::stringLite file, name;
        entry->get_file_name(file);
        if (std::string(file.c_str()) != core_identity::component_file_name) continue;
        entry->get_component_name(name);
        return std::string(name.c_str()) == core_identity::component_name;
    }
    return false;
}

// ---- The dialog ----------------------------------------------------------

crash_dialog::crash_dialog(std::string report_path, std::string report_text, bool upload_allowed)
    : m_report_path(std::move(report_path)), m_report_text(std::move(report_text)),
      m_upload_allowed(upload_allowed), m_send_enabled(upload_allowed),
      m_status(upload_allowed ? explanation : explanation_no_upload),
      m_help_address(crash_help_page_address()) {}

crash_dialog::~crash_dialog() {
    // Destroying a std::thread that is still joinable terminates the process, so a running upload
    // is aborted first, to keep the wait short, and then joined.
    if (m_thread.joinable()) {
        m_abort.abort();
        m_thread.join();
    }
}

void crash_dialog::press_send() {
    // m_thread stays joinable after the upload has ended until someone joins it. A second press is
    // therefore ignored until wait_for_upload has handled the first result.
    if (!m_upload_allowed || m_sent || m_thread.joinable() || m_closed) return;
    m_send_enabled = false;
    m_status = "Sending the crash report...";
    m_thread = std::thread([this] {
        // The result is stored before the callback, so whoever the callback alerts can join and
        // read it. The callback runs on this thread: it must not call wait_for_upload itself, nor
        // block on the thread that may be joining in press_cancel.
        m_result = upload_crash_report();
        if (m_upload_done) m_upload_done();
    });
}

void crash_dialog::wait_for_upload() {
    if (!m_thread.joinable()) return;
    // The join makes the upload thread's writes to m_result, m_error_text and m_reply_text visible
    // here. It also makes m_thread non-joinable, which allows another press_send after a failure.
    m_thread.join();
    finish_upload(m_result);
}

void crash_dialog::finish_upload(int result) {
    if (result == 1) {
        m_sent = true;
        m_status = "The crash report was sent. Thank you.";
        m_cancel_label = "Close";
        run_reply_actions();
    } else {
        m_status = "Report submission failed:\r\n" + m_error_text;
    }
    // A failure leaves m_sent false, so Send comes back for another try. After a success it stays
    // off for the rest of the dialog.
    m_send_enabled = m_upload_allowed && !m_sent;
}

void crash_dialog::press_view() {
    // The folder keeps its trailing slash: "/a/b/crash.log" gives "/a/b/", and a bare file name
    // gives ".". If the desktop does not take the folder, the report itself is handed over
    // instead.
    const std::size_t slash = m_report_path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : m_report_path.substr(0, slash + 1);
    if (platform::open_in_desktop(folder) != 0) platform::open_in_desktop(m_report_path);
}

void crash_dialog::press_cancel() {
    // finish_upload is skipped on this path, so status and m_sent stay as they were, even if the
    // upload completed just before the abort.
    if (m_thread.joinable()) {
        m_abort.abort();
        m_thread.join();
        // The finished message is not handled once the user cancelled.
    }
    m_closed = true;
}

void crash_dialog::press_help() {
    open_address(m_help_address);
}

void crash_dialog::open_address(const std::string& address) {
    if (address.empty()) return;
    service_ptr_t<web_address_opener> opener;
    // Without an opener service the request is dropped silently. The help page is an extra and
    // must not turn a sent report into an error.
    if (std_api_try_get(opener)) opener->open(core_api::get_main_window(), address.c_str());
}

void crash_dialog::run_reply_actions() {
    // Only pages of the help site are opened: the reply comes from the
    // network and must not point the user anywhere else.
    const std::string help_host = https_host_of(crash_help_page_address());
    std::istringstream lines(m_reply_text);
    for (std::string line; std::getline(lines, line);) {
        // getline splits at "\n" only. Without this, a reply with "\r\n" line ends would never
        // equal "close", and addresses would carry a stray "\r".
        while (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Closing does not end the loop, so a help address on a later line still takes effect.
        if (line == "close") {
            m_closed = true;
            continue;
        }
        if (line.rfind("hint:", 0) != 0 && line.rfind("urgent:", 0) != 0) continue;
        const std::string address = line.substr(line.find(':') + 1);
        // The slash after the host is part of the comparison, so a longer host name that merely
        // begins with the help host does not match. Of several accepted lines the last one wins;
        // rejected ones leave the earlier address in place.
        if (!help_host.empty() && starts_with_nocase(address, "https://" + help_host + "/"))
            m_help_address = address;
    }
    open_address(m_help_address);
}

int crash_dialog::upload_crash_report() {
    // Runs as the body of the upload thread, where an escaping exception would terminate the
    // process. Failures are turned into m_error_text and the result 0, which finish_upload shows
    // to the user.
    try {
        const std::string address = crash_upload_address();
        if (address.empty()) throw tamberlyne_io::exception_io("No crash report address is set");
        service_ptr_t<tamberlyne_io::http_client> client = service_get_checked<tamberlyne_io::http_client>();
        service_ptr request = client->create_request("POST");
        service_ptr_t<tamberlyne_io::http_request_post> form;
        if (!request->service_query_t(form)) throw tamberlyne_io::exception_io("No form request");
        const crash_system_info& texts = crash_system_texts();
        service_ptr_t<program_version_info> version = service_get_checked<program_version_info>();
        add_field(*form, "arch", "x64");
        add_field(*form, "content", m_report_text, "text/plain");
        add_field(*form, "revision", "2");
        add_field(*form, "appversion", version->get_full_version());
        // No minidump exists on this system: the crash log holds the backtrace.
        add_field(*form, "info_os_version", texts.os);
        add_field(*form, "info_cpu", texts.cpu);
        if (!texts.audio.empty()) add_field(*form, "info_audio", texts.audio);

        tamberlyne_io::file_ptr reply = form->perform(address.c_str(), m_abort);
        service_ptr_t<tamberlyne_io::http_reply> headers;
        zcl::stringLite type;
        // The reply body is optional. With another content type, or no headers at all, the report
        // still counts as sent, and run_reply_actions finds an empty m_reply_text.
        if (reply->service_query_t(headers) && headers->find_header("content-type", type) &&
            ascii_equal_nocase(type.c_str(), "text/plain")) {
            tamberlyne_io::t_filesize size = reply->get_size(m_abort);
            // A reply of unknown size gets a buffer of 65536 bytes, and anything beyond that is
            // not read. A known size above the limit fails the upload instead.
            if (size == tamberlyne_io::filesize_invalid)
                size = max_reply_size;
            else if (size > max_reply_size)
                throw tamberlyne_io::exception_io_data("The reply of the crash report service is too large");
            std::string body(static_cast<std::size_t>(size), '\0');
            // read returns the number of bytes it delivered; shrinking to it drops the zero bytes
            // that were not filled.
            body.resize(reply->read(body.data(), body.size(), m_abort));
            m_reply_text = std::move(body);
        }
        return 1;
    } catch (const std::exception& e) {
        m_error_text = e.what();
        return 0;
    }
}

// ---- The mode ----------------------------------------------------------------

void crash_report_main(const std::string& report_path, bool ask_first, std::istream& in, std::ostream& out) {
    fill_crash_system_texts();
    const crash_system_info& texts = crash_system_texts();
    {
        // Appending keeps the backtrace already in the file.
        std::ofstream report(report_path, std::ios::binary | std::ios::app);
        report << "\r\n\r\nMachine specifications:\r\n"
               << "OS: " << texts.os << "\r\n"
               << "CPU: " << texts.cpu << "\r\n"
               << "CPU threads: " << std::thread::hardware_concurrency() << "\r\n";
        if (!texts.audio.empty()) report << "Audio: " << texts.audio << "\r\n";
        // Closing flushes the buffer, so a full disk shows up in the stream state tested next.
        // Testing before the close could miss it.
        report.close();
        if (!report) throw tamberlyne_io::exception_io("Cannot complete the crash report " + report_path);
    }
    std::string text;
    {
        std::ifstream report(report_path, std::ios::binary);
        std::stringstream whole;
        whole << report.rdbuf();
        if (!report) return;
        text = whole.str();
    }
    // Without an address to send to, or where exceptions lose their text on
    // the way, the report stays on disk.
    const bool upload_allowed = !crash_upload_address().empty() && rethrow_keeps_text();
    crash_dialog dialog(report_path, std::move(text), upload_allowed);
    // The window takes over the same dialog object; the questions below serve only when there is
    // no display.
    if (display_available()) {
        run_crash_dialog_window(dialog, ask_first);
        return;
    }
    out << dialog.status() << "\nThe report: " << report_path << "\n";
    while (!dialog.closed()) {
        if (dialog.send_enabled())
            out << "Send the crash report? [y]es, [n]o, [v]iew report"
                << (ask_first ? "" : " (suggested: yes)") << ": " << std::flush;
        else
            out << "[v]iew report, [c]lose: " << std::flush;
        std::string answer;
        // End of input counts as cancel, so a start without a terminal does not ask forever.
        if (!std::getline(in, answer)) {
            dialog.press_cancel();
            break;
        }
        if (answer == "y" || answer == "yes" || answer == "s" || answer == "send") {
            // Waiting right after the press makes the upload synchronous here. When sending is not
            // possible both calls return at once and the unchanged status is printed again. A
            // "close" line in the reply sets closed() and ends the loop.
            dialog.press_send();
            dialog.wait_for_upload();
            out << dialog.status() << "\n";
        } else if (answer == "n" || answer == "no" || answer == "c" || answer == "close" ||
                   answer == "cancel") {
            dialog.press_cancel();
        } else if (answer == "v" || answer == "view") {
            dialog.press_view();
        } else if (answer == "h" || answer == "help") {
            dialog.press_help();
        } else {
            out << "Unknown answer.\n";
        }
    }
    out << std::flush;
}

} // namespace tlyn_core
