// The COM binary records against class-object binaries built by the test
// tree (version, floor, missing entry, a companion beside the binary), the
// table of built-in classes, the member lookups, and the splitter/decoder
// and subtitle filter members over fake built-in classes.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "plugins/video/core/cfgex.h"
#include "plugins/video/core/log/log.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/input/graph/builtin_classes.h"
#include "plugins/video/extbin/members/com_binary.h"
#include "plugins/video/extbin/extbin_settings.h"
#include "plugins/video/extbin/members/js.h"
#include "plugins/video/extbin/members/lav.h"
#include "plugins/video/extbin/members/vsfilter.h"
#include "plugins/video/inet/media/ff_binding.h"
#include "plugins/video/input/graph/hresult.h"
#include "plugins/video/testing/com_stub.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/ui/modal_dialog.h"

using namespace video_test;
namespace fs = std::filesystem;

namespace {

const util::Version kFloor{0, 74, 1, 0, 0};

// Whether a file under path is mapped into the process.
bool Mapped(const std::string& path) {
    // Linux lists every mapping of the process here with the path of its file, which shows whether
    // a refused binary was really unloaded.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(path) != std::string::npos) return true;
    return false;
}

// Gives an empty string when the folder cannot be read.
std::string Cwd() {
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) ? buffer : "";
}

// Gives -1 for an object without the stub interface. The working stubs answer 1 and 7, so a
// mismatch shows which binary made the object.
int StubValue(const graph::ComPtr<graph::IUnknown>& object) {
    graph::ComPtr<com_stub::IStubObject> stub = object.As<com_stub::IStubObject>();
    return stub ? stub->Value() : -1;
}

// A filter that only says which class it was made as.
class FakeFilter final : public graph::RefCounted<FakeFilter, graph::IBaseFilter> {
public:
    // Keeps the class it was asked for, so a test can tell from the finished filter which class ID
    // reached the maker.
    explicit FakeFilter(const graph::CLSID& clsid) : m_clsid(clsid) {}
    graph::HRESULT GetClassID(graph::CLSID* clsid) override {
        *clsid = m_clsid;
        return graph::S_OK;
    }
    // The tests create filters and ask for their class but never run them, so the remaining
    // methods only fill the interface.
    graph::HRESULT Stop() override { return graph::E_NOTIMPL; }
    graph::HRESULT Pause() override { return graph::E_NOTIMPL; }
    graph::HRESULT Run(graph::REFERENCE_TIME) override { return graph::E_NOTIMPL; }
    graph::HRESULT GetState(uint32_t, graph::FilterState*) override { return graph::E_NOTIMPL; }
    graph::HRESULT EnumPins(std::vector<graph::ComPtr<graph::IPin>>*) override { return graph::E_NOTIMPL; }
    graph::HRESULT FindPin(const std::string&, graph::IPin**) override { return graph::E_NOTIMPL; }
    graph::HRESULT QueryFilterInfo(graph::FilterInfo*) override { return graph::E_NOTIMPL; }
    graph::HRESULT JoinFilterGraph(graph::IFilterGraph*, const std::string&) override { return graph::E_NOTIMPL; }

private:
    graph::CLSID m_clsid;
};

// Has the shape of a table entry's create function. QueryInterface gives the out pointer its own
// reference, so the object outlives the local one.
graph::HRESULT MakeFake(const graph::CLSID& clsid, graph::ComPtr<graph::IUnknown>& out) {
    graph::ComPtr<FakeFilter> filter = graph::MakeObject<FakeFilter>(clsid);
    return filter->QueryInterface(graph::IUnknown::iid, out.PutVoid());
}

// A null filter gives the all-zero class, so a failed creation shows up as a failed comparison and
// not as a crash.
graph::CLSID ClassOf(const graph::ComPtr<graph::IBaseFilter>& filter) {
    graph::CLSID clsid{};
    if (filter) filter->GetClassID(&clsid);
    return clsid;
}

// An object that is not a filter.
class NotAFilter final : public graph::RefCounted<NotAFilter, com_stub::IStubObject> {
public:
    int Value() override { return 2; }
};

