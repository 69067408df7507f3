// The video back-end: a scripted run's frames, one at every 1/fps second of
// its virtual clock, written as .webm (VP9), .y4m (raw) or .mp4 (through the
// ffmpeg program). Pictures are converted on the rendering thread and
// encoded on a thread of their own, so rendering and encoding overlap. The
// file is written under a temporary name and renamed when it is complete.
#include <sys/stat.h>
#include <unistd.h>
#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "Backend.h"
#include "WebmMuxer.h"
#include "Yuv.h"

namespace {

// Frames converted and waiting for the encoder: enough to ride out a slow
// frame on either side, little memory.
constexpr size_t kQueueFrames = 4;
// Fixed, not the machine's core count, so every machine encodes alike.
constexpr unsigned kEncoderThreads = 4;
// A base-two logarithm: 2 asks for up to 4 tile columns, which matches the four encoder threads.
constexpr int kTileColumnsLog2 = 2;
// The encoder's speed setting; higher values encode faster at some cost in quality for the same
// bit rate.
constexpr int kSpeed = 6;
// Bits a second per pixel a frame: about 2.5 Mbit/s at 1280x720, 30 fps.
constexpr double kBitsPerPixel = 0.09;

// None marks both a name with an unknown ending and a back-end that was given no output yet.
enum class Kind { None, Webm, Y4m, Mp4 };

Kind kindOf(const std::string& path) {
  const size_t dot = path.rfind('.');
  // A dot followed by a slash belongs to a folder's name: "a.b/clip" has no ending, while
  // "clip.MP4" is Mp4.
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return Kind::None;
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext == "webm" ? Kind::Webm : ext == "y4m" ? Kind::Y4m : ext == "mp4" ? Kind::Mp4 : Kind::None;
}

// Whether `program` is an executable file in a folder of PATH.
bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    // An empty entry in PATH means the current folder. An unset PATH is treated as one such entry.
    const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
    if (access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// For 320 x 480 at 30 frames a second this gives "W320 H480 F30:1": progressive, square pixels,
// 4:2:0 colour.
std::string y4mHeader(int w, int h, int fps) {
  return "YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(h) + " F" + std::to_string(fps) +
         ":1 Ip A1:1 C420jpeg\n";
}

// Where the encoder thread puts the frames.
class Sink {
 public:
  // One sink serves one file: begin, then write for successive indexes from 0, then end. Begin and
  // end run on the caller's thread and write on the encoder's, but never at the same time, so
  // sinks need no lock. Destroying a sink without end must still release what it holds.
  virtual ~Sink() = default;
  virtual bool begin(int w, int h, int fps, std::string& error) = 0;
  virtual bool write(const PLYuvFrame& frame, int64_t index, std::string& error) = 0;
  virtual bool end(std::string& error) = 0;
};

// Borrows its stream and does not close it, which lets the same class write to a file or into
// ffmpeg's pipe.
class Y4mSink : public Sink {
 public:
  explicit Y4mSink(std::FILE* f) : f_(f) {}
  bool begin(int w, int h, int fps, std::string& error) override { return put(y4mHeader(w, h, fps), error); }
  bool write(const PLYuvFrame& frame, int64_t, std::string& error) override {
    // The format stores no length per frame; a reader works it out from the header. The data must
    // therefore be exactly one 4:2:0 picture, 230400 bytes for 320 x 480.
    if (!put("FRAME\n", error)) return false;
    if (std::fwrite(frame.data.data(), 1, frame.data.size(), f_) == frame.data.size()) return true;
    error = std::string("cannot write: ") + std::strerror(errno);
    return false;
  }
  bool end(std::string& error) override {
    // Flushing brings out a write error that buffering had hidden, such as a full disk, while it
    // can still be reported.
    if (std::fflush(f_) == 0) return true;
    error = std::string("cannot write: ") + std::strerror(errno);
    return false;
  }

 private:
  bool put(const std::string& s, std::string& error) {
    if (std::fwrite(s.data(), 1, s.size(), f_) == s.size()) return true;
    error = std::string("cannot write: ") + std::strerror(errno);
    return false;
  }
  std::FILE* f_;
};

class WebmSink : public Sink {
 public:
  explicit WebmSink(std::FILE* f) : f_(f) {}
  ~WebmSink() override {
    // The codec is destroyed only once its initialisation has succeeded.
    if (ready_) vpx_codec_destroy(&codec_);
  }
  bool begin(int w, int h, int fps, std::string& error) override {
    vpx_codec_enc_cfg_t cfg;
    if (vpx_codec_enc_config_default(vpx_codec_vp9_cx(), &cfg, 0) != VPX_CODEC_OK) {
      error = "the VP9 encoder has no settings";
      return false;
    }
    cfg.g_w = unsigned(w);
    cfg.g_h = unsigned(h);
    // One tick is one frame, so a frame's index serves directly as its timestamp.
    cfg.g_timebase = {1, fps};
    cfg.g_threads = kEncoderThreads;
    // No look-ahead, so the encoder does not hold back pictures to study later ones.
    cfg.g_lag_in_frames = 0;
    cfg.rc_end_usage = VPX_VBR;
    // In kilobits a second: 320 x 480 at 30 frames gives 414. A tiny 64 x 64 picture would get 11,
    // so the floor of 100 applies.
    cfg.rc_target_bitrate = unsigned(std::max(100.0, double(w) * h * fps * kBitsPerPixel / 1000));
    // At least one key frame in five seconds. The muxer opens a cluster at each key frame, so this
    // also bounds how far apart seek points lie.
    cfg.kf_max_dist = unsigned(fps * 5);
    if (vpx_codec_enc_init(&codec_, vpx_codec_vp9_cx(), &cfg, 0) != VPX_CODEC_OK) {
      error = std::string("cannot start the VP9 encoder: ") + vpx_codec_error(&codec_);
      return false;
    }
    ready_ = true;
    vpx_codec_control(&codec_, VP8E_SET_CPUUSED, kSpeed);
    vpx_codec_control(&codec_, VP9E_SET_TILE_COLUMNS, kTileColumnsLog2);
    vpx_codec_control(&codec_, VP9E_SET_ROW_MT, 0);
    width_ = w, height_ = h;
    // The header is written once the encoder is running, so an encoder failure leaves the file
    // untouched.
    if (muxer_.begin(f_, w, h, fps)) return true;
    error = std::string("cannot write: ") + std::strerror(errno);
    return false;
  }
  bool write(const PLYuvFrame& frame, int64_t index, std::string& error) override {
    vpx_image_t image;
    // Wraps the frame's own buffer without copying it, so the frame must outlive the encode call.
    // Alignment 1 means rows are packed with no padding. The cast is there because the library
    // takes a non-const pointer.
    vpx_img_wrap(&image, VPX_IMG_FMT_I420, unsigned(width_), unsigned(height_), 1,
                 const_cast<uint8_t*>(frame.data.data()));
    return encode(&image, index, error);
  }
  bool end(std::string& error) override {
    // Packets still inside the encoder must reach the muxer before it fills in the sizes.
    if (!encode(nullptr, -1, error)) return false;
    if (muxer_.end() && std::fflush(f_) == 0) return true;
    error = std::string("cannot write: ") + std::strerror(errno);
    return false;
  }

 private:
  // A null image drains the encoder.
  bool encode(const vpx_image_t* image, int64_t index, std::string& error) {
    // With a picture one pass is enough. When draining, the call is repeated until a pass yields
    // no frame packet.
    for (;;) {
      if (vpx_codec_encode(&codec_, image, index, 1, 0, VPX_DL_GOOD_QUALITY) != VPX_CODEC_OK) {
        error = std::string("VP9 encoding failed: ") + vpx_codec_error(&codec_);
        return false;
      }
      bool any = false;
      vpx_codec_iter_t iter = nullptr;
      while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(&codec_, &iter)) {
        // The encoder can also hand out packets that are not pictures, such as statistics; those
        // do not belong in the file.
        if (pkt->kind != VPX_CODEC_CX_FRAME_PKT) continue;
        any = true;
        if (!muxer_.frame(pkt->data.frame.buf, pkt->data.frame.sz, pkt->data.frame.pts,
                          (pkt->data.frame.flags & VPX_FRAME_IS_KEY) != 0)) {
          error = std::string("cannot write: ") + std::strerror(errno);
          return false;
        }
      }
      if (image || !any) return true;
    }
  }

  std::FILE* f_;
  vpx_codec_ctx_t codec_{};
  bool ready_ = false;
  int width_ = 0, height_ = 0;
  PLWebmMuxer muxer_;
};

// Raw frames piped to the ffmpeg program, which writes H.264 into the file.
class PipeSink : public Sink {
 public:
  // The path goes between single quotes in a shell command, so it must already have been through
  // quoteForShell.
  explicit PipeSink(std::string path) : path_(std::move(path)) {}
  ~PipeSink() override {
    // Reached with an open pipe when end was not called, after a failure for instance. It also
    // waits for ffmpeg to exit.
    if (pipe_) pclose(pipe_);
  }
  bool begin(int w, int h, int fps, std::string& error) override {
    // The output already exists as the claimed temporary file, hence -y to overwrite it. Its
    // random ending says nothing about the format, hence -f mp4.
    const std::string command =
        "ffmpeg -nostdin -loglevel error -y -f yuv4mpegpipe -i - -c:v libx264 -pix_fmt yuv420p "
        "-preset medium -crf 20 -f mp4 '" +
        path_ + "'";
    pipe_ = popen(command.c_str(), "w");
    if (!pipe_) {
      error = std::string("cannot start ffmpeg: ") + std::strerror(errno);
      return false;
    }
    y4m_ = std::make_unique<Y4mSink>(pipe_);
    return y4m_->begin(w, h, fps, error);
  }
  bool write(const PLYuvFrame& frame, int64_t index, std::string& error) override {
    return y4m_->write(frame, index, error);
  }
  bool end(std::string& error) override {
    // Closing the pipe is what tells ffmpeg that the stream is over; pclose then waits for it to
    // finish the file. The pointer is cleared so that the destructor does not close it twice.
    const int status = pclose(pipe_);
    pipe_ = nullptr;
    if (status == 0) return true;
    error = "ffmpeg could not write the video (status " + std::to_string(status) + ")";
    return false;
  }

