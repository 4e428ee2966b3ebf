#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fixture {

// flac, mp3 and opus: FFmpeg's own FLAC encoder, LAME and libopus (Opus at 48 kHz only).
enum class Codec { aac, pcm_s16be, pcm_s16le, pcm_s24be, pcm_s24le, pcm_f32be, pcm_f32le, alac, flac, mp3, opus };

// What each channel of a track holds: its steady tone, or that tone with what
// makes an AAC encoder work hard: a click every 0.37 s (short windows), a
// glide up an octave and back every 2 s, and 50 ms of noise every 1.1 s;
// or the steady tone with a full-scale click (one sample of ±0.99) every
// clickSeconds, whose peaks a loudness gain would lift past any ceiling while
// adding next to nothing to the loudness; or noise, white through a low-pass
// at about 3 kHz, a different draw on every channel: its dense peaks make a
// limiter and a lossy encoder work hardest at once.
enum class Content { tone, varied, clicks, noise };

// Members without a default value carry an empty {} so that designated
// initializers such as {.codec = Codec::pcm_s16be} compile warning-free with GCC.
struct AudioTrackSpec {
    Codec codec = Codec::aac;
    int channels = 2;
    int sampleRate = 48000;
    std::string language{};          // "" = no language tag written; e.g. "eng", "fre", "und"
    std::vector<double> frequencies{}; // one per channel; empty = toneFrequency(trackIndex, channel)
    double amplitude = 0.5;
    // FFmpeg's name of the channel layout ("3.0", "5.1(side)", "7.1"); "" takes
    // the encoder's first layout of that count (FFmpeg's default for PCM), and
    // "unknown" leaves the positions unstated, as a layout beyond 8 channels is.
    std::string layout{};
    // Seconds by which the track starts after the movie does: the muxer puts an
    // empty edit in front of it, so the track gets an edit list of two entries.
    double delay = 0.0;
    Content content = Content::tone;
    // Content::clicks only: seconds from one click to the next.
    double clickSeconds = 2.0;
    // Seconds [first, second) in which the content plays 20 dB louder (held
    // under full scale): one loud moment. Empty: none.
    std::optional<std::pair<double, double>> louder{};
    // AAC only: whether the encoder may code noise-like bands as noise. Their
    // decoder draws from a random state carried through the whole track, so
    // such a track decodes differently once read from a point in its middle.
    bool noiseSubstitution = true;
    // AAC only: bits per second; 0 keeps the fixture's usual rate.
    std::int64_t bitRate = 0;
};

struct MovieSpec {
    bool video = true; // a 64x64 MPEG-4 video track at 10 fps, stored before the audio tracks
    double seconds = 1.0;
    std::vector<AudioTrackSpec> audio{};
    // The muxer's "movflags", e.g. "frag_keyframe+empty_moov" for a fragmented
    // movie or "faststart" for the index in front; "" keeps its defaults.
    std::string movflags{};
    // B-frames between the video's reference frames: they are stored out of
    // presentation order, which gives the track composition offsets (ctts).
    int bFrames = 0;
    // Start times in seconds of chapters titled "Chapter 1", "Chapter 2"...,
    // each lasting until the next; the muxer stores them as a text track.
    std::vector<double> chapters{};
    // The movie's own tags, FFmpeg's keys: "title", "artist", "album",
    // "album_artist", "composer", "date", "comment", "genre", "copyright",
    // "creation_time" (ISO 8601, which also sets the movie header's time).
    std::vector<std::pair<std::string, std::string>> tags{};
    // A 32x24 JPEG cover picture, stored as an attached picture.
    bool cover = false;
};

// The cover picture writeMovie stores when asked: a JPEG of one colour.
std::vector<std::uint8_t> coverJpeg();

// Writes a real movie with one sine tone per audio channel; every audio track
// holds exactly round(seconds * sampleRate) frames.
//
// The muxer follows the extension, ignoring case: .mp4 -> "mp4", .m4v -> "ipod",
// anything else (.mov, a misleading .mkv, no extension) -> "mov".
// FFmpeg 5.1 stores PCM only in "mov"; asking another muxer for it throws
// std::runtime_error naming the codec and muxer. Any failure removes the partial
// file. FFmpeg never reads any part of the name as a protocol, so spaces,
// colons ("a:b.mov") and non-UTF-8 bytes are safe.
// Throws std::invalid_argument for seconds <= 0, a movie without tracks, a
// track whose channels, frequencies or amplitude (0..1) make no sense, including
// a tone at or above the track's Nyquist frequency, a negative delay or B-frame
// count, or chapters out of order or outside the movie; std::runtime_error for
// movflags the muxer doesn't know.
//
// With 6 or 8 AAC channels the layout is the usual 5.1 / 7.1, and FFmpeg's
// encoder codes channel 3 as LFE, which keeps only low tones (60 Hz survives,
// toneFrequency's 900 Hz does not): give that channel an explicit low frequency
// when its content matters.
void writeMovie(const std::filesystem::path& path, const MovieSpec& spec);

// 300 + 200 * channel + 1700 * track Hz.
// For tracks 0..3 and channels 0..7 this gives 32 distinct tones from 300 Hz to
// 6800 Hz, at least 200 Hz apart within a track and 300 Hz across tracks, so a
// decoded channel names its source. Throws std::out_of_range for a negative
// index, a channel above 7 (it would collide with the next track) or a tone at
// or above 8 kHz.
double toneFrequency(int track, int channel);

} // namespace fixture
