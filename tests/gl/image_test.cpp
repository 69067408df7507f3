// Image resources through libpng, the image cache, bitmap contexts and
// drawing, and PNG snapshots. The PNG files are written here with libpng.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <future>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "GlTestSupport.h"
#include "UIKit.h"
#include "image/Png.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// One PNG as libpng stores it: packed rows, big-endian 16-bit samples.
struct PngLayout {
  // Pixel counts, then the libpng colour type and bits per sample, which writeTestPng hands to
  // png_set_IHDR unchanged.
  int width, height, colorType, bitDepth;
  // The rows lie back to back from the top with no padding. writeTestPng divides the size by the
  // height to get the row length, so it must be a whole multiple of the height.
  Bytes rows;
  std::vector<png_color> palette = {};
  // One alpha value per palette entry, counted from entry 0. The list may be shorter than the
  // palette; entries past its end are opaque.
  Bytes transparency = {};
  bool interlaced = false;
};

// libpng reports an error by jumping back to the setjmp below, so one branch there frees the
// structs, closes the file and answers false for a failure in any of the later libpng calls.
bool writeTestPng(const std::string& path, const PngLayout& s) {
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Made before setjmp so that an error jump does not skip its destructor.
  std::vector<png_bytep> rows(s.height);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, s.width, s.height, s.bitDepth, s.colorType,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), int(s.palette.size()));
  // The null last argument is the transparent colour of grey and RGB images, so this helper writes
  // tRNS for palette images only.
  if (!s.transparency.empty()) png_set_tRNS(png, info, s.transparency.data(), int(s.transparency.size()), nullptr);
  png_write_info(png, info);
  // The row length comes from the data, which suits every bit depth: two 1-bit grey pixels give 1
  // / 1 = 1 byte, two 16-bit RGB pixels 12 / 1 = 12. The height must not be zero.
  size_t rowBytes = s.rows.size() / s.height;
  // The row pointers point into the caller's bytes without copying them. libpng asks for non-const
  // pointers, hence the cast.
  for (int y = 0; y < s.height; ++y) rows[y] = const_cast<uint8_t*>(s.rows.data()) + y * rowBytes;
  // For an Adam7 image this call runs all the passes itself, so interlaced and plain layouts take
  // the same path.
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may reach the disk only at the close, so its result counts as part of the
  // write.
  return fclose(file) == 0;
}

// Only the signature and the header chunk, claiming the given size.
bool writeHeaderOnly(const std::string& path, png_uint_32 width, png_uint_32 height) {
  FILE* file = fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Nothing but IHDR was set, so this writes the signature and that chunk. Leaving out
  // png_write_end means no IDAT or IEND follows, and a file claiming 20000 x 20000 pixels stays a
  // few dozen bytes long.
  png_write_info(png, info);
  png_destroy_write_struct(&png, &info);
  return fclose(file) == 0;
}