 private:
  std::string path_;
  std::FILE* pipe_ = nullptr;
  std::unique_ptr<Y4mSink> y4m_;
};

// Inside single quotes a quote must close the string, be escaped and reopen it: it's becomes
// it'\''s.
std::string quoteForShell(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out;
}

// Call setOutput, then open, then show for each picture, then finish. The caller's thread converts
// pictures and queues them, while a worker started by open takes them out in order and feeds the
// sink. The file gets its final name in finish; without a successful finish the destructor removes
// the temporary one.
class VideoBackend final : public PLBackend {
 public:
  ~VideoBackend() override {
    // The order matters: the worker uses the sink, and the sink uses the file. Stopping also lets
    // the worker write out what is still queued.
    stopWorker();
    sink_.reset();
    if (file_) std::fclose(file_);
    if (!temp_.empty()) unlink(temp_.c_str());
  }

  bool virtualClock() const override { return true; }
  // Needs the frame rate from setOutput, so that has to come first.
  double frameInterval() const override { return 1.0 / request_.fps; }

  bool setOutput(const PLOutputRequest& request, std::string& error) override {
    request_ = request;
    kind_ = kindOf(request.path);
    if (kind_ == Kind::None) {
      error = "unknown kind of video; give a name ending in .webm (VP9), .y4m (raw) or .mp4 (H.264)";
      return false;
    }
    if (kind_ == Kind::Mp4 && !onPath("ffmpeg")) {
      error = "writing .mp4 needs the ffmpeg program, which is not installed; write .webm or .y4m instead";
      return false;
    }
    // Claimed now, so that a file that cannot be written stops the run before it starts.
    temp_ = request.path + ".XXXXXX";
    // Replaces the X's in temp_ with the name it created. The file sits in the target's own
    // folder, so the final rename stays within one file system.
    const int fd = mkstemp(temp_.data());
    if (fd < 0) {
      error = std::string("cannot write here: ") + std::strerror(errno);
      // No file was made, so the destructor must find no name to remove.
      temp_.clear();
      return false;
    }
    // mkstemp makes the file for its owner alone; a video is as any file the user writes.
    const mode_t mask = umask(0);
    // The mask can be read only by setting it, so the old value is put straight back. With a mask
    // of 022 the file ends up as 0644.
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    if (kind_ == Kind::Mp4) {
      // ffmpeg opens the file by name, so the descriptor is not needed and file_ stays null for
      // this kind.
      close(fd);
      return true;
    }
    file_ = fdopen(fd, "wb");
    if (!file_) {
      error = std::string("cannot write here: ") + std::strerror(errno);
      // fdopen takes over the descriptor only on success, so here it must be closed by hand. The
      // temporary file itself is left to the destructor.
      close(fd);
      return false;
    }
    return true;
  }

