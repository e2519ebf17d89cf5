// libpng as the benchmarks' peer and file maker: decoding a PNG straight into
// BGRX rows (what a user of libpng alone would write), and encoding RGB rows
// into a PNG file in memory.
#pragma once

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qv::bench {

// Decodes `file` into rows of blue, green, red and a 0xFF filler; false when
// libpng refuses it. `rows` is scratch kept between calls.
inline bool DecodePngToBgrx(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>* bgrx,
                            std::vector<png_bytep>* rows) {
    struct Source {
        const std::uint8_t* next;
        std::size_t left;
    } source{file.data(), file.size()};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, [](png_structp p, png_bytep out, png_size_t length) {
        auto* s = static_cast<Source*>(png_get_io_ptr(p));
        if (length > s->left) png_error(p, "read error");
        std::memcpy(out, s->next, length);
        s->next += length;
        s->left -= length;
    });
    png_read_info(png, info);
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const png_size_t pitch = png_get_rowbytes(png, info);
    bgrx->resize(pitch * height);
    rows->resize(height);
    for (png_uint_32 y = 0; y < height; ++y) (*rows)[y] = bgrx->data() + y * pitch;
    png_read_image(png, rows->data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// Encodes `rgb` (width x height pixels of three bytes, rows packed) as an
// 8-bit RGB PNG; empty when libpng fails.
inline std::vector<std::uint8_t> EncodeRgbPng(const std::vector<std::uint8_t>& rgb, std::uint32_t width,
                                              std::uint32_t height) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            auto* sink = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
            sink->insert(sink->end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(&rgb[std::size_t{y} * width * 3]));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace qv::bench