// A file that cannot be opened reads as no bytes, the same as an empty one.
Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const Bytes& bytes) {
  // The stream is a temporary that is flushed and closed at the end of this statement, so the file
  // is complete when the function returns. An existing file is truncated first, and empty input
  // leaves a file of zero bytes.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

// Incompressible RGB pixels, so that most of the file is image data.
PngLayout noise(int width, int height) {
  PngLayout s{width, height, PNG_COLOR_TYPE_RGB, 8, Bytes(size_t(width) * height * 3)};
  // The fixed seed gives the same pixels on each run, so two calls with the same size yield equal
  // images.
  unsigned seed = 12345;
  // A linear congruential generator that relies on unsigned wrap-around at 32 bits. Bits 16 to 23
  // are taken because the lowest bits of such a generator repeat after short periods. The first
  // byte is 220.
  for (auto& b : s.rows) b = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
  return s;
}

enum class Damage { Data, Checksum };
// Writes a valid image, then flips one byte of its first IDAT chunk's data or checksum.
void damageIdat(const std::string& file, Damage what) {
  writeTestPng(file, noise(16, 16));
  Bytes b = readFile(file);
  static const char tag[] = "IDAT";
  // The range ends at tag + 4 to leave out the string's terminating zero, which is not part of the
  // chunk type.
  auto idat = std::search(b.begin(), b.end(), tag, tag + 4);
  // A failed assertion returns from this helper only; the calling test goes on.
  ASSERT_NE(b.end(), idat);
  // A PNG chunk is a big-endian 4-byte length, a 4-byte type, the data and a 4-byte CRC. The
  // iterator stands on the type, so the length is in the four bytes before it.
  size_t length = size_t(idat[-4]) << 24 | size_t(idat[-3]) << 16 | size_t(idat[-2]) << 8 | idat[-1];
  // Offsets count from the type. 6 is the third data byte, just past the two-byte zlib header, and
  // 4 + length + 1 is the second CRC byte. XOR with a non-zero value is sure to change the byte.
  idat[what == Damage::Data ? 6 : long(4 + length + 1)] ^= 0x55;
  writeFile(file, b);
}

// Draws the image into a zeroed buffer at its own size, as the view does.
Bytes drawnPixels(CGImageRef image) {
  size_t w = CGImageGetWidth(image), h = CGImageGetHeight(image);
  // Source-over onto zeros adds nothing, so the buffer ends up holding the image's own
  // premultiplied bytes, and tests can compare them directly.
  Bytes buffer(w * h * 4, 0);
  CGContextRef context =
      CGBitmapContextCreate(buffer.data(), w, h, 8, w * 4, CGImageGetColorSpace(image), kCGImageAlphaPremultipliedLast);
  EXPECT_NE(nullptr, context);
  CGContextDrawImage(context, CGRectMake(0, 0, CGFloat(w), CGFloat(h)), image);
  // The context draws into the buffer's memory, so it is released before the buffer is handed
  // back.
  CGContextRelease(context);
  return buffer;
}

// Gives each test an empty directory of its own and makes it the main bundle's path, so that
// UIImage::imageNamed finds the files a test writes there. Bundle path and image cache are shared
// by the whole process, so both are reset around each test.
class ImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "pelmira-image-test-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so the final name can be copied to dir_ only after
    // this call.
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    dir_ = pattern;
    savedBundle_ = NSBundle::mainBundle()->bundlePath();
    NSBundle::mainBundle()->setBundlePath(dir_);
    UIImage::clearCacheForTesting();
  }
  void TearDown() override {
    // Several tests use the same names, such as map1.png; an image left in the cache would be
    // answered in place of the next test's file.
    UIImage::clearCacheForTesting();
    NSBundle::mainBundle()->setBundlePath(savedBundle_);
    fs::remove_all(dir_);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // Loads through the cache and answers the image and what was logged.
  UIImage* load(const std::string& name, std::string& log) {
    // Capture begins just before the load and ends just after it, so the log holds this load's
    // output alone. The log is replaced on each call, not appended to. The caller gets a borrowed
    // pointer and must retain the image to keep it.
    testing::internal::CaptureStderr();
    UIImage* image = UIImage::imageNamed(name);
    log = testing::internal::GetCapturedStderr();
    return image;
  }

  std::string dir_, savedBundle_;
};

// ---------------------------------------------------------------------------
// Decoding into premultiplied RGBA

struct FormatCase {
  const char* name;
  PngLayout layout;
  Bytes straight;       // what PLReadPng answers
  Bytes premultiplied;  // what the image holds
};

// Each layout comes with its pixels as four bytes each, once with straight and once with
// premultiplied alpha. The two differ only where alpha is below 255.
std::vector<FormatCase> formatCases() {
  // 1-bit 0x40 is binary 01000000, so the pixels are 0 and 1, widened to 0 and 255. 16-bit samples
  // shrink to 8: 0x8080 to 128, 0x1234 to 18. Premultiplying rounds colour * alpha / 255: grey 200
  // at alpha 128 gives 100, 50 gives 25, red 255 at alpha 64 gives 64, and at alpha 0 the colour
  // is lost. The tRNS list of one entry leaves palette entry 1 opaque.
  return {
      {"grey",
       {2, 1, PNG_COLOR_TYPE_GRAY, 8, {0, 200}},
       {0, 0, 0, 255, 200, 200, 200, 255},
       {0, 0, 0, 255, 200, 200, 200, 255}},
      {"grey 1-bit",
       {2, 1, PNG_COLOR_TYPE_GRAY, 1, {0x40}},
       {0, 0, 0, 255, 255, 255, 255, 255},
       {0, 0, 0, 255, 255, 255, 255, 255}},
      {"grey+alpha",
       {2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {200, 128, 100, 0}},
       {200, 200, 200, 128, 100, 100, 100, 0},
       {100, 100, 100, 128, 0, 0, 0, 0}},
      {"palette",
       {2, 1, PNG_COLOR_TYPE_PALETTE, 8, {1, 0}, {{255, 0, 0}, {0, 0, 255}}},
       {0, 0, 255, 255, 255, 0, 0, 255},
       {0, 0, 255, 255, 255, 0, 0, 255}},
      {"palette+tRNS",
       {2, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1}, {{255, 0, 0}, {0, 0, 255}}, {64}},
       {255, 0, 0, 64, 0, 0, 255, 255},
       {64, 0, 0, 64, 0, 0, 255, 255}},
      {"RGB 16-bit",
       {2, 1, PNG_COLOR_TYPE_RGB, 16, {0xff, 0xff, 0x80, 0x80, 0, 0, 0x12, 0x34, 0, 0, 0xff, 0xff}},
       {255, 128, 0, 255, 18, 0, 255, 255},
       {255, 128, 0, 255, 18, 0, 255, 255}},
      {"RGB",
       {2, 1, PNG_COLOR_TYPE_RGB, 8, {10, 20, 30, 40, 50, 60}},
       {10, 20, 30, 255, 40, 50, 60, 255},
       {10, 20, 30, 255, 40, 50, 60, 255}},
      {"RGBA partial alpha",
       {2, 1, PNG_COLOR_TYPE_RGBA, 8, {200, 100, 50, 128, 255, 255, 255, 0}},
       {200, 100, 50, 128, 255, 255, 255, 0},
       {100, 50, 25, 128, 0, 0, 0, 0}},
      // Two rows, so a flipped image shows.
      {"RGB interlaced, 2 rows",
       {1, 2, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6}, {}, {}, true},
       {1, 2, 3, 255, 4, 5, 6, 255},
       {1, 2, 3, 255, 4, 5, 6, 255}},
  };
}