  bool open(int widthPoints, int heightPoints, int, std::string& error) override {
    // 4:2:0 colour keeps one sample for two pixels each way, so odd sides would not divide. The
    // zoom is ignored: one point is one pixel.
    if (widthPoints <= 0 || heightPoints <= 0 || widthPoints % 2 || heightPoints % 2) {
      error = "a video's sides must be even numbers of pixels, not " + std::to_string(widthPoints) + " x " +
              std::to_string(heightPoints) + "; give --size WxH with even sides";
      return false;
    }
    if (kind_ == Kind::None) {
      error = "the video back-end writes a file; give --video FILE";
      return false;
    }
    width_ = widthPoints, height_ = heightPoints;
    if (kind_ == Kind::Webm) sink_ = std::make_unique<WebmSink>(file_);
    else if (kind_ == Kind::Y4m) sink_ = std::make_unique<Y4mSink>(file_);
    else sink_ = std::make_unique<PipeSink>(quoteForShell(temp_));
    // Begun before the thread starts, so a failure here is reported directly and leaves no worker
    // to stop.
    if (!sink_->begin(width_, height_, request_.fps, error)) return false;
    // Progress is drawn only when standard error is a terminal, which keeps it out of log files.
    progress_ = isatty(2) != 0;
    started_ = std::chrono::steady_clock::now();
    // Started last, because the worker uses sink_ without a lock and must find it ready.
    worker_ = std::thread([this] { encodeFrames(); });
    return true;
  }

