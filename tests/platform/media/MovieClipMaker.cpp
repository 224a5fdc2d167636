/*
 * Encodes generated frames with FFmpeg and muxes them into a movie file. makeMovieClip opens the
 * encoder and the container, then for each frame calls fill to paint it, sends it to the encoder
 * and lets drain move the finished packets into the file. A null frame at the end flushes the
 * encoder before the trailer is written. Writer holds the FFmpeg objects that these steps share
 * and releases them on every return path.
 */
#include "MovieClipMaker.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace zuvo::testing {
namespace {

struct Writer {
  AVFormatContext* out = nullptr;
  AVCodecContext* codec = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  bool opened = false;
  // The free calls accept null, so a Writer half filled at an early return is released too. The
  // file is closed before its context is freed, because pb is stored there; the stream goes with
  // the context.
  ~Writer() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    if (out) {
      if (opened) avio_closep(&out->pb);
      avformat_free_context(out);
    }
  }
};

// Takes packets until the encoder wants another frame (EAGAIN) or is fully flushed (EOF); both
// count as success. The packet is reused, since av_interleaved_write_frame takes over its contents
// and leaves it blank.
bool drain(Writer& w, AVStream* stream) {
  while (true) {
    const int r = avcodec_receive_packet(w.codec, w.packet);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) return false;
    // Every frame lasts one tick: a last frame without a duration falls outside the clip's edit list.
    if (w.packet->duration <= 0) w.packet->duration = 1;
    // The muxer may have changed the stream's time base while writing the header. From a codec
    // base of 1/10 to a stream base of 1/1000, pts 3 becomes 300.
    av_packet_rescale_ts(w.packet, w.codec->time_base, stream->time_base);
    w.packet->stream_index = stream->index;
    if (av_interleaved_write_frame(w.out, w.packet) < 0) return false;
  }
}

struct Yuv {
  std::uint8_t y, u, v;
};

// Integer BT.601 conversion to limited range: white gives 235, 128, 128 and pure red gives 82, 91,
// 240.
Yuv yuvOf(std::uint32_t rgb) {
  const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  return {static_cast<std::uint8_t>((66 * r + 129 * g + 25 * b + 128) / 256 + 16),
          static_cast<std::uint8_t>((-38 * r - 74 * g + 112 * b + 128) / 256 + 128),
          static_cast<std::uint8_t>((112 * r - 94 * g - 18 * b + 128) / 256 + 128)};
}

// Planar YUV of any chroma subsampling: the colour, with the top-left quarter white when marked.
void fill(AVFrame* f, std::uint32_t rgb, bool markTopLeft) {
  // The loops below need an 8-bit format with three separate planes, as they write one byte per
  // sample.
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
  const Yuv colour = yuvOf(rgb), white = yuvOf(0xFFFFFF);
  // Negating around the shift rounds up: width 17 at half resolution gives 9 chroma columns. A
  // plain shift gives 8 and would leave the last column unpainted.
  const int cw = -((-f->width) >> desc->log2_chroma_w), ch = -((-f->height) >> desc->log2_chroma_h);
  for (int plane = 0; plane < 3; ++plane) {
    const int w = plane == 0 ? f->width : cw, h = plane == 0 ? f->height : ch;
    for (int row = 0; row < h; ++row) {
      for (int col = 0; col < w; ++col) {
        const bool marked = markTopLeft && col < (w + 1) / 2 && row < (h + 1) / 2;
        const Yuv& p = marked ? white : colour;
        // Rows are linesize bytes apart, which can be more than the width because of alignment
        // padding.
        f->data[plane][row * f->linesize[plane] + col] = plane == 0 ? p.y : plane == 1 ? p.u : p.v;
      }
    }
  }
}

}  // namespace

