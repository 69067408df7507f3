/*
 * Writes a WebM file with a single VP9 track. The header goes out first, with zeros for the total
 * size and duration. Frames are gathered in memory as a cluster, which is written when the next
 * one starts, and the end step writes the last cluster and goes back to fill in both values. The
 * file must therefore be seekable.
 */
#include "WebmMuxer.h"

#include <cstring>

namespace {

// Matroska element ids.
enum : uint32_t {
  kEbml = 0x1A45DFA3,
  kEbmlVersion = 0x4286,
  kEbmlReadVersion = 0x42F7,
  kEbmlMaxIdLength = 0x42F2,
  kEbmlMaxSizeLength = 0x42F3,
  kDocType = 0x4282,
  kDocTypeVersion = 0x4287,
  kDocTypeReadVersion = 0x4285,
  kSegment = 0x18538067,
  kInfo = 0x1549A966,
  kTimecodeScale = 0x2AD7B1,
  kDuration = 0x4489,
  kMuxingApp = 0x4D80,
  kWritingApp = 0x5741,
  kTracks = 0x1654AE6B,
  kTrackEntry = 0xAE,
  kTrackNumber = 0xD7,
  kTrackUid = 0x73C5,
  kTrackType = 0x83,
  kCodecId = 0x86,
  kDefaultDuration = 0x23E383,
  kVideo = 0xE0,
  kPixelWidth = 0xB0,
  kPixelHeight = 0xBA,
  kCluster = 0x1F43B675,
  kTimecode = 0xE7,
  kSimpleBlock = 0xA3,
};

// A block's time is 16 bits relative to its cluster's.
constexpr int64_t kLongestClusterMs = 30000;

// Ids carry their own length marker, so they are written in as few bytes as they occupy: 0xAE
// takes one, 0x4286 two and 0x1A45DFA3 four.
void putId(std::string& out, uint32_t id) {
  for (int shift = id > 0xFFFFFF ? 24 : id > 0xFFFF ? 16 : id > 0xFF ? 8 : 0; shift >= 0; shift -= 8)
    out += char((id >> shift) & 0xFF);
}

// Sizes always take eight bytes, so a size can be filled in later in place.
void putSize(std::string& out, uint64_t size) {
  // The leading 0x01 announces an eight-byte size, leaving 56 bits for the value.
  out += char(0x01);
  for (int shift = 48; shift >= 0; shift -= 8) out += char((size >> shift) & 0xFF);
}

void putElement(std::string& out, uint32_t id, const std::string& payload) {
  putId(out, id);
  putSize(out, payload.size());
  out += payload;
}

void putUint(std::string& out, uint32_t id, uint64_t value) {
  std::string payload;
  // Uses the fewest bytes that hold the value, highest first: 1000000 takes three, and zero still
  // takes one.
  int bytes = 1;
  while (bytes < 8 && (value >> (8 * bytes)) != 0) ++bytes;
  for (int i = bytes - 1; i >= 0; --i) payload += char((value >> (8 * i)) & 0xFF);
  putElement(out, id, payload);
}

// The double's eight bytes, highest first. The fixed length lets the duration be overwritten
// later.
std::string floatBytes(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  std::string payload;
  for (int shift = 56; shift >= 0; shift -= 8) payload += char((bits >> shift) & 0xFF);
  return payload;
}

bool writeAll(std::FILE* f, const std::string& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
}

}  // namespace

// Rounds to the nearest millisecond: at 30 frames a second, indexes 1, 2 and 3 give 33, 67 and
// 100. Working from the index keeps rounding errors from adding up.
int64_t PLWebmMuxer::millis(int64_t index) const { return (index * 1000 + fps_ / 2) / fps_; }