  bool waitEvent(double, PLInputEvent&) override { return false; }

  void show(const PLImage& picture) override {
    PLYuvFrame frame;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Holds the renderer back while four frames wait, which bounds memory. Without failed_ in
      // the condition it could wait forever, since a failed worker no longer empties the queue.
      changed_.wait(lock, [this] { return queue_.size() < kQueueFrames || failed_; });
      // Later pictures are dropped quietly; finish reports the worker's error.
      if (failed_) return;
      if (!spare_.empty()) {
        frame = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    frame.width = width_, frame.height = height_;
    // Done outside the lock, so the worker can take frames meanwhile. The queue cannot fill up in
    // between, as this thread is the sole one adding to it.
    PLRgbaToYuv(picture, frame);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(std::move(frame));
    }
    // Both threads wait on the same condition variable, for different reasons, so both are woken
    // to check their own.
    changed_.notify_all();
    ++shown_;
    if (progress_) reportProgress(false);
  }

  bool finish(std::string& error) override {
    stopWorker();
    if (progress_) reportProgress(true);
    // The worker has been joined, so its results can be read without the lock.
    if (failed_) {
      error = request_.path + ": " + workerError_;
      return false;
    }
    if (!sink_->end(error)) {
      error = request_.path + ": " + error;
      return false;
    }
    // The sink borrows the file, so it goes before the file is closed.
    sink_.reset();
    // The pointer is cleared before the close, so the destructor cannot close it again even when
    // this fails.
    if (file_ && std::fclose(std::exchange(file_, nullptr)) != 0) {
      error = request_.path + ": cannot write: " + std::strerror(errno);
      return false;
    }
    // An existing file of that name is replaced in one step, so a reader never sees half a video.
    // On failure temp_ keeps its name and the destructor removes the file.
    if (std::rename(temp_.c_str(), request_.path.c_str()) != 0) {
      error = request_.path + ": cannot put the video in place: " + std::strerror(errno);
      return false;
    }
    temp_.clear();
    return true;
  }

