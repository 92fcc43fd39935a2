// control_endpoints.h: the page's controls beside the settings: the loop run or stopped, the target star picked or
// released, and the camera's status for scripts.
#pragma once

#include "http/http_exchange.h"
#include "live_feed.h"
#include "live_loop.h"

namespace korvelux::live {

// POST /running {"running": true|false}: answers {"running": ...} once the loop is stopped or started again.
http::Response postRunning(LiveLoop &loop, const http::Request &request);
// POST /target {"x": X, "y": Y} in unbinned sensor pixels: the star nearest becomes the target; {"locked": false}
// lets the view choose the brightest unsaturated star again. Answers {"locked": ...}.
http::Response postTarget(LiveLoop &loop, const http::Request &request);
// GET /status: statusJson() with "running" beside it.
http::Response statusAnswer(const LiveFeed &feed, const LiveLoop &loop);

} // namespace korvelux::live