bool PLWebmMuxer::begin(std::FILE* file, int width, int height, int fps) {
  file_ = file;
  fps_ = fps;
  std::string header, ebml;
  putUint(ebml, kEbmlVersion, 1);
  putUint(ebml, kEbmlReadVersion, 1);
  putUint(ebml, kEbmlMaxIdLength, 4);
  putUint(ebml, kEbmlMaxSizeLength, 8);
  putElement(ebml, kDocType, "webm");
  putUint(ebml, kDocTypeVersion, 4);
  putUint(ebml, kDocTypeReadVersion, 2);
  putElement(header, kEbml, ebml);
  putId(header, kSegment);
  // Remembers where the size stands, so that end can replace this zero.
  segmentSizeAt_ = long(header.size());
  putSize(header, 0);
  // The segment's size counts from here, after the size field itself.
  segmentStart_ = long(header.size());

  std::string info;
  putUint(info, kTimecodeScale, 1000000);  // block times in milliseconds
  const size_t durationOffset = info.size();
  putElement(info, kDuration, floatBytes(0));
  putElement(info, kMuxingApp, "frame feed");
  putElement(info, kWritingApp, "frame feed");
  putId(header, kInfo);
  putSize(header, info.size());
  durationAt_ = long(header.size() + durationOffset + 2 + 8);  // past the id and the size
  header += info;

  std::string video, track, tracks;
  putUint(video, kPixelWidth, uint64_t(width));
  putUint(video, kPixelHeight, uint64_t(height));
  putUint(track, kTrackNumber, 1);
  putUint(track, kTrackUid, 1);
  putUint(track, kTrackType, 1);
  putElement(track, kCodecId, "V_VP9");
  // Nanoseconds per frame, rounded: 33333333 at 30 frames a second.
  putUint(track, kDefaultDuration, uint64_t((1000000000LL + fps / 2) / fps));
  putElement(track, kVideo, video);
  putElement(tracks, kTrackEntry, track);
  putElement(header, kTracks, tracks);
  return writeAll(file_, header);
}

bool PLWebmMuxer::flushCluster() {
  if (cluster_.empty()) return true;
  std::string out;
  std::string payload;
  // The cluster's time comes ahead of its blocks, whose own times are relative to it.
  putUint(payload, kTimecode, uint64_t(clusterStart_));
  payload += cluster_;
  putElement(out, kCluster, payload);
  cluster_.clear();
  // A negative start means no cluster is open; the next frame sets it.
  clusterStart_ = -1;
  return writeAll(file_, out);
}

bool PLWebmMuxer::frame(const void* data, size_t size, int64_t index, bool key) {
  const int64_t ms = millis(index);
  // A cluster starts at each key frame, so a player can seek to one.
  if ((key || ms - clusterStart_ >= kLongestClusterMs) && !flushCluster()) return false;
  if (clusterStart_ < 0) clusterStart_ = ms;
  // The flush above keeps this below 30000, which fits the signed 16 bits of a block's time.
  const int64_t relative = ms - clusterStart_;
  std::string block;
  block += char(0x81);  // track 1
  block += char((relative >> 8) & 0xFF);
  block += char(relative & 0xFF);
  // The top bit of the flags marks a key frame.
  block += char(key ? 0x80 : 0x00);
  block.append(static_cast<const char*>(data), size);
  putElement(cluster_, kSimpleBlock, block);
  // One past the last frame, so the duration includes that frame's own time: 90 frames at 30 a
  // second last 3000 ms.
  frames_ = index + 1;
  return true;
}

bool PLWebmMuxer::end() {
  if (!flushCluster()) return false;
  const long endAt = std::ftell(file_);
  std::string size, duration = floatBytes(double(millis(frames_)));
  putSize(size, uint64_t(endAt - segmentStart_));
  // Each step runs only if the one before it succeeded, and a failed ftell stops the chain before
  // anything is overwritten. The last seek returns to the end of the file.
  return endAt >= 0 && std::fseek(file_, segmentSizeAt_, SEEK_SET) == 0 && writeAll(file_, size) &&
         std::fseek(file_, durationAt_, SEEK_SET) == 0 && writeAll(file_, duration) &&
         std::fseek(file_, 0, SEEK_END) == 0;
}
