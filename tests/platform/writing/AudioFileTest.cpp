/*
 * Writes generated tones through AudioFile into temporary files, then decodes them or reads their
 * raw bytes to check container, codec, rate, length and level. In the usual path an OpenFile lends
 * its descriptor to AudioFile::openForWriting, writeTones feeds buffers in the file's processing
 * format, close completes the file, and then the path is read back. The descriptor stays the
 * caller's, which several tests check after success, refusal and abandonment. Other tests provoke
 * failures and compare the reason or wording of the MediaError. The parameterised suites share
 * small builders that return settings by value, so one case can't alter another.
 */
#include "WritingFixtures.h"

#include "AudioAnalysis.h"
#include "platform/media/AudioFile.h"
#include "platform/media/MediaError.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

using media::AudioFile;
using media::AudioFileSettings;
using media::MediaError;
using writing::fileBytes;
using writing::interleavedTones;
using writing::OpenFile;
using Container = AudioFileSettings::Container;
namespace fs = std::filesystem;

std::vector<double> toneFrequencies(int channels)
{
    // Distinct per channel, so a swapped or dropped channel shows.
    std::vector<double> frequencies;
    // Channel 0 gets 440 Hz and each further one 110 Hz more, so six channels end at 990 Hz. The
    // steps are far wider than the 1 or 2 Hz that expectTones is given as tolerance.
    for (int c = 0; c < channels; ++c)
        frequencies.push_back(440.0 + 110.0 * c);
    return frequencies;
}

// Writes in buffers of an odd size so that no buffer lines up with an encoder frame.
void writeTones(AudioFile& file, const std::vector<double>& frequencies, std::int64_t frames)
{
    // The channel count comes from the tones but the rate from the file, so callers must pass one
    // frequency for each channel of the processing format; the copy below relies on that.
    const int channels = static_cast<int>(frequencies.size());
    const int rate = static_cast<int>(file.processingFormat().sampleRate());
    const std::vector<float> samples = interleavedTones(frequencies, rate, frames);
    constexpr std::uint32_t chunk = 3001;
    std::optional<media::PcmBuffer> buffer = media::PcmBuffer::make(file.processingFormat(), chunk);
    // A failed ASSERT returns from this helper only. The calling test carries on and fails later
    // on its own checks as well.
    ASSERT_TRUE(buffer);
    for (std::int64_t offset = 0; offset < frames; offset += chunk) {
        // The last buffer holds what is left: 4410 frames go out as 3001 and then 1409. Taking the
        // minimum in 64 bits keeps the narrowing to 32 bits within the chunk size.
        const auto count = static_cast<std::uint32_t>(std::min<std::int64_t>(chunk, frames - offset));
        // The format is interleaved, so plane 0 holds all channels and both the offset and the
        // size are scaled by the channel count. The copy never exceeds the capacity of 3001 frames
        // the buffer was made with.
        std::memcpy(buffer->plane(0), samples.data() + offset * channels, sizeof(float) * count * channels);
        buffer->setFrameLength(count);
        file.write(*buffer);
    }
}

// Compares each channel's strongest frequency and its loudness with what was written. Frequency
// shows swapped channels or a wrong rate; loudness shows wrong scaling, which leaves the frequency
// unchanged.
void expectTones(const fixture::DecodedAudio& audio, const std::vector<double>& frequencies, double amplitude,
                 double frequencyTolerance, double levelTolerance)
{
    // Must stop here on a mismatch, since the loop indexes the decoded channels by the expected
    // count.
    ASSERT_EQ(audio.samples.size(), frequencies.size());
    for (std::size_t c = 0; c < frequencies.size(); ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        EXPECT_NEAR(fixture::dominantFrequency(audio.samples[c], audio.sampleRate), frequencies[c], frequencyTolerance);
        // A sine's RMS is its peak divided by the square root of two, so an amplitude of 0.5
        // should measure about 0.354.
        EXPECT_NEAR(fixture::rms(audio.samples[c]), amplitude / std::sqrt(2.0), levelTolerance);
    }
}

