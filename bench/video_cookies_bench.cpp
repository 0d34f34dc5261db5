// The cookie editor's list: a cookies.txt of 100,000 lines read into the
// list control and sorted by Domain, beside sort(1) ordering the same file
// by its first field (vs_sort: "sort -t<TAB> -k1,1", a child process timed
// from here). And the paste dialog's parse of a 1 MiB curl command line,
// beside a plain split of its cookie header at "; " (vs_split). Ratios only:
// each peer runs in the same program.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/inet/http/cookies.h"
#include "plugins/video/inet/ui/cookie_list_ctrl.h"
#include "plugins/video/inet/ui/cookie_paste_dlg.h"
#include "sdk/testing/test_core_api.h"

namespace {

constexpr int kLines = 100000;

// Made on first use and never deleted, so repeated runs of a benchmark find the same core
// installed.
tam_testing::test_core_api& Core() {
    static tam_testing::test_core_api* core = [] {
        auto* made = new tam_testing::test_core_api(service_factory_base::list_head());
        g_core_api = made;
        return made;
    }();
    return *core;
}

// The file, made once: domains in no order, each line as the editor writes
// it (CR LF).
// The file's folder, removed with the program.
struct Folder {
    std::string path;
    // The file is removed first because rmdir only takes an empty folder. An empty path means no
    // folder was recorded, and then nothing is touched.
    ~Folder() {
        if (path.empty()) return;
        std::remove((path + "/cookies.txt").c_str());
        ::rmdir(path.c_str());
    }
};

// Writes the file on the first call and returns the same path afterwards. The folder object is
// declared ahead of the path, so it already exists when the initialiser fills it in, and its
// destructor deletes the file at exit.
const std::string& CookiesFile() {
    static Folder folder_kept;
    static const std::string path = [] {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char folder[] = "/tmp/video_cookies_bench.XXXXXX";
        if (!::mkdtemp(folder)) std::abort();
        folder_kept.path = folder;
        const std::string file = std::string(folder) + "/cookies.txt";
        std::ofstream out(file, std::ios::binary);
        unsigned seed = 12345;
        for (int i = 0; i < kLines; ++i) {
            // A fixed seed and wrapping unsigned arithmetic give the same file on each run. The
            // first step turns 12345 into 3554416254; shifted right by 8 that is 13884438, and
            // modulo 50000 it gives the domain .site34438.test. With 100,000 lines over 50,000
            // possible numbers, many domains repeat, so the sort also meets equal keys.
            seed = seed * 1103515245u + 12345u;
            out << ".site" << (seed >> 8) % 50000 << ".test\tTRUE\t/\tFALSE\t" << 1700000000 + i << "\tname" << i
                << "\tvalue" << i << "\r\n";
        }
        return file;
    }();
    return path;
}

// Reads in binary mode, so the CR LF line ends reach the parser unchanged.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void BM_EditorListReadAndSortedByDomain(benchmark::State& state) {
    Core();
    const std::string& path = CookiesFile();
    ui::test::Driver drv;
    // The control classes are registered before a list view of that class is created.
    ui::register_controls();
    ui::HWND host = ui::CreateWindowEx(0, "Static", "", ui::WS_POPUP, 0, 0, 900, 400, nullptr, nullptr, nullptr,
                                       nullptr);
    ui::HWND list = ui::CreateWindowEx(0, ui::WC_LISTVIEW, "", ui::WS_CHILD | ui::WS_VISIBLE | ui::LVS_REPORT, 0, 0,
                                       900, 400, host, nullptr, nullptr, nullptr);
    inet::CookieListCtrl ctrl;
    if (!ctrl.Attach(list)) {
        state.SkipWithError("the list could not be attached");
        return;
    }
    for (auto _ : state) {
        std::vector<inet::Cookie> cookies;
        std::vector<std::string> errors;
        // Reading the file from disk is inside the timed part, as it is for the sort process,
        // which opens the file itself.
        inet::ReadCookiesTxt(ReadAll(path), cookies, errors);
        ctrl.SetCookies(std::move(cookies));
        // Sorting comes after the cookies are in the control, and column 0 is the Domain column,
        // matching the first field that the peer sorts by.
        ctrl.SetSort(0, false);
        benchmark::DoNotOptimize(ctrl.size());
        // Emptying the list is left out of the time, and the next iteration starts from an empty
        // control.
        state.PauseTiming();
        ctrl.SetCookies({});
        state.ResumeTiming();
    }
    ui::DestroyWindow(host);
}
BENCHMARK(BM_EditorListReadAndSortedByDomain)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EditorListReadAndSortedByDomain_vs_sort(benchmark::State& state) {
    // The shell runs printf to produce a real tab for -t, since the C++ literal passes on a
    // backslash and a t. CookiesFile is called here, ahead of the loop, so writing the file isn't
    // timed.
    const std::string command = "sort -t\"$(printf '\\t')\" -k1,1 '" + CookiesFile() + "' > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("sort failed");
            return;
        }
    }
}
// Wall time is used because the work happens in a child process, whose CPU time isn't part of this
// thread's.
BENCHMARK(BM_EditorListReadAndSortedByDomain_vs_sort)->Unit(benchmark::kMillisecond)->UseRealTime();

