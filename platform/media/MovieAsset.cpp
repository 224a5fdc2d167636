/*
 * Decodes the video stream of a movie, opened by path or from bytes in memory, into upright images
 * with their times. Both ways of opening fill an Impl and end in openCodec, which picks the
 * stream, checks its picture size and readies the decoder. Frames then come from decodeNext, which
 * feeds packets until the decoder yields a picture, and convert. nextFrame, stillAt and rewind
 * share one read position and one decoder, so taking a still also moves the place where nextFrame
 * goes on.
 */
#include "platform/media/MovieAsset.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/media/FfmpegLog.h"
#include "platform/media/MovieFrameConverter.h"

namespace zuvo::platform::media {

// Owns the FFmpeg objects, so an open that fails halfway just returns and the destructor frees
// what was made. The I/O context keeps a raw pointer to this struct, which therefore must not move
// while that context lives.
struct MovieAsset::Impl {
  // Memory input: the bytes and the read position of the custom I/O context.
  std::vector<std::uint8_t> bytes;
  // Stays between 0 and bytes.size(), which seekBytes enforces; the subtraction in readBytes
  // relies on it.
  size_t position = 0;
  // Null when the movie was opened by path.
  AVIOContext* io = nullptr;

  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  MovieFrameConverter converter;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  int stream = -1;
  // Input has run out and the decoder was told so; it now only hands back the frames it still
  // holds.
  bool flushing = false;
  bool ended = false;

  // The format goes before the I/O context it reads through. The buffer is freed through io
  // because FFmpeg may have replaced the one first given, and avio_context_free does not free it.
  ~Impl() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
  }

  // Gives what is left when less than asked: with 7232 bytes left and 32768 wanted it returns
  // 7232, then AVERROR_EOF on the next call.
  static int readBytes(void* opaque, std::uint8_t* buf, int size) {
    auto* self = static_cast<Impl*>(opaque);
    const size_t left = self->bytes.size() - self->position;
    if (left == 0) return AVERROR_EOF;
    const size_t n = std::min(left, static_cast<size_t>(size));
    std::memcpy(buf, self->bytes.data() + self->position, n);
    self->position += n;
    return static_cast<int>(n);
  }

  static std::int64_t seekBytes(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<Impl*>(opaque);
    const auto size = static_cast<std::int64_t>(self->bytes.size());
    // A question about the length; the position must not move.
    if (whence == AVSEEK_SIZE) return size;
    std::int64_t target;
    switch (whence & ~AVSEEK_FORCE) {
      case SEEK_SET: target = offset; break;
      case SEEK_CUR: target = static_cast<std::int64_t>(self->position) + offset; break;
      case SEEK_END: target = size + offset; break;
      default: return -1;
    }
    // The very end is a valid target; the next read there reports the end.
    if (target < 0 || target > size) return -1;
    self->position = static_cast<size_t>(target);
    return target;
  }

  bool openCodec(const ImageLimits& limits) {
    // A bounded look at the start of the file is enough to find the streams.
    format->probesize = 8 << 20;
    format->max_analyze_duration = 5 * AV_TIME_BASE;
    if (avformat_find_stream_info(format, nullptr) < 0) return false;
    const AVCodec* decoder = nullptr;
    stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream < 0 || !decoder) return false;
    const AVCodecParameters* par = format->streams[stream]->codecpar;
    const long long w = par->width, h = par->height;
    // The factors are long long, so the product cannot overflow an int. With the default limits
    // 8192 x 8192 passes each side but is refused at 67108864 pixels. scaleDown has no effect
    // here.
    if (w <= 0 || h <= 0 || w > limits.maxDimension || h > limits.maxDimension || w * h > limits.maxPixels) {
      return false;
    }
    codec = avcodec_alloc_context3(decoder);
    if (!codec || avcodec_parameters_to_context(codec, par) < 0) return false;
    codec->thread_count = 1;
    // The decoder may not change the picture size beyond what was checked.
    codec->max_pixels = limits.maxPixels;
    if (avcodec_open2(codec, decoder, nullptr) < 0) return false;
    // A phone's portrait video is stored landscape with a display matrix that turns it.
    size_t matrixSize = 0;
    const std::uint8_t* matrix =
        av_stream_get_side_data(format->streams[stream], AV_PKT_DATA_DISPLAYMATRIX, &matrixSize);
    if (matrix && matrixSize >= 9 * sizeof(std::int32_t)) {
      std::int32_t values[9];
      std::memcpy(values, matrix, sizeof values);
      converter.setQuarterTurns(MovieFrameConverter::quarterTurnsOfDisplayMatrix(values));
    }
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    return frame && packet;
  }

  // Decodes the next frame into `frame`; false at the end or on an error.
  bool decodeNext() {
    while (true) {
      const int got = avcodec_receive_frame(codec, frame);
      if (got == 0) return true;
      // EAGAIN means that the decoder needs another packet before it can give a picture.
      if (got != AVERROR(EAGAIN)) return false;
      if (flushing) return false;
      const int read = av_read_frame(format, packet);
      if (read < 0) {
        // A read error is treated like the end of the file: the null packet makes the decoder
        // release its delayed frames.
        flushing = true;
        if (avcodec_send_packet(codec, nullptr) < 0) return false;
        continue;
      }
      if (packet->stream_index == stream) {
        const int sent = avcodec_send_packet(codec, packet);
        av_packet_unref(packet);
        // A damaged packet is passed over, so decoding goes on with the following ones.
        if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) return false;
      } else {
        av_packet_unref(packet);
      }
    }
  }

  std::optional<ui::Image> convert() { return converter.convert(*frame, codec->max_pixels); }

  // Seconds since the stream's start: with a time base of 1/600, a start of 1200 and a timestamp
  // of 1500 this gives 0.5. A frame without a timestamp counts as 0.
  double frameSeconds() const {
    const std::int64_t pts = frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) return 0;
    const AVStream* s = format->streams[stream];
    const std::int64_t start = s->start_time == AV_NOPTS_VALUE ? 0 : s->start_time;
    return std::max(0.0, double(pts - start) * av_q2d(s->time_base));
  }
};

