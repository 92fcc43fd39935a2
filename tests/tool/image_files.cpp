// image_files.cpp: FITS and PNG readers for the tool's tests.
#include "image_files.h"

#include <fitsio.h>
#include <png.h>

#include <cstdio>
#include <cstring>

namespace korvelux::tool::test {

// Reads a FITS or PNG file back into a plain struct that a test can compare with what it wrote.
// Both readers return early, with the struct as filled so far, when the file cannot be opened. The
// FITS path passes one CFITSIO status through its calls, which do nothing once it is set. The PNG
// path takes two fields from the raw header before libpng decodes the pixels.
FitsContents readFits(const std::string &path) {
    FitsContents contents;
    fitsfile *file = nullptr;
    int &status = contents.status;
    if (fits_open_diskfile(&file, path.c_str(), READONLY, &status) != 0) return contents;

    int naxis = 0;
    fits_get_img_type(file, &contents.bitpix, &status);
    fits_get_img_dim(file, &naxis, &status);
    contents.axes.assign(static_cast<std::size_t>(naxis > 0 ? naxis : 0), 0);
    if (naxis > 0) fits_get_img_size(file, naxis, contents.axes.data(), &status);

    int keys = 0;
    fits_get_hdrspace(file, &keys, nullptr, &status);
    for (int i = 1; i <= keys && status == 0; ++i) {
        char name[FLEN_KEYWORD] = {}, value[FLEN_VALUE] = {}, comment[FLEN_COMMENT] = {};
        fits_read_keyn(file, i, name, value, comment, &status);
        std::string v = value;
        if (v.size() >= 2 && v.front() == '\'') {
            // Takes the text between the first and the last quote, then drops the padding: 'BGGR
            // ' becomes BGGR.
            v = v.substr(1, v.rfind('\'') - 1);
            while (!v.empty() && v.back() == ' ')
                v.pop_back();
        }
        contents.keywords[name] = v;
    }

    long long count = 1;
    for (long a : contents.axes)
        count *= a;
    contents.pixels.resize(static_cast<std::size_t>(count));
    int anyNull = 0;
    unsigned char nullValue = 0;
    // CFITSIO counts pixels from 1, and a null value of 0 turns off its check for undefined
    // pixels, so the stored bytes arrive unchanged.
    if (count > 0) fits_read_img(file, TBYTE, 1, count, &nullValue, contents.pixels.data(), &anyNull, &status);
    // Closing gets a status of its own, so contents.status keeps telling about the read alone.
    int closeStatus = 0;
    fits_close_file(file, &closeStatus);
    return contents;
}

PngContents readPng(const std::string &path) {
    PngContents contents;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // The stored colour type and depth sit at fixed places of the IHDR chunk,
    // which always comes first: 8 signature bytes, length, "IHDR", width, height.
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return contents;
    unsigned char header[26] = {};
    const bool complete = std::fread(header, 1, sizeof header, file) == sizeof header;
    std::fclose(file);
    if (!complete || std::memcmp(header + 12, "IHDR", 4) != 0) return contents;
    contents.bitDepth = header[24];
    contents.colourType = header[25];

    if (!png_image_begin_read_from_file(&image, path.c_str())) return contents;
    // libpng converts to whatever format is asked for here, so the decoded image could not show
    // how the file stored its colours; the header bytes do.
    image.format = contents.colourType == PNG_COLOR_TYPE_RGB ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    contents.width = image.width;
    contents.height = image.height;
    contents.pixels.resize(PNG_IMAGE_SIZE(image));
    contents.ok = png_image_finish_read(&image, nullptr, contents.pixels.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return contents;
}

} // namespace korvelux::tool::test
