#include "AudioJob.h"
#include "AudioKind.h"
#include "AudioQuality.h"
#include "AudioResult.h"
#include "AudioSettings.h"
#include "ToolError.h"
#include "VideoExtensions.h"

#include <gtest/gtest.h>

#include <regex>

TEST(AudioKind, RawValuesExtensionsAndOrder)
{
    ASSERT_EQ(AudioKind::allCases.size(), 6u);
    EXPECT_EQ(AudioKind::allCases[0], AudioKind::m4a);
    EXPECT_EQ(AudioKind::allCases[1], AudioKind::wav);
    EXPECT_EQ(AudioKind::allCases[2], AudioKind::aiff);
    // The formats added later come after the first three, as the picker lists them.
    EXPECT_EQ(AudioKind::allCases[3], AudioKind::flac);
    EXPECT_EQ(AudioKind::allCases[4], AudioKind::mp3);
    EXPECT_EQ(AudioKind::allCases[5], AudioKind::opus);
    EXPECT_EQ(AudioKind(AudioKind::opus).rawValue(), "Opus");
    EXPECT_EQ(AudioKind(AudioKind::opus).ext(), "opus");
    EXPECT_EQ(AudioKind(AudioKind::flac).ext(), "flac");
    EXPECT_EQ(AudioKind(AudioKind::mp3).ext(), "mp3");
    EXPECT_EQ(AudioKind(AudioKind::m4a).rawValue(), "M4A");
    EXPECT_EQ(AudioKind(AudioKind::aiff).ext(), "aiff");
    EXPECT_EQ(AudioKind(AudioKind::wav).ext(), "wav");
}

TEST(AudioKind, ConstructionFromRawValueIsExact)
{
    EXPECT_EQ(AudioKind::fromRawValue("WAV"), AudioKind::wav);
    EXPECT_EQ(AudioKind::fromRawValue("AIFF"), AudioKind::aiff);
    for (const char* text : {"wav", "Wav", "AIF", "", "M4A "})
        EXPECT_FALSE(AudioKind::fromRawValue(text).has_value()) << text;
}

TEST(AudioQuality, BitRatesNamesAndOrder)
{
    ASSERT_EQ(AudioQuality::allCases.size(), 5u);
    EXPECT_EQ(AudioQuality::allCases[4], AudioQuality::speech);
    EXPECT_EQ(AudioQuality::fromRawValue("Speech"), AudioQuality::speech);
    EXPECT_EQ(AudioQuality(AudioQuality::speech).bitRate(), 64000);
    EXPECT_EQ(AudioQuality::allCases[0].bitRate(), 96000);
    EXPECT_EQ(AudioQuality::allCases[1].bitRate(), 160000);
    EXPECT_EQ(AudioQuality::allCases[2].bitRate(), 256000);
    EXPECT_EQ(AudioQuality::fromRawValue("High"), AudioQuality::high);
    EXPECT_FALSE(AudioQuality::fromRawValue("high").has_value());
    EXPECT_EQ(AudioQuality(AudioQuality::standard).rawValue(), "Standard");
    EXPECT_EQ(AudioQuality::allCases[3], AudioQuality::original);
    EXPECT_EQ(AudioQuality::fromRawValue("Original"), AudioQuality::original);
    EXPECT_EQ(AudioQuality(AudioQuality::original).bitRate(), 256000);
}

TEST(AudioSettings, Defaults)
{
    AudioSettings settings;
    EXPECT_EQ(settings.kind, AudioKind::m4a);
    EXPECT_EQ(settings.quality, AudioQuality::standard);
    EXPECT_EQ(settings.rate, 44100);
    EXPECT_EQ(settings.bits, 16);
}

TEST(AudioJob, IdentityIsFreshPerJobAndKeptByCopies)
{
    AudioJob a("/videos/clip.mov");
    AudioJob b("/videos/clip.mov");
    AudioJob copy = a;
    EXPECT_NE(a.id(), b.id());
    EXPECT_EQ(copy.id(), a.id());
    EXPECT_TRUE(std::regex_match(a.id().text(), std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << a.id().text();
    EXPECT_EQ(a.duration, 0);
    EXPECT_TRUE(a.tracks.empty());
    EXPECT_EQ(a.track, 0);
    EXPECT_FALSE(a.issue.has_value());

    AudioResult r1("clip.mov"), r2("clip.mov");
    EXPECT_NE(r1.id(), r2.id());
    EXPECT_FALSE(r1.output.has_value());
}

TEST(ToolError, DescriptionIsTheMessage)
{
    ToolError error("Couldn’t start AAC encoding.", media::FailureReason::encodingFailed);
    EXPECT_STREQ(error.what(), "Couldn’t start AAC encoding.");
    EXPECT_EQ(ToolError(media::FailureReason::noAudio).message(), "This video has no audio");
}

TEST(VideoExtensions, AcceptedInAnyLetterCase)
{
    struct Case { const char* name; bool accepted; };
    for (auto [name, accepted] : {Case{"clip.mp4", true}, Case{"clip.MOV", true}, Case{"clip.Mp4", true},
                                  Case{"a.b.m4v", true}, Case{"clip.mkv", false}, Case{"clip.avi", false},
                                  Case{"clip", false}, Case{"clip.", false}, Case{"mov", false}})
        EXPECT_EQ(isVideoExtension(name), accepted) << name;
}
