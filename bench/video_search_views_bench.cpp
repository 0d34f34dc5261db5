// The result list filled with 10,000 rows through the view's cell texts
// (FillTexts), beside filling the same list control with texts made
// beforehand (vs_precomputed: the texts' share is the difference); and a
// suggestion reply of 10,000 entries read from its JSONP call, beside
// python3's json.loads of the same inner JSON (vs_python, timed by python3
// itself). Ratios only: each peer runs in the same program.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/search/ui/search_autocomplete.h"
#include "plugins/video/tasks/ui/task_list_view.h"
#include "sdk/testing/test_core_api.h"

namespace {

// Sets the rows of both list benchmarks and also the entries of InnerJson, so changing it moves
// all four benchmarks together.
constexpr int kRows = 10000;

// Installs the test core as g_core_api on the first call and returns the same object afterwards.
// It is never deleted, so the pointer stays valid for whatever still uses it while the process
// exits.
tam_testing::test_core_api& Core() {
    static tam_testing::test_core_api* core = [] {
        auto* made = new tam_testing::test_core_api(service_factory_base::list_head());
        g_core_api = made;
        return made;
    }();
    return *core;
}

class BenchView : public TaskListView {
protected:
    // Points at a folder that is not expected to exist, so that column settings saved on the
    // machine do not change what is measured.
    std::string SettingsPath() const override { return "/nonexistent/search_columns3.bin"; }
};

// Builds the model with values that differ from row to row, so one formatted text cannot serve for
// all rows. For example, row 20 has 140 likes, 7 dislikes and a length of 81.5 seconds.
std::shared_ptr<TaskList> Records() {
    auto list = TaskList::Create();
    TaskRecords records;
    for (int i = 0; i < kRows; ++i) {
        auto r = std::make_shared<SaTaskContext>("https://www.deridod.test/watch?v=" + std::to_string(i));
        r->properties[sa::Property::title] = "Result number " + std::to_string(i);
        r->properties[sa::Property::upload_date] = "2024-01-02";
        r->properties[sa::Property::like_count] = std::to_string(i * 7);
        r->properties[sa::Property::dislike_count] = std::to_string(i % 13);
        r->length = 61.5 + i;
        records.push_back(r);
    }
    list->Add(records);
    return list;
}

// Only SetModel with the full list is timed. The records, the host window and the view are made
// once before the loop.
void BM_ResultListThroughFillTexts(benchmark::State& state) {
    Core();
    ui::test::Driver drv;
    ui::register_controls();
    ui::HWND host = ui::CreateWindowEx(0, "Static", "", ui::WS_POPUP, 0, 0, 600, 400, nullptr, nullptr, nullptr,
                                       nullptr);
    BenchView view;
    view.Create(host, ui::RECT{0, 0, 600, 400}, 100);
    const auto model = Records();
    for (auto _ : state) {
        view.SetModel(model);
        state.PauseTiming();
        // Empties the view outside the timed part. Without this, the next pass would set the model
        // that the view already shows, and would not have to start from an empty list.
        view.SetModel(nullptr);
        state.ResumeTiming();
    }
    ui::DestroyWindow(host);
}
BENCHMARK(BM_ResultListThroughFillTexts)->Unit(benchmark::kMillisecond);

void BM_ResultListThroughFillTexts_vs_precomputed(benchmark::State& state) {
    Core();
    ui::test::Driver drv;
    ui::register_controls();
    ui::HWND host = ui::CreateWindowEx(0, "Static", "", ui::WS_POPUP, 0, 0, 600, 400, nullptr, nullptr, nullptr,
                                       nullptr);
    // The list is a child of host, so destroying host at the end destroys it too.
    ui::HWND list = ui::CreateWindowEx(0, ui::WC_LISTVIEW, "", ui::WS_CHILD | ui::LVS_REPORT, 0, 0, 600, 400, host,
                                       nullptr, nullptr, nullptr);
    // The columns have to exist before the loop sets texts in subitems 1 to 3. The mask names only
    // the width, so the headers get no text.
    for (int c = 0; c < 4; ++c) {
        ui::LVCOLUMN column;
        column.mask = ui::LVCF_WIDTH;
        column.cx = 80;
        ui::SendMessage(list, ui::LVM_INSERTCOLUMN, static_cast<ui::WPARAM>(c), reinterpret_cast<ui::LPARAM>(&column));
    }
    // Made once and kept alive past the loop, because the items below point straight into these
    // strings. The timed part then pays for the messages and not for formatting.
    std::vector<std::vector<std::string>> texts;
    for (int i = 0; i < kRows; ++i)
        texts.push_back({std::to_string(i + 1), "Result number " + std::to_string(i), "2024-01-02", "01:01"});
    for (auto _ : state) {
        // Redrawing stays off while the rows go in, so the control need not repaint after each of
        // the 40,000 messages (one insert and three texts for each row). It is turned on again
        // inside the timed part.
        ui::SendMessage(list, ui::WM_SETREDRAW, ui::FALSE, 0);
        for (int i = 0; i < kRows; ++i) {
            ui::LVITEM item;
            item.mask = ui::LVIF_TEXT | ui::LVIF_PARAM;
            item.iItem = i;
            // An insert carries the text of column 0 only; the other columns need the row to exist
            // and are set one by one afterwards.
            item.pszText = texts[static_cast<std::size_t>(i)][0].data();
            ui::SendMessage(list, ui::LVM_INSERTITEM, 0, reinterpret_cast<ui::LPARAM>(&item));
            for (int c = 1; c < 4; ++c) {
                ui::LVITEM cell;
                cell.iSubItem = c;
                cell.pszText = texts[static_cast<std::size_t>(i)][static_cast<std::size_t>(c)].data();
                ui::SendMessage(list, ui::LVM_SETITEMTEXT, static_cast<ui::WPARAM>(i), reinterpret_cast<ui::LPARAM>(&cell));
            }
        }
        ui::SendMessage(list, ui::WM_SETREDRAW, ui::TRUE, 0);
        state.PauseTiming();
        // Without emptying the list, each pass would insert its rows ahead of the earlier ones and
        // the list would grow by 10,000 a pass.
        ui::SendMessage(list, ui::LVM_DELETEALLITEMS, 0, 0);
        state.ResumeTiming();
    }
    ui::DestroyWindow(host);
}
BENCHMARK(BM_ResultListThroughFillTexts_vs_precomputed)->Unit(benchmark::kMillisecond);

// With two rows the result would be ["q",[["suggestion 0",0,[512]],["suggestion
// 1",0,[512]]],{"k":1}]. The comma goes before each entry but the first.
std::string InnerJson() {
    std::string json = "[\"q\",[";
    for (int i = 0; i < kRows; ++i)
        json += (i ? ",[\"suggestion " : "[\"suggestion ") + std::to_string(i) + "\",0,[512]]";
    json += "],{\"k\":1}]";
    return json;
}

void BM_SuggestionReply(benchmark::State& state) {
    const std::string reply = "window.cb(" + InnerJson() + ")";
    for (auto _ : state) {
        auto parsed = ss::ParseSuggestions(reply);
        benchmark::DoNotOptimize(parsed);
    }
}
BENCHMARK(BM_SuggestionReply)->Unit(benchmark::kMillisecond);

// python3 times its own json.loads over the inner JSON; each iteration
// reports that time.
void BM_SuggestionReply_vs_python(benchmark::State& state) {
    char path[] = "/tmp/suggest_bench_XXXXXX";
    // mkstemp creates the file and opens it. Only the name is needed here, so the descriptor is
    // closed and the file is written through a stream.
    const int fd = ::mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    ::close(fd);
    // The unnamed stream is closed at the end of this statement, so the JSON is fully on disk
    // before python3 opens it.
    std::ofstream(path) << InnerJson();
    // The script holds real line breaks inside the shell's single quotes, because Python does not
    // accept a for statement after a semicolon. It reads the file before starting its clock and
    // prints the mean of 50 parses, so neither the interpreter's start nor the file read counts.
    const std::string command = std::string("python3 -c 'import json,sys,time\ns=open(sys.argv[1]).read()\nn=50\n"
                                            "t=time.perf_counter()\nfor _ in range(n): json.loads(s)\n"
                                            "print((time.perf_counter()-t)/n)' ") +
                                path;
    double seconds = 0;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        // Output that is not a number, such as none at all when python3 is missing, gives 0 and
        // leads to the skip below.
        if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = 0;
        ::pclose(pipe);
    }
    std::remove(path);
    if (seconds <= 0) {
        state.SkipWithError("python3 gave no time");
        return;
    }
    // Nothing is measured in this loop; it hands the library the mean that python3 printed, the
    // same for each iteration.
    for (auto _ : state)
        state.SetIterationTime(seconds);
}
BENCHMARK(BM_SuggestionReply_vs_python)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

// Defines main for the whole program, which also runs the benchmarks registered by other sources
// linked into it. A second main among them would fail to link.
BENCHMARK_MAIN();
