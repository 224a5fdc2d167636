/*
 * Copies a movie's audio and video packets into a 3GPP container without decoding them.
 * exportPassthrough3gp() has remux() write to a ".partial" name beside the target and renames that
 * file into place on success, so the target name appears only with a finished file. The
 * asynchronous form runs the same function on a background queue, and removeUnfinishedExports()
 * finds leftovers by the same ".partial" extension, so the two must agree on it.
 */
#include "platform/media/MovieExportSession.h"

#include <cstdint>
#include <cstring>
#include <system_error>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/foundation/AtomicFile.h"
#include "platform/media/FfmpegLog.h"
#include "platform/runloop/Thread.h"

namespace zuvo::platform::media {
namespace {

// Owns the FFmpeg objects of one remux, so that each early return in remux() frees what was made
// up to then.
struct Remux {
  AVFormatContext* in = nullptr;
  AVFormatContext* out = nullptr;
  AVPacket* packet = nullptr;
  bool outOpen = false;

  ~Remux() {
    av_packet_free(&packet);
    if (out) {
      // Freeing the output context does not close its file, so the file is closed first, while
      // `pb` can still be reached.
      if (outOpen) avio_closep(&out->pb);
      avformat_free_context(out);
    }
    avformat_close_input(&in);
  }
};

// False only when memory runs out. A stream without a matrix, or with one that is not nine 32-bit
// values (36 bytes), is exported without it.
bool copyDisplayMatrix(const AVStream& in, AVStream& out) {
  size_t size = 0;
  const std::uint8_t* matrix = av_stream_get_side_data(&in, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (!matrix || size != 9 * sizeof(std::int32_t)) return true;
  std::uint8_t* copy = av_stream_new_side_data(&out, AV_PKT_DATA_DISPLAYMATRIX, size);
  if (!copy) return false;
  std::memcpy(copy, matrix, size);
  return true;
}

bool remux(const std::filesystem::path& source, const std::filesystem::path& target) {
  Remux r;
  if (avformat_open_input(&r.in, source.c_str(), nullptr, nullptr) < 0) return false;
  if (avformat_find_stream_info(r.in, nullptr) < 0) return false;
  if (avformat_alloc_output_context2(&r.out, nullptr, "3gp", target.c_str()) < 0 || !r.out) return false;
  // Input stream index -> output stream index; -1 for streams the export leaves out (data, subtitles).
  std::vector<int> map(r.in->nb_streams, -1);
  // Output indices have no gaps: input streams video, data, audio give the map {0, -1, 1}.
  int outputs = 0;
  for (unsigned i = 0; i < r.in->nb_streams; ++i) {
    const AVCodecParameters* par = r.in->streams[i]->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    AVStream* s = avformat_new_stream(r.out, nullptr);
    if (!s || avcodec_parameters_copy(s->codecpar, par) < 0) return false;
    // The tag belongs to the source container; zero lets the 3GPP muxer choose its own for the
    // codec.
    s->codecpar->codec_tag = 0;
    // Only a hint: writing the header may change the output's time base, so the packet loop reads
    // it again from the stream.
    s->time_base = r.in->streams[i]->time_base;
    // The display matrix (a phone's portrait video is stored turned) travels with the stream.
    if (!copyDisplayMatrix(*r.in->streams[i], *s)) return false;
    map[i] = outputs++;
  }
  if (outputs == 0) return false;
  if (avio_open(&r.out->pb, target.c_str(), AVIO_FLAG_WRITE) < 0) return false;
  r.outOpen = true;
  // The container refuses codecs it cannot carry here.
  if (avformat_write_header(r.out, nullptr) < 0) return false;
  r.packet = av_packet_alloc();
  if (!r.packet) return false;
  while (av_read_frame(r.in, r.packet) >= 0) {
    const int index = r.packet->stream_index;
    if (index < 0 || static_cast<size_t>(index) >= map.size() || map[index] < 0) {
      av_packet_unref(r.packet);
      continue;
    }
    AVStream* in = r.in->streams[index];
    AVStream* out = r.out->streams[map[index]];
    av_packet_rescale_ts(r.packet, in->time_base, out->time_base);
    r.packet->stream_index = map[index];
    // The byte position in the source means nothing in the new file; -1 says unknown.
    r.packet->pos = -1;
    const int written = av_interleaved_write_frame(r.out, r.packet);  // takes the packet's data
    if (written < 0) return false;
  }
  // The trailer completes the file's index, so the export counts as made only when this succeeds
  // too.
  return av_write_trailer(r.out) == 0;
}

}  // namespace

bool MovieExportSession::exportPassthrough3gp(const std::filesystem::path& source,
                                              const std::filesystem::path& target) {
  quietFfmpegLog();
  std::filesystem::path partial = target;
  partial += ".partial";
  const bool ok = remux(source, partial);
  std::error_code ec;
  if (ok) std::filesystem::rename(partial, target, ec);
  if (!ok || ec) {
    // Covers a failed remux and a failed rename alike; a partial file that was never created is no
    // error here.
    std::filesystem::remove(partial, ec);
    return false;
  }
  return true;
}

size_t MovieExportSession::removeUnfinishedExports(const std::filesystem::path& folder) {
  return AtomicFile::removeLeftovers(
      folder, [](std::string_view name) { return std::filesystem::path(name).extension() == ".partial"; });
}

void MovieExportSession::exportAsynchronously(std::filesystem::path source, std::filesystem::path target,
                                              std::function<void(bool ok)> completion) {
  WorkQueue::global(WorkQueue::Priority::Background)
      .async([source = std::move(source), target = std::move(target), completion = std::move(completion)] {
        const bool ok = exportPassthrough3gp(source, target);
        if (completion) completion(ok);
      });
}

}  // namespace zuvo::platform::media
