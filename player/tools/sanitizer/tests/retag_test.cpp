// Retagging real MP3 files: lame makes the audio, mutagen writes ID3v2, APEv2
// and ID3v1 tags and reads the result back; the ffmpeg plug-in's writer and
// the standard tag processors do the work inside the program.
#include "player/tools/sanitizer/retag.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "player/filesystems/file_lock_manager.h"
#include "player/tools/tests/support/tool_test_core.h"
#include "sdk/service/exceptions.h"

using namespace tag_sanitizer;
using tool_test::bytes_of;
using tool_test::capture;
using tool_test::run;

namespace {

// The APEv2 titles differ from the ID3v2 ones, so values taken from the wrong tag would show in
// the result. The APEv2 tag is saved first and v1=2 makes mutagen add an ID3v1 tag, which gives
// the order ID3v2, audio, APEv2, ID3v1 that the byte comparisons below count on.
const char* const kWriteTags = R"(
import sys
from mutagen.apev2 import APEv2
from mutagen.id3 import ID3, TIT2, TPE1, TALB, COMM, TXXX
path = sys.argv[1]
ape = APEv2()
ape['Title'] = 'Ape Title'
ape['Album'] = 'Ape Album'
ape.save(path)
tag = ID3()
tag.add(TIT2(encoding=3, text='Song'))
tag.add(TPE1(encoding=3, text='Singer'))
tag.add(TALB(encoding=3, text='Record'))
tag.add(COMM(encoding=3, lang='eng', desc='', text='Remark'))
tag.add(TXXX(encoding=3, desc='REPLAYGAIN_TRACK_GAIN', text='-3.50 dB'))
tag.save(path, v1=2)
)";

// One line per ID3v2 frame ("TIT2=Song"), then "APEv2" and "ID3v1" when
// those tags are present.
const char* const kReadTags = R"(
import sys
from mutagen.apev2 import APEv2
from mutagen.id3 import ID3, ID3NoHeaderError
path = sys.argv[1]
try:
    tag = ID3(path, load_v1=False)
    for key in sorted(tag.keys()):
        print(key + '=' + str(tag[key]))
except ID3NoHeaderError:
    pass
try:
    APEv2(path)
    print('APEv2')
except Exception:
    pass
with open(path, 'rb') as f:
    data = f.read()
if len(data) >= 128 and data[-128:-125] == b'TAG':
    print('ID3v1')
)";

// The length of the leading ID3v2 tag with its 10-byte header, or 0 without one. The size stands
// in bytes 6 to 9 with seven bits in each: 0, 0, 2, 1 gives 2 * 128 + 1 = 257, and 267 with the
// header.
std::size_t id3v2_size(const std::string& bytes) {
    if (bytes.compare(0, 3, "ID3") != 0) return 0;
    auto b = [&](int i) { return std::size_t(static_cast<unsigned char>(bytes[std::size_t(i)])); };
    return (b(6) << 21 | b(7) << 14 | b(8) << 7 | b(9)) + 10;
}

// The length of the MPEG-1 Layer III frame whose header starts at p.
std::size_t frame_length(const std::string& bytes, std::size_t p) {
    // Both tables are indexed by bits of the third header byte: the upper four choose the bit
    // rate, the next two the sample rate. The zeros stand for index values that give no usable
    // rate.
    static const int kbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int rates[4] = {44100, 48000, 32000, 0};
    const auto h2 = static_cast<unsigned char>(bytes.at(p + 2));
    const int rate = rates[(h2 >> 2) & 3];
    // At 128 kbit/s and 44100 Hz, 144000 * 128 / 44100 is 417 after the division drops the rest,
    // and 418 when the padding bit is set. The test for rate 0 keeps the reserved index from
    // dividing by zero.
    return rate == 0 ? 0 : std::size_t(144000 * kbps[h2 >> 4] / rate + ((h2 >> 1) & 1));
}

