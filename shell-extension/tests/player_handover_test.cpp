// The hand-over against stand-ins: instance sockets played by the test, and a
// stand-in player program that writes down how it was started.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "player/core/startup/instance_socket.h"
#include "shell-extension/player_handover.h"
#include "shell-extension/shell_ext_main.h"
#include "shell-extension/shellop_payload.h"
#include "shell-extension/tests/support/fake_instance.h"
#include "shell-extension/tests/support/shell_ext_test_support.h"

using namespace tlyn_shell_ext;
using namespace shell_ext_test;
namespace fs = std::filesystem;

namespace {

// The third member stays empty here, as does the last member of the contexts further down, except
// in the test that injects its own clock.
handover_setup setup_of(const scratch& s) {
    return {s.programs, s.sockets, {}};
}

// A block of exactly that many bytes (the header and filler).
std::vector<uint8_t> block_of_size(std::size_t bytes) {
    // The header alone is 20 bytes, so a size below 20 would cut into it. The filler is not valid
    // items, which is fine because these tests compare bytes and never decode them.
    std::vector<uint8_t> block = shellop_payload({});
    block.resize(bytes, 'x');
    return block;
}

std::string socket_in(const scratch& s, uint32_t hash) {
    return s.sockets + "/" + tlyn_core::instance_name(hash);
}

double cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

TEST(PlayerHandover, AsksEverySocketForItsProgramAndSendsToTheOneThatIsThisInstallation) {
    scratch s;
    const std::string player = s.add_stand_in(s.programs);
    // Another installation, whose path differs only in case, and ours.
    const std::string other_folder = s.root + "/Prog";
    s.add_stand_in(other_folder);
    // Each fake answers 1 only to the exact bytes of its own program path, so a comparison that
    // ignored case in the sender would not go unnoticed: the question itself is checked below.
    fake_instance other(socket_in(s, 0x00000001), other_folder + "/tamberlyne");
    fake_instance ours(socket_in(s, 0xFFFFFFF0), player);
    // Not instance sockets: a lock file and a name of another form.
    std::ofstream(s.sockets + "/TAMBERLYNE_00000002.lock") << "";
    std::ofstream(s.sockets + "/TAMBERLYNE_0000000g") << "";
    // A well-formed instance name on a regular file: a connection to it cannot succeed, and the
    // search has to carry on past it.
    std::ofstream(s.sockets + "/TAMBERLYNE_00000003") << "";
    // The socket of an instance that ended without removing it.
    {
        sockaddr_un address;
        ASSERT_TRUE(tlyn_core::instance_socket_address(address, socket_in(s, 4)));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // Binding creates the socket file, and closing the descriptor does not remove it. Nobody
        // listens there afterwards, so a connection is refused.
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd);
    }

    const std::vector<uint8_t> block = shellop_payload({"/m/a.flac"});
    send_to_player(block, true, setup_of(s));

    // The question: the program path as UTF-16LE, no NUL, two bytes a unit.
    const std::string question = utf16le_bytes(player);
    // Holds because the scratch path is plain ASCII, where each character is one byte in UTF-8 and
    // one unit in UTF-16.
    EXPECT_EQ(question.size(), 2 * player.size());
    // The other instance is asked once, answers 0 and must get nothing more. The size is asserted
    // first because the lines after it index into the list.
    ASSERT_EQ(other.requests().size(), 1u);
    EXPECT_EQ(other.requests()[0].code, tlyn_core::copydata_is_program);
    EXPECT_EQ(other.requests()[0].payload, question);
    // Two requests in this order: the question, answered with 1, and then the block itself.
    ASSERT_EQ(ours.requests().size(), 2u);
    EXPECT_EQ(ours.requests()[0].payload, question);
    EXPECT_EQ(ours.requests()[1].kind, tlyn_core::instance_request_copydata);
    EXPECT_EQ(ours.requests()[1].code, tlyn_core::copydata_shell_enqueue);
    EXPECT_EQ(ours.requests()[1].payload, std::string(block.begin(), block.end()));
    // A running player took the block, so no second one may be started.
    EXPECT_FALSE(s.stand_in_started());

    // The same block with the enqueue flag off must arrive under the play code. The fakes keep
    // their earlier requests, hence the filter by code.
    send_to_player(block, false, setup_of(s));
    ASSERT_EQ(ours.requests_of(tlyn_core::copydata_shell_play).size(), 1u);
    EXPECT_TRUE(other.requests_of(tlyn_core::copydata_shell_play).empty());
}