// Needs an Impl whose openCodec succeeded, since it indexes the chosen stream. The container's
// duration is preferred to the stream's, and both become milliseconds: 12345678 microseconds give
// 12346/1000.
MovieAsset::MovieAsset(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
  const AVFormatContext* f = impl_->format;
  const AVStream* s = f->streams[impl_->stream];
  if (f->duration != AV_NOPTS_VALUE && f->duration > 0) {
    duration_ = {av_rescale(f->duration, 1000, AV_TIME_BASE), 1000};
  } else if (s->duration != AV_NOPTS_VALUE && s->duration > 0) {
    duration_ = {av_rescale_q(s->duration, s->time_base, AVRational{1, 1000}), 1000};
  }
}

MovieAsset::~MovieAsset() = default;

std::unique_ptr<MovieAsset> MovieAsset::open(const std::filesystem::path& path, const ImageLimits& limits) {
  quietFfmpegLog();
  auto impl = std::make_unique<Impl>();
  if (avformat_open_input(&impl->format, path.c_str(), nullptr, nullptr) < 0) return nullptr;
  if (!impl->openCodec(limits)) return nullptr;
  return std::unique_ptr<MovieAsset>(new MovieAsset(std::move(impl)));
}

std::unique_ptr<MovieAsset> MovieAsset::openBytes(std::span<const std::uint8_t> bytes, const ImageLimits& limits) {
  quietFfmpegLog();
  if (bytes.empty()) return nullptr;
  auto impl = std::make_unique<Impl>();
  // A copy, so the caller's bytes need not outlive this call.
  impl->bytes.assign(bytes.begin(), bytes.end());
  constexpr int kBuffer = 32 * 1024;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBuffer));
  if (!buffer) return nullptr;
  impl->io = avio_alloc_context(buffer, kBuffer, 0, impl.get(), &Impl::readBytes, nullptr, &Impl::seekBytes);
  if (!impl->io) {
    // No Impl owns the buffer yet, so it is freed by hand.
    av_free(buffer);
    return nullptr;
  }
  impl->format = avformat_alloc_context();
  if (!impl->format) return nullptr;
  impl->format->pb = impl->io;
  // Keeps FFmpeg from closing the I/O context, which Impl frees itself.
  impl->format->flags |= AVFMT_FLAG_CUSTOM_IO;
  if (avformat_open_input(&impl->format, nullptr, nullptr, nullptr) < 0) return nullptr;  // frees format
  if (!impl->openCodec(limits)) return nullptr;
  return std::unique_ptr<MovieAsset>(new MovieAsset(std::move(impl)));
}

// An odd number of quarter turns swaps the sides: 1920 x 1080 stored with one turn reports 1080
// wide and 1920 high.
int MovieAsset::width() const {
  return impl_->converter.quarterTurns() % 2 ? impl_->codec->height : impl_->codec->width;
}
int MovieAsset::height() const {
  return impl_->converter.quarterTurns() % 2 ? impl_->codec->width : impl_->codec->height;
}

bool MovieAsset::rewind() {
  Impl& m = *impl_;
  if (av_seek_frame(m.format, m.stream, m.format->streams[m.stream]->start_time == AV_NOPTS_VALUE
                                            ? 0
                                            : m.format->streams[m.stream]->start_time,
                    AVSEEK_FLAG_BACKWARD) < 0) {
    // Some inputs cannot seek; reading on from where we are is all that is left.
    if (m.flushing) return false;
  }
  // Drops frames from the old position and ends draining; after the null packet the decoder takes
  // no new packets until flushed.
  avcodec_flush_buffers(m.codec);
  m.flushing = false;
  m.ended = false;
  return true;
}

// Gives the first frame decoded after seeking back to a keyframe, so it can be earlier than asked:
// with keyframes at 0 and 2 seconds, 3.5 gives the one at 2.
std::optional<ui::Image> MovieAsset::stillAt(double seconds) {
  Impl& m = *impl_;
  const AVStream* s = m.format->streams[m.stream];
  const std::int64_t start = s->start_time == AV_NOPTS_VALUE ? 0 : s->start_time;
  const std::int64_t target = start + static_cast<std::int64_t>(seconds / av_q2d(s->time_base));
  av_seek_frame(m.format, m.stream, target, AVSEEK_FLAG_BACKWARD);
  avcodec_flush_buffers(m.codec);
  m.flushing = false;
  m.ended = false;
  if (!m.decodeNext()) return std::nullopt;
  return m.convert();
}

std::optional<MovieAsset::Frame> MovieAsset::nextFrame() {
  Impl& m = *impl_;
  if (m.ended) return std::nullopt;
  if (!m.decodeNext()) {
    m.ended = true;
    return std::nullopt;
  }
  auto image = m.convert();
  if (!image) return std::nullopt;
  return Frame{std::move(*image), m.frameSeconds()};
}

std::optional<MovieDuration> MovieAsset::durationOfFile(const std::filesystem::path& path) {
  auto asset = open(path);
  if (!asset) return std::nullopt;
  return asset->duration();
}

std::optional<ui::Image> MovieAsset::stillOfFile(const std::filesystem::path& path, double seconds) {
  auto asset = open(path);
  if (!asset) return std::nullopt;
  return asset->stillAt(seconds);
}

}  // namespace zuvo::platform::media
