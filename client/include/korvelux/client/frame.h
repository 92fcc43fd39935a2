// frame.h: one captured frame as a value: its pixels, its geometry and how it was taken.
#pragma once

#include "korvelux/client/pixel_bytes.h"
#include "korvelux/client/settings.h"
#include "korvelux/imaging/cfa_pattern.h"
#include "korvelux/imaging/frame_facts.h"
#include "korvelux/imaging/image_view.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvelux::client {

namespace detail {
struct FrameAccess; // how the session fills a frame
}

// The image types every room shares, under the names the session's hosts have always used.
using imaging::CfaParities;
using imaging::CfaPattern;
using imaging::ColourLayout;
using imaging::isoUtcMilliseconds;
using imaging::patternAt;
using imaging::patternName;
using imaging::sensorParitiesOf;

// Where a raw image lies on the sensor and what it holds. The image is exactly the window asked for: at binning 1
// its pixel (i, j) is sensor pixel (x + i, y + j); at binning 2 it is pixel (x / 2 + i, y / 2 + j) of the binned
// full frame (an odd start rounds down), which combines sensor sites around (2 (x / 2 + i), 2 (y / 2 + j)).
struct FrameGeometry {
    Window window;        // the window asked for, in unbinned sensor pixels
    unsigned binning = 1; // 1 or 2
    unsigned width = 0;   // image columns (the window's width, halved rounding down at binning 2)
    unsigned height = 0;  // image rows, likewise
    CfaPattern pattern{}; // of the image's first 2 x 2 cell, from the pixels' absolute sensor positions
    bool operator==(const FrameGeometry &) const = default;
};

// The geometry of the image a window and binning give, without taking a frame. The mosaic is fixed to the sensor,
// and a binned full frame is itself a mosaic of the same pattern, so the pattern follows the parities of the
// image's first pixel in the (binned) full frame.
FrameGeometry geometryOf(const Window &window, unsigned binning);

// What the camera is asked for to deliver a window exactly. The camera starts a window on an even column (a
// multiple of four at binning 2), and at binning 2 only a window starting on a sensor row that is a multiple of
// four gives the rows of the binned full frame; so the camera is given the aligned window that encloses the one
// asked, and the image it delivers is cropped.
struct CameraReadout {
    Window window;            // programmed into the camera, in unbinned sensor pixels
    unsigned width = 0;       // columns of the image the camera delivers for it
    unsigned height = 0;      // rows, likewise
    unsigned cropColumns = 0; // the asked image starts this many columns into the delivered one
    unsigned cropRows = 0;    // and this many rows
    bool operator==(const CameraReadout &) const = default;
};
CameraReadout readoutFor(const Window &window, unsigned binning);

// A colour image reconstructed from a frame's mosaic: red, green, blue per pixel, rows top to bottom.
// The driver's colour rule pairs each raw row with the next and assumes a fixed pattern: a green/red first row,
// and green in the column parity that depends on the image width. The client lines the mosaic up with it by
// leaving out the first row (a blue/green first row) and the last column (a width of the other parity) where
// needed, so the image is smaller than the raw one: one row fewer at least. firstColumn and firstRow say where its
// pixel (0, 0) lies in the raw image. The last column is taken, as the driver's routine does, with the first
// samples of the next rows, so its colour is not to be trusted. The image owns its bytes and lends them out as
// view(), which every writer, encoder and metric takes.
struct ColourImage {
    unsigned width = 0;
    unsigned height = 0;
    unsigned firstColumn = 0; // 0 or 1
    unsigned firstRow = 0;    // 0 or 1
    ColourLayout layout = ColourLayout::Interleaved;
    PixelBytes rgb; // width * height * 3 bytes, laid out as layout says

    imaging::ImageView view() const { return imaging::colourView(rgb, width, height, layout); }
};

// The size and place of the colour image a frame of this geometry gives (rgb left empty). A mosaic too small
// for colour gives a 0 x 0 image.
ColourImage colourLayoutOf(const FrameGeometry &geometry);
// The bytes of that image: width * height * 3.
std::size_t colourBytesOf(const FrameGeometry &geometry);

// A frame owns a copy of its pixels: it stays valid after the next capture and after the camera closes.
// Copyable and safe to hand to another thread.
class Frame {
  public:
    Frame() = default;

    const FrameGeometry &geometry() const { return geometry_; }
    unsigned width() const { return geometry_.width; }
    unsigned height() const { return geometry_.height; }

    unsigned exposureMs() const { return exposureMs_; }
    const std::array<unsigned, 3> &gainPercent() const { return gainPercent_; }
    // UTC when the exposure began (taken just before the driver was asked for the frame).
    std::chrono::system_clock::time_point startUtc() const { return startUtc_; }
    // Counts frames captured by one Camera, from 1.
    std::uint64_t sequence() const { return sequence_; }

    // The raw mosaic as the camera delivered it: width() * height() bytes, row after row.
    std::span<const std::uint8_t> mosaic() const { return pixels_; }
    // The same as an image, with its pattern.
    imaging::ImageView mosaicView() const {
        return imaging::mosaicView(pixels_, geometry_.width, geometry_.height, geometry_.pattern);
    }
    // How it was taken, as the files and answers made of it say.
    imaging::FrameFacts facts() const { return {exposureMs_, geometry_.binning, gainPercent_, startUtc_, sequence_}; }

    // Colour reconstructed by the driver's rule, byte for byte what its colour routine gives over the lined-up
    // mosaic, right for every window. It is made in one pass straight into the image's bytes in the layout asked
    // for, with no buffer between; it needs neither the camera nor the library that took the frame.
    ColourImage colour(ColourLayout layout = ColourLayout::Interleaved) const;
    // The same into an image whose bytes are reused (a host that keeps one image for many frames allocates nothing).
    void colourInto(ColourImage &image, ColourLayout layout = ColourLayout::Interleaved) const;
    // The same into memory of the caller's (a numpy array, a mapped file): exactly colourBytesOf(geometry())
    // bytes, else std::invalid_argument. The image's size and place are colourLayoutOf(geometry()).
    void colourInto(std::span<std::uint8_t> bytes, ColourLayout layout = ColourLayout::Interleaved) const;

  private:
    friend struct detail::FrameAccess;
    FrameGeometry geometry_;
    unsigned exposureMs_ = 0;
    std::array<unsigned, 3> gainPercent_{};
    std::chrono::system_clock::time_point startUtc_{};
    std::uint64_t sequence_ = 0;
    PixelBytes pixels_;
};

} // namespace korvelux::client