// The audio after the first frame: everything behind the leading tag and
// the first frame, cut before the trailing tags.
std::string frames_after_first(const std::string& bytes) {
    // The first frame is where lame puts its Info header rather than sound, so a comparison made
    // with this function says nothing about that frame.
    const std::size_t start = id3v2_size(bytes);
    std::size_t end = bytes.size();
    // An ID3v1 tag is exactly the last 128 bytes and starts with "TAG".
    if (end >= 128 && bytes.compare(end - 128, 3, "TAG") == 0) end -= 128;
    // The first match behind the ID3v2 tag is the APEv2 header, so cutting there drops the whole
    // tag, footer included. Searching from start keeps the text inside the ID3v2 tag out of it.
    const std::size_t ape = bytes.find("APETAGEX", start);
    if (ape != std::string::npos) end = std::min(end, ape);
    const std::size_t first = frame_length(bytes, start);
    return bytes.substr(start + first, end - start - first);
}

// Stands in front of the real writer to count the info updates, report a chosen subsong count or
// fail the write; the other calls go straight through.
class counting_writer : public input_info_writer_v2 {
public:
    counting_writer(service_ptr_t<input_info_writer_v2> inner, bool fail, int count)
        : m_inner(std::move(inner)), m_fail(fail), m_count(count) {}
    uint32_t get_subsong_count() override {
        return m_count >= 0 ? uint32_t(m_count) : m_inner->get_subsong_count();
    }
    uint32_t get_subsong(uint32_t index) override { return m_inner->get_subsong(index); }
    void get_info(uint32_t subsong, file_info& info, abort_callback& abort) override {
        m_inner->get_info(subsong, info, abort);
    }
    tamberlyne_io::t_filestats get_file_stats(abort_callback& abort) override {
        return m_inner->get_file_stats(abort);
    }
    void update_info(uint32_t subsong, const file_info& info, abort_callback& abort) override {
        // Counted before the failure is thrown, so a failed attempt counts as well, and the inner
        // writer never sees it.
        ++updates;
        if (m_fail) throw tamberlyne_io::exception_io("The disk is full");
        m_inner->update_info(subsong, info, abort);
    }
    void commit(abort_callback& abort) override { m_inner->commit(abort); }
    void strip_tags(abort_callback& abort) override { m_inner->strip_tags(abort); }
    // Shared by all writers, because the tests hold no pointer to the ones opened inside
    // retag_file. The fixture sets it back to 0 for each test.
    static std::atomic<int> updates;

private:
    service_ptr_t<input_info_writer_v2> m_inner;
    bool m_fail;
    int m_count; // the subsong count reported, -1: the real one
};
std::atomic<int> counting_writer::updates{0};

// Gives each test its own folder and wraps the writers the core hands out, so a test can disturb
// the retagging by setting a member before it calls retag_file.
class Retag : public ::testing::Test {
protected:
    Retag() {
        core.replace<tamberlyne_io::file_lock_manager>(tamberlyne_io::file_lock_manager_get().get_ptr());
        counting_writer::updates = 0;
        core.input->wrap_writer = [this](service_ptr_t<input_info_writer_v2> inner, const std::string& path) {
            // The temporary copy is told from the original by its name. That lets the failure
            // strike only the copy, and lets the two files report different subsong counts. The
            // members are read at each call, so values set in the test's body still take effect.
            const bool copy = path.find("/temp-") != std::string::npos;
            return service_ptr_t<input_info_writer_v2>(new service_impl_t<counting_writer>(
                inner, fail_write_back && copy, copy ? copy_count : original_count));
        };
    }

    // A tagged MP3; its bytes as made.
    std::string make_mp3(const std::string& name) {
        const std::string wav = core.folder.native(name + ".wav"), mp3 = core.folder.native(name);
        run("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 3 sine 440");
        run("lame --silent -b 128 '" + wav + "' '" + mp3 + "'");
        // Only the MP3 stays in the folder. Calling this again with the same name makes the file
        // anew, which the tests with several rounds use to start from full tags.
        std::filesystem::remove(wav);
        run_python("/usr/bin/python3 -c \"$TAM_PY\" '" + mp3 + "'", kWriteTags);
        return bytes_of(mp3);
    }
    // The script travels in an environment variable. The shell does not parse the text of
    // "$TAM_PY" again after expanding it, so the quotes inside the script need no escaping.
    static void run_python(const std::string& command, const char* script) {
        ::setenv("TAM_PY", script, 1);
        tool_test::run(command);
    }
    std::string tags_of(const std::string& name) {
        ::setenv("TAM_PY", kReadTags, 1);
        return capture("/usr/bin/python3 -c \"$TAM_PY\" '" + core.folder.native(name) + "'");
    }
    keep_filter filter(const char* keep, bool keepReplayGain) {
        auto options = std::make_shared<sanitizer_options>();
        options->fields_to_keep = keep;
        options->keep_replaygain = keepReplayGain;
        return keep_filter(options);
    }
    bool temp_left() {
        // The open end of the pattern matches a copy with a file type, such as ".tmp.mp3", and one
        // without.
        for (const std::string& name : core.folder.names())
            if (std::regex_match(name, std::regex("temp-[0-9A-F]{32}\\.tmp.*"))) return true;
        return false;
    }

