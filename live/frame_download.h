// frame_download.h: the latest frame as a FITS file for the page's "Save FITS": the raw mosaic with its pattern and
// the full header, as `korvelux capture` writes it.
#pragma once

#include "http/http_exchange.h"
#include "live_feed.h"

namespace korvelux::live {

// 200 with the file (application/fits, named korvelux-live-SEQUENCE.fits), 503 before the first frame, 500 when it
// cannot be written.
http::Response fitsDownload(const LiveFeed &feed);

} // namespace korvelux::live