bool makeMovieClip(const MovieClip& clip) {
  if (av_log_get_level() > AV_LOG_ERROR) av_log_set_level(AV_LOG_ERROR);  // no encoder statistics
  Writer w;
  const AVCodec* encoder = avcodec_find_encoder_by_name(clip.encoder.c_str());
  if (!encoder) return false;
  if (avformat_alloc_output_context2(&w.out, nullptr, clip.container.c_str(), clip.path.c_str()) < 0) return false;
  AVStream* stream = avformat_new_stream(w.out, nullptr);
  w.codec = avcodec_alloc_context3(encoder);
  if (!stream || !w.codec) return false;
  w.codec->width = clip.width;
  w.codec->height = clip.height;
  // One tick per frame, so the frame number serves directly as its pts.
  w.codec->time_base = AVRational{1, clip.framesPerSecond};
  w.codec->framerate = AVRational{clip.framesPerSecond, 1};
  w.codec->gop_size = clip.framesPerSecond;
  w.codec->pix_fmt = !clip.pixelFormat.empty() ? av_get_pix_fmt(clip.pixelFormat.c_str())
                     : clip.encoder == "mjpeg" ? AV_PIX_FMT_YUVJ420P
                                               : AV_PIX_FMT_YUV420P;
  if (w.codec->pix_fmt == AV_PIX_FMT_NONE) return false;
  w.codec->bit_rate = 400000;
  // Such containers keep the codec headers outside the packets. The flag has to be set before
  // avcodec_open2, which produces those headers for avcodec_parameters_from_context to copy.
  if (w.out->oformat->flags & AVFMT_GLOBALHEADER) w.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (clip.encoder == "libx264") av_opt_set(w.codec->priv_data, "preset", "ultrafast", 0);
  if (avcodec_open2(w.codec, encoder, nullptr) < 0) return false;
  if (avcodec_parameters_from_context(stream->codecpar, w.codec) < 0) return false;
  stream->time_base = w.codec->time_base;
  if (clip.rotation != 0) {
    auto* matrix = reinterpret_cast<std::int32_t*>(
        av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(std::int32_t)));
    if (!matrix) return false;
    av_display_rotation_set(matrix, clip.rotation);
  }
  if (avio_open(&w.out->pb, clip.path.c_str(), AVIO_FLAG_WRITE) < 0) return false;
  w.opened = true;
  AVDictionary* options = nullptr;
  if (clip.indexFirst) av_dict_set(&options, "movflags", "+faststart", 0);
  // Leaves the options it did not use in the dictionary, so that is freed before the result is
  // checked.
  const int header = avformat_write_header(w.out, &options);
  av_dict_free(&options);
  if (header < 0) return false;
  w.frame = av_frame_alloc();
  w.packet = av_packet_alloc();
  if (!w.frame || !w.packet) return false;
  w.frame->format = w.codec->pix_fmt;
  w.frame->width = clip.width;
  w.frame->height = clip.height;
  if (av_frame_get_buffer(w.frame, 0) < 0) return false;
  for (int i = 0; i < clip.frames; ++i) {
    // The encoder may still hold a reference to the previous picture; this copies the buffer in
    // that case, so painting cannot change a frame waiting to be encoded.
    if (av_frame_make_writable(w.frame) < 0) return false;
    // At 10 frames a second with three colours, frame 35 is in second 3 and takes colour 3 % 3 =
    // 0, the first again.
    const size_t second = static_cast<size_t>(i / clip.framesPerSecond);
    fill(w.frame, clip.colours.empty() ? 0x808080 : clip.colours[second % clip.colours.size()], clip.markTopLeft);
    w.frame->pts = i;
    if (avcodec_send_frame(w.codec, w.frame) < 0 || !drain(w, stream)) return false;
  }
  if (avcodec_send_frame(w.codec, nullptr) < 0 || !drain(w, stream)) return false;
  return av_write_trailer(w.out) == 0;
}

bool hasEncoder(const std::string& name) { return avcodec_find_encoder_by_name(name.c_str()) != nullptr; }

}  // namespace zuvo::testing