// Succeeds in making an object, so the failure comes later, when the caller asks it for the filter
// interface.
graph::HRESULT MakeNonFilter(const graph::CLSID&, graph::ComPtr<graph::IUnknown>& out) {
    graph::ComPtr<NotAFilter> object = graph::MakeObject<NotAFilter>();
    return object->QueryInterface(graph::IUnknown::iid, out.PutVoid());
}

// Leaves the out pointer untouched and reports failure, to follow an error code from the maker to
// the log.
graph::HRESULT MakeFailing(const graph::CLSID&, graph::ComPtr<graph::IUnknown>&) {
    return graph::E_OUTOFMEMORY;
}

// Takes the classes out of the table while it lives: the built-in filters
// may have registered them.
class Hidden {
public:
    explicit Hidden(std::initializer_list<graph::CLSID> classes) {
        for (const graph::CLSID& clsid : classes) {
            // The entry must be copied before it is unregistered, or there would be nothing to put
            // back. Classes that were absent are not saved and stay absent afterwards.
            if (auto entry = extbin::FindBuiltinClass(clsid)) m_saved.push_back(std::move(*entry));
            extbin::UnregisterBuiltinClass(clsid);
        }
    }
    // Restores the entries even when an ASSERT leaves the test early.
    ~Hidden() {
        for (extbin::BuiltinClass& entry : m_saved)
            extbin::RegisterBuiltinClass(std::move(entry));
    }

private:
    std::vector<extbin::BuiltinClass> m_saved;
};

// Keeps the order of logging, so comparing the result checks both the texts and their sequence.
std::vector<std::string> LinesAt(LogRecorder& log, util::log::Severity severity) {
    std::vector<std::string> out;
    for (const util::log::Record& record : log.records())
        if (record.severity == severity) out.push_back(record.message);
    return out;
}

} // namespace

// --- versions ---

TEST(ComVersion, FloorComparison) {
    struct Case {
        util::Version version, floor;
        bool meets;
    };
    // The fifth number is the beta, with 0 standing for a release, so it cannot be compared as a
    // plain number: beta 2 is below the release although 2 is greater than 0. The first four
    // numbers compare in order, which is why 1.0.0 passes a floor of 0.74.1.
    const Case cases[] = {
        {{0, 74, 1, 0, 0}, {0, 74, 1, 0, 0}, true},
        {{0, 74, 0, 0, 0}, {0, 74, 1, 0, 0}, false},
        {{0, 75, 0, 0, 0}, {0, 74, 1, 0, 0}, true},
        {{1, 0, 0, 0, 0}, {0, 74, 1, 0, 0}, true},
        {{0, 74, 1, 1, 0}, {0, 74, 1, 0, 0}, true},
        {{0, 74, 1, 0, 2}, {0, 74, 1, 0, 0}, false}, // a beta does not meet a release floor
        {{0, 74, 1, 0, 0}, {0, 74, 1, 0, 3}, true},  // the release meets a beta floor
        {{0, 74, 1, 0, 3}, {0, 74, 1, 0, 3}, true},
        {{0, 74, 1, 0, 2}, {0, 74, 1, 0, 3}, false},
        {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, true},
    };
    // The failure text names both versions, since the line number is the same for every row.
    for (const Case& c : cases)
        EXPECT_EQ(extbin::MeetsFloor(c.version, c.floor), c.meets)
            << extbin::VersionText(c.version) << " against " << extbin::VersionText(c.floor);
    EXPECT_EQ(extbin::VersionText({0, 74, 1, 0, 3}), "0.74.1 beta 3");
}

// --- private binaries ---

TEST(ComDll, AVersionAtTheFloorLoadsAndServesItsClass) {
    extbin::ComDll record(com_stub::kClass);
    // Stops the test here on failure, because everything below needs a loaded record.
    ASSERT_TRUE(record.Load(std::string(COM_STUB_V0741), kFloor)) << record.status();
    EXPECT_EQ(record.status(), "0.74.1");
    EXPECT_TRUE(record.is_private());
    EXPECT_TRUE(Mapped(COM_STUB_V0741));
    std::string error;
    EXPECT_EQ(StubValue(record.CreateInstance(error)), 1) << error;
    // A class given explicitly replaces the record's own. The binary does not serve this one, so
    // creation fails while the record stays loaded.
    EXPECT_FALSE(record.CreateInstance(error, graph::CLSID{1, 2, 3, {4}}));
    EXPECT_EQ(error, graph::DsErrorText(graph::CLASS_E_CLASSNOTAVAILABLE));
}

