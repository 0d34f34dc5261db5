// Matrix files, the settings folders and the matrix mixer.
#include "encoders/filters/matrix_mixer.h"
#include "encoders/frontend/platform.h"
#include "encoders/frontend/tests/support/error_of.h"

#include "support/buffer_source.h"
#include "support/tones.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>

namespace fs = std::filesystem;
using C = std::complex<float>;

namespace {

// Checks three things in turn: how matrix text becomes rows of complex coefficients, which
// settings folder a preset is taken from, and how MatrixMixer applies a matrix to audio. Text goes
// through an in-memory FILE into readMatrix, while the folder test uses real files and temporarily
// changed environment variables. The mixer tests wrap an in-memory source, pull the result with
// drain and compare samples. The last test also needs the sox program, because its sine and noise
// are generated by it.
Matrix parse(const std::string& text) {
    std::string copy = text;
    FILE* fp = fmemopen(copy.data(), copy.size(), "r");
    return readMatrix(std::shared_ptr<FILE>(fp, std::fclose));
}

class TempFolder {
public:
    // The name depends on the process id alone, so objects in one process share a folder and the
    // first destructor empties it for the others. Keep one alive at a time.
    TempFolder() : m_path(fs::temp_directory_path() / ("encoders_matrix_" + std::to_string(::getpid()))) {
        fs::create_directories(m_path);
    }
    ~TempFolder() { fs::remove_all(m_path); }
    std::string write(const std::string& relative, const std::string& text) const {
        fs::path p = m_path / relative;
        // An ofstream creates the file but not its folders, so the parents have to exist first.
        fs::create_directories(p.parent_path());
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is returned.
        std::ofstream(p) << text;
        return p.string();
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        // The old value is copied before the change, because setenv may invalidate the pointer
        // that getenv returned. An unset variable leaves m_old without a value, so the destructor
        // unsets it again.
        if (const char* old = std::getenv(name)) m_old = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedEnv() { m_old ? setenv(m_name, m_old->c_str(), 1) : unsetenv(m_name); }

private:
    // Only the pointer is kept and the destructor uses it, so the name must outlive the object, as
    // a string literal does.
    const char* m_name;
    std::optional<std::string> m_old;
};

std::shared_ptr<BufferSource> stereo(const std::vector<float>& frames) {
    return std::make_shared<BufferSource>(floatFormat(2), frames);
}

} // namespace

TEST(MatrixFile, ReadsRowsOfRealAndImaginaryCoefficients) {
    struct Case {
        std::string text;
        Matrix matrix;
    };
    // The suffixes i and j, in either case, give a positive imaginary part and k a negated one, so
    // 3K becomes -3 on the imaginary axis. A suffix also ends its number, which is why 0.5i0.5
    // holds two coefficients. Blank lines add no rows, and the last line needs no newline.
    const Case cases[] = {
        {"1 0\n0 1\n", {{C(1, 0), C(0, 0)}, {C(0, 0), C(1, 0)}}},
        {"0.7071 0.7071j\n", {{C(0.7071f, 0), C(0, 0.7071f)}}},
        {"1 0.5k", {{C(1, 0), C(0, -0.5f)}}},
        {"0.5i0.5\n", {{C(0, 0.5f), C(0.5f, 0)}}},
        {"1 0\r\n\r\n0 1", {{C(1, 0), C(0, 0)}, {C(0, 0), C(1, 0)}}},
        {"\n\n  -.5\t1e-3 \n\n", {{C(-0.5f, 0), C(0.001f, 0)}}},
        {"-1I 2J 3K\n", {{C(0, -1), C(0, 2), C(0, -3)}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse(c.text), c.matrix) << c.text;
}

TEST(MatrixFile, RefusesWhatCannotStartOrBeANumber) {
    // A number may begin with a minus sign but not with a plus or a point: -.5 is read in the test
    // above, while .5 is refused here.
    for (const char* text : {"0.5,0.5\n", "# comment\n", "+1\n", ".5\n", "1 x\n"})
        EXPECT_EQ(errorOf([&] { parse(text); }), "invalid char in matrix preset file") << text;
    // The minus sign is allowed to start a number, but no digits follow it, so this fails later
    // and with a different message.
    EXPECT_EQ(errorOf([] { parse("1 -\n"); }), "invalid matrix preset file");
    EXPECT_EQ(errorOf([] { loadMatrixFile("/nonexistent/m.txt"); }),
              "/nonexistent/m.txt: No such file or directory");
}

TEST(MatrixFile, PresetsAreSearchedInTheSettingsFoldersInOrder) {
    TempFolder temp;
    const std::string home = (temp.path() / "home").string();
    const std::string config = (temp.path() / "config").string();
    const std::string program = (temp.path() / "program").string();
    // Each copy of m.txt holds a different number, so the coefficient read back tells which folder
    // supplied it: 1 for home, 2 for config, 3 for program.
    temp.write("config/vaxe/matrix/m.txt", "2\n");
    temp.write("program/matrix/m.txt", "3\n");
    {
        // Both variables are restored when this block ends, so the next block starts from the
        // original environment.
        ScopedEnv noHome("HOME", nullptr);
        ScopedEnv xdg("XDG_CONFIG_HOME", config.c_str());
        auto folders = configFolders();
        ASSERT_EQ(folders.size(), 2u);
        EXPECT_EQ(folders[0], config + "/vaxe");
        // The last entry is the running program's own folder. Replacing it keeps the lookup inside
        // the temporary tree.
        folders[1] = program;
        EXPECT_EQ(readMatrix(openConfigFile("matrix/m.txt", folders)), (Matrix{{C(2, 0)}}));
    }
    {
        ScopedEnv homeSet("HOME", home.c_str());
        ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
        auto folders = configFolders();
        ASSERT_EQ(folders.size(), 3u);
        EXPECT_EQ(folders[0], home + "/.vaxe");
        EXPECT_EQ(folders[1], home + "/.config/vaxe");
        EXPECT_EQ(folders[2], fs::path(platform::moduleFileName()).parent_path().string());
        // This file is written only now, and .config/vaxe under home has none. Reading 1 rather
        // than 3 shows that the first folder wins over the program's.
        temp.write("home/.vaxe/matrix/m.txt", "1\n");
        folders[2] = program;
        EXPECT_EQ(readMatrix(openConfigFile("matrix/m.txt", folders)), (Matrix{{C(1, 0)}}));
        // A missing preset names the last candidate, the program's folder.
        EXPECT_EQ(errorOf([&] { openConfigFile("matrix/none.txt", folders); }),
                  program + "/matrix/none.txt: No such file or directory");
    }
}

TEST(MatrixMixer, ChecksTheMatrixAgainstItselfAndTheInput) {
    const char* invalid = "invalid/unsupported matrix spec";
    // Rows must be equally long, a coefficient may not have both a real and an imaginary part, and
    // a column may not mix the two kinds. A well-formed matrix that is three columns wide gets the
    // other message, because the source is stereo.
    const std::pair<Matrix, std::string> cases[] = {
        {{}, invalid},
        {{{}}, invalid},
        {{{C(1, 0), C(0, 0)}, {C(1, 0)}}, invalid},
        {{{C(0.7f, 0.7f), C(0, 0)}}, invalid},
        {{{C(0, 1), C(1, 0)}, {C(0.5f, 0), C(1, 0)}}, invalid}, // imaginary column, real below
        {{{C(1, 0), C(0, 0), C(0, 0)}}, "unmatch number of channels with matrix"},
        {{{C(1, 0), C(0, 0)}, {C(0, 0), C(1, 0)}}, ""},
    };
    for (const auto& [matrix, error] : cases)
        EXPECT_EQ(errorOf([&matrix = matrix] { MatrixMixer(stereo({0, 0}), matrix, true); }), error);
}

TEST(MatrixMixer, MixesAndNormalisesRows) {
    const std::vector<float> frames{0.5f, 0.25f, -1.0f, 1.0f};
    // Draining uses up a source, so every call builds a new one over the same two frames, (0.5,
    // 0.25) and (-1, 1).
    auto mix = [&](const Matrix& matrix, bool normalize) {
        MatrixMixer mixer(stereo(frames), matrix, normalize);
        return drain<float>(mixer);
    };
    EXPECT_EQ(mix({{C(1, 0), C(0, 0)}, {C(0, 0), C(1, 0)}}, true), frames);
    // The row sums to 2, so normalising turns it into 0.5 0.5: the first frame gives 0.25 + 0.125
    // = 0.375 and the second cancels to 0. The next row already sums to 1 and stays as it is.
    EXPECT_EQ(mix({{C(1, 0), C(1, 0)}}, true), (std::vector<float>{0.375f, 0.0f}));
    EXPECT_EQ(mix({{C(0.5f, 0), C(0.5f, 0)}}, true), (std::vector<float>{0.375f, 0.0f}));
    EXPECT_EQ(mix({{C(1, 0), C(1, 0)}}, false), (std::vector<float>{0.75f, 0.0f}));
    MatrixMixer mixer(stereo(frames), {{C(1, 0), C(1, 0)}}, true);
    // The accessor returns the coefficients after scaling, not those passed in.
    EXPECT_EQ(mixer.matrix()[0][0], C(0.5f, 0));
    MatrixMixer unscaled(stereo(frames), {{C(1, 0), C(1, 0)}}, false);
    EXPECT_EQ(unscaled.matrix()[0][0], C(1, 0));

    // Four rows on stereo: four channels, no labels.
    auto labelled = stereo(frames);
    // Labels are set on the source so that the null result below shows the mixer dropping them,
    // not merely having none to pass on.
    labelled->setLabels({1, 2});
    MatrixMixer wide(labelled,
                     {{C(1, 0), C(0, 0)}, {C(0, 0), C(1, 0)}, {C(1, 0), C(0, 0)}, {C(0, 0), C(1, 0)}}, false);
    EXPECT_EQ(wide.getSampleFormat().mChannelsPerFrame, 4u);
    EXPECT_EQ(wide.getChannels(), nullptr);
    EXPECT_EQ(drain<float>(wide).size(), 8u);
}

TEST(MatrixMixer, PhaseShifterDesignAtTwoRates) {
    double d441 = 0, d48 = 0;
    const auto t441 = MatrixMixer::phaseShifterTaps(44100, &d441);
    const auto t48 = MatrixMixer::phaseShifterTaps(48000, &d48);
    // Both lengths are odd, so there is a middle tap: (3675 - 1) / 2 = 1837 and (4001 - 1) / 2 =
    // 2000.
    EXPECT_EQ(t441.size(), 3675u);
    EXPECT_EQ(t48.size(), 4001u);
    EXPECT_NEAR(d441, -1.5708, 1e-3);
    EXPECT_NEAR(d48, 1.5708, 1e-3);
    // The sign of the tap after the middle goes with the reported value: positive with about -pi/2
    // at 44100, negative with about +pi/2 at 48000.
    EXPECT_GT(t441[1837 + 1], 0);
    EXPECT_LT(t48[2000 + 1], 0);
    EXPECT_EQ(t441[1837], 0);
    EXPECT_EQ(t441[1837 + 2], 0);
}

TEST(MatrixMixer, AnImaginaryColumnIsShiftedAndStaysAligned) {
    // Left: a 1 kHz sine shifted by 90 degrees; right: plain noise that must
    // come out sample for sample.
    const double rate = 44100;
    const auto sine = soxSynth(rate, 1, "sine 1000");
    const auto noise = soxSynth(rate, 1, "whitenoise");
    // soxSynth returns an empty vector when sox fails, so the size check stops the test here.
    ASSERT_EQ(sine.size(), 44100u);
    ASSERT_EQ(noise.size(), 44100u);
    std::vector<float> frames;
    for (size_t i = 0; i < sine.size(); ++i) {
        frames.push_back(sine[i]);
        frames.push_back(noise[i] * 0.5f);
    }
    // Source blocks of 999 frames and requests of 1234 never line up, so the filter has to carry
    // its state across block borders.
    MatrixMixer mixer(std::make_shared<BufferSource>(floatFormat(2), frames, 999),
                      {{C(0, 1), C(0, 0)}, {C(0, 0), C(1, 0)}}, false);
    const auto out = drain<float>(mixer, 1234);
    // Equal length means that the filter's delay is neither left at the start nor cut from the
    // end.
    ASSERT_EQ(out.size(), frames.size());
    EXPECT_EQ(mixer.getPosition(), 44100u);
    const auto right = channelOf(out, 2, 1);
    for (size_t i = 0; i < right.size(); ++i)
        ASSERT_EQ(right[i], noise[i] * 0.5f) << i;
    const auto left = channelOf(out, 2, 0);
    // The fit skips at least 5000 frames at each end, more than the 3675 taps used at this rate,
    // so the edges of the signal do not disturb it.
    const SineFit in = fitSine(sine, 1000, rate, 5000, 39000),
                  shifted = fitSine(left, 1000, rate, 5000, 39000);
    EXPECT_NEAR(shifted.amplitude, in.amplitude, 0.01);
    // Each phase is known only up to a full turn, so the difference is wrapped into -pi to pi:
    // 4.71 becomes about -1.57. Either direction of shift passes.
    const double turn = std::remainder(shifted.phase - in.phase, 2 * std::numbers::pi);
    EXPECT_NEAR(std::fabs(turn), std::numbers::pi / 2, 0.01);
}