TEST_F(ImageTest, EveryPngFormatBecomesPremultipliedRgbaTopRowFirst) {
  for (const FormatCase& c : formatCases()) {
    SCOPED_TRACE(c.name);
    std::string file = path(c.name + std::string(".png"));
    ASSERT_TRUE(writeTestPng(file, c.layout));

    PLImage straight;
    std::string error;
    ASSERT_TRUE(PLReadPng(file, straight, error)) << error;
    EXPECT_EQ(c.layout.width, straight.width);
    EXPECT_EQ(c.layout.height, straight.height);
    // The decoder answers straight alpha; premultiplied values are expected only further on, in
    // the image that imageNamed returns.
    EXPECT_EQ(c.straight, straight.rgba);

    std::string log;
    UIImage* image = load(c.name + std::string(".png"), log);
    ASSERT_NE(nullptr, image);
    EXPECT_EQ("", log);
    EXPECT_EQ(size_t(c.layout.width), CGImageGetWidth(image->CGImage()));
    EXPECT_EQ(size_t(c.layout.height), CGImageGetHeight(image->CGImage()));
    EXPECT_EQ(c.premultiplied, drawnPixels(image->CGImage()));
  }
}

// ---------------------------------------------------------------------------
// Files that are not usable images: refused with one line, never a crash

struct BadCase {
  // The file name, a function that writes the bad file at a given path, and a piece of text that
  // both the decoder's error and the log must contain. The lambdas in the table capture nothing,
  // which lets them convert to plain function pointers.
  const char* name;
  void (*make)(const std::string& file);
  const char* reason;
};