TEST(ComDll, AVersionBelowTheFloorIsRefusedAndUnloaded) {
    extbin::ComDll record(com_stub::kClass);
    EXPECT_FALSE(record.Load(std::string(COM_STUB_V0740), kFloor));
    // The status carries both versions, the found one first, so the user can see why the binary
    // was refused.
    EXPECT_EQ(record.status(), "0.74.0 < 0.74.1");
    EXPECT_FALSE(record.loaded()) << "the version is not kept";
    EXPECT_FALSE(Mapped(COM_STUB_V0740));
    // A floor with a beta number: the binary's own number carries none.
    EXPECT_TRUE(record.Load(std::string(COM_STUB_V0741), util::Version{0, 74, 1, 0, 5}));
    // The same record loads again after a refusal, and the new status replaces the old one.
    EXPECT_EQ(record.status(), "0.74.1");
}

TEST(ComDll, ABinaryWithoutItsClassObjectEntryIsRefusedAndUnloaded) {
    extbin::ComDll record(com_stub::kClass);
    EXPECT_FALSE(record.Load(std::string(COM_STUB_NO_ENTRY), kFloor));
    EXPECT_EQ(record.status(), "The specified procedure could not be found.");
    // Members join the status into one-line log and description texts, so the system's message
    // must come without a line break.
    EXPECT_EQ(record.status().find('\n'), std::string::npos);
    EXPECT_FALSE(Mapped(COM_STUB_NO_ENTRY));
    std::string error;
    EXPECT_FALSE(record.CreateInstance(error));
    // Creation on a record that failed to load repeats the reason for that failure instead of a
    // general error.
    EXPECT_EQ(error, record.status());
}

TEST(ComDll, NothingToLoadIsNotFoundAndCreationSaysSo) {
    TestDir dir;
    // Exists but cannot be loaded as a module, which gives another status than a missing file.
    std::ofstream(dir / "text.so") << "not a shared object";
    struct Case {
        std::optional<std::string> path;
        std::string status;
    };
    const Case cases[] = {
        {std::nullopt, "not found"}, // no path and no built-in class
        {dir / "absent.so", "not found"},
        {dir.path(), "not found"},
        {std::string(COM_STUB_COMPANION_LIB), "not found"}, // no version function
        {dir / "text.so", "The specified module could not be found."},
    };
    for (const Case& c : cases) {
        // A new record for each row, so no status can carry over from the row before.
        extbin::ComDll record(com_stub::kClass);
        EXPECT_FALSE(record.Load(c.path, kFloor)) << c.path.value_or("(none)");
        EXPECT_EQ(record.status(), c.status) << c.path.value_or("(none)");
        std::string error;
        EXPECT_FALSE(record.CreateInstance(error));
        EXPECT_EQ(error, c.status);
    }
}

TEST(ComDll, ACompanionBesideTheBinaryIsFoundWithoutChangingTheWorkingFolder) {
    TestDir dir;
    // Both files are copied to a fresh folder, so the companion can be found beside the binary
    // without help from the build tree.
    fs::copy_file(COM_STUB_WITH_COMPANION, dir / "stub.so");
    fs::copy_file(COM_STUB_COMPANION_LIB, dir / fs::path(COM_STUB_COMPANION_LIB).filename().string());
    const std::string before = Cwd();
    // If the working folder were the test folder, the companion might be found through it and the
    // test would prove nothing.
    ASSERT_NE(before, dir.path());
    extbin::ComDll record(com_stub::kClass);
    ASSERT_TRUE(record.Load(dir / "stub.so", kFloor)) << record.status();
    EXPECT_EQ(Cwd(), before);
    // A companion taken from elsewhere would also satisfy the loader, so the path of the mapped
    // file is checked too.
    EXPECT_TRUE(Mapped(dir / fs::path(COM_STUB_COMPANION_LIB).filename().string()))
        << "the copy beside the binary, not the build tree's";
    std::string error;
    EXPECT_EQ(StubValue(record.CreateInstance(error)), 7) << error;
}

// --- built-in classes ---