// A copied command line whose cookie header holds 1 MiB of pieces.
const std::string& CurlCommand() {
    static const std::string text = [] {
        std::string header;
        // Pieces are added until the header holds at least 1048576 bytes, so it passes that size
        // by less than one piece. It starts "c0=v0; c1=v1; " and ends with a separator.
        for (int i = 0; header.size() < (1u << 20); ++i)
            header += "c" + std::to_string(i) + "=v" + std::to_string(i) + "; ";
        return "curl 'https://www.h.test/p' -H 'accept: */*' -H 'cookie: " + header + "'";
    }();
    return text;
}

void BM_PasteParseOfAMebibyteCurlCommand(benchmark::State& state) {
    Core();
    const std::string& text = CurlCommand();
    for (auto _ : state) {
        const auto cookies = inet::CookiePasteDlg::ParseText(text, [] { return std::optional<std::string>(); });
        // No result and an empty result both count as failure, so a parse that finds nothing can't
        // pass for a fast one.
        if (!cookies || cookies->empty()) {
            state.SkipWithError("nothing parsed");
            return;
        }
        benchmark::DoNotOptimize(cookies->size());
    }
}
BENCHMARK(BM_PasteParseOfAMebibyteCurlCommand)->Unit(benchmark::kMillisecond);

void BM_PasteParseOfAMebibyteCurlCommand_vs_split(benchmark::State& state) {
    const std::string& text = CurlCommand();
    for (auto _ : state) {
        // The 8 is the length of "cookie: ", so begin is the first byte of the header's value. The
        // last quote in the text closes that value and marks its end.
        const std::size_t begin = text.find("cookie: ") + 8;
        const std::string_view header(text.data() + begin, text.rfind('\'') - begin);
        std::vector<std::pair<std::string, std::string>> pieces;
        for (std::size_t at = 0; at < header.size();) {
            std::size_t end = header.find("; ", at);
            // A last piece without a separator runs to the end of the header.
            if (end == std::string_view::npos) end = header.size();
            const std::string_view piece = header.substr(at, end - at);
            const std::size_t equals = piece.find('=');
            if (equals != std::string_view::npos)
                pieces.emplace_back(std::string(piece.substr(0, equals)), std::string(piece.substr(equals + 1)));
            // Steps over the two-character separator. For "c0=v0; c1=v1; " the pieces start at 0
            // and 7, then at becomes 14, the length, and the loop ends without an empty last
            // piece.
            at = end + 2;
        }
        benchmark::DoNotOptimize(pieces.size());
    }
}
BENCHMARK(BM_PasteParseOfAMebibyteCurlCommand_vs_split)->Unit(benchmark::kMillisecond);

} // namespace