TEST_F(ImageTest, BadFilesAreRefusedWithOneLineNamingFileAndFault) {
  static const BadCase cases[] = {
      {"empty.png", [](const std::string& f) { writeFile(f, {}); }, "empty file"},
      {"garbage.png",
       [](const std::string& f) {
         writeFile(f, Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
       },
       "not a PNG file"},
      {"short.png",
       [](const std::string& f) {
         // These three bytes match the start of the PNG signature, so the file counts as cut
         // short, whereas the wrong bytes of garbage.png make it no PNG at all.
         writeFile(f, {0x89, 'P', 'N'});
       },
       "truncated"},
      {"half.png",
       [](const std::string& f) {
         // 64 x 64 pixels are 12288 bytes of noise that hardly shrink, so a cut at half the file
         // falls inside the image data.
         writeTestPng(f, noise(64, 64));
         Bytes b = readFile(f);
         b.resize(b.size() / 2);
         writeFile(f, b);
       },
       "truncated"},
      {"noend.png",
       [](const std::string& f) {
         writeTestPng(f, noise(8, 8));
         Bytes b = readFile(f);
         // With no data the chunk is 4 bytes of length, 4 of type and 4 of CRC. All the pixels are
         // still there, yet the file must be refused.
         b.resize(b.size() - 12);  // the IEND chunk
         writeFile(f, b);
       },
       "truncated"},
      {"crc.png", [](const std::string& f) { damageIdat(f, Damage::Checksum); }, "corrupt PNG (IDAT: CRC error)"},
      {"garbled.png", [](const std::string& f) { damageIdat(f, Damage::Data); }, "corrupt PNG (IDAT: "},
      {"huge.png", [](const std::string& f) { writeHeaderOnly(f, 20000, 20000); },
       "image 20000 x 20000 is larger than the limit of 8192 pixels a side"},
      {"tall.png", [](const std::string& f) { writeHeaderOnly(f, 16, 9000); },
       "image 16 x 9000 is larger than the limit of 8192 pixels a side"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = path(c.name);
    c.make(file);

    PLImage out;
    std::string error;
    EXPECT_FALSE(PLReadPng(file, out, error));
    // The error has to begin with the full path, a colon and a space; the + 2 covers those last
    // two characters.
    EXPECT_EQ(file + ": ", error.substr(0, file.size() + 2));
    EXPECT_NE(std::string::npos, error.find(c.reason)) << error;
    // A refused file must leave no pixels behind, not even the rows decoded before the fault.
    EXPECT_TRUE(out.rgba.empty());

    std::string log;
    EXPECT_EQ(nullptr, load(c.name, log));
    // Counting newlines checks that the fault is logged exactly once.
    EXPECT_EQ(1, std::count(log.begin(), log.end(), '\n')) << log;
    EXPECT_NE(std::string::npos, log.find(c.name)) << log;
    EXPECT_NE(std::string::npos, log.find(c.reason)) << log;
  }
}

TEST_F(ImageTest, DecoderLimitsAreTheCallersAndUnreadablePathsAreNamed) {
  std::string file = path("square.png");
  ASSERT_TRUE(writeTestPng(file, noise(100, 100)));
  PLImage out;
  std::string error;
  // The fourth argument limits each side and the fifth the total: 100 x 100 = 10000 pixels pass
  // the side limit of 8192 but exceed 5000.
  EXPECT_FALSE(PLReadPng(file, out, error, 8192, 5000));
  EXPECT_NE(std::string::npos, error.find("image 100 x 100 has more than the limit of 5000 pixels")) << error;
  EXPECT_FALSE(PLReadPng(file, out, error, 99));
  EXPECT_NE(std::string::npos, error.find("larger than the limit of 99 pixels a side")) << error;
  // Both limits are inclusive: a side of exactly 100 and exactly 10000 pixels are accepted.
  EXPECT_TRUE(PLReadPng(file, out, error, 100, 10000)) << error;

  EXPECT_FALSE(PLReadPng(path("absent.png"), out, error));
  EXPECT_EQ(path("absent.png") + ": cannot open: No such file or directory", error);
  fs::create_directory(path("folder.png"));
  EXPECT_FALSE(PLReadPng(path("folder.png"), out, error));
  EXPECT_EQ(path("folder.png") + ": not a regular file", error);
}

// ---------------------------------------------------------------------------
// The cache

TEST_F(ImageTest, MissingImagesAnswerNullSilently) {
  // A directory with an image's name is treated as no image: null and no log line, unlike a
  // regular file with bad contents, which is reported.
  fs::create_directory(path("x.png"));
  for (const char* name : {"nothing.png", "x.png", "", "../etc/passwd.png"}) {
    SCOPED_TRACE(name);
    std::string log;
    EXPECT_EQ(nullptr, load(name, log));
    EXPECT_EQ("", log);
  }
}

TEST_F(ImageTest, CacheAnswersTheSameObjectAndHoldsItsReference) {
  ASSERT_TRUE(writeTestPng(path("map1.png"), noise(4, 4)));
  UIImage* first = UIImage::imageNamed("map1.png");
  ASSERT_NE(nullptr, first);
  // The single reference is the cache's own; imageNamed adds none for the caller.
  EXPECT_EQ(1, first->retainCount());
  // The file changing on disk does not matter once the image is cached.
  fs::remove(path("map1.png"));
  EXPECT_EQ(first, UIImage::imageNamed("map1.png"));
  // A bare name means a PNG.
  ASSERT_TRUE(writeTestPng(path("map2.png"), noise(4, 4)));
  EXPECT_NE(nullptr, UIImage::imageNamed("map2"));
}

TEST_F(ImageTest, AFailedLoadIsNotCached) {
  writeFile(path("late.png"), Bytes{'n', 'o', 'p', 'e'});
  std::string log;
  EXPECT_EQ(nullptr, load("late.png", log));
  EXPECT_NE("", log);
  // Overwrites the bad file under the same name. The unequal sides of 3 and 5 show below that this
  // file was decoded and that width and height are not swapped.
  ASSERT_TRUE(writeTestPng(path("late.png"), noise(3, 5)));
  UIImage* image = load("late.png", log);
  ASSERT_NE(nullptr, image);
  EXPECT_EQ(3u, CGImageGetWidth(image->CGImage()));
  EXPECT_EQ(5u, CGImageGetHeight(image->CGImage()));
}

TEST_F(ImageTest, PrefetchedImagesAreTheSameAsImagesDecodedOnDemand) {
  auto pixels = noise(6, 4);
  ASSERT_TRUE(writeTestPng(path("map1.png"), pixels));
  writeFile(path("map2.png"), Bytes{'n', 'o', 'p', 'e'});
  // One good and one bad name together: the bad one must neither spoil the other nor log anything
  // before it is asked for.
  UIImage::prefetchImages({"map1.png", "map2.png"});
  std::string log;
  UIImage* prefetched = load("map1.png", log);
  ASSERT_NE(nullptr, prefetched);
  EXPECT_EQ("", log);
  // The pixels are copied out now because the test holds no reference, and the pointer must not be
  // used after the cache is cleared below.
  Bytes fromPrefetch = drawnPixels(prefetched->CGImage());
  // A bad file is reported when it is asked for, once, as without prefetching.
  EXPECT_EQ(nullptr, load("map2.png", log));
  EXPECT_NE(std::string::npos, log.find("map2.png")) << log;
  EXPECT_EQ(1, std::count(log.begin(), log.end(), '\n')) << log;

  UIImage::clearCacheForTesting();
  UIImage* onDemand = load("map1.png", log);
  ASSERT_NE(nullptr, onDemand);
  EXPECT_EQ(fromPrefetch, drawnPixels(onDemand->CGImage()));
  // Prefetching what is cached already changes nothing.
  UIImage::prefetchImages({"map1.png"});
  EXPECT_EQ(onDemand, UIImage::imageNamed("map1.png"));
}

// Only what is asked for is decoded: images the bundle holds but the list
// does not name, names that are not there and devices cost nothing.
TEST_F(ImageTest, PrefetchingDecodesOnlyTheNamedRegularFiles) {
  ASSERT_TRUE(writeTestPng(path("map1.png"), noise(6, 4)));
  ASSERT_TRUE(writeTestPng(path("unused.png"), noise(6, 4)));
  // A named pipe with no writer: a plain blocking open for reading would hang the test here.
  ASSERT_EQ(mkfifo(path("pipe.png").c_str(), 0600), 0);
  UIImage::prefetchImages({"map1.png", "absent.png", "pipe.png"});
  EXPECT_EQ(UIImage::cachedImageCountForTesting(), 1u);
}

// Images the program asked for and let go are freed at the end of the turn;
// one it still holds stays, and asking again decodes again.
TEST_F(ImageTest, ImagesNoOneHoldsAreFreedAfterTheirTurn) {
  ASSERT_TRUE(writeTestPng(path("a.png"), noise(3, 2)));
  ASSERT_TRUE(writeTestPng(path("b.png"), noise(2, 3)));
  UIImage* a = UIImage::imageNamed("a.png");
  UIImage* b = UIImage::imageNamed("b.png");
  ASSERT_TRUE(a && b);
  // Now b has the cache's reference and this one, while a has the cache's alone, and that is what
  // tells them apart in the release below.
  b->retain();
  EXPECT_EQ(UIImage::cachedImageCountForTesting(), 2u);
  UIImage::releaseImagesNoOneHolds();
  EXPECT_EQ(UIImage::cachedImageCountForTesting(), 1u) << "b is held";
  EXPECT_EQ(UIImage::imageNamed("b.png"), b);
  // The pointer a must not be used any more. The new image is checked by its width rather than by
  // comparing addresses, since an allocator may hand out the same address again.
  UIImage* again = UIImage::imageNamed("a.png");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(CGImageGetWidth(again->CGImage()), 3u);
  // Gives back only the reference taken by the retain above.
  b->release();
}

// ---------------------------------------------------------------------------
// Bitmap contexts and drawing

TEST_F(ImageTest, AbsentImagesReadAsZero) {
  EXPECT_EQ(0u, CGImageGetWidth(nullptr));
  EXPECT_EQ(0u, CGImageGetHeight(nullptr));
  EXPECT_EQ(nullptr, CGImageGetColorSpace(nullptr));
  // 2 x 2 pixels of 4 bytes, all set to 7, so that a stray write by the null draw would show at
  // the end.
  Bytes buffer(16, 7);
  CGContextRef context = CGBitmapContextCreate(buffer.data(), 2, 2, 8, 8, nullptr, kCGImageAlphaPremultipliedLast);
  ASSERT_NE(nullptr, context);
  CGContextDrawImage(context, CGRectMake(0, 0, 2, 2), nullptr);
  CGContextRelease(context);
  CGContextRelease(nullptr);
  EXPECT_EQ(Bytes(16, 7), buffer);
}

TEST_F(ImageTest, BitmapContextRefusesSettingsItDoesNotSupport) {
  // Apart from what and data, which picks the buffer or null, the fields are passed to
  // CGBitmapContextCreate in its argument order.
  struct Case {
    const char* what;
    bool data;
    size_t width, height, bits, bytesPerRow;
    uint32_t info;
  };
  // Room for 4 x 4 pixels at 8 bytes each, enough for the 16-bit case as well.
  Bytes buffer(4 * 4 * 8);
  // Each row departs from a valid 4 x 4 setup in one respect, so a refusal can be put down to that
  // setting. A row needs 4 * 4 = 16 bytes, which makes 15 too short by one; the 16-bit case gets
  // 32 so that its row length is not at fault. In the last case four bytes per pixel times the
  // width no longer fit in size_t.
  const Case cases[] = {
      {"no buffer", false, 4, 4, 8, 16, kCGImageAlphaPremultipliedLast},
      {"zero width", true, 0, 4, 8, 16, kCGImageAlphaPremultipliedLast},
      {"zero height", true, 4, 0, 8, 16, kCGImageAlphaPremultipliedLast},
      {"16 bits", true, 4, 4, 16, 32, kCGImageAlphaPremultipliedLast},
      {"rows too short", true, 4, 4, 8, 15, kCGImageAlphaPremultipliedLast},
      {"no alpha", true, 4, 4, 8, 16, kCGImageAlphaNone},
      {"alpha first", true, 4, 4, 8, 16, kCGImageAlphaPremultipliedFirst},
      {"straight alpha", true, 4, 4, 8, 16, kCGImageAlphaLast},
      {"overflowing size", true, SIZE_MAX / 2, 4, 8, 16, kCGImageAlphaPremultipliedLast},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nullptr, CGBitmapContextCreate(c.data ? buffer.data() : nullptr, c.width, c.height, c.bits, c.bytesPerRow,
                                             nullptr, c.info))
        << c.what;
  }
}

// A 2 x 2 image: red, green / blue, half-transparent white (premultiplied 128s).
class DrawTest : public ImageTest {
 protected:
  void SetUp() override {
    // The base class must run first: it creates the directory and sets the bundle path that the
    // next lines depend on.
    ImageTest::SetUp();
    PngLayout layout{
        2, 2, PNG_COLOR_TYPE_RGBA, 8, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128}};
    ASSERT_TRUE(writeTestPng(path("quad.png"), layout));
    UIImage* ui = UIImage::imageNamed("quad.png");
    ASSERT_NE(nullptr, ui);
    // Borrowed from the cached UIImage, so it is good only while the cache keeps that image, which
    // here is until TearDown.
    image_ = ui->CGImage();
  }
  // Draws into a w x h bitmap that starts filled with `fill`.
  Bytes draw(CGRect rect, size_t w, size_t h, std::array<uint8_t, 4> fill) {
    Bytes buffer(w * h * 4);
    // Repeats the four fill bytes over every pixel. They are taken as premultiplied, like
    // everything else in the buffer.
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = fill[i % 4];
    CGContextRef context = CGBitmapContextCreate(buffer.data(), w, h, 8, w * 4, CGImageGetColorSpace(image_),
                                                 kCGImageAlphaPremultipliedLast);
    EXPECT_NE(nullptr, context);
    CGContextDrawImage(context, rect, image_);
    CGContextRelease(context);
    return buffer;
  }
  // Cuts one pixel's four bytes out of a bitmap w pixels wide, with y counted from the first row
  // in memory, not from the bottom as in drawing rects. In a bitmap 2 wide, pixel (1, 1) is bytes
  // 12 to 15.
  static Bytes at(const Bytes& b, size_t w, size_t x, size_t y) {
    return Bytes(b.begin() + long((y * w + x) * 4), b.begin() + long((y * w + x) * 4 + 4));
  }
  CGImageRef image_ = nullptr;
};