class AudioFileTest : public ::TempFolderTest {};

// Runs the action and returns the MediaError it threw, or nothing if it finished. Any other
// exception type passes through and fails the test, so an error that wasn't translated into
// MediaError can't go unnoticed.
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

struct PcmCase {
    const char* name;
    Container container;
    int sampleRate;
    int channels;
    int bitDepth;
    bool isFloat;
    bool isBigEndian;
    const char* demuxer;
    const char* codec;
    const char* magic; // first four bytes of the file
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const PcmCase& c, std::ostream* os) { *os << c.name; }

class AudioFilePcmTest : public AudioFileTest, public ::testing::WithParamInterface<PcmCase> {};

TEST_P(AudioFilePcmTest, DecodesWithTheRequestedLayoutAndTheSameSamples)
{
    const PcmCase& c = GetParam();
    const fs::path path = folder / "tone";
    AudioFileSettings settings;
    settings.container = c.container;
    settings.sampleRate = c.sampleRate;
    settings.channels = c.channels;
    settings.bitDepth = c.bitDepth;
    settings.isFloat = c.isFloat;
    settings.isBigEndian = c.isBigEndian;
    const std::vector<double> frequencies = toneFrequencies(c.channels);
    // The extra 777 frames keep the length off a whole second: at 48000 Hz, 48777 frames make
    // sixteen full buffers and a last one of 761.
    const std::int64_t frames = c.sampleRate + 777;

    // Declared before the AudioFile so that it is destroyed after it; the descriptor must outlive
    // the object writing through it.
    OpenFile out(path);
    AudioFile file = AudioFile::openForWriting(out.descriptor(), settings);
    EXPECT_EQ(file.processingFormat(), media::AudioFormat::float32Interleaved(c.sampleRate, c.channels));
    writeTones(file, frequencies, frames);
    EXPECT_EQ(file.framePosition(), frames);
    file.close();
    // Closing the AudioFile finishes the audio data but must not close the descriptor it was lent.
    EXPECT_TRUE(out.isOpen());

    const std::vector<std::uint8_t> bytes = fileBytes(path);
    // Guards the four-byte range taken on the next line, which would run past the end of a shorter
    // file.
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), c.magic);
    const fixture::DecodedAudio audio = fixture::decodeAudioFile(path);
    EXPECT_EQ(audio.container, c.demuxer);
    EXPECT_EQ(audio.codec, c.codec);
    EXPECT_EQ(audio.sampleRate, c.sampleRate);
    EXPECT_EQ(audio.channels, c.channels);
    EXPECT_EQ(audio.bitsPerSample, c.bitDepth);
    EXPECT_EQ(audio.frames(), frames);
    // The level catches a sample scaled or shifted by the wrong number of bits.
    expectTones(audio, frequencies, 0.5, 1.0, 0.01);
}

// Every case is integer PCM, little-endian for WAV and big-endian for AIFF. The 8-bit pair differs
// in another way: WAV stores such samples unsigned and AIFF signed, so the codecs are pcm_u8 and
// pcm_s8.
INSTANTIATE_TEST_SUITE_P(
    Layouts, AudioFilePcmTest,
    ::testing::Values(
        PcmCase{"Wav48k24", Container::wav, 48000, 2, 24, false, false, "wav", "pcm_s24le", "RIFF"},
        PcmCase{"Wav16Mono", Container::wav, 22050, 1, 16, false, false, "wav", "pcm_s16le", "RIFF"},
        PcmCase{"Wav8", Container::wav, 8000, 2, 8, false, false, "wav", "pcm_u8", "RIFF"},
        PcmCase{"Wav32", Container::wav, 44100, 2, 32, false, false, "wav", "pcm_s32le", "RIFF"},
        PcmCase{"Wav6Channels", Container::wav, 48000, 6, 16, false, false, "wav", "pcm_s16le", "RIFF"},
        PcmCase{"Aiff44k16", Container::aiff, 44100, 2, 16, false, true, "aiff", "pcm_s16be", "FORM"},
        PcmCase{"Aiff96k24", Container::aiff, 96000, 2, 24, false, true, "aiff", "pcm_s24be", "FORM"},
        PcmCase{"Aiff8", Container::aiff, 11025, 1, 8, false, true, "aiff", "pcm_s8", "FORM"},
        PcmCase{"Aiff32", Container::aiff, 44100, 2, 32, false, true, "aiff", "pcm_s32be", "FORM"}),
    [](const auto& info) { return std::string(info.param.name); });

