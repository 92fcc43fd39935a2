// client.h: the whole client layer in one include, with its rules of use and what stays stable between versions.
///
/// @file client.h
/// @brief The client layer, a C++ SDK: the camera session on either driver library.
///
/// What it is: the camera session the project's own front ends stand on, over either driver library loaded at run
/// time (Library::load). Installed as static libraries (libkorvelux-client.a with libkorvelux-imaging.a) and the CMake
/// target korvelux::client of find_package(korvelux COMPONENTS client), or pkg-config korvelux-client; C++20.
///
/// Rules of use (each header says them for its own calls):
/// - One driver state per process: a process loads one Library and opens at most one Camera on it at a time.
/// - Threads: every member of Camera and FrameStream may be called from any thread (a stream hands its frames to one
///   consumer); a Frame owns its pixels and may go to any thread. Guide calls and queries run beside an exposure;
///   apply(), close() and reopen() wait for the one in progress (cancel() ends it at once).
/// - Callbacks (capture progress, exposure events, reconnect reports) run on the session's worker thread, in order:
///   they return soon and do not call apply(), close(), reopen(), capture() or waitIdle(); an exposure callback may
///   call startExposure() from its final event.
/// - Errors: every failure is thrown as korvelux::client::Error, whose kind() says which (ErrorKind) and whose what()
///   is a sentence a person can act on.
///
/// Stability: the API is versioned with the project (korvelux/version.h): an incompatible change raises the major
/// version (the minor while it is 0), an addition the minor. There is no stable ABI: classes and std:: types cross the
/// interface, so a host builds against it with the compiler and standard library the libraries were built with.
#pragma once

#include "korvelux/client/camera.h"
#include "korvelux/client/error.h"
#include "korvelux/client/exposure.h"
#include "korvelux/client/frame.h"
#include "korvelux/client/frame_memory.h"
#include "korvelux/client/frame_stream.h"
#include "korvelux/client/guide_directions.h"
#include "korvelux/client/library.h"
#include "korvelux/client/reconnect.h"
#include "korvelux/client/settings.h"
#include "korvelux/client/simulation.h"