TEST_F(DrawTest, DrawingComposesSourceOverWhatTheBufferHolds) {
  Bytes out = draw(CGRectMake(0, 0, 2, 2), 2, 2, {0, 0, 200, 255});
  EXPECT_EQ((Bytes{255, 0, 0, 255}), at(out, 2, 0, 0)) << "opaque pixels replace, top row first";
  EXPECT_EQ((Bytes{0, 255, 0, 255}), at(out, 2, 1, 0));
  EXPECT_EQ((Bytes{0, 0, 255, 255}), at(out, 2, 0, 1));
  // 128 + 0 * 127/255, 128 + 200 * 127/255 = 128 + 100, 128 + 255 * 127/255 = 128 + 127.
  EXPECT_EQ((Bytes{128, 128, 228, 255}), at(out, 2, 1, 1));

  Bytes onClear = draw(CGRectMake(0, 0, 2, 2), 2, 2, {0, 0, 0, 0});
  EXPECT_EQ((Bytes{128, 128, 128, 128}), at(onClear, 2, 1, 1));
}

TEST_F(DrawTest, DrawingScalesIntoARectCountedFromTheBottomLeft) {
  // Twice the size: each source pixel covers 2 x 2.
  Bytes big = draw(CGRectMake(0, 0, 4, 4), 4, 4, {0, 0, 0, 0});
  // Integer division maps each target pixel to its source: (3, 1) must equal source pixel (1, 0).
  // Exact equality also means that neighbouring colours are not blended when scaling up.
  for (size_t y = 0; y < 4; ++y)
    for (size_t x = 0; x < 4; ++x)
      EXPECT_EQ(at(big, 4, x, y), at(drawnPixels(image_), 2, x / 2, y / 2)) << x << "," << y;

  // A 2 x 2 rect at (1, 0) from the bottom-left of a 4 x 3 bitmap covers
  // columns 1-2 of the two bottom rows; the top row stays untouched.
  Bytes placed = draw(CGRectMake(1, 0, 2, 2), 4, 3, {9, 9, 9, 9});
  EXPECT_EQ((Bytes{9, 9, 9, 9}), at(placed, 4, 1, 0));
  EXPECT_EQ((Bytes{9, 9, 9, 9}), at(placed, 4, 0, 1));
  // The rect's top row in memory is height - (y + rect height) = 3 - (0 + 2) = 1, so the image's
  // red and green row lands in row 1 and its blue and white row in row 2.
  EXPECT_EQ((Bytes{255, 0, 0, 255}), at(placed, 4, 1, 1));
  EXPECT_EQ((Bytes{0, 255, 0, 255}), at(placed, 4, 2, 1));
  EXPECT_EQ((Bytes{0, 0, 255, 255}), at(placed, 4, 1, 2));
  EXPECT_EQ((Bytes{9, 9, 9, 9}), at(placed, 4, 3, 2));
}