TEST(ComDll, ARecordWithoutAPathTakesItsBuiltInClass) {
    int calls = 0;
    graph::CLSID asked{};
    // The lambda refers to calls and asked, so the registration is declared after them and is
    // destroyed first.
    extbin::BuiltinClassRegistration registration({com_stub::kClass, "FFmpeg splitter", [] { return "v1"; },
                                                  [&](const graph::CLSID& clsid, graph::ComPtr<graph::IUnknown>& out) {
                                                      ++calls;
                                                      asked = clsid;
                                                      return MakeFake(clsid, out);
                                                  }});
    extbin::ComDll record(com_stub::kClass);
    ASSERT_TRUE(record.Load(std::nullopt, kFloor)) << record.status();
    EXPECT_FALSE(record.is_private());
    // The status of a built-in class is its name with the version text in brackets.
    EXPECT_EQ(record.status(), "FFmpeg splitter (v1)");
    EXPECT_EQ(calls, 0) << "loading makes no object";
    std::string error;
    const graph::CLSID other{0xB98D13E7, 0x55DB, 0x4385, {0xA3, 0x3D, 0x09, 0xFD, 0x1B, 0xA2, 0x63, 0x38}};
    // A real filter may have registered this class; it is hidden so that the lookup is sure to
    // miss.
    const Hidden hidden{other};
    EXPECT_FALSE(record.CreateInstance(error, other)) << "a class the table does not hold";
    // A miss in the table gives "class not registered", unlike a private binary, which answers
    // that the class is not available.
    EXPECT_EQ(error, graph::DsErrorText(graph::REGDB_E_CLASSNOTREG));
    ASSERT_TRUE(record.CreateInstance(error));
    // Still one call: the attempt with the unknown class never reached this maker.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(asked, com_stub::kClass);
}

TEST(BuiltinClasses, ARegistrationRestoresWhatWasThere) {
    {
        extbin::BuiltinClassRegistration first({com_stub::kClass, "first", nullptr, MakeFake});
        {
            extbin::BuiltinClassRegistration second({com_stub::kClass, "second", nullptr, MakeFake});
            // The later registration wins while it lives, and its end must bring back the earlier
            // one, not an empty slot.
            EXPECT_EQ(extbin::FindBuiltinClass(com_stub::kClass)->name, "second");
        }
        EXPECT_EQ(extbin::FindBuiltinClass(com_stub::kClass)->name, "first");
    }
    // Nothing was registered before the first one, so its end leaves the class out of the table.
    EXPECT_FALSE(extbin::FindBuiltinClass(com_stub::kClass));
}

// --- members ---

class Members : public ::testing::Test {
protected:
    void SetUp() override {
        core();
        // Walks the linked list of all settings, so a value left by an earlier test cannot change
        // the start state.
        for (cfgex::base* v = cfgex::writer_list(); v != nullptr; v = v->next_writer())
            v->reset();
        settings::lav_path.set("");
        settings::vsfilter_path.set("");
        // Replaces the path dialog, which would wait for a user. The lambda keeps a pointer to
        // this fixture, so TearDown must put the former chooser back before the fixture is gone.
        m_saved = extbin::SetPathChooser([this](const extbin::PathRequest& request) {
            requests.push_back(request);
            return picked;
        });
    }
    void TearDown() override {
        extbin::SetPathChooser(m_saved);
        for (cfgex::base* v = cfgex::writer_list(); v != nullptr; v = v->next_writer())
            v->reset();
        // Runs with the settings reset and after the test body's registrations have ended, so no
        // record prepared by one test is left for the next.
        extbin::RunLavStartup();
        extbin::RunVsfilterStartup();
    }

    // Each request the code under test makes to the chooser, in order.
    std::vector<extbin::PathRequest> requests;
    // The chooser's answer; without a value it acts as a cancelled dialog.
    std::optional<std::string> picked;

private:
    extbin::PathChooser m_saved;
};

TEST_F(Members, OnlyCOMMembersAreUsable) {
    std::string message;
    // Two different refusals: this id belongs to a member that makes no COM objects, while the
    // stub's class ID used next belongs to no member at all.
    EXPECT_FALSE(extbin::IsComBinaryUsable(extbin::kJsId, &message));
    EXPECT_EQ(message, "queried extbin is not a COM binary");
    EXPECT_FALSE(extbin::IsComBinaryUsable(com_stub::kClass, &message));
    EXPECT_EQ(message, "no such extbin implementation");
    EXPECT_FALSE(extbin::CreateComFilter(extbin::kJsId, extbin::kLavSplitterClsid));
    EXPECT_TRUE(extbin::FindComBinary(extbin::kLavId));
    EXPECT_TRUE(extbin::FindComBinary(extbin::kVsfilterId));
}