// The fields of a WAV file's format chunk that say how channels map to speakers.
struct WavFormat {
    int tag = 0;
    // Empty when the chunk isn't extensible. That is distinct from a mask of 0, which is present
    // but names no speaker.
    std::optional<std::uint32_t> channelMask;
};

// Walks the RIFF chunks until it meets the format chunk and reads its fields as little-endian
// numbers. Without such a chunk it records a test failure and returns an empty result, so the
// caller's comparisons still run.
WavFormat wavFormat(const std::vector<std::uint8_t>& bytes)
{
    auto u16 = [&](std::size_t at) { return bytes[at] | bytes[at + 1] << 8; };
    auto u32 = [&](std::size_t at) { return static_cast<std::uint32_t>(u16(at)) | static_cast<std::uint32_t>(u16(at + 2)) << 16; };
    // The first chunk follows the 12 bytes of RIFF, size and WAVE. Each step skips the 8-byte
    // chunk header and the body padded to an even length: a body of 17 bytes counts as 18, so the
    // next chunk starts 26 bytes on.
    for (std::size_t at = 12; at + 8 <= bytes.size(); at += 8 + ((u32(at + 4) + 1) & ~1u)) {
        if (std::memcmp(&bytes[at], "fmt ", 4) != 0)
            continue;
        WavFormat format;
        format.tag = u16(at + 8);
        // In the extensible format the speaker mask is the four bytes at offset 20 of the chunk's
        // body, so 24 bytes of body must lie within the file before it is read.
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
    // The source's speaker positions; 0: the count's usual ones.
    std::uint64_t layoutMask = 0;
};

void PrintTo(const WavHeaderCase& c, std::ostream* os) { *os << c.name; }

class AudioFileWavHeaderTest : public AudioFileTest, public ::testing::WithParamInterface<WavHeaderCase> {};

// Checks the header's bytes directly, because a decoder would report a channel layout without
// showing whether the file states it or the decoder assumed it.
TEST_P(AudioFileWavHeaderTest, MoreThanTwoChannelsAreExtensibleWithASpeakerMask)
{
    const WavHeaderCase& c = GetParam();
    const fs::path path = folder / "channels.wav";
    AudioFileSettings settings;
    settings.channels = c.channels;
    if (c.layoutMask)
        settings.layout = media::ChannelLayout::positioned(c.layoutMask);
    // Known in advance, as the engine says it, so the header's size is checked first.
    settings.expectedFrames = 4410;
    OpenFile out(path);
    AudioFile file = AudioFile::openForWriting(out.descriptor(), settings);
    writeTones(file, toneFrequencies(c.channels), 4410);
    file.close();

    const WavFormat format = wavFormat(fileBytes(path));
    EXPECT_EQ(format.tag, c.tag);
    EXPECT_EQ(format.channelMask, c.channelMask);
}

// Stereo stays plain PCM, tag 1, with no mask. Six channels give 0x3F, the six lowest speaker
// bits. In the last case the expected 0 is a mask that is present, so it wouldn't match a file
// lacking one.
INSTANTIATE_TEST_SUITE_P(Channels, AudioFileWavHeaderTest,
                         ::testing::Values(WavHeaderCase{"Stereo", 2, 0x0001, std::nullopt},
                                           WavHeaderCase{"FivePointOne", 6, 0xFFFE, 0x3F},
                                           // Wide left is no speaker WAV can name: every position is left unknown.
                                           WavHeaderCase{"AWidePosition", 3, 0xFFFE, 0, 0x3 | (std::uint64_t{1} << 31)}),
                         [](const auto& info) { return std::string(info.param.name); });

// AAC is lossy and works in whole blocks, so this checks approximate level and pitch, a bit rate
// within a tenth of the request, and a length within two frames.
TEST_F(AudioFileTest, M4aHoldsAacAtTheRequestedRateAndLastsExactlyTheFramesWritten)
{
    const fs::path path = folder / "tone.m4a";
    AudioFileSettings settings;
    settings.container = Container::m4a;
    settings.format = AudioFileSettings::Format::mpeg4AAC;
    settings.sampleRate = 44100;
    settings.channels = 2;
    settings.bitRate = 128000;
    const std::vector<double> frequencies{440.0, 660.0};
    // Not a multiple of the encoder's 1024-frame blocks, so the end needs trimming too.
    const std::int64_t frames = 2 * 44100 + 123;

    OpenFile out(path);
    AudioFile file = AudioFile::openForWriting(out.descriptor(), settings);
    writeTones(file, frequencies, frames);
    file.close();
    EXPECT_EQ(file.framePosition(), frames);
    EXPECT_TRUE(out.isOpen());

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
    AudioFileSettings settings;
};

// The byte order also picks the container, big-endian giving AIFF and little-endian WAV, so the
// result always pairs the two consistently. Mismatched pairs are made by passing the result
// through in().
AudioFileSettings pcm(int bitDepth, bool bigEndian = false, double rate = 44100, int channels = 2,
                      bool isFloat = false)
{
    AudioFileSettings s;
    s.isFloat = isFloat;
    s.container = bigEndian ? Container::aiff : Container::wav;
    s.bitDepth = bitDepth;
    s.isBigEndian = bigEndian;
    s.sampleRate = rate;
    s.channels = channels;
    return s;
}

AudioFileSettings aac(double rate = 44100, int channels = 2, std::int64_t bitRate = 160000)
{
    AudioFileSettings s;
    s.container = Container::m4a;
    s.format = AudioFileSettings::Format::mpeg4AAC;
    s.sampleRate = rate;
    s.channels = channels;
    s.bitRate = bitRate;
    return s;
}

// FLAC at 16 bits, MP3 at 44100 Hz, Opus at 48000 Hz, as the engine asks for them.
AudioFileSettings encoded(Container container)
{
    AudioFileSettings s;
    s.container = container;
    s.channels = 2;
    s.format = container == Container::flac  ? AudioFileSettings::Format::flac
             : container == Container::mp3 ? AudioFileSettings::Format::mp3
                                            : AudioFileSettings::Format::opus;
    s.sampleRate = container == Container::ogg ? 48000 : 44100;
    s.bitRate = container == Container::flac ? 0 : 128000;
    s.bitDepth = 16;
    return s;
}

// FLAC of a fixed block, its frames encoded on several threads.
AudioFileSettings onThreads(AudioFileSettings s, int threads)
{
    s.blockFrames = 4096;
    s.threads = threads;
    return s;
}

// Replaces only the container and leaves the rest of the settings as they were, which is how the
// refusal cases pair a container with a format or byte order it doesn't take.
AudioFileSettings in(Container container, AudioFileSettings s)
{
    s.container = container;
    return s;
}

void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class AudioFileUnsupportedTest : public AudioFileTest, public ::testing::WithParamInterface<SettingsCase> {};

// Refusal has to come from openForWriting itself, before any header goes out: the file must still
// be empty and the descriptor open, so the caller can use it again.
TEST_P(AudioFileUnsupportedTest, IsRefusedBeforeAnythingIsWritten)
{
    const SettingsCase& c = GetParam();
    const fs::path path = folder / "refused";
    OpenFile out(path);
    try {
        (void)AudioFile::openForWriting(out.descriptor(), c.settings);
        ADD_FAILURE() << "opened";
    } catch (const MediaError& e) {
        EXPECT_STREQ(e.what(), "This audio format isn’t supported.");
    }
    EXPECT_EQ(fs::file_size(path), 0u);
    EXPECT_TRUE(out.isOpen());
}

// Each case breaks settings that are otherwise accepted elsewhere in these tests, such as AAC at
// 44101 Hz, which isn't one of AAC's standard rates, or a zero bit rate.
INSTANTIATE_TEST_SUITE_P(
    Settings, AudioFileUnsupportedTest,
    ::testing::Values(SettingsCase{"TwelveBits", pcm(12)},
                      SettingsCase{"ZeroRate", pcm(16, false, 0)},
                      SettingsCase{"NegativeRate", pcm(16, true, -44100)},
                      SettingsCase{"NoChannels", pcm(16, false, 44100, 0)},
                      SettingsCase{"BigEndianWav", in(Container::wav, pcm(16, true))},
                      SettingsCase{"LittleEndianAiff", in(Container::aiff, pcm(16, false))},
                      SettingsCase{"UnknownContainer", in(static_cast<Container>(7), pcm(16))},
                      // Extraction writes integer PCM only; float WAV and AIFF are refused.
                      SettingsCase{"FloatWav", pcm(32, false, 44100, 2, true)},
                      SettingsCase{"PcmInM4a", in(Container::m4a, pcm(16))},
                      SettingsCase{"AacInWav", in(Container::wav, aac())},
                      SettingsCase{"AacOddRate", aac(44101)},
                      SettingsCase{"AacNoBitRate", aac(44100, 2, 0)},
                      SettingsCase{"AacNoChannels", aac(44100, 0)}),
    [](const auto& info) { return std::string(info.param.name); });

struct WrongFormatCase {
    const char* name;
    media::StreamDescription description;
};

void PrintTo(const WrongFormatCase& c, std::ostream* os) { *os << c.name; }

class AudioFileWrongFormatTest : public AudioFileTest, public ::testing::WithParamInterface<WrongFormatCase> {};

// A buffer in another format must throw without advancing the position. The later count of exactly
// 1000 frames shows that none of the 100 refused frames reached the file and that the error didn't
// block further writes.
TEST_P(AudioFileWrongFormatTest, IsRefusedAndLeavesTheFileUsable)
{
    const fs::path path = folder / "a.wav";
    OpenFile out(path);
    AudioFile file = AudioFile::openForWriting(out.descriptor(), pcm(16, false, 44100, 2));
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

// Each description departs from 44100 Hz stereo interleaved 32-bit float in one respect: rate,
// channel count, sample type or planar layout. The file stores 16-bit integers, yet Int16 is
// refused, because buffers must match the processing format and not the stored one.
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
    OpenFile out(path);
    {
        AudioFile file = AudioFile::openForWriting(out.descriptor(), aac());
        writeTones(file, toneFrequencies(2), 44100);
    }
    EXPECT_TRUE(out.isOpen());
    EXPECT_GT(fs::file_size(path), 0u);
}

TEST_F(AudioFileTest, ADescriptorThatCantBeWrittenFailsInPlainWords)
{
    OpenFile out(folder / "read-only.wav", O_RDONLY);
    // Opening, writing and closing all run inside the action, since the test doesn't fix which of
    // them first touches the descriptor and fails.
    const std::optional<MediaError> failure = failureOf([&] {
        AudioFile file = AudioFile::openForWriting(out.descriptor(), pcm(16));
        writeTones(file, toneFrequencies(2), 44100);
        file.close();
    });
    ASSERT_TRUE(failure) << "saved through a descriptor open only for reading";
    EXPECT_EQ(failure->reason(), MediaError::Reason::writeFailed) << failure->detail();
    EXPECT_STREQ(failure->what(), "The audio file couldn’t be saved.");
}

class AudioFileDiskFullTest : public AudioFileTest, public ::testing::WithParamInterface<SettingsCase> {};

// Writes far more than the small disk holds. A write may report the failure or the data may still
// be waiting, so only close is required to fail; it must do so even if a write has already thrown.
TEST_P(AudioFileDiskFullTest, ReportsAFullDiskInPlainWordsAndNeverClosesAsComplete)
{
    // Declared first so that the AudioFile and the descriptor are gone before the disk object is
    // destroyed.
    writing::TinyDisk disk(folder / "disk");
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small tmpfs was refused (needs root or CAP_SYS_ADMIN)";
    const SettingsCase& c = GetParam();
    OpenFile out(disk.path() / "full");
    AudioFile file = AudioFile::openForWriting(out.descriptor(), c.settings);
    // 882000 frames of 16-bit stereo are about 3.5 MB, and even 20 seconds of AAC at 160000 bits
    // per second come to about 400 KB, well over 64 KiB.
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

// FLAC appears twice, with and without threads, so that a failure is also checked when frames are
// encoded on other threads than the caller's.
INSTANTIATE_TEST_SUITE_P(Formats, AudioFileDiskFullTest,
                         ::testing::Values(SettingsCase{"Wav", pcm(16)}, SettingsCase{"Aiff", pcm(24, true)},
                                           SettingsCase{"M4a", aac()}, SettingsCase{"Flac", encoded(Container::flac)},
                                           SettingsCase{"FlacOnThreads", onThreads(encoded(Container::flac), 4)},
                                           SettingsCase{"Mp3", encoded(Container::mp3)},
                                           SettingsCase{"Opus", encoded(Container::ogg)}),
                         [](const auto& info) { return std::string(info.param.name); });

class AudioFileCoverTest : public AudioFileTest, public ::testing::WithParamInterface<SettingsCase> {};

// A cover larger than an Ogg page (64 KiB) spans pages of the comment header;
// each format gives it back byte for byte.
TEST_P(AudioFileCoverTest, ALargeCoverComesBackWhole)
{
    AudioFileSettings settings = GetParam().settings;
    media::CoverArt cover;
    cover.width = 300;
    cover.height = 300;
    // 300000 bytes need at least five Ogg pages. The multiplier only spreads the index into
    // varied, repeatable bytes, so a lost or reordered piece shows in the comparison.
    cover.bytes.resize(300000);
    for (std::size_t i = 0; i < cover.bytes.size(); ++i)
        cover.bytes[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
    // FF D8 is how a JPEG begins; the bytes after it aren't a real picture, so the cover has to be
    // carried without being decoded.
    cover.bytes[0] = 0xFF;
    cover.bytes[1] = 0xD8;
    settings.identity.cover = cover;
    settings.identity.encoder = "TovoExtract";
    const fs::path path = folder / "covered";
    OpenFile out(path);
    AudioFile file = AudioFile::openForWriting(out.descriptor(), settings);
    const int rate = static_cast<int>(settings.sampleRate);
    writeTones(file, toneFrequencies(2), rate);
    file.close();

    const fixture::DecodedAudio audio = fixture::decodeAudioFile(path);
    // Exact even for MP3 and Opus, whose encoders add delay and padding that must be trimmed on
    // decoding.
    EXPECT_EQ(audio.frames(), rate) << "the cover cost samples";
    // FFmpeg presents an attached picture as a video stream.
    EXPECT_EQ(audio.videoStreams, 1);
    AVFormatContext* ctx = nullptr;
    ASSERT_GE(avformat_open_input(&ctx, path.c_str(), nullptr, nullptr), 0);
    avformat_find_stream_info(ctx, nullptr);
    // The picture is copied out because the stream's packet belongs to the context and is freed
    // when the input is closed.
    std::vector<std::uint8_t> back;
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        if (ctx->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC)
            back.assign(ctx->streams[i]->attached_pic.data,
                        ctx->streams[i]->attached_pic.data + ctx->streams[i]->attached_pic.size);
    avformat_close_input(&ctx);
    EXPECT_TRUE(back == cover.bytes);
}

INSTANTIATE_TEST_SUITE_P(Formats, AudioFileCoverTest,
                         ::testing::Values(SettingsCase{"Flac", encoded(Container::flac)},
                                           SettingsCase{"Mp3", encoded(Container::mp3)},
                                           SettingsCase{"Opus", encoded(Container::ogg)}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