TEST_F(DrawTest, RectsReachingOutsideTheBitmapAreClipped) {
  // Centred on the bitmap's bottom-left corner: only the image's top-right
  // pixel lands, in the bitmap's bottom-left pixel (last row in memory).
  Bytes out = draw(CGRectMake(-1, -1, 2, 2), 2, 2, {0, 0, 0, 0});
  // The rect spans columns -1 and 0 and memory rows 1 and 2 of a bitmap that has columns and rows
  // 0 and 1. What remains is column 0 of row 1, which takes the image's pixel (1, 0), green.
  EXPECT_EQ((Bytes{0, 255, 0, 255}), at(out, 2, 0, 1));
  EXPECT_EQ((Bytes{0, 0, 0, 0}), at(out, 2, 0, 0));
  EXPECT_EQ((Bytes{0, 0, 0, 0}), at(out, 2, 1, 1));
  // Far outside, empty or not a number: nothing drawn.
  for (CGRect r : {CGRectMake(50, 50, 2, 2), CGRectMake(0, 0, 0, 2), CGRectMake(0, 0, NAN, 2)})
    EXPECT_EQ(Bytes(16, 0), draw(r, 2, 2, {0, 0, 0, 0}));
}

// ---------------------------------------------------------------------------
// Snapshots

TEST_F(ImageTest, WrittenPngsReadBackExactly) {
  PLImage image{37, 23, {}};
  // The noise fills alpha too, so the exact comparison below also proves that colours are stored
  // straight: premultiplying would lose detail under low alpha. The odd, unequal sides catch
  // mixed-up width and height.
  image.rgba.resize(37 * 23 * 4);
  unsigned seed = 7;
  for (auto& b : image.rgba) b = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
  std::string error;
  ASSERT_TRUE(PLWritePng(path("snap.png"), image, error)) << error;
  PLImage back;
  ASSERT_TRUE(PLReadPng(path("snap.png"), back, error)) << error;
  EXPECT_EQ(image.width, back.width);
  EXPECT_EQ(image.height, back.height);
  EXPECT_EQ(image.rgba, back.rgba);
}