TEST_F(Members, LavWithSourceNoneLoadsNothingAndAsksToBeConfigured) {
    // Set before start-up, which reads the source once and describes the result.
    settings::lav_source.set(extbin::LavSource::none);
    LogRecorder log;
    extbin::RunLavStartup();
    // Choosing no source is a valid state, so it must not leave a line in the log.
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(extbin::FindBinary(extbin::kLavId)->GetDescription(), "LAV Filters (none)");
    std::string message;
    EXPECT_FALSE(extbin::IsComBinaryUsable(extbin::kLavId, &message));
    EXPECT_EQ(message, "Need to configure LAV Filters");
    EXPECT_FALSE(extbin::GetLavLocation());
    extbin::LavOptions options;
    EXPECT_EQ(options.GetSourceText(), "None");
    EXPECT_EQ(options.GetStatus(), std::nullopt);
    extbin::Menu menu;
    options.BuildMenu(menu, 200);
    // The page gives its ids from the base it is handed: 206 is 200 + 6, the update entry, and 203
    // is 200 + 3, the "none" entry.
    const extbin::MenuItem* check = menu.Find(206);
    ASSERT_TRUE(check);
    EXPECT_EQ(check->text, "Check for Updates");
    EXPECT_TRUE(check->grayed);
    EXPECT_TRUE(menu.Find(203)->radio);
}

TEST_F(Members, LavSystemDescribesTheBuiltInSplitterAndDecoder) {
    // All three classes are registered before start-up, because loading looks its class up in the
    // table.
    extbin::BuiltinClassRegistration splitter(
        {extbin::kLavSplitterClsid, "FFmpeg splitter", ff::LinkedVersionsText, MakeFake});
    extbin::BuiltinClassRegistration source(
        {extbin::kLavSplitterSourceClsid, "FFmpeg splitter", ff::LinkedVersionsText, MakeFake});
    extbin::BuiltinClassRegistration video(
        {extbin::kLavVideoClsid, "FFmpeg video decoder", ff::LinkedVersionsText, MakeFake});
    LogRecorder log;
    extbin::RunLavStartup();
    const std::string versions = ff::LinkedVersionsText();
    // A prefix test: rfind from position 0 can match only at the very start. It ties the test to
    // major version 59 of the linked library.
    ASSERT_EQ(versions.rfind("lavf 59.", 0), 0u) << versions;
    const std::string description = "LAV Filters (system): Splitter FFmpeg splitter (" + versions +
                                    "), Video FFmpeg video decoder (" + versions + ")";
    EXPECT_EQ(extbin::LavDescription(), description);
    // Success is logged as a single info line, the same text as the description.
    EXPECT_EQ(LinesAt(log, util::log::Severity::info), std::vector<std::string>{description});
    std::string message = "unchanged";
    EXPECT_TRUE(extbin::IsComBinaryUsable(extbin::kLavId, &message));
    EXPECT_EQ(extbin::LavOptions().GetStatus(), std::optional<bool>(true));

    // The splitter and its source form go through one record, so the class reported by each filter
    // shows that the requested ID was passed on.
    for (const graph::CLSID& clsid : {extbin::kLavSplitterClsid, extbin::kLavSplitterSourceClsid, extbin::kLavVideoClsid}) {
        // Starts as true, so the false expected below proves that the call wrote it.
        bool is_private = true;
        const graph::ComPtr<graph::IBaseFilter> filter = extbin::CreateComFilter(extbin::kLavId, clsid, &is_private);
        ASSERT_TRUE(filter);
        EXPECT_EQ(ClassOf(filter), clsid);
        EXPECT_FALSE(is_private);
    }
    EXPECT_FALSE(extbin::GetLavLocation()) << "the built-in classes have no folder";
}

