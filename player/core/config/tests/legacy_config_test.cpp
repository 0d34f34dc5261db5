#include "player/core/config/legacy_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "player/core/components/component_exceptions.h"
#include "sdk/service/exceptions.h"
#include "sdk/filesystem/file.h"

namespace fs = std::filesystem;

namespace {

class fake_client : public component_client {
public:
    int get_version() override { return 81; }
    service_factory_base* get_service_list() override { return nullptr; }
    void write_config(tamberlyne_io::stream_writer* stream, tamberlyne_io::abort_callback& abort) override {
        stream->write(data.data(), data.size(), abort);
    }
    void read_config(tamberlyne_io::stream_reader* stream, tamberlyne_io::abort_callback& abort) override {
        read_back.clear();
        uint8_t buf[7];
        while (std::size_t n = stream->read(buf, sizeof(buf), abort))
            read_back.insert(read_back.end(), buf, buf + n);
        ++reads;
    }
    void set_library_path(const char*, const char*) override {}
    void services_init(bool) override {}
    bool is_debug() override { return false; }

    std::vector<uint8_t> data;
    std::vector<uint8_t> read_back;
    int reads = 0;
};

std::vector<uint8_t> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class LegacyConfig : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tam-cfg-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        profile = pattern;
        opt.profile_folder = profile.string();
        opt.console = [this](const std::string& line) { console.push_back(line); };
    }
    void TearDown() override { fs::remove_all(profile); }

    loaded_components with(std::initializer_list<std::pair<const char*, fake_client*>> clients) {
        loaded_components components;
        for (const auto& [name, client] : clients) {
            loaded_component record;
            record.client = client;
            components.insert(name, record);
        }
        return components;
    }
    fs::path cfg(const std::string& file) const { return profile / "configuration" / file; }
    void write_raw(const std::string& file, const std::string& content) {
        fs::create_directories(profile / "configuration");
        std::ofstream(cfg(file), std::ios::binary) << content;
    }

    fs::path profile;
    legacy_config::options opt;
    std::vector<std::string> console;
};

TEST(LegacyConfigNames, CoreAndComponentFiles) {
    EXPECT_EQ(legacy_config::file_name_of("Core"), "Core.cfg");
    EXPECT_EQ(legacy_config::file_name_of("tam_ui_std"), "tam_ui_std.so.cfg");
    EXPECT_EQ(legacy_config::file_name_of("TAM_Loud"), "TAM_Loud.so.cfg");
    EXPECT_EQ(legacy_config::file_name_of("tamx"), "tamx.cfg");
}

TEST_F(LegacyConfig, WritesHeaderAndReadsDataBack) {
    fake_client core, ui;
    core.data = bytes("core settings");
    ui.data = bytes("ui");
    auto components = with({{"Core", &core}, {"tam_ui_std", &ui}});
    legacy_config::write_all(components, opt);

    const std::string file = slurp(cfg("tam_ui_std.so.cfg"));
    ASSERT_EQ(file.size(), 36u + 2u);
    EXPECT_EQ(file.substr(0, 16), std::string(reinterpret_cast<const char*>(legacy_config::signature), 16));
    EXPECT_EQ(file.substr(32, 4), std::string("\x02\0\0\0", 4));

    fake_client core2, ui2;
    auto again = with({{"Core", &core2}, {"tam_ui_std", &ui2}});
    legacy_config::read_all(again, opt);
    EXPECT_EQ(core2.read_back, core.data);
    EXPECT_EQ(ui2.read_back, ui.data);
    EXPECT_EQ(again.find("Core")->config_digest,
              legacy_config::digest_of(core.data.data(), core.data.size()));
}

TEST_F(LegacyConfig, RejectsShortTruncatedAndAlteredFiles) {
    fake_client c;
    c.data = bytes("0123456789");
    auto components = with({{"Core", &c}});
    legacy_config::write_all(components, opt);
    const std::string good = slurp(cfg("Core.cfg"));

    write_raw("short.cfg", good.substr(0, 20));
    EXPECT_THROW(legacy_config::read_file(cfg("short.cfg").string()), tamberlyne_io::exception_io_data);

    std::string longer = good;
    longer[32] = 11; // one byte more than the file holds
    write_raw("long.cfg", longer);
    EXPECT_THROW(legacy_config::read_file(cfg("long.cfg").string()), tamberlyne_io::exception_io_data);

    std::string flipped = good;
    flipped[40] ^= 0x01;
    write_raw("flipped.cfg", flipped);
    try {
        legacy_config::read_file(cfg("flipped.cfg").string());
        FAIL() << "a changed byte must fail the digest check";
    } catch (const tamberlyne_io::exception_io_data& e) {
        EXPECT_STREQ(e.what(), "Bad configuration file");
    }

    write_raw("trailing.cfg", good + "ignored");
    EXPECT_EQ(legacy_config::read_file(cfg("trailing.cfg").string()), c.data);
    EXPECT_THROW(legacy_config::read_file(cfg("missing.cfg").string()),
                 tamberlyne_io::exception_io_not_found);
}