TEST_F(ImageTest, WritingFailsWithTheReason) {
  PLImage image{2, 2, Bytes(16, 1)};
  std::string error;
  EXPECT_FALSE(PLWritePng(path("no/such/dir.png"), image, error));
  EXPECT_EQ(path("no/such/dir.png") + ": cannot open for writing: No such file or directory", error);

  // 2 x 2 pixels need 16 bytes; one is missing. The mismatch must be found before the file is
  // created, as the last check shows.
  PLImage wrong{2, 2, Bytes(15, 1)};
  EXPECT_FALSE(PLWritePng(path("wrong.png"), wrong, error));
  EXPECT_NE(std::string::npos, error.find("2 x 2 pixels from 15 bytes")) << error;
  EXPECT_FALSE(fs::exists(path("wrong.png")));
}

// Only regular files are read: a named pipe with no writer or a device is
// refused at once, with one line, instead of blocking or reading for ever.
TEST_F(ImageTest, ReadingRefusesWhatIsNoRegularFile) {
  ASSERT_EQ(mkfifo(path("pipe.png").c_str(), 0600), 0);
  const struct { std::string file; } cases[] = {{path("pipe.png")}, {"/dev/zero"}, {dir_}};
  for (const auto& c : cases) {
    // Runs the read on a thread of its own so that one that blocks can be timed. The references it
    // captures stay good because the future is collected before the loop moves on.
    auto reading = std::async(std::launch::async, [&] {
      PLImage image;
      std::string error;
      bool ok = PLReadPng(c.file, image, error);
      return std::make_pair(ok, error);
    });
    if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << c.file << ": still reading after 10 s";
      // Lets the blocked open go on, so the test can end.
      close(open(c.file.c_str(), O_WRONLY | O_NONBLOCK));
    }
    auto [ok, error] = reading.get();
    EXPECT_FALSE(ok) << c.file;
    EXPECT_EQ(error, c.file + ": not a regular file") << c.file;
  }
  std::string log;
  EXPECT_EQ(load("pipe.png", log), nullptr);
  EXPECT_NE(log.find("pipe.png: not a regular file"), std::string::npos) << log;
}

