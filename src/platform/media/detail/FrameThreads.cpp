#include "FrameThreads.h"

#include "FlacFrame.h"
#include "HandOff.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <system_error>

namespace media::detail {

namespace {

using R = FailureReason;

// Samples in one run handed to an encoder: long enough that the threads wake
// each other rarely, short enough that a few runs per encoder are little memory.
constexpr std::size_t jobBytes = 256 << 10;
// Runs queued or being encoded, per encoder, before write() waits for the oldest.
constexpr std::size_t jobsPerEncoder = 2;
// FFmpeg's FLAC encoder zeroes room for 8 channels of its largest block,
// whatever the file's: about 6 MiB resident each. A few encoders already keep
// ahead of the decoder that feeds them (one encodes at about half its speed).
constexpr int mostEncoders = 4;

} // namespace

struct FrameThreads::Job {
    std::vector<std::uint8_t> samples;
    int frames = 0;
    std::int64_t firstBlock = 0;
    bool last = false;
    // What the encoder made of it: the frames back to back, renumbered, and each one's size.
    std::vector<std::uint8_t> out;
    std::vector<std::uint32_t> sizes;
    std::optional<MediaError> failure;
    bool done = false;
};

struct FrameThreads::Worker {
    // This object's own encoder for the first worker, so that n threads open n encoders.
    FrameEncoder* encoder = nullptr;
    std::unique_ptr<FrameEncoder> own;
    std::int64_t blocks = 0; // the frames its encoder has numbered
};

FrameThreads::FrameThreads(const EncoderSettings& settings, int threads) : FrameEncoder(settings)
{
    block_ = context().frame_size;
    if (std::string_view(settings.name) != "flac" || block_ <= 0 || av_sample_fmt_is_planar(spec().format))
        throw MediaError(R::unsupportedFormat, "frame threads need FLAC of a fixed block");
    frameBytes_ = static_cast<std::size_t>(av_get_bytes_per_sample(spec().format))
                * static_cast<std::size_t>(spec().channels());
    const std::size_t blocks = std::max<std::size_t>(1, jobBytes / (static_cast<std::size_t>(block_) * frameBytes_));
    jobFrames_ = block_ * static_cast<int>(blocks);
    const int count = std::clamp(threads, 1, mostEncoders);
    inFlightLimit_ = jobsPerEncoder * static_cast<std::size_t>(count);
    packet_.reset(av_packet_alloc());
    if (!packet_)
        throw MediaError(R::noMemory);
    for (int i = 0; i < count; ++i) {
        auto worker = std::make_unique<Worker>();
        if (i == 0) {
            worker->encoder = this;
        } else {
            worker->own = std::make_unique<FrameEncoder>(settings);
            worker->encoder = worker->own.get();
        }
        workers_.push_back(std::move(worker));
    }
    try {
        for (const std::unique_ptr<Worker>& worker : workers_)
            threads_.emplace_back([this, w = worker.get()] {
                nameThisThread("tovo flac");
                run(*w);
            });
    } catch (const std::system_error& e) {
        stop();
        throw MediaError(R::noMemory, e.what());
    }
}

FrameThreads::~FrameThreads() { stop(); }

void FrameThreads::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& thread : threads_)
        if (thread.joinable())
            thread.join();
    threads_.clear();
}

void FrameThreads::run(Worker& worker)
{
    for (;;) {
        Job* job = nullptr;
        {
            std::unique_lock lock(mutex_);
            work_.wait(lock, [this] { return stopping_ || !todo_.empty(); });
            if (stopping_)
                return;
            job = todo_.front();
            todo_.pop_front();
        }
        try {
            encode(worker, *job);
        } catch (const MediaError& e) {
            job->failure = e;
        } catch (const std::bad_alloc&) {
            job->failure = MediaError(R::noMemory);
        }
        {
            std::lock_guard lock(mutex_);
            job->done = true;
        }
        done_.notify_one();
    }
}

void FrameThreads::encode(Worker& worker, Job& job)
{
    // The worker's encoder numbers its frames from its own first; a run
    // belongs firstBlock frames into the stream.
    const std::int64_t shift = job.firstBlock - worker.blocks;
    job.out.clear();
    job.sizes.clear();
    auto keep = [&](AVPacket& packet) {
        if (packet.size <= 0)
            return; // the encoder's own closing STREAMINFO, of its frames alone
        const std::size_t before = job.out.size();
        if (!appendRenumberedFlacFrame(packet.data, static_cast<std::size_t>(packet.size), shift, job.out))
            throw MediaError(R::encodingFailed, "the encoder made a frame that can’t be renumbered");
        job.sizes.push_back(static_cast<std::uint32_t>(job.out.size() - before));
    };
    const std::uint8_t* planes[] = {job.samples.data()};
    // Qualified: the first worker's encoder is this object's own, whose write() is this class's.
    worker.encoder->FrameEncoder::write(planes, job.frames, keep);
    if (job.last)
        worker.encoder->FrameEncoder::finish(keep);
    worker.blocks += (job.frames + block_ - 1) / block_;
}