 private:
  void encodeFrames() {
    for (int64_t index = 0;; ++index) {
      PLYuvFrame frame;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !queue_.empty() || stopping_; });
        // Stopping alone does not end the loop: with three frames still queued, three more rounds
        // run before it returns.
        if (queue_.empty()) return;
        frame = std::move(queue_.front());
        queue_.pop_front();
      }
      // Sent before encoding, so a renderer waiting for room can go on while this frame is
      // written.
      changed_.notify_all();
      std::string error;
      // The lock is not held during the slow encode. The sink belongs to this thread until it is
      // joined.
      const bool ok = sink_->write(frame, index, error);
      std::lock_guard<std::mutex> lock(mutex_);
      if (!ok) {
        failed_ = true;
        workerError_ = error;
        changed_.notify_all();
        return;
      }
      // Hands the buffer back for show to reuse. A new one is made only when no spare is left and
      // at most three are queued, so with one being encoded there are never more than five.
      spare_.push_back(std::move(frame));
    }
  }

  void stopWorker() {
    // Makes a second call harmless, as when the destructor follows finish, and covers a thread
    // that was never started.
    if (!worker_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Set under the lock, so the change cannot slip in between the worker's check and its going
      // to sleep.
      stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
  }

  // One line on the terminal, redrawn at most a few times a second.
  void reportProgress(bool last) {
    const auto now = std::chrono::steady_clock::now();
    if (!last && now - lastReport_ < std::chrono::milliseconds(250)) return;
    lastReport_ = now;
    const double elapsed = std::chrono::duration<double>(now - started_).count();
    // The small addition keeps a product that lands just under a whole number, such as 68.9999999,
    // from losing a frame.
    const int64_t total = int64_t(request_.expectedSeconds * request_.fps + 1e-6);
    const double fps = elapsed > 0 ? double(shown_) / elapsed : 0;
    char line[160];
    if (total > 0) {
      // A run may show more frames than expected; the cap keeps the bar within its 30 places. 45
      // of 90 frames fill 15.
      const int64_t done = std::min(shown_, total);
      const int width = 30, filled = int(width * done / total);
      const double left = fps > 0 ? double(total - done) / fps : 0;
      std::snprintf(line, sizeof line, "\r[%.*s%*s] %lld/%lld frames  %.1f fps  %d:%02d left", filled,
                    "##############################", width - filled, "", (long long)done, (long long)total, fps,
                    int(left) / 60, int(left) % 60);
    } else {
      std::snprintf(line, sizeof line, "\r%lld frames  %.1f fps", (long long)shown_, fps);
    }
    std::fputs(line, stderr);
    if (last) std::fputc('\n', stderr);
  }

  PLOutputRequest request_;
  Kind kind_ = Kind::None;
  // Non-empty while there is a temporary file to clean up; finish clears it after the rename.
  std::string temp_;
  std::FILE* file_ = nullptr;
  int width_ = 0, height_ = 0;
  std::unique_ptr<Sink> sink_;
  std::thread worker_;
  // Guards queue_, spare_, stopping_, failed_ and workerError_ while the worker runs. shown_ and
  // the progress times belong to the caller's thread.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<PLYuvFrame> queue_;
  std::vector<PLYuvFrame> spare_;
  bool stopping_ = false;
  bool failed_ = false;
  std::string workerError_;
  int64_t shown_ = 0;
  bool progress_ = false;
  std::chrono::steady_clock::time_point started_, lastReport_;
};

}  // namespace

// Linked into a program, this library offers the video back-end (--video).
static const bool registered =
    PLRegisterBackend("video", "every frame of a script at a fixed rate into a video file (--video FILE)",
                      []() -> std::unique_ptr<PLBackend> { return std::make_unique<VideoBackend>(); });