// A write that fails part way (here: the file-size limit a full disk would
// also give) leaves the old file as it was and no temporary file beside it;
// one that succeeds replaces it.
TEST_F(ImageTest, AFailedWriteLeavesTheOldFile) {
  PLImage small{2, 2, Bytes(16, 9)};
  // 65536 bytes of noise cannot be squeezed below the 4096-byte limit set further down, so the
  // write is certain to hit it.
  PLImage noisy{128, 128, Bytes(128 * 128 * 4)};
  unsigned seed = 3;
  for (auto& b : noisy.rgba) b = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
  std::string error;
  ASSERT_TRUE(PLWritePng(path("keep.png"), small, error)) << error;
  std::ifstream in(path("keep.png"), std::ios::binary);
  const std::string before((std::istreambuf_iterator<char>(in)), {});

  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  // By default SIGXFSZ ends the process. Ignored, it lets the write that passes the limit fail
  // with an error, which is what the test wants to see.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit tight = old;
  // Only the soft limit is lowered. The hard limit stays, so the old value can be restored without
  // special rights.
  tight.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  // The result is kept and checked only after limit and handler are restored, so that the test's
  // own output does not run under the tight limit.
  const bool wrote = PLWritePng(path("keep.png"), noisy, error);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(wrote);
  EXPECT_NE(error.find(path("keep.png") + ": write error"), std::string::npos) << error;
  std::ifstream again(path("keep.png"), std::ios::binary);
  EXPECT_EQ(before, std::string((std::istreambuf_iterator<char>(again)), {}));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"keep.png"}) << "no temporary file left";

  ASSERT_TRUE(PLWritePng(path("keep.png"), noisy, error)) << error;
  PLImage back;
  ASSERT_TRUE(PLReadPng(path("keep.png"), back, error)) << error;
  EXPECT_EQ(back.rgba, noisy.rgba);
  struct stat st {};
  ASSERT_EQ(stat(path("keep.png").c_str(), &st), 0);
  // umask can be read only by setting it, so it is set to 0 and put back at once. With a mask of
  // 022 the expected mode is 0666 & ~022 = 0644.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << "as a file made by fopen";
}

// What is there and no regular file is written into, not replaced.
TEST_F(ImageTest, ADeviceIsWrittenIntoNotReplaced) {
  std::string error;
  EXPECT_TRUE(PLWritePng("/dev/null", PLImage{2, 2, Bytes(16, 1)}, error)) << error;
  struct stat st {};
  ASSERT_EQ(stat("/dev/null", &st), 0);
  // Still a character device, so the path was not swapped for a regular file.
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// The tools' images: RGB, written small, read back exactly.
TEST_F(ImageTest, RgbPixelsWrittenSmallReadBack) {
  std::vector<uint8_t> rgb(5 * 3 * 3);
  // Values wrap at 256, as with 7 * 37 = 259, stored as 3, so neighbouring bytes differ and a
  // swapped channel would show.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 37);
  std::string error;
  // Width 5, height 3 and 3 bytes per pixel, matching the 45 bytes of the buffer.
  ASSERT_TRUE(PLWritePngPixels(path("rgb.png"), 5, 3, 3, rgb.data(), PLPngStyle::Small, error)) << error;
  PLImage back;
  ASSERT_TRUE(PLReadPng(path("rgb.png"), back, error)) << error;
  ASSERT_EQ(back.width, 5);
  // All 5 * 3 pixels are compared. The file holds no alpha, so the reader has to supply 255 as the
  // fourth byte.
  for (size_t p = 0; p < 15; ++p)
    EXPECT_EQ(
        (std::vector<uint8_t>{back.rgba[p * 4], back.rgba[p * 4 + 1], back.rgba[p * 4 + 2], back.rgba[p * 4 + 3]}),
        (std::vector<uint8_t>{rgb[p * 3], rgb[p * 3 + 1], rgb[p * 3 + 2], 255}));
  // Two bytes per pixel is a layout the writer refuses.
  EXPECT_FALSE(PLWritePngPixels(path("two.png"), 5, 3, 2, rgb.data(), PLPngStyle::Small, error));
}

}  // namespace