TEST(PlayerHandover, AsksWithTheCanonicalPathOfThePlayerBesideIt) {
    scratch s;
    const std::string player = s.add_stand_in(s.programs);
    // The program folder named through a symbolic link and a "..".
    fs::create_directory_symlink(s.programs, s.root + "/link");
    // The folder has to exist, because the file system resolves "sub/.." step by step and fails on
    // a missing "sub".
    fs::create_directories(s.root + "/sub");
    fake_instance ours(socket_in(s, 7), player);
    // The fake knows only the path returned by add_stand_in. A question that still contained
    // "link" or ".." would be answered with 0, and the block would not be sent there.
    send_to_player(shellop_payload({}), false, {s.root + "/sub/../link", s.sockets, {}});
    ASSERT_EQ(ours.requests_of(tlyn_core::copydata_shell_play).size(), 1u);
    EXPECT_EQ(player_program_path(s.root + "/link"), player);
}

TEST(PlayerHandover, WithoutAPlayerBesideItFailsAndSendsNothing) {
    scratch s;
    // This instance would answer 1 for the expected path, but the programs folder holds no such
    // file. The hand-over must fail before it asks anyone.
    fake_instance any(socket_in(s, 7), s.programs + "/tamberlyne");
    EXPECT_THROW(send_to_player(shellop_payload({}), false, setup_of(s)), exception_handover);
    EXPECT_TRUE(any.requests().empty());
}

TEST(PlayerHandover, ABlockUnderTheLimitStartsThePlayerWithItOnTheCommandLine) {
    // Playing puts "/noresume" before the block and uses the number 2; enqueueing passes the block
    // alone, with the number 3.
    const struct {
        bool enqueue;
        const char* first;
        const char* prefix;
    } cases[] = {{false, "/noresume", "/shellop:2,"}, {true, nullptr, "/shellop:3,"}};
    for (const auto& c : cases) {
        scratch s;
        s.add_stand_in(s.programs);
        // A running player of another installation is passed over.
        fake_instance other(socket_in(s, 1), s.root + "/elsewhere/tamberlyne");
        // The largest block that still fits: 12285 bytes are 4095 groups of three, which make 4095
        // * 4 = 16380 Base64 characters. One byte more gives 16384, the case of the next test.
        const std::vector<uint8_t> block = block_of_size(12285);
        send_to_player(block, c.enqueue, setup_of(s));
        const std::vector<std::string> args = s.stand_in_arguments();
        ASSERT_EQ(args.size(), c.first ? 2u : 1u) << c.prefix;
        if (c.first) {
            EXPECT_EQ(args[0], c.first);
        }
        const std::string& shellop = args.back();
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        ASSERT_EQ(shellop.rfind(c.prefix, 0), 0u) << shellop.substr(0, 20);
        const std::string text = shellop.substr(std::strlen(c.prefix));
        EXPECT_EQ(text.size(), 16380u);
        EXPECT_EQ(base64_bytes(text), block);
        EXPECT_TRUE(other.requests_of(tlyn_core::copydata_shell_play).empty());
        EXPECT_TRUE(other.requests_of(tlyn_core::copydata_shell_enqueue).empty());
    }
}

TEST(PlayerHandover, ABlockAtTheLimitStartsThePlayerPlainlyAndGoesByItsSocket) {
    const struct {
        bool enqueue;
        std::vector<std::string> arguments;
        uint32_t code;
    } cases[] = {{false, {"/noresume"}, tlyn_core::copydata_shell_play},
                 {true, {}, tlyn_core::copydata_shell_enqueue}};
    for (const auto& c : cases) {
        scratch s;
        const std::string player = s.add_stand_in(s.programs);
        // The stand-in's socket opens once it has been started.
        std::unique_ptr<fake_instance> instance;
        std::thread opener([&] {
            s.stand_in_arguments();
            instance = std::make_unique<fake_instance>(socket_in(s, 3), player);
        });
        // 12286 bytes are 4095 full groups and one byte over, so 4096 groups or 16384 characters,
        // the first length that no longer goes on the command line.
        const std::vector<uint8_t> block = block_of_size(12286);
        ASSERT_EQ(base64_length(block.size()), 16384u);
        send_to_player(block, c.enqueue, setup_of(s));
        // The other thread assigns the pointer, so it may be read only after the join.
        opener.join();
        // The command line carries no "/shellop:" argument at all; the block must arrive once,
        // through the socket.
        EXPECT_EQ(s.stand_in_arguments(), c.arguments);
        ASSERT_TRUE(instance);
        const std::vector<recorded_request> sent = instance->requests_of(c.code);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].payload, std::string(block.begin(), block.end()));
    }
}

