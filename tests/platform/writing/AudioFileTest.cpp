#include "WritingFixtures.h"

#include "AudioAnalysis.h"
#include "platform/media/AudioFile.h"
#include "platform/media/MediaError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

using media::AudioFile;
using media::AudioFileSettings;
using media::MediaError;
using writing::fileBytes;
using writing::interleavedTones;
namespace fs = std::filesystem;

std::vector<double> toneFrequencies(int channels)
{
    // Distinct per channel, so a swapped or dropped channel shows.
    std::vector<double> frequencies;
    for (int c = 0; c < channels; ++c)
        frequencies.push_back(440.0 + 110.0 * c);
    return frequencies;
}

// Writes in buffers of an odd size so that no buffer lines up with an encoder frame.
void writeTones(AudioFile& file, const std::vector<double>& frequencies, std::int64_t frames)
{
    const int channels = static_cast<int>(frequencies.size());
    const int rate = static_cast<int>(file.processingFormat().sampleRate());
    const std::vector<float> samples = interleavedTones(frequencies, rate, frames);
    constexpr std::uint32_t chunk = 3001;
    std::optional<media::PcmBuffer> buffer = media::PcmBuffer::make(file.processingFormat(), chunk);
    ASSERT_TRUE(buffer);
    for (std::int64_t offset = 0; offset < frames; offset += chunk) {
        const auto count = static_cast<std::uint32_t>(std::min<std::int64_t>(chunk, frames - offset));
        std::memcpy(buffer->plane(0), samples.data() + offset * channels, sizeof(float) * count * channels);
        buffer->setFrameLength(count);
        file.write(*buffer);
    }
}

void expectTones(const fixture::DecodedAudio& audio, const std::vector<double>& frequencies, double amplitude,
                 double frequencyTolerance, double levelTolerance)
{
    ASSERT_EQ(audio.samples.size(), frequencies.size());
    for (std::size_t c = 0; c < frequencies.size(); ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        EXPECT_NEAR(fixture::dominantFrequency(audio.samples[c], audio.sampleRate), frequencies[c], frequencyTolerance);
        EXPECT_NEAR(fixture::rms(audio.samples[c]), amplitude / std::sqrt(2.0), levelTolerance);
    }
}

class AudioFileTest : public ::TempFolderTest {};

struct PcmCase {
    const char* name;
    const char* fileName;
    int sampleRate;
    int channels;
    int bitDepth;
    bool isFloat;
    bool isBigEndian;
    const char* container;
    const char* codec;
    const char* magic; // first four bytes of the file
};

void PrintTo(const PcmCase& c, std::ostream* os) { *os << c.name; }

class AudioFilePcmTest : public AudioFileTest, public ::testing::WithParamInterface<PcmCase> {};

TEST_P(AudioFilePcmTest, DecodesWithTheRequestedLayoutAndTheSameSamples)
{
    const PcmCase& c = GetParam();
    const fs::path path = folder / c.fileName;
    AudioFileSettings settings;
    settings.sampleRate = c.sampleRate;
    settings.channels = c.channels;
    settings.bitDepth = c.bitDepth;
    settings.isFloat = c.isFloat;
    settings.isBigEndian = c.isBigEndian;
    const std::vector<double> frequencies = toneFrequencies(c.channels);
    const std::int64_t frames = c.sampleRate + 777;

    AudioFile file = AudioFile::openForWriting(path, settings);
    EXPECT_EQ(file.processingFormat(), media::AudioFormat::float32Interleaved(c.sampleRate, c.channels));
    writeTones(file, frequencies, frames);
    EXPECT_EQ(file.framePosition(), frames);
    file.close();

    const std::vector<std::uint8_t> bytes = fileBytes(path);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), c.magic);
    const fixture::DecodedAudio audio = fixture::decodeAudioFile(path);
    EXPECT_EQ(audio.container, c.container);
    EXPECT_EQ(audio.codec, c.codec);
    EXPECT_EQ(audio.sampleRate, c.sampleRate);
    EXPECT_EQ(audio.channels, c.channels);
    EXPECT_EQ(audio.bitsPerSample, c.bitDepth);
    EXPECT_EQ(audio.frames(), frames);
    // The level catches a sample scaled or shifted by the wrong number of bits.
    expectTones(audio, frequencies, 0.5, 1.0, 0.01);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, AudioFilePcmTest,
    ::testing::Values(
        PcmCase{"Wav48k24", "tone.wav", 48000, 2, 24, false, false, "wav", "pcm_s24le", "RIFF"},
        PcmCase{"Wav16Mono", "tone.WAV", 22050, 1, 16, false, false, "wav", "pcm_s16le", "RIFF"},
        PcmCase{"Wav8", "tone.wav", 8000, 2, 8, false, false, "wav", "pcm_u8", "RIFF"},
        PcmCase{"Wav32", "tone.wav", 44100, 2, 32, false, false, "wav", "pcm_s32le", "RIFF"},
        PcmCase{"WavFloat", "tone.wav", 44100, 2, 32, true, false, "wav", "pcm_f32le", "RIFF"},
        PcmCase{"Wav6Channels", "tone.wav", 48000, 6, 16, false, false, "wav", "pcm_s16le", "RIFF"},
        PcmCase{"Aiff44k16", "tone.aiff", 44100, 2, 16, false, true, "aiff", "pcm_s16be", "FORM"},
        PcmCase{"Aif24", "tone.Aif", 96000, 2, 24, false, true, "aiff", "pcm_s24be", "FORM"},
        PcmCase{"Aiff8", "tone.aiff", 11025, 1, 8, false, true, "aiff", "pcm_s8", "FORM"},
        PcmCase{"Aiff32", "tone.aiff", 44100, 2, 32, false, true, "aiff", "pcm_s32be", "FORM"}),
    [](const auto& info) { return std::string(info.param.name); });

