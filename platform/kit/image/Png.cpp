// PNG files through libpng: any PNG in, 8-bit straight-alpha RGBA out; 8-bit
// RGBA written fast for snapshots.
#include "image/Png.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kSignatureBytes = 8;
// Ancillary chunks (text, profiles) larger than this are refused by libpng.
constexpr png_alloc_size_t kChunkLimit = 8u << 20;

// Shared with libpng's callbacks. Everything that must survive a longjmp out
// of libpng lives here, in the frame that called setjmp.
struct Io {
  FILE* file = nullptr;
  const char* kind = "corrupt PNG";  // what a message from libpng itself means
  char reason[256] = "";             // set by our own callbacks; libpng's message otherwise
};

[[noreturn]] void onError(png_structp png, png_const_charp message) {
  auto* io = static_cast<Io*>(png_get_error_ptr(png));
  if (io->reason[0] == '\0') snprintf(io->reason, sizeof io->reason, "%s (%s)", io->kind, message);
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

void readData(png_structp png, png_bytep data, size_t length) {
  auto* io = static_cast<Io*>(png_get_io_ptr(png));
  if (fread(data, 1, length, io->file) != length) {
    snprintf(io->reason, sizeof io->reason, "%s", ferror(io->file) ? "read error" : "truncated");
    png_error(png, io->reason);
  }
}

void writeData(png_structp png, png_bytep data, size_t length) {
  auto* io = static_cast<Io*>(png_get_io_ptr(png));
  if (fwrite(data, 1, length, io->file) != length) {
    snprintf(io->reason, sizeof io->reason, "write error: %s", strerror(errno));
    png_error(png, io->reason);
  }
}

void flushData(png_structp) {}

uint32_t bigEndian32(const unsigned char* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Checks the signature and, from the header chunk, the image size, so that an
// oversized image is refused with its size named before libpng reads on.
// Leaves the file just past the signature.
bool checkHeader(FILE* file, int maxSide, long maxPixels, std::string& why) {
  unsigned char head[24];
  size_t got = fread(head, 1, sizeof head, file);
  if (got == 0) return why = ferror(file) ? "read error" : "empty file", false;
  if (png_sig_cmp(head, 0, std::min(got, kSignatureBytes)) != 0) return why = "not a PNG file", false;
  if (got < sizeof head) return why = "truncated", false;
  if (memcmp(head + 12, "IHDR", 4) == 0) {
    uint32_t width = bigEndian32(head + 16), height = bigEndian32(head + 20);
    if (width > uint32_t(maxSide) || height > uint32_t(maxSide)) {
      why = "image " + std::to_string(width) + " x " + std::to_string(height) + " is larger than the limit of " +
            std::to_string(maxSide) + " pixels a side";
      return false;
    }
    if (double(width) * double(height) > double(maxPixels)) {
      why = "image " + std::to_string(width) + " x " + std::to_string(height) + " has more than the limit of " +
            std::to_string(maxPixels) + " pixels";
      return false;
    }
  }
  if (fseek(file, long(kSignatureBytes), SEEK_SET) != 0) return why = "read error", false;
  return true;
}

// Asks libpng for 8-bit RGBA whatever the file holds.
void requestRgba8(png_structp png, png_infop info) {
  int colorType = png_get_color_type(png, info);
  int bitDepth = png_get_bit_depth(png, info);
  bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (bitDepth == 16) png_set_scale_16(png);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (transparency) png_set_tRNS_to_alpha(png);
  if (!(colorType & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
  if (!(colorType & PNG_COLOR_MASK_ALPHA) && !transparency) png_set_filler(png, 0xff, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
}

// The libpng part. Keeps no objects of its own, since libpng leaves through longjmp.
bool decode(Io& io, std::vector<png_bytep>& rows, PLImage& out, int maxSide, long maxPixels, std::string& why) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &io, onError, onWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return why = "out of memory", false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    why = io.reason;
    return false;
  }
  png_set_user_limits(png, png_uint_32(maxSide), png_uint_32(maxSide));
  png_set_chunk_malloc_max(png, kChunkLimit);
  png_set_read_fn(png, &io, readData);
  png_set_sig_bytes(png, int(kSignatureBytes));
  png_read_info(png, info);

  png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  if (double(width) * double(height) > double(maxPixels)) {
    snprintf(io.reason, sizeof io.reason, "image %u x %u has more than the limit of %ld pixels", width, height,
             maxPixels);
    png_error(png, io.reason);
  }
  requestRgba8(png, info);
  if (png_get_rowbytes(png, info) != size_t(width) * 4) {
    snprintf(io.reason, sizeof io.reason, "unsupported pixel layout");
    png_error(png, io.reason);
  }
  out.width = int(width);
  out.height = int(height);
  out.rgba.resize(size_t(width) * height * 4);
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = out.rgba.data() + size_t(y) * width * 4;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);  // a file cut after its pixels is still truncated
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

struct File {
  FILE* f;
  ~File() {
    if (f) fclose(f);
  }
};

}  // namespace

bool PLReadPng(const std::string& path, PLImage& out, std::string& error, int maxSide, long maxPixels) {
  out = PLImage{};
  std::string why;
  // Opened without waiting, so a pipe or a device with no writer is refused
  // at once instead of blocking the open for ever.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  File file{nullptr};
  if (fd < 0) {
    why = std::string("cannot open: ") + strerror(errno);
  } else if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = "not a regular file";
    close(fd);
  } else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 || !(file.f = fdopen(fd, "rb"))) {
    why = std::string("cannot open: ") + strerror(errno);
    close(fd);
  } else if (checkHeader(file.f, maxSide, maxPixels, why)) {
    Io io;
    io.file = file.f;
    std::vector<png_bytep> rows;
    if (decode(io, rows, out, maxSide, maxPixels, why)) return true;
  }
  out = PLImage{};
  error = path + ": " + why;
  return false;
}