    tool_test::tool_core core;
    bool fail_write_back = false;
    int original_count = -1, copy_count = -1; // subsong counts the writers report
};

TEST_F(Retag, KeepsOnlyTheListedFieldsAndTheAudioFrames) {
    const std::string before = make_mp3("t.mp3");
    // Makes sure the tags that have to vanish were there at all; otherwise their absence
    // afterwards would prove nothing.
    ASSERT_NE(tags_of("t.mp3").find("APEv2\nID3v1"), std::string::npos) << tags_of("t.mp3");
    bool stripped = false;
    auto writer = retag_file(core.folder.url("t.mp3").c_str(), filter("title, artist", false), stripped,
                             tamberlyne_io::g_abort_dummy);
    EXPECT_TRUE(stripped);
    EXPECT_TRUE(writer.is_empty());
    // Album, comment and the gain frame are gone, and so are the APEv2 and ID3v1 tags, which would
    // each have added a line.
    EXPECT_EQ(tags_of("t.mp3"), "TIT2=Song\nTPE1=Singer\n");
    EXPECT_FALSE(temp_left());
    const std::string after = bytes_of(core.folder.native("t.mp3"));
    EXPECT_EQ(frames_after_first(after), frames_after_first(before));
    // Two empty strings would pass the comparison above. Three seconds at 128 kbit/s make about
    // 48000 bytes, so 40000 shows that real audio was compared.
    EXPECT_GT(frames_after_first(after).size(), 40000u);
}

TEST_F(Retag, AnEmptyKeepListLeavesNoTagsAndWritesNoInfo) {
    const std::string before = make_mp3("t.mp3");
    bool stripped = false;
    retag_file(core.folder.url("t.mp3").c_str(), filter("", false), stripped, tamberlyne_io::g_abort_dummy);
    EXPECT_TRUE(stripped);
    // With nothing left to store, no writer is asked to update an info, not even with an empty
    // one.
    EXPECT_EQ(counting_writer::updates, 0);
    EXPECT_EQ(tags_of("t.mp3"), "");
    const std::size_t start = id3v2_size(before);
    // Here every audio byte is compared, the first frame included: from the end of the ID3v2 tag
    // to the APEv2 header. The ID3v1 tag lies behind that header and is cut off with it.
    EXPECT_EQ(bytes_of(core.folder.native("t.mp3")), before.substr(start, before.find("APETAGEX") - start));
    EXPECT_FALSE(temp_left());
}

TEST_F(Retag, AFailedWriteBackLeavesTheOriginalAsItWas) {
    const std::string before = make_mp3("t.mp3");
    // The error strikes while the fields are written into the copy. The original must then still
    // have all its tags, and the copy must be gone.
    fail_write_back = true;
    bool stripped = false;
    try {
        retag_file(core.folder.url("t.mp3").c_str(), filter("title", true), stripped, tamberlyne_io::g_abort_dummy);
        FAIL() << "the write-back failure was not reported";
    } catch (const tamberlyne_io::exception_io& e) {
        EXPECT_STREQ(e.what(), "The disk is full");
    }
    EXPECT_EQ(bytes_of(core.folder.native("t.mp3")), before);
    EXPECT_FALSE(temp_left());
}