TEST_F(LegacyConfig, UnchangedSecondSaveWritesNothing) {
    fake_client c;
    c.data = bytes("same");
    auto components = with({{"tam_x", &c}});
    legacy_config::write_all(components, opt);
    fs::remove(cfg("tam_x.so.cfg"));
    legacy_config::write_all(components, opt);
    EXPECT_FALSE(fs::exists(cfg("tam_x.so.cfg")));
    c.data = bytes("changed");
    legacy_config::write_all(components, opt);
    EXPECT_TRUE(fs::exists(cfg("tam_x.so.cfg")));
    EXPECT_FALSE(fs::exists(cfg("tam_x.so.cfg.new.tmp")));
}

TEST_F(LegacyConfig, EmptyOrZeroDataDeletesTheFile) {
    fake_client c;
    c.data = bytes("something");
    auto components = with({{"tam_x", &c}});
    legacy_config::write_all(components, opt);
    ASSERT_TRUE(fs::exists(cfg("tam_x.so.cfg")));
    c.data = {0, 0, 0, 0};
    legacy_config::write_all(components, opt);
    EXPECT_FALSE(fs::exists(cfg("tam_x.so.cfg")));
    c.data = {0, 0, 0, 0, 0}; // five zero bytes are real data
    legacy_config::write_all(components, opt);
    EXPECT_TRUE(fs::exists(cfg("tam_x.so.cfg")));
}

TEST_F(LegacyConfig, FormerComponentFileIsReadIntoSuccessorAndDeleted) {
    fake_client old_writer;
    old_writer.data = bytes("grouping");
    auto old = with({{"tam_grouplist", &old_writer}});
    legacy_config::write_all(old, opt);
    fs::rename(cfg("tam_grouplist.so.cfg"), cfg("tam_grouplist.dll.cfg"));

    fake_client ui;
    auto components = with({{"tam_ui_std", &ui}});
    legacy_config::read_all(components, opt);
    EXPECT_EQ(ui.read_back, old_writer.data);
    EXPECT_FALSE(fs::exists(cfg("tam_grouplist.dll.cfg")));
}

TEST_F(LegacyConfig, ReadErrorAsksAndRetries) {
    write_raw("tam_bad.so.cfg", std::string(40, 'x'));
    fake_client c;
    auto components = with({{"tam_bad", &c}});
    int asked = 0;
    opt.read_error_question = [&](const std::string&) {
        return ++asked == 1 ? legacy_config::read_error_choice::retry
                            : legacy_config::read_error_choice::ignore;
    };
    legacy_config::read_all(components, opt);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(c.reads, 0);
    EXPECT_EQ(console.size(), 2u);

    opt.read_error_question = [](const std::string&) { return legacy_config::read_error_choice::abort; };
    EXPECT_THROW(legacy_config::read_all(components, opt), exception_shutdownrequest);

    opt.quiet_mode = true;
    console.clear();
    EXPECT_NO_THROW(legacy_config::read_all(components, opt));
    EXPECT_TRUE(console.empty());
}

TEST_F(LegacyConfig, ResetDeletesCfgFilesOnly) {
    fake_client c;
    c.data = bytes("x1");
    auto components = with({{"Core", &c}});
    legacy_config::write_all(components, opt);
    std::ofstream(profile / "old.cfg") << "x";
    std::ofstream(profile / "keep.txt") << "x";
    legacy_config::reset_all(opt);
    EXPECT_FALSE(fs::exists(cfg("Core.cfg")));
    EXPECT_FALSE(fs::exists(profile / "old.cfg"));
    EXPECT_TRUE(fs::exists(profile / "keep.txt"));
    // The digest stays: an unchanged component is not written again.
    legacy_config::write_all(components, opt);
    EXPECT_FALSE(fs::exists(cfg("Core.cfg")));
}

} // namespace