void FrameThreads::checkUsable() const
{
    if (failure_)
        throw *failure_;
    if (finished_)
        throw MediaError(R::encodingFailed, "the encoder has already finished");
}

std::unique_ptr<FrameThreads::Job> FrameThreads::freshJob()
{
    std::unique_ptr<Job> job;
    if (!spare_.empty()) {
        job = std::move(spare_.back());
        spare_.pop_back();
    } else {
        job = std::make_unique<Job>();
        job->samples.reserve(static_cast<std::size_t>(jobFrames_) * frameBytes_);
    }
    job->samples.clear();
    job->frames = 0;
    job->failure.reset();
    job->done = false;
    return job;
}

void FrameThreads::write(const std::uint8_t* const* planes, int frames, const PacketSink& sink)
{
    checkUsable();
    const std::uint8_t* in = planes[0];
    while (frames > 0) {
        if (!filling_)
            filling_ = freshJob();
        const int n = std::min(frames, jobFrames_ - filling_->frames);
        const std::size_t bytes = static_cast<std::size_t>(n) * frameBytes_;
        filling_->samples.insert(filling_->samples.end(), in, in + bytes);
        std::size_t hashed = 0;
        const std::uint8_t* forMd5 = FlacStreamSummary::hashedBytes(
            spec().format, in, static_cast<std::size_t>(n) * static_cast<std::size_t>(spec().channels()), hashScratch_,
            hashed);
        summary_.hash(forMd5, hashed);
        filling_->frames += n;
        in += bytes;
        frames -= n;
        if (filling_->frames == jobFrames_)
            submit(false, sink);
    }
}

void FrameThreads::submit(bool last, const PacketSink& sink)
{
    drain(false, sink);
    while (inFlight_.size() >= inFlightLimit_)
        drain(true, sink);
    Job* job = filling_.get();
    job->firstBlock = submitted_ / block_;
    job->last = last;
    submitted_ += job->frames;
    inFlight_.push_back(std::move(filling_));
    {
        std::lock_guard lock(mutex_);
        todo_.push_back(job);
    }
    work_.notify_one();
}

void FrameThreads::drain(bool wait, const PacketSink& sink)
{
    while (!inFlight_.empty()) {
        Job& head = *inFlight_.front();
        {
            std::unique_lock lock(mutex_);
            if (!head.done) {
                if (!wait)
                    return;
                done_.wait(lock, [&] { return head.done; });
            }
        }
        wait = false;
        if (head.failure) {
            failure_ = head.failure;
            throw *failure_;
        }
        try {
            handOn(head, sink);
        } catch (const MediaError& e) {
            failure_ = e;
            throw;
        }
        spare_.push_back(std::move(inFlight_.front()));
        inFlight_.pop_front();
    }
}

void FrameThreads::handOn(const Job& job, const PacketSink& sink)
{
    const std::uint8_t* frame = job.out.data();
    std::int64_t left = job.frames;
    for (const std::uint32_t size : job.sizes) {
        const std::int64_t samples = std::min<std::int64_t>(left, block_);
        left -= samples;
        summary_.tally.frame(size);
        summary_.tally.samples += samples;
        if (av_new_packet(packet_.get(), static_cast<int>(size)) < 0)
            throw MediaError(R::noMemory);
        std::memcpy(packet_->data, frame, size);
        packet_->pts = handedOn_;
        packet_->dts = handedOn_;
        packet_->duration = samples;
        handedOn_ += samples;
        frame += size;
        sink(*packet_);
        av_packet_unref(packet_.get());
    }
    if (left != 0)
        throw MediaError(R::encodingFailed, "the encoder made fewer frames than it was given");
}

void FrameThreads::finish(const PacketSink& sink)
{
    checkUsable();
    finished_ = true;
    if (filling_ && filling_->frames > 0)
        submit(true, sink);
    while (!inFlight_.empty())
        drain(true, sink);
    stop();
    // The encoder's last word: a packet without audio that carries the final STREAMINFO.
    const AVCodecContext& encoder = context();
    const std::vector<std::uint8_t> info =
        summary_.streamInfo(encoder.extradata, static_cast<std::size_t>(std::max(encoder.extradata_size, 0)));
    std::uint8_t* side = av_packet_new_side_data(packet_.get(), AV_PKT_DATA_NEW_EXTRADATA, info.size());
    if (!side)
        throw MediaError(R::noMemory);
    std::memcpy(side, info.data(), info.size());
    packet_->pts = handedOn_;
    packet_->dts = handedOn_;
    packet_->duration = 0;
    sink(*packet_);
    av_packet_unref(packet_.get());
}

} // namespace media::detail