TEST(PlayerHandover, GivesUpOnAPlayerThatNeverOpensItsSocketAndWaitsWithoutSpinning) {
    scratch s;
    s.add_stand_in(s.programs);
    // Another installation's instance stays up all along: it is asked, never sent to.
    fake_instance other(socket_in(s, 1), s.root + "/elsewhere/tamberlyne");
    // The injected clock runs twenty times faster than the real one, so the
    // wait ends after about one real second.
    const auto origin = std::chrono::steady_clock::now();
    // Keeps the latest value the clock handed out, so that the test can see how far the sender's
    // time had advanced when it gave up.
    uint64_t last_tick = 0;
    shell_ext_context context{s.programs + "/TlynShellExt", s.root, s.root, s.sockets, [&] {
                                  // With the factor 20, the 20000 ms limit is passed after 1000
                                  // real milliseconds.
                                  const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - origin);
                                  return last_tick = static_cast<uint64_t>(real.count()) * 20;
                              }};
    // A selection whose block is too long for the command line.
    const std::vector<std::string> arguments = {"--verb", "tamberlyne.play", std::string(6200, 'a')};
    std::ostringstream errors;
    const double cpu_before = cpu_seconds();
    const auto wall_before = std::chrono::steady_clock::now();
    // The 6200 letters alone take 12400 bytes in UTF-16, already above the 12285 that fit on the
    // command line. The sender therefore starts the player plainly and waits for a socket that
    // never opens.
    EXPECT_EQ(shell_ext_run(arguments, context, errors), 1);
    // Wall time is measured on the real clock, not the accelerated one, so that it can be set
    // against processor time: for a wait of one second the bound is 0.25 s.
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    const double cpu = cpu_seconds() - cpu_before;

    // Shows that the wait ended because the limit had passed and not through some earlier failure.
    EXPECT_GT(last_tick, player_start_timeout_ms);
    EXPECT_EQ(s.stand_in_arguments(), std::vector<std::string>{"/noresume"});
    // One line, naming the cause.
    const std::string message = errors.str();
    EXPECT_NE(message.find("did not answer within 20000 ms"), std::string::npos) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    // Asked on every pass, sent nothing.
    EXPECT_GT(other.requests_of(tlyn_core::copydata_is_program).size(), 2u);
    EXPECT_TRUE(other.requests_of(tlyn_core::copydata_shell_play).empty());
    // A search every 50 ms leaves the processor idle most of the wait; a
    // loop without pauses would keep it busy all along.
    EXPECT_LT(cpu, wall / 4) << "cpu " << cpu << " s, wall " << wall << " s";
}

TEST(ShellExtRun, HandsTheSelectionOfTheVerbToTheStartedPlayer) {
    // The second case mixes the three kinds of argument: a relative name is joined to the folder
    // "/w", a file URI is decoded to a path, and another URI passes unchanged. The third shows
    // that a verb without a meaning of its own plays.
    const struct {
        std::vector<std::string> arguments;
        std::vector<std::string> items;
        const char* shellop_prefix;
    } cases[] = {
        {{"--verb", "tamberlyne.play"}, {}, "/shellop:2,"},
        {{"--verb", "Tamberlyne.Enqueue", "a.flac", "file:///m/b%20c.flac", "smb://h/s/d.flac"},
         {"/w/a.flac", "/m/b c.flac", "smb://h/s/d.flac"},
         "/shellop:3,"},
        {{"--verb", "open", "/m/a.flac"}, {"/m/a.flac"}, "/shellop:2,"},
    };
    for (const auto& c : cases) {
        scratch s;
        s.add_stand_in(s.programs);
        std::ostringstream errors;
        const shell_ext_context context{s.programs + "/TlynShellExt", "/w", s.root, s.sockets, {}};
        ASSERT_EQ(shell_ext_run(c.arguments, context, errors), 0) << errors.str();
        // The block is the last argument for both actions, whether or not "/noresume" comes before
        // it.
        const std::string shellop = s.stand_in_arguments().back();
        ASSERT_EQ(shellop.rfind(c.shellop_prefix, 0), 0u) << shellop;
        const std::vector<uint8_t> block = base64_bytes(shellop.substr(std::strlen(c.shellop_prefix)));
        EXPECT_EQ(block_items(block), c.items);
        // Without items the block is the header alone.
        if (c.items.empty()) {
            EXPECT_EQ(block, shellop_payload({}));
        }
    }
}

TEST(ShellExtRun, AnUnknownCommandLineFailsWithOneLine) {
    scratch s;
    const shell_ext_context context{s.programs + "/TlynShellExt", "/w", s.root, s.sockets, {}};
    // The type is spelled out because it cannot be deduced from nested braces. The cases are no
    // arguments, a verb option without its value, a file without a verb, a refused pair of
    // options, and one argument too many.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {}, {"--verb"}, {"a.flac"}, {"--install", "--system"}, {"--uninstall", "--user", "x"}}) {
        std::ostringstream errors;
        EXPECT_EQ(shell_ext_run(arguments, context, errors), 1);
        EXPECT_EQ(errors.str().rfind("TlynShellExt: usage:", 0), 0u) << errors.str();
    }
}
