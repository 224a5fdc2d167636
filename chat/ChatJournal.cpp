/*
 * Extends a chat archive with records flushed to disk and reads them back, accepting a journal
 * only when the mark in its header equals the archive's own. append writes that mark at offset 0
 * and parse compares it, so both need the mark of the same archive. The length append returns, or
 * the goodBytes of a parse, is the offset for the next append. Nothing is remembered between
 * calls, so the caller carries that offset and orders the calls on one path.
 */
#include "chat/ChatJournal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "chat/ChatArchive.h"
#include "platform/base/Log.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/KeyedArchive.h"

namespace zuvo {
namespace {

constexpr std::string_view kTag = "ChatJournal";
constexpr std::uint8_t kMagic[4] = {'Z', 'V', 'C', 'J'};
constexpr std::uint16_t kVersion = 1;

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size, std::uint64_t offset) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(offset));
    // A signal before any byte was written is no failure; a short write goes round again with the
    // rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

}  // namespace

std::filesystem::path ChatJournal::pathFor(const std::filesystem::path& archivePath) {
  // Appended to the whole name, extension included: "a.chat" gives "a.chat.journal".
  std::filesystem::path p = archivePath;
  p += ".journal";
  return p;
}

std::optional<ChatJournal::ArchiveMark> ChatJournal::markOf(std::span<const std::uint8_t> archiveBytes) {
  if (archiveBytes.size() < platform::KeyedArchive::kHeaderSize) return std::nullopt;
  ArchiveMark mark;
  std::memcpy(mark.data(), archiveBytes.data() + 6, mark.size());
  return mark;
}

std::optional<std::uint64_t> ChatJournal::append(const std::filesystem::path& journalPath, const ArchiveMark& mark,
                                                 std::uint64_t offset, std::span<const std::uint8_t> record) {
  std::vector<std::uint8_t> start;
  if (offset == 0) {
    start.assign(kMagic, kMagic + 4);
    start.push_back(static_cast<std::uint8_t>(kVersion >> 8));
    start.push_back(static_cast<std::uint8_t>(kVersion & 0xff));
    start.insert(start.end(), mark.begin(), mark.end());
  }
  // No O_TRUNC, since the records before offset must survive, and no O_APPEND, with which Linux
  // pwrite ignores its offset.
  const int fd = ::open(journalPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    platform::logError(kTag, "cannot open " + journalPath.string() + ": " + std::strerror(errno));
    return std::nullopt;
  }
  std::string failure;
  // Cut before writing, so that remains of a damaged longer record cannot follow a shorter new
  // one.
  if (::ftruncate(fd, static_cast<off_t>(offset)) != 0) {
    failure = "truncate";
  } else if (!start.empty() && !writeAll(fd, start.data(), start.size(), 0)) {
    failure = "write";
  } else if (!writeAll(fd, record.data(), record.size(), offset + start.size())) {
    failure = "write";
  } else if (::fdatasync(fd) != 0) {
    failure = "flush";
  }
  // Kept before close, which may change errno.
  const int savedErrno = errno;
  ::close(fd);
  // A journal started anew may be a new file, whose name lasts only once its folder is flushed
  // too.
  if (failure.empty() && offset == 0 && !platform::AtomicFile::syncFolder(journalPath.parent_path()))
    failure = "folder flush";
  if (!failure.empty()) {
    platform::logError(kTag,
                       "cannot append to " + journalPath.string() + " (" + failure + "): " + std::strerror(savedErrno));
    return std::nullopt;
  }
  // A 100-byte record at offset 0 gives 114, at offset 114 it gives 214.
  return offset + start.size() + record.size();
}

ChatJournal::Contents ChatJournal::read(const std::filesystem::path& journalPath, const ArchiveMark& mark) {
  Contents out;
  auto file = platform::AtomicFile::readChecked(journalPath, ChatArchive::kMaxArchiveBytes);
  if (file.status == platform::AtomicFile::ReadStatus::Absent) return out;
  if (file.status != platform::AtomicFile::ReadStatus::Read) {
    out.status = Contents::Status::Stale;
    return out;
  }
  return parse(std::move(file.text), mark);
}

ChatJournal::Contents ChatJournal::parse(std::string bytes, const ArchiveMark& mark) {
  Contents out;
  out.status = Contents::Status::Stale;
  // Moved in before any pointer is taken, because the records are views into out.bytes; a copy of
  // Contents would still view the original's bytes.
  out.bytes = std::move(bytes);
  const auto* data = reinterpret_cast<const std::uint8_t*>(out.bytes.data());
  const std::size_t size = out.bytes.size();
  if (size < kHeaderSize || std::memcmp(data, kMagic, 4) != 0 || data[4] != (kVersion >> 8) ||
      data[5] != (kVersion & 0xff) || std::memcmp(data + 6, mark.data(), mark.size()) != 0) {
    return out;
  }
  out.status = Contents::Status::Read;
  std::size_t pos = kHeaderSize;
  constexpr std::size_t kRecordHeader = platform::KeyedArchive::kHeaderSize;
  while (size - pos >= kRecordHeader) {
    // Summed in 64 bits, so a damaged length near 4 GiB cannot wrap round and pass the next test.
    const std::uint64_t whole = kRecordHeader + std::uint64_t(be32(data + pos + 6));
    if (whole > size - pos) break;
    const auto payload = platform::KeyedArchive::payloadOf(std::span(data + pos, static_cast<std::size_t>(whole)));
    if (!payload) break;
    out.records.push_back(*payload);
    pos += static_cast<std::size_t>(whole);
  }
  out.goodBytes = pos;
  return out;
}

bool ChatJournal::remove(const std::filesystem::path& journalPath) {
  std::error_code ec;
  std::filesystem::remove(journalPath, ec);
  // A missing file sets no error, so ec is tested rather than the returned bool.
  if (ec) {
    platform::logError(kTag, "cannot remove " + journalPath.string() + ": " + ec.message());
    return false;
  }
  return true;
}

}  // namespace zuvo
