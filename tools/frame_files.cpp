// frame_files.cpp: a captured frame made ready for its files, and written to FITS, PNG and raw files in the output
// folder.
#include "frame_files.h"

#include "interrupt.h"
#include "korvelux/formats/fits_file.h"
#include "korvelux/formats/fits_header.h"
#include "korvelux/formats/png_file.h"
#include "korvelux/formats/raw_file.h"
#include "output_files.h"

#include <algorithm>
#include <filesystem>
#include <string>

namespace korvelux::tool {

namespace {
const char *extensionOf(OutputFormat format) {
    switch (format) {
    case OutputFormat::Fits:
        return ".fits";
    case OutputFormat::Png:
        return ".png";
    case OutputFormat::Raw:
        return ".raw";
    case OutputFormat::Ser:
        return ".ser";
    }
    return "";
}
void nameTheOutputFile(std::string &message, const std::string &temporaryPath, const std::string &outputPath) {
    for (std::size_t at = message.find(temporaryPath); at != std::string::npos;
         at = message.find(temporaryPath, at + outputPath.size()))
        message.replace(at, temporaryPath.size(), outputPath);
}

} // namespace

CapturedFrame collectFrame(client::Frame &&frame, const CaptureOptions &o, unsigned frameNumber) {
    CapturedFrame captured;
    const auto wanted = [&](OutputFormat format) {
        return std::find(o.formats.begin(), o.formats.end(), format) != o.formats.end();
    };
    if (o.colour && wanted(OutputFormat::Png)) captured.colour = frame.colour(client::ColourLayout::Interleaved);
    if (o.colour && wanted(OutputFormat::Fits)) captured.colourPlanes = frame.colour(client::ColourLayout::Planes);
    captured.info.facts = frame.facts();
    captured.info.frameNumber = frameNumber;
    captured.frame = std::move(frame);
    return captured;
}

ImageView CapturedFrame::mosaic() const {
    if (!raw.pixels.empty()) return raw.view();
    return frame.mosaicView();
}

namespace {
// The frame's header and what a plate solver takes its hints from: the scale from the focal length and the pixel
// pitch, and the pointing of the simulated rig's telescope.
formats::FitsHeader rigFitsHeader(const ImageView &image, const imaging::FrameFacts &facts,
                                  const client::RigOptics &optics) {
    formats::FitsHeader header = formats::fitsHeaderOf(facts, image.channels == 1 ? image.pattern : std::nullopt);
    const auto add = [&](const char *name, double value, const char *comment) {
        header.keywords.push_back(formats::FitsKeyword{name, value, comment});
    };
    const double pitch = optics.pixelSizeUm * facts.binning;
    add("FOCALLEN", optics.focalLengthMm, "[mm] telescope focal length");
    add("XPIXSZ", pitch, "[um] pixel size in width, binning included");
    add("YPIXSZ", pitch, "[um] pixel size in height, binning included");
    if (optics.ra && optics.dec) {
        add("RA", *optics.ra, "[deg] telescope pointing, J2000");
        add("DEC", *optics.dec, "[deg] telescope pointing, J2000");
    }
    return header;
}
} // namespace

std::optional<std::vector<std::string>> writeFrameFiles(const CapturedFrame &frame, const CaptureOptions &options,
                                                        std::string &error) {
    std::vector<std::string> written;
    const std::string stem = frameFileStem(frame.info.facts.startUtc, frame.info.frameNumber);
    // Raw files keep the mosaic; FITS and PNG carry colour when it was asked for, FITS from its planes.
    const ImageView mosaic = frame.mosaic();
    const ImageView picture = frame.colour ? frame.colour->view() : mosaic;
    const ImageView fitsPicture = frame.colourPlanes ? frame.colourPlanes->view() : picture;

    for (const OutputFormat format : options.formats) {
        if (format == OutputFormat::Ser) continue; // one file for the run, written by the frame writer
        PendingFile file(options.outputDir, extensionOf(format));
        bool ok = false;
        switch (format) {
        case OutputFormat::Fits:
            ok = options.optics
                     ? formats::writeFitsFile(file.temporaryPath(), fitsPicture,
                                              rigFitsHeader(fitsPicture, frame.info.facts, *options.optics), error)
                     : formats::writeFitsFile(file.temporaryPath(), fitsPicture, frame.info.facts, error);
            break;
        case OutputFormat::Png:
            ok = formats::writePng(file.temporaryPath(), picture, error);
            break;
        case OutputFormat::Raw:
            ok = formats::writeRaw(file.temporaryPath(),
                                   mosaic.pixels.first(static_cast<std::size_t>(mosaic.width) * mosaic.height), error);
            break;
        case OutputFormat::Ser:
            break;
        }
        if (!ok) {
            // The user looks for the file by its name, not by the hidden one it is written under.
            nameTheOutputFile(error, file.temporaryPath(),
                              (std::filesystem::path(options.outputDir) / (stem + extensionOf(format))).string());
            return std::nullopt;
        }
        if (interrupted()) return written; // the pending file goes with its owner
        const std::optional<std::string> path = file.commit(stem, error);
        if (!path) return std::nullopt;
        written.push_back(*path);
    }
    return written;
}

} // namespace korvelux::tool
