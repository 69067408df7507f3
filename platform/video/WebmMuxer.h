// A WebM file holding one VP9 video track: the header, then clusters of
// simple blocks; the sizes and the duration are filled in at the end.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

class PLWebmMuxer {
 public:
  // Writes the header to `file` (which must be seekable).
  bool begin(std::FILE* file, int width, int height, int fps);
  // Frame `index` (from 0) of the stream, as the encoder made it.
  bool frame(const void* data, size_t size, int64_t index, bool key);
  bool end();

 private:
  bool flushCluster();
  int64_t millis(int64_t index) const;

  std::FILE* file_ = nullptr;
  int fps_ = 30;
  long segmentSizeAt_ = 0, segmentStart_ = 0, durationAt_ = 0;
  std::string cluster_;
  int64_t clusterStart_ = -1;  // ms
  int64_t frames_ = 0;
};