namespace {

// The libpng part of a write into an open file; keeps no objects of its own,
// since libpng leaves through longjmp.
bool encode(Io& io, int width, int height, int channels, const uint8_t* pixels, PLPngStyle style) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &io, onError, onWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = info != nullptr;
  if (!ok) {
    snprintf(io.reason, sizeof io.reason, "out of memory");
  } else if (setjmp(png_jmpbuf(png))) {
    ok = false;
  } else {
    png_set_write_fn(png, &io, writeData, flushData);
    if (style == PLPngStyle::Fast) {
      png_set_compression_level(png, 1);
      png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    } else {
      png_set_compression_level(png, 9);  // libpng's own choice of filters
    }
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8,
                 channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const size_t rowBytes = size_t(width) * size_t(channels);
    for (int y = 0; y < height; ++y) png_write_row(png, const_cast<uint8_t*>(pixels) + size_t(y) * rowBytes);
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  return ok;
}

// Whether `path` names something that is there and is no regular file.
bool existsAsNonRegular(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

}  // namespace

bool PLWritePngPixels(const std::string& path, int width, int height, int channels, const uint8_t* pixels,
                      PLPngStyle style, std::string& error) {
  if (width <= 0 || height <= 0 || (channels != 3 && channels != 4) || !pixels) {
    error = path + ": cannot write an image of " + std::to_string(width) + " x " + std::to_string(height) +
            " pixels of " + std::to_string(channels) + " bytes";
    return false;
  }
  Io io;
  io.kind = "libpng refused to write";
  const bool direct = existsAsNonRegular(path);
  std::string temporary;
  if (direct) {
    io.file = fopen(path.c_str(), "wb");
  } else {
    // Beside the file, so the rename stays within one file system.
    temporary = path + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd >= 0) {
      const mode_t mask = umask(0);
      umask(mask);
      fchmod(fd, 0666 & ~mask);  // as a new file from fopen would be
      io.file = fdopen(fd, "wb");
      if (!io.file) close(fd);
    }
  }
  if (io.file == nullptr) {
    error = path + ": cannot open for writing: " + strerror(errno);
    if (!temporary.empty()) unlink(temporary.c_str());
    return false;
  }
  bool ok = encode(io, width, height, channels, pixels, style);
  if (fclose(io.file) != 0 && ok) {
    snprintf(io.reason, sizeof io.reason, "write error: %s", strerror(errno));
    ok = false;
  }
  if (ok && !temporary.empty() && rename(temporary.c_str(), path.c_str()) != 0) {
    snprintf(io.reason, sizeof io.reason, "cannot put the written file in place: %s", strerror(errno));
    ok = false;
  }
  if (!ok) {
    error = path + ": " + (io.reason[0] ? io.reason : "cannot write PNG");
    if (!temporary.empty()) unlink(temporary.c_str());
  }
  return ok;
}

bool PLWritePng(const std::string& path, const PLImage& image, std::string& error) {
  if (image.width <= 0 || image.height <= 0 || image.rgba.size() != size_t(image.width) * image.height * 4) {
    error = path + ": cannot write an image of " + std::to_string(image.width) + " x " + std::to_string(image.height) +
            " pixels from " + std::to_string(image.rgba.size()) + " bytes";
    return false;
  }
  return PLWritePngPixels(path, image.width, image.height, 4, image.rgba.data(), PLPngStyle::Fast, error);
}
