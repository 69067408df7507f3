#include "Png.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace place {

namespace {
uint8_t toByte(float v, int step) {
    const long q = step * std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f / static_cast<float>(step));
    return static_cast<uint8_t>(std::min(q, 255L - 255L % step));
}

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;
}  // namespace

Pixels toPixels(const Image& img, int step) {
    Pixels p{img.w, img.h, std::vector<uint8_t>(static_cast<size_t>(img.w) * img.h * 3)};
    for (size_t i = 0; i < img.px.size(); ++i) {
        p.rgb[i * 3] = toByte(img.px[i].r, step);
        p.rgb[i * 3 + 1] = toByte(img.px[i].g, step);
        p.rgb[i * 3 + 2] = toByte(img.px[i].b, step);
    }
    return p;
}

bool writePng(const std::string& path, const Pixels& px, std::string& error) {
    File f(std::fopen(path.c_str(), "wb"));
    if (!f) {
        error = path + ": cannot open for writing";
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        error = path + ": libpng failed while writing";
        return false;
    }
    png_init_io(png, f.get());
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, static_cast<png_uint_32>(px.w), static_cast<png_uint_32>(px.h), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < px.h; ++y)
        png_write_row(png, &px.rgb[static_cast<size_t>(y) * px.w * 3]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fflush(f.get()) != 0) {
        error = path + ": write failed";
        return false;
    }
    return true;
}

bool readPng(const std::string& path, Pixels& px, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = path + ": " + image.message;
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    px.w = static_cast<int>(image.width);
    px.h = static_cast<int>(image.height);
    px.rgb.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, px.rgb.data(), 0, nullptr)) {
        error = path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

}  // namespace place