// The fields of a WAV file's format chunk that say how channels map to speakers.
struct WavFormat {
    int tag = 0;
    std::optional<std::uint32_t> channelMask;
};

WavFormat wavFormat(const std::vector<std::uint8_t>& bytes)
{
    auto u16 = [&](std::size_t at) { return bytes[at] | bytes[at + 1] << 8; };
    auto u32 = [&](std::size_t at) { return static_cast<std::uint32_t>(u16(at)) | static_cast<std::uint32_t>(u16(at + 2)) << 16; };
    for (std::size_t at = 12; at + 8 <= bytes.size(); at += 8 + ((u32(at + 4) + 1) & ~1u)) {
        if (std::memcmp(&bytes[at], "fmt ", 4) != 0)
            continue;
        WavFormat format;
        format.tag = u16(at + 8);
        if (format.tag == 0xFFFE && at + 8 + 24 <= bytes.size())
            format.channelMask = u32(at + 8 + 20);
        return format;
    }
    ADD_FAILURE() << "no fmt chunk";
    return {};
}

struct WavHeaderCase {
    const char* name;
    int channels;
    int tag;
    std::optional<std::uint32_t> channelMask;
};

void PrintTo(const WavHeaderCase& c, std::ostream* os) { *os << c.name; }

class AudioFileWavHeaderTest : public AudioFileTest, public ::testing::WithParamInterface<WavHeaderCase> {};

TEST_P(AudioFileWavHeaderTest, MoreThanTwoChannelsAreExtensibleWithASpeakerMask)
{
    const WavHeaderCase& c = GetParam();
    const fs::path path = folder / "channels.wav";
    AudioFileSettings settings;
    settings.channels = c.channels;
    AudioFile file = AudioFile::openForWriting(path, settings);
    writeTones(file, toneFrequencies(c.channels), 4410);
    file.close();

    const WavFormat format = wavFormat(fileBytes(path));
    EXPECT_EQ(format.tag, c.tag);
    EXPECT_EQ(format.channelMask, c.channelMask);
}