TEST_F(Retag, SubsongCountsThatCannotBeTrustedStopTheRetagging) {
    struct row {
        int original, copy;
        const char* error;
    };
    // In the first row the original claims to have no subsongs. In the second it reports its real
    // count and the copy claims 2, so the two disagree.
    for (const row& r : {row{0, -1, "Invalid subsong count"}, row{-1, 2, "Unexpected subsong count change!"}}) {
        const std::string before = make_mp3("t.mp3");
        original_count = r.original;
        copy_count = r.copy;
        bool stripped = false;
        try {
            retag_file(core.folder.url("t.mp3").c_str(), filter("title", false), stripped,
                       tamberlyne_io::g_abort_dummy);
            // Unlike FAIL(), this does not leave the test, so the second row still runs.
            ADD_FAILURE() << "no error for " << r.error;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), r.error);
        }
        EXPECT_EQ(bytes_of(core.folder.native("t.mp3")), before) << r.error;
        EXPECT_FALSE(temp_left()) << r.error;
    }
}

TEST_F(Retag, TheMoveWaitsWhileTheFileIsBusy) {
    const std::string url = core.folder.url("t.mp3"), native = core.folder.native("t.mp3");
    // Each case takes its lock in hold() and hands back the function that frees it, so the two
    // rounds below work the same way for both kinds of lock.
    struct busy {
        const char* what;
        std::function<std::function<void()>()> hold; // returns the release
    };
    const busy cases[] = {
        {"held by another program",
         [&] {
             // A flock belongs to the open file, not to the process, so this descriptor gets in
             // the way just as another program's would. A shared lock is enough to hold up the
             // move, and closing the descriptor frees it.
             const int fd = ::open(native.c_str(), O_RDONLY);
             ::flock(fd, LOCK_SH);
             return std::function<void()>([fd] { ::close(fd); });
         }},
        {"read lock of the program",
         [&] {
             auto lock = tamberlyne_io::file_lock_manager::get()->acquire(
                 url.c_str(), tamberlyne_io::file_lock_manager::lock_read, tamberlyne_io::g_abort_dummy);
             // The lock is captured by value, so it lives inside the returned function until
             // release() is called; mutable is needed because release() acts on that captured
             // object.
             return std::function<void()>([lock]() mutable { lock.release(); });
         }},
    };
    for (const busy& c : cases) {
        make_mp3("t.mp3");
        // Released while the move waits: the retagging goes through.
        std::function<void()> release = c.hold();
        // The default timing has to outlast these 300 ms, or the retagging gives up before the
        // lock is freed.
        std::thread later([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            release();
        });
        bool stripped = false;
        EXPECT_NO_THROW(retag_file(url.c_str(), filter("title", false), stripped, tamberlyne_io::g_abort_dummy))
            << c.what;
        // The thread uses release by reference, so it has to end before release is assigned again
        // below.
        later.join();
        EXPECT_EQ(tags_of("t.mp3"), "TIT2=Song\n") << c.what;

        // Held beyond the wait: the file stays as it was.
        const std::string before = make_mp3("t.mp3");
        release = c.hold();
        retag_timing quick;
        // The lock is freed only after retag_file has given up, so any limit would end in the
        // error; 0.2 seconds keeps the test short.
        quick.move_seconds = 0.2;
        EXPECT_THROW(retag_file(url.c_str(), filter("title", false), stripped, tamberlyne_io::g_abort_dummy, quick),
                     tamberlyne_io::exception_io_sharing_violation)
            << c.what;
        release();
        // A sharing violation must leave the original byte for byte as it was and remove the
        // finished copy, just as a failed write does.
        EXPECT_EQ(bytes_of(native), before) << c.what;
        EXPECT_FALSE(temp_left()) << c.what;
    }
}

TEST_F(Retag, TheCopyIsNamedByItsDigestAndKeepsTheType) {
    const std::string a = retag_temp_path("file:///music/a.mp3");
    EXPECT_TRUE(std::regex_match(a, std::regex("file:///music/temp-[0-9A-F]{32}\\.tmp\\.mp3"))) << a;
    // The same path gives the same name each time, so the digest depends on the path and not on
    // chance or time.
    EXPECT_EQ(retag_temp_path("file:///music/a.mp3"), a);
    // The folder part takes 14 characters, "temp-" 5 and the digest 32, so the first 52 reach just
    // past the digest to the dot. Names that differ there differ in the digest.
    EXPECT_NE(retag_temp_path("file:///music/b.mp3").substr(0, 52), a.substr(0, 52));
    // Without a file type nothing follows ".tmp".
    EXPECT_TRUE(std::regex_match(retag_temp_path("file:///m/noext"), std::regex("file:///m/temp-[0-9A-F]{32}\\.tmp")));
}

} // namespace