TEST_F(Members, LavRefusesAnUnknownClassAndLogsCreationFailures) {
    extbin::BuiltinClassRegistration splitter({extbin::kLavSplitterClsid, "FFmpeg splitter", nullptr, MakeFake});
    // Loading makes no object, so start-up succeeds with this maker and the failure appears only
    // at creation.
    extbin::BuiltinClassRegistration video({extbin::kLavVideoClsid, "FFmpeg video decoder", nullptr, MakeFailing});
    extbin::RunLavStartup();
    // Created after start-up, so only lines from the creation calls are recorded.
    LogRecorder log;
    EXPECT_FALSE(extbin::CreateComFilter(extbin::kLavId, com_stub::kClass));
    EXPECT_FALSE(extbin::CreateComFilter(extbin::kLavId, extbin::kLavVideoClsid));
    {
        Hidden hidden{extbin::kLavSplitterSourceClsid};
        EXPECT_FALSE(extbin::CreateComFilter(extbin::kLavId, extbin::kLavSplitterSourceClsid))
            << "the source class has no built-in entry here";
    }
    // One line for each way to fail, in call order: a class the member does not know, a maker that
    // returns an error, and a class missing from the table.
    EXPECT_EQ(LinesAt(log, util::log::Severity::error),
              (std::vector<std::string>{"LAV: unexpected CLSID: 6B0E2D1C-3A55-4F7E-9E21-4C0D77185A01",
                                        "LAV Video: " + graph::DsErrorText(graph::E_OUTOFMEMORY),
                                        "LAV Splitter: " + graph::DsErrorText(graph::REGDB_E_CLASSNOTREG)}));
    // Registered after start-up and still reached, since the table is searched at the time of
    // creation.
    extbin::BuiltinClassRegistration source(
        {extbin::kLavSplitterSourceClsid, "FFmpeg splitter", nullptr, MakeNonFilter});
    EXPECT_FALSE(extbin::CreateComFilter(extbin::kLavId, extbin::kLavSplitterSourceClsid));
    // The object was made, so no error is logged; the missing filter interface is a warning.
    EXPECT_EQ(LinesAt(log, util::log::Severity::warning),
              std::vector<std::string>{graph::DsErrorText(graph::E_NOINTERFACE)})
        << "an object that is not a filter";
}

TEST_F(Members, LavWithoutBuiltInClassesFailsInTwoLines) {
    Hidden hidden{extbin::kLavSplitterClsid, extbin::kLavVideoClsid};
    LogRecorder log;
    extbin::RunLavStartup();
    // The description splits its two parts with a line feed, while the message from the check
    // below uses a carriage return and line feed.
    EXPECT_EQ(extbin::LavDescription(),
              "LAV Filters (system): Splitter: not found\nLAV Filters (system): Video: not found");
    EXPECT_EQ(LinesAt(log, util::log::Severity::error),
              (std::vector<std::string>{"LAV Filters (system): Splitter: not found",
                                        "LAV Filters (system): Video: not found"}));
    std::string message;
    EXPECT_FALSE(extbin::IsComBinaryUsable(extbin::kLavId, &message));
    EXPECT_EQ(message, "LAV Splitter: not found\r\nLAV Video: not found");
    // A second recorder starts empty, which keeps the two start-up errors out of the comparison.
    LogRecorder creation;
    EXPECT_FALSE(extbin::CreateComFilter(extbin::kLavId, extbin::kLavSplitterClsid));
    EXPECT_EQ(LinesAt(creation, util::log::Severity::error), std::vector<std::string>{"LAV Splitter: not found"});
}

TEST_F(Members, LavExternalAndManagedAreNotAvailable) {
    // Both classes are present on purpose, to show that the refusal comes from the chosen source
    // and not from an empty table.
    extbin::BuiltinClassRegistration splitter({extbin::kLavSplitterClsid, "FFmpeg splitter", nullptr, MakeFake});
    extbin::BuiltinClassRegistration video({extbin::kLavVideoClsid, "FFmpeg video decoder", nullptr, MakeFake});
    for (extbin::LavSource source : {extbin::LavSource::external, extbin::LavSource::managed}) {
        settings::lav_source.set(source);
        extbin::RunLavStartup();
        const std::string name = source == extbin::LavSource::external ? "external" : "managed";
        EXPECT_EQ(extbin::LavDescription(), "LAV Filters (" + name + "): Splitter: not available on this system\n" +
                                                "LAV Filters (" + name + "): Video: not available on this system");
        EXPECT_FALSE(extbin::CreateComFilter(extbin::kLavId, extbin::kLavSplitterClsid));
        // Follows the chosen source, so it is true although neither record is loaded; the stub's
        // class stays false because the member does not serve it.
        EXPECT_TRUE(extbin::FindComBinary(extbin::kLavId)->IsPrivateCopy(extbin::kLavVideoClsid));
        EXPECT_FALSE(extbin::FindComBinary(extbin::kLavId)->IsPrivateCopy(com_stub::kClass));
        EXPECT_EQ(extbin::LavOptions().GetStatus(), std::optional<bool>(false));
        EXPECT_FALSE(extbin::GetLavLocation());
    }
}

