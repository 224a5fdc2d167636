// Cutting a stream that arrives in arbitrary chunks into frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ProtoBuf/FrameReader.h"
#include "tests/ProtoBuf/WireSamples.h"

using namespace zuvo::wire;
using namespace zuvo::wire::testing;

namespace {

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// What a reader produced over one or more drain() calls. The bodies are copied, so later calls on
// the reader cannot affect the comparison.
struct Drained {
  std::vector<Bytes> bodies;
  int tooLong = 0;
  bool badPrefix = false;
};

// Pulls every event the reader has now; bounded so that a reader that never says NeedMore fails the test.
void drain(FrameReader& reader, Drained& out) {
  // The break statements below leave only the switch, so the loop goes on to the next event.
  // NeedMore and BadPrefix return; a bad prefix is reported again on each call and would otherwise
  // run into the bound.
  for (int i = 0; i < 10000; ++i) {
    const FrameResult r = reader.next();
    switch (r.status) {
      case FrameStatus::NeedMore: return;
      case FrameStatus::Frame: out.bodies.emplace_back(r.body.begin(), r.body.end()); break;
      case FrameStatus::TooLong: ++out.tooLong; break;
      case FrameStatus::BadPrefix: out.badPrefix = true; return;
    }
  }
  // FAIL() returns from the function and therefore needs a void one, which is why the results go
  // into a parameter.
  FAIL() << "reader kept yielding events";
}

// Drains after each chunk, so the reader must carry unfinished prefixes and bodies over to the
// next append. The last chunk may be shorter: 10 bytes in chunks of 3 arrive as 3, 3, 3 and 1.
Drained feedInChunks(FrameReader& reader, const Bytes& stream, std::size_t chunk) {
  Drained out;
  for (std::size_t pos = 0; pos < stream.size(); pos += chunk) {
    const std::size_t n = std::min(chunk, stream.size() - pos);
    reader.append(std::span(stream).subspan(pos, n));
    drain(reader, out);
  }
  return out;
}

// The expected body comes from readFrame() on the whole frame, not from the FrameReader under
// test.
Bytes bodyOf(const Bytes& frame) {
  const FrameResult r = readFrame(frame);
  return Bytes(r.body.begin(), r.body.end());
}

}  // namespace

TEST(FrameReaderTest, TwoFramesInOneChunkComeOutInOrder) {
  const Bytes a = frameOf(keepAliveReq());
  const Bytes b = frameOf(chatText());
  FrameReader reader;
  reader.append(concat({a, b}));
  Drained out;
  drain(reader, out);
  EXPECT_EQ(out.bodies, (std::vector<Bytes>{bodyOf(a), bodyOf(b)}));
  // Nothing may stay buffered once both frames are out; a leftover byte would be taken for the
  // start of the next prefix.
  EXPECT_EQ(reader.bufferedBytes(), 0u);
}

TEST(FrameReaderTest, SplitAtEveryOffset) {
  Bytes longText = frameOf([] {
    ZuvoMessage m = chatText();
    m.mutable_chatmessage()->set_message(std::string(300, 'x'));  // two-byte prefix
    return m;
  }());
  // A set top bit means that the length goes on in a second byte. Without it the cases below would
  // no longer cover a split inside the prefix.
  ASSERT_GE(longText[0], 0x80);
  struct Case {
    const char* name;
    std::vector<Bytes> frames;
  };
  const Case cases[] = {
      {"two small frames", {frameOf(keepAliveReq()), frameOf(chatAck(7))}},
      {"two-byte prefix then small", {longText, frameOf(dailyEvent())}},
      {"small, empty body, two-byte prefix", {frameOf(storageReq()), Bytes{0x00}, longText}},
  };
  for (const Case& c : cases) {
    Bytes stream;
    std::vector<Bytes> expected;
    for (const Bytes& f : c.frames) {
      stream.insert(stream.end(), f.begin(), f.end());
      expected.push_back(bodyOf(f));
    }
    // Both ends are included: split 0 and split stream.size() append an empty span on one side,
    // which must change nothing.
    for (std::size_t split = 0; split <= stream.size(); ++split) {
      FrameReader reader;
      Drained out;
      reader.append(std::span(stream).first(split));
      // Draining between the two appends makes the reader meet the incomplete frame; without it
      // both halves would simply be joined in the buffer.
      drain(reader, out);
      reader.append(std::span(stream).subspan(split));
      drain(reader, out);
      EXPECT_EQ(out.bodies, expected) << c.name << " split at " << split;
      EXPECT_EQ(reader.bufferedBytes(), 0u) << c.name << " split at " << split;
    }
    // One byte at a time.
    FrameReader reader;
    EXPECT_EQ(feedInChunks(reader, stream, 1).bodies, expected) << c.name << " byte by byte";
  }
}