INSTANTIATE_TEST_SUITE_P(Channels, AudioFileWavHeaderTest,
                         ::testing::Values(WavHeaderCase{"Stereo", 2, 0x0001, std::nullopt},
                                           WavHeaderCase{"FivePointOne", 6, 0xFFFE, 0x3F}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AudioFileTest, M4aHoldsAacAtTheRequestedRateAndLastsExactlyTheFramesWritten)
{
    const fs::path path = folder / "tone.M4A";
    AudioFileSettings settings;
    settings.format = AudioFileSettings::Format::mpeg4AAC;
    settings.sampleRate = 44100;
    settings.channels = 2;
    settings.bitRate = 128000;
    const std::vector<double> frequencies{440.0, 660.0};
    // Not a multiple of the encoder's 1024-frame blocks, so the end needs trimming too.
    const std::int64_t frames = 2 * 44100 + 123;

    AudioFile file = AudioFile::openForWriting(path, settings);
    writeTones(file, frequencies, frames);
    file.close();
    EXPECT_EQ(file.framePosition(), frames);

    const fixture::DecodedAudio audio = fixture::decodeAudioFile(path);
    EXPECT_NE(audio.container.find("m4a"), std::string::npos) << audio.container;
    EXPECT_EQ(audio.codec, "aac");
    EXPECT_EQ(audio.sampleRate, 44100);
    EXPECT_EQ(audio.channels, 2);
    EXPECT_NEAR(static_cast<double>(audio.bitRate), 128000.0, 128000.0 * 0.1);
    EXPECT_NEAR(static_cast<double>(audio.frames()), static_cast<double>(frames), 2.0);
    expectTones(audio, frequencies, 0.5, 2.0, 0.03);
}

struct SettingsCase {
    const char* name;
    const char* fileName;
    AudioFileSettings settings;
};

AudioFileSettings pcm(int bitDepth, bool bigEndian = false, double rate = 44100, int channels = 2)
{
    AudioFileSettings s;
    s.bitDepth = bitDepth;
    s.isBigEndian = bigEndian;
    s.sampleRate = rate;
    s.channels = channels;
    return s;
}

AudioFileSettings aac(double rate = 44100, int channels = 2, std::int64_t bitRate = 160000)
{
    AudioFileSettings s;
    s.format = AudioFileSettings::Format::mpeg4AAC;
    s.sampleRate = rate;
    s.channels = channels;
    s.bitRate = bitRate;
    return s;
}

void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class AudioFileUnsupportedTest : public AudioFileTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(AudioFileUnsupportedTest, IsRefusedBeforeAnythingIsCreated)
{
    const SettingsCase& c = GetParam();
    const fs::path path = folder / c.fileName;
    try {
        (void)AudioFile::openForWriting(path, c.settings);
        ADD_FAILURE() << "opened";
    } catch (const MediaError& e) {
        EXPECT_STREQ(e.what(), "This audio format isn’t supported.");
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, AudioFileUnsupportedTest,
    ::testing::Values(SettingsCase{"TwelveBits", "a.wav", pcm(12)},
                      SettingsCase{"ZeroRate", "a.wav", pcm(16, false, 0)},
                      SettingsCase{"NegativeRate", "a.aiff", pcm(16, true, -44100)},
                      SettingsCase{"NoChannels", "a.wav", pcm(16, false, 44100, 0)},
                      SettingsCase{"BigEndianWav", "a.wav", pcm(16, true)},
                      SettingsCase{"LittleEndianAiff", "a.aiff", pcm(16, false)},
                      SettingsCase{"UnknownExtension", "a.mp3", pcm(16)},
                      SettingsCase{"NoExtension", "wav", pcm(16)},
                      SettingsCase{"PcmInM4a", "a.m4a", pcm(16)},
                      SettingsCase{"AacInWav", "a.wav", aac()},
                      SettingsCase{"AacOddRate", "a.m4a", aac(44101)},
                      SettingsCase{"AacNoBitRate", "a.m4a", aac(44100, 2, 0)},
                      SettingsCase{"AacNoChannels", "a.m4a", aac(44100, 0)}),
    [](const auto& info) { return std::string(info.param.name); });

enum class Occupant { file, folder, symlinkToFile, danglingSymlink };

struct ExclusiveCase {
    const char* name;
    const char* fileName;
    Occupant occupant;
};

void PrintTo(const ExclusiveCase& c, std::ostream* os) { *os << c.name; }

class AudioFileExclusiveTest : public AudioFileTest, public ::testing::WithParamInterface<ExclusiveCase> {};

TEST_P(AudioFileExclusiveTest, NeverOpensReplacesOrFollowsWhatIsAlreadyThere)
{
    const ExclusiveCase& c = GetParam();
    const fs::path path = folder / c.fileName;
    const fs::path target = folder / "target";
    const std::vector<std::uint8_t> original{'k', 'e', 'e', 'p', 0, 1, 2, 3};
    switch (c.occupant) {
    case Occupant::file: writing::writeBytes(path, original); break;
    case Occupant::folder: fs::create_directory(path); break;
    case Occupant::symlinkToFile:
        writing::writeBytes(target, original);
        fs::create_symlink(target, path);
        break;
    case Occupant::danglingSymlink: fs::create_symlink(target, path); break;
    }
    const AudioFileSettings settings = std::string(c.fileName).ends_with(".m4a") ? aac() : pcm(16);

    EXPECT_THROW((void)AudioFile::openForWriting(path, settings), MediaError);

    switch (c.occupant) {
    case Occupant::file: EXPECT_EQ(fileBytes(path), original); break;
    case Occupant::folder: EXPECT_TRUE(fs::is_directory(fs::symlink_status(path))); break;
    case Occupant::symlinkToFile:
        EXPECT_TRUE(fs::is_symlink(path));
        EXPECT_EQ(fileBytes(target), original);
        break;
    case Occupant::danglingSymlink:
        EXPECT_TRUE(fs::is_symlink(path));
        EXPECT_FALSE(fs::exists(target));
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Occupants, AudioFileExclusiveTest,
                         ::testing::Values(ExclusiveCase{"WavOverFile", "a.wav", Occupant::file},
                                           ExclusiveCase{"M4aOverFile", "a.m4a", Occupant::file},
                                           ExclusiveCase{"WavOverFolder", "a.wav", Occupant::folder},
                                           ExclusiveCase{"WavThroughSymlink", "a.wav", Occupant::symlinkToFile},
                                           ExclusiveCase{"M4aThroughSymlink", "a.m4a", Occupant::symlinkToFile},
                                           ExclusiveCase{"WavThroughDanglingSymlink", "a.wav",
                                                         Occupant::danglingSymlink}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AudioFileTest, FileNamesThatLookLikeUrlsAreJustFileNames)
{
    // Relative, so that a name read as a URL would land somewhere else in the folder.
    struct WorkingFolder {
        fs::path previous = fs::current_path();
        ~WorkingFolder() { fs::current_path(previous); }
    } restore;
    fs::current_path(folder);
    const fs::path name = "file:tone.wav";
    AudioFile file = AudioFile::openForWriting(name, pcm(16));
    writeTones(file, toneFrequencies(2), 4410);
    file.close();
    EXPECT_FALSE(fs::exists("tone.wav"));
    EXPECT_EQ(fixture::decodeAudioFile(folder / name).frames(), 4410);
}

struct WrongFormatCase {
    const char* name;
    media::StreamDescription description;
};

void PrintTo(const WrongFormatCase& c, std::ostream* os) { *os << c.name; }

class AudioFileWrongFormatTest : public AudioFileTest, public ::testing::WithParamInterface<WrongFormatCase> {};

TEST_P(AudioFileWrongFormatTest, IsRefusedAndLeavesTheFileUsable)
{
    const fs::path path = folder / "a.wav";
    AudioFile file = AudioFile::openForWriting(path, pcm(16, false, 44100, 2));
    const std::optional<media::AudioFormat> format = media::AudioFormat::fromStreamDescription(GetParam().description);
    ASSERT_TRUE(format);
    std::optional<media::PcmBuffer> wrong = media::PcmBuffer::make(*format, 100);
    ASSERT_TRUE(wrong);
    wrong->setFrameLength(100);
    EXPECT_THROW(file.write(*wrong), MediaError);
    EXPECT_EQ(file.framePosition(), 0);

    writeTones(file, toneFrequencies(2), 1000);
    file.close();
    EXPECT_EQ(fixture::decodeAudioFile(path).frames(), 1000);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, AudioFileWrongFormatTest,
    ::testing::Values(WrongFormatCase{"OtherRate", {48000, 2, true, 32, true, false, false}},
                      WrongFormatCase{"OtherChannels", {44100, 1, true, 32, true, false, false}},
                      WrongFormatCase{"Int16", {44100, 2, true, 16, false, false, false}},
                      WrongFormatCase{"Planar", {44100, 2, true, 32, true, false, true}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AudioFileTest, AbandoningAFileWithoutClosingLeavesItForTheCaller)
{
    const fs::path path = folder / "a.m4a";
    {
        AudioFile file = AudioFile::openForWriting(path, aac());
        writeTones(file, toneFrequencies(2), 44100);
    }
    EXPECT_TRUE(fs::is_regular_file(path));
}

struct DiskFullCase {
    const char* name;
    const char* fileName;
    AudioFileSettings settings;
};

void PrintTo(const DiskFullCase& c, std::ostream* os) { *os << c.name; }

class AudioFileDiskFullTest : public AudioFileTest, public ::testing::WithParamInterface<DiskFullCase> {};

template <typename Action>
std::optional<MediaError> failureOf(Action&& action)
{
    try {
        action();
    } catch (const MediaError& e) {
        return e;
    }
    return std::nullopt;
}

TEST_P(AudioFileDiskFullTest, ReportsAFullDiskInPlainWordsAndNeverClosesAsComplete)
{
    writing::TinyDisk disk(folder / "disk");
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small tmpfs was refused (needs root or CAP_SYS_ADMIN)";
    const DiskFullCase& c = GetParam();
    AudioFile file = AudioFile::openForWriting(disk.path() / c.fileName, c.settings);
    const std::optional<MediaError> writeFailure =
        failureOf([&] { writeTones(file, toneFrequencies(c.settings.channels), 20 * 44100); });
    const std::optional<MediaError> closeFailure = failureOf([&] { file.close(); });

    ASSERT_TRUE(closeFailure) << "20 seconds reported as saved in 64 KiB";
    EXPECT_EQ(closeFailure->reason(), MediaError::Reason::diskFull) << closeFailure->detail();
    EXPECT_STREQ(closeFailure->what(), writing::diskFullSentence);
    if (writeFailure) {
        EXPECT_EQ(writeFailure->reason(), MediaError::Reason::diskFull) << writeFailure->detail();
        EXPECT_STREQ(writeFailure->what(), writing::diskFullSentence);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, AudioFileDiskFullTest,
                         ::testing::Values(DiskFullCase{"Wav", "full.wav", pcm(16)},
                                           DiskFullCase{"Aiff", "full.aiff", pcm(24, true)},
                                           DiskFullCase{"M4a", "full.m4a", aac()}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