TEST_F(Members, LavFlagsAloneNeedNoRestartButASourceDoes) {
    extbin::LavOptions options;
    // Starts as true, so the false expected after a change of flags alone must have been written
    // by IsChanged.
    bool restart = true;
    EXPECT_FALSE(options.IsChanged(restart));
    EXPECT_FALSE(options.IsResettable());
    // 204 is base 200 plus 4, the flag of the "system" source. It flips the staged value, so
    // IsChanged sees a difference from the setting.
    options.OnMenuCommand(204, 200, {});
    EXPECT_TRUE(options.force_system());
    EXPECT_TRUE(options.IsChanged(restart));
    EXPECT_FALSE(restart);
    EXPECT_TRUE(options.IsResettable());
    // 203 picks "none", and a changed source needs a restart.
    options.OnMenuCommand(203, 200, {});
    EXPECT_TRUE(options.IsChanged(restart));
    EXPECT_TRUE(restart);
    options.Apply();
    EXPECT_EQ(settings::lav_source.get(), extbin::LavSource::none);
    EXPECT_TRUE(settings::video_lav_force_defaults_system.get());

    // A new object reads what Apply has just stored, which shows that the values went through the
    // settings.
    extbin::LavOptions page;
    extbin::Menu menu;
    page.BuildMenu(menu, 200);
    EXPECT_TRUE(menu.Find(204)->checked);
    EXPECT_TRUE(menu.Find(205)->checked) << "force-local defaults to on";
    settings::video_lav_repo_custom.set(true);
    page.Reset();
    // Holds without a call to Apply, unlike the staged values checked next.
    EXPECT_FALSE(settings::video_lav_repo_custom.get()) << "written at once";
    EXPECT_EQ(page.source(), 0);
    EXPECT_FALSE(page.force_system());
}

TEST_F(Members, LavChooserCancelledChangesNothingAndAPickIsExternal) {
    extbin::LavOptions options;
    // picked has no value yet, so this is a cancelled dialog: one request is made and the source
    // stays 0.
    options.OnMenuCommand(201, 200, {});
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].folder);
    EXPECT_EQ(options.source(), 0);
    TestDir dir;
    // From here on the same menu command gets a folder, and the source turns to 1 together with
    // it.
    picked = dir.path();
    options.OnMenuCommand(201, 200, {});
    EXPECT_EQ(options.source(), 1);
    EXPECT_EQ(options.GetSourceText(), "External (" + dir.path() + ")");
    bool restart = false;
    EXPECT_TRUE(options.IsChanged(restart));
    EXPECT_TRUE(restart);
}

TEST_F(Members, VsfilterByDefaultLoadsNothing) {
    // The class is available, so the empty log and the failed creation come from the default
    // source "none" alone.
    extbin::BuiltinClassRegistration filter({extbin::kVsfilterClsid, "libass subtitle filter", nullptr, MakeFake});
    LogRecorder log;
    extbin::RunVsfilterStartup();
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(extbin::FindBinary(extbin::kVsfilterId)->GetDescription(), "VSFilter (none)");
    std::string message;
    EXPECT_FALSE(extbin::IsComBinaryUsable(extbin::kVsfilterId, &message));
    EXPECT_EQ(message, "Need to configure VSFilter");
    EXPECT_FALSE(extbin::CreateComFilter(extbin::kVsfilterId, extbin::kVsfilterClsid));
    extbin::VsfilterOptions options;
    EXPECT_EQ(options.GetStatus(), std::nullopt);
    // "None" is the default source of this member, so there is nothing to reset, whereas the LAV
    // member defaults to "system".
    EXPECT_FALSE(options.IsResettable());
    extbin::Menu menu;
    options.BuildMenu(menu, 300);
    // This page orders its entries differently from the LAV page: "none" is at offset 0 and the
    // update entry at offset 4.
    EXPECT_EQ(menu.Find(304)->text, "Check for Updates");
    EXPECT_TRUE(menu.Find(304)->grayed);
    EXPECT_TRUE(menu.Find(300)->radio);
}