TEST(FrameReaderTest, TwoBytePrefixSplitKeepsTheFirstByte) {
  ZuvoMessage m = chatText();
  // 200 characters push the body length past 127, the largest value that fits a one-byte prefix.
  m.mutable_chatmessage()->set_message(std::string(200, 'y'));
  const Bytes frame = frameOf(m);
  FrameReader reader;
  reader.append(std::span(frame).first(1));
  EXPECT_EQ(reader.next().status, FrameStatus::NeedMore);
  // The lone prefix byte must stay buffered: if it were consumed, the second byte would be read as
  // a complete, wrong length.
  EXPECT_EQ(reader.bufferedBytes(), 1u);
  reader.append(std::span(frame).subspan(1));
  const FrameResult r = reader.next();
  ASSERT_EQ(r.status, FrameStatus::Frame);
  // frameBytes covers the prefix and the body, even though they arrived in separate appends.
  EXPECT_EQ(r.frameBytes, frame.size());
  EXPECT_EQ(Bytes(r.body.begin(), r.body.end()), bodyOf(frame));
}

TEST(FrameReaderTest, OverLongBodyIsSkippedExactly) {
  // One byte over the default limit of 2000, while atCap below sits exactly on it and must be
  // delivered.
  const Bytes overLong = rawFrame(Bytes(2001, 0x0A));  // would parse as nonsense if not skipped
  const Bytes atCap = rawFrame(Bytes(2000, 0x00));
  const Bytes next = frameOf(chatAck(9));
  // A good frame follows each over-long one directly, so a skip that is off by a single byte would
  // spoil the body after it.
  const Bytes stream = concat({overLong, next, overLong, atCap, next});
  const std::vector<Bytes> expected = {bodyOf(next), Bytes(2000, 0x00), bodyOf(next)};
  // The whole stream at once tests skipping within one append, 1000 and 7 spread a skip over
  // several appends, and 1 also splits the prefixes.
  for (std::size_t chunk : {stream.size(), std::size_t{1000}, std::size_t{7}, std::size_t{1}}) {
    FrameReader reader;
    const Drained out = feedInChunks(reader, stream, chunk);
    // Each over-long frame is reported once, not once per chunk: with one-byte chunks a skip spans
    // 2001 appends and the total is still 2.
    EXPECT_EQ(out.tooLong, 2) << "chunk " << chunk;
    EXPECT_EQ(out.bodies, expected) << "chunk " << chunk;
    EXPECT_FALSE(out.badPrefix) << "chunk " << chunk;
    EXPECT_EQ(reader.bufferedBytes(), 0u) << "chunk " << chunk;
  }

  // A skip in progress holds no bytes: the skipped body is never buffered.
  FrameReader reader;
  // These are 2 prefix bytes and 498 body bytes. TooLong comes as soon as the length is known,
  // with 1503 body bytes still to arrive.
  reader.append(std::span(overLong).first(500));
  EXPECT_EQ(reader.next().status, FrameStatus::TooLong);
  EXPECT_EQ(reader.bufferedBytes(), 0u);
  reader.append(std::span(overLong).subspan(500));
  // Checked before next() is called, so append() itself must discard the bytes that belong to the
  // skip.
  EXPECT_EQ(reader.bufferedBytes(), 0u);
  EXPECT_EQ(reader.next().status, FrameStatus::NeedMore);
}

TEST(FrameReaderTest, CapIsAParameter) {
  FrameReader reader(10);
  EXPECT_EQ(reader.maxBodyLength(), 10u);
  // The limit is inclusive: with a limit of 10, a body of 11 bytes is skipped and one of 10 is
  // delivered.
  reader.append(concat({rawFrame(Bytes(11, 'a')), rawFrame(Bytes(10, 'b'))}));
  EXPECT_EQ(reader.next().status, FrameStatus::TooLong);
  const FrameResult r = reader.next();
  ASSERT_EQ(r.status, FrameStatus::Frame);
  EXPECT_EQ(Bytes(r.body.begin(), r.body.end()), Bytes(10, 'b'));
}

TEST(FrameReaderTest, BadVarintStopsTheStreamUntilReset) {
  const Bytes good = frameOf(keepAliveReq());
  const Bytes cases[] = {
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},  // six bytes
      {0x80, 0x80, 0x80, 0x80, 0x10},        // above 32 bits
  };
  for (const Bytes& bad : cases) {
    FrameReader reader;
    Drained out = feedInChunks(reader, concat({good, bad, good}), 3);
    EXPECT_TRUE(out.badPrefix);
    EXPECT_EQ(out.bodies.size(), 1u) << "the frame before the bad prefix is delivered, nothing after it";
    // Once the length is unreadable the next frame boundary is unknown, so even a good frame
    // appended now must not be delivered.
    reader.append(good);
    EXPECT_EQ(reader.next().status, FrameStatus::BadPrefix);
    // After the reset the good frame is the first result, which shows that both the error state
    // and the bytes left from the bad stream are gone.
    reader.reset();
    reader.append(good);
    EXPECT_EQ(reader.next().status, FrameStatus::Frame);
  }
}