TEST_F(Members, VsfilterSystemGivesTheLibassFilter) {
    extbin::BuiltinClassRegistration filter({extbin::kVsfilterClsid, "libass subtitle filter", nullptr, MakeFake});
    settings::vsfilter_source.set(extbin::VsfilterSource::system);
    LogRecorder log;
    extbin::RunVsfilterStartup();
    // The entry has no version function, so the name stands without brackets.
    EXPECT_EQ(extbin::VsfilterDescription(), "VSFilter (system): libass subtitle filter");
    EXPECT_EQ(LinesAt(log, util::log::Severity::info),
              std::vector<std::string>{"VSFilter (system): libass subtitle filter"});
    EXPECT_TRUE(extbin::IsComBinaryUsable(extbin::kVsfilterId));
    bool is_private = true;
    EXPECT_EQ(ClassOf(extbin::CreateComFilter(extbin::kVsfilterId, extbin::kVsfilterClsid, &is_private)),
              extbin::kVsfilterClsid);
    EXPECT_FALSE(is_private);
    LogRecorder creation;
    // The class is valid for the LAV member but not for this one, so it is refused by its ID
    // before any lookup.
    EXPECT_FALSE(extbin::CreateComFilter(extbin::kVsfilterId, extbin::kLavVideoClsid));
    EXPECT_EQ(LinesAt(creation, util::log::Severity::error),
              std::vector<std::string>{"VSFilter: unexpected CLSID: EE30215D-164F-4A92-A4EB-9D4C13390F9F"});
}

TEST_F(Members, VsfilterWithoutItsClassWarnsAndExternalIsNotAvailable) {
    Hidden hidden{extbin::kVsfilterClsid};
    settings::vsfilter_source.set(extbin::VsfilterSource::system);
    LogRecorder log;
    extbin::RunVsfilterStartup();
    // A missing subtitle filter is only a warning, whereas the LAV member logs its missing parts
    // as errors.
    EXPECT_EQ(LinesAt(log, util::log::Severity::warning), std::vector<std::string>{"VSFilter (system): not found"});
    std::string message;
    EXPECT_FALSE(extbin::IsComBinaryUsable(extbin::kVsfilterId, &message));
    // There is only one record here, so the message is the bare status without a part name in
    // front.
    EXPECT_EQ(message, "not found");

    settings::vsfilter_source.set(extbin::VsfilterSource::external);
    extbin::RunVsfilterStartup();
    EXPECT_EQ(extbin::VsfilterDescription(), "VSFilter (external): not available on this system");
    // True although the load was refused, since the answer follows the chosen source.
    EXPECT_TRUE(extbin::FindComBinary(extbin::kVsfilterId)->IsPrivateCopy(extbin::kVsfilterClsid));
}

TEST_F(Members, VsfilterChooserAsksForSharedObjects) {
    // The file need not exist: the replaced chooser returns this text and the options only stage
    // it.
    picked = "/opt/filters/libsub.so.1";
    extbin::VsfilterOptions options;
    options.OnMenuCommand(301, 300, {});
    ASSERT_EQ(requests.size(), 1u);
    // Asks for a file, unlike the LAV page, which asks for a folder.
    EXPECT_FALSE(requests[0].folder);
    EXPECT_EQ(requests[0].filter_name, "VSFilter (*.so*)");
    EXPECT_EQ(requests[0].filter_pattern, "*.so*");
    EXPECT_EQ(options.source(), 1);
    EXPECT_EQ(options.GetSourceText(), "External (/opt/filters/libsub.so.1)");
    // Picking a file stages the source but loads nothing, and an external filter has no usable
    // state on this system.
    EXPECT_EQ(options.GetStatus(), std::optional<bool>(false));
    bool restart = false;
    EXPECT_TRUE(options.IsChanged(restart));
    EXPECT_TRUE(restart);
    options.Reset();
    // 0 is "none" for this member, not "system" as on the LAV page.
    EXPECT_EQ(options.source(), 0);
}
