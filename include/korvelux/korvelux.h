/* korvelux.h: the 34 entry points of the korvelux camera driver, with C linkage. */
#ifndef KORVELUX_KORVELUX_H
#define KORVELUX_KORVELUX_H

/**
 * @file korvelux.h
 * @brief The 34 entry points of the korvelux camera driver, with C linkage.
 *
 * One camera per process, one process-wide driver state: no handles or contexts
 * are passed. Every argument and result is one machine word. Entry points do not
 * validate pointers, and sizes given by the caller are trusted: the buffer sizes
 * stated below are the caller's to provide. Both libraries, libkorvelux (the
 * camera) and libkorvelux-sim (the simulated camera, see sim.h), export exactly
 * these 34 names and behave alike.
 *
 * Typical frame:
 *   openUSB(0);                         1: camera open, firmware checked, defaults programmed
 *   SetFrame(0, 0, 2048, 1536); SetBinning(1); SetExpoTime(100); SetGainPCT(30, 30, 30);
 *   ExposureSemaphore(sem);             released once per completed frame
 *   ThreadedExposure(NULL);             or Exposure(NULL) to block
 *   ... wait on sem, or poll isExposing() ...
 *   SETBUFFERMODE(KORVELUX_BUFFER_COLOUR_BGR); GETBUFFER(dst, 0);   colour image of (height - 1) rows
 *   closeUSB();
 *
 * Units: exposures and guide pulses in milliseconds, gains in percent or in the
 * sensor's gain codes, windows in unbinned sensor pixels of the 2048 x 1536 sensor.
 *
 * Threads. The library starts one thread of its own, the exposure thread of
 * ThreadedExposure, which lives from the first threaded exposure until closeUSB.
 * - Safe from any thread at any time, also while an exposure runs: the settings
 *   (SetExpoTime, SetBinning, SetFrame, SetVBLANK, HighVolumeUSB, SetGain,
 *   SetGainPCT; they take effect from the next exposure), isExposing,
 *   ExposureSemaphore, SETBUFFERMODE, CancelExposure, DEBUG, the guide calls
 *   (GuideCommand, GuideCommandXY, CancelGuide), CopyRight, getVIDPID,
 *   _staticCall, SetNoiseReduction, and debayerImage, debayerImageW, BinImage
 *   and bufferCopy on memory of the caller's that no exposure writes.
 * - Not while an exposure runs (isExposing() is 1): everything that reads or
 *   writes the library's frame buffers, which the exposure fills: GETBUFFER,
 *   getbufptr16, debayerBuffer, and reading or writing through the pointers of
 *   getbufptr and getbufptr16. Likewise the caller's destination of an exposure
 *   belongs to the exposure until isExposing() falls to 0.
 * - ProgramCamera may be called from any thread, one programming at a time; a
 *   block it sends while a frame streams can spoil that frame (it is then read
 *   again), so program between exposures.
 * - The connection calls (openUSB, OpenDevice, checkdevice, closeUSB) belong to
 *   one thread at a time and not beside any other call that talks to the camera
 *   (ProgramCamera, DEBUG, CancelExposure, the guide calls). closeUSB, and
 *   openUSB, which closes first, may end a running exposure: they stop it and
 *   wait for it.
 */

/*
 * Windows (korvelux.dll, 32- and 64-bit): every entry point is __cdecl and
 * exported at a fixed ordinal, the names in byte order from 1 BinImage to
 * 34 openUSB (table in the README). All but two are exported under their
 * plain names, without a leading underscore or an @N suffix even in the
 * 32-bit DLL. OpenDevice and
 * debayerImageW are exported only under the Microsoft C++ decorated names of
 * the declarations below, the names a host compiled against a C++ declaration
 * of them looks up:
 *
 *   ord 12  void OpenDevice(void)
 *             ?OpenDevice@@YAXXZ                  (32- and 64-bit)
 *   ord 29  void debayerImageW(const unsigned short *, unsigned char *, unsigned, unsigned)
 *             ?debayerImageW@@YAXPBGPAEII@Z       (32-bit)
 *             ?debayerImageW@@YAXPEBGPEAEII@Z     (64-bit)
 *
 * A Windows host therefore binds these two by ordinal, by the decorated name
 * (GetProcAddress), or declares them in C++ without extern "C" when it links
 * against an import library. The C declarations below stay as they are for
 * the other platforms, where all 34 names are plain.
 */
#if defined(_WIN32)
#define KORVELUX_CALL __cdecl
#if defined(KORVELUX_BUILDING)
/* The module-definition files name every export with its ordinal; a dllexport
   mark here would add plain duplicates of the two decorated exports. */
#define KORVELUX_API
#else
#define KORVELUX_API __declspec(dllimport)
#endif
#else
/** The calling convention of every entry point: __cdecl on Windows, the platform's own elsewhere. */
#define KORVELUX_CALL
/** Marks an exported entry point: imported from korvelux.dll on Windows, of default visibility elsewhere. */
#define KORVELUX_API __attribute__((visibility("default")))
#endif

/** The semaphore released after each frame: a HANDLE on Windows, a sem_t* on POSIX. */
typedef void *korvelux_semaphore;

/* One entry point is named DEBUG, a macro many hosts define (-DDEBUG). The host's
   macro is set aside for the declarations and given back after them; a host that
   defines it calls the query after an #undef DEBUG or binds it by name. */
#pragma push_macro("DEBUG")
#undef DEBUG

#ifdef __cplusplus
extern "C" {
#endif

/** @name Connection
 * Opening and closing the camera. The library finds the first camera on the bus: on
 * Linux by the USB IDs given to its build, on Windows by the camera's device interface
 * class; libkorvelux-sim finds its simulated camera. A camera that comes up without its
 * firmware (a bare controller) gets the firmware the library carries and is opened again
 * once it is back on the bus, about 5 s later.
 * @{ */

/**
 * Opens the camera, checks its firmware and programs the defaults.
 *
 * Closes first whatever is open (as closeUSB, ending a running exposure), then opens
 * the first camera found, loading its firmware when it needs it (at most twice, each
 * followed by a 5,000 ms wait for the camera to come back). Then asks the firmware
 * version (query 99, see DEBUG): a version other than 20121005 shows the message
 * "Incompatible Camera Firmware version detected" with the version found and the one
 * expected, captioned "KORVELUX CAMERA ERROR" (a modal message box on Windows, whose
 * dismissal the call waits for; standard error elsewhere), closes the camera and
 * returns 0.
 *
 * With the version accepted it sets the defaults: exposure 99,999 ms (longer than
 * SetExpoTime allows: set an exposure), binning 1, vertical blanking 25 lines,
 * horizontal blanking 142, high-volume value 0; the window and the gains keep what was
 * set (zero until set, so a host calls SetFrame and SetGain or SetGainPCT before its
 * first exposure). It programs the camera at once (ProgramCamera(1): 1,200 ms of
 * settling). A camera that needed its firmware takes a little over 6 s in all.
 *
 * @param ignored not used; pass 0.
 * @return 1 when a camera with the right firmware is open and programmed; 0 when no
 *         camera was found or opened, or its firmware was refused (the driver is then
 *         closed).
 */
KORVELUX_API int KORVELUX_CALL openUSB(int ignored);

/**
 * Opens the camera without the version check, the defaults or any programming.
 *
 * Loads the firmware when the camera needs it, as openUSB does. A camera already open
 * stays open as it is (the call does nothing). Use openUSB unless the host checks the
 * firmware itself; the settings are then the host's to make (an applied binning of 0
 * is programmed as binning 1). Exported on Windows only under its decorated name (see
 * above).
 */
KORVELUX_API void KORVELUX_CALL OpenDevice(void);

/**
 * Tells whether a camera can be opened.
 *
 * With no camera open: opens the first camera found (loading its firmware when it
 * needs it, which takes about 5 s) and closes it again. With a camera open: asks the
 * open camera for its device descriptor and leaves it open. Checks no firmware version,
 * programs nothing and leaves a running exposure alone.
 *
 * @param ignored not used; pass 0.
 * @return 1 when a camera could be opened (or the open one answered), else 0.
 */
KORVELUX_API int KORVELUX_CALL checkdevice(int ignored);

/**
 * Closes the camera.
 *
 * With an exposure running: sends the abort command (as CancelExposure), waits 500 ms,
 * stops the exposure's reads and waits until the exposure has ended without a frame
 * (the semaphore is not released; nothing more is written into its destination). Then
 * ends the exposure thread, releases the device and sets getVIDPID to 0. Settings,
 * the buffer mode and the frame buffers keep their contents. Does nothing harmful with
 * no camera open; may be called at any time, as often as wanted.
 */
KORVELUX_API void KORVELUX_CALL closeUSB(void);

/** Does nothing. openUSB and checkdevice call it first; kept for hosts that call it. */
KORVELUX_API void KORVELUX_CALL _staticCall(void);

/**
 * The identification word.
 * @return always 0: nothing in the driver fills the word, and closeUSB sets it to 0.
 */
KORVELUX_API unsigned KORVELUX_CALL getVIDPID(void);

/**
 * The copyright notice of the camera's maker.
 * @return a constant, NUL-terminated one-line text in the library's read-only data,
 *         valid until the library is unloaded; not to be written or freed.
 */
KORVELUX_API const char *KORVELUX_CALL CopyRight(void);

/**
 * Does nothing.
 * @param ignored not used.
 */
KORVELUX_API void KORVELUX_CALL SetNoiseReduction(int ignored);

/** @} */

/** @name Settings
 * Recorded only, sent by the next ProgramCamera or exposure. The setters never talk to
 * the camera: they work with or without one open, from any thread, also while an
 * exposure runs (which keeps the settings it started with). A setter that writes the
 * value already asked for causes no programming; any change causes a full programming
 * (with its 200 ms wait) before the next frame.
 * @{ */

/**
 * Sets the exposure time.
 * @param milliseconds 0 to 60,000; larger values (also -1 taken as unsigned) are stored
 *        as 60,000. 0 exposes for one sensor line.
 */
KORVELUX_API void KORVELUX_CALL SetExpoTime(unsigned milliseconds);

/**
 * Sets the binning.
 * @param binning 1 (full resolution) or 2 (each image pixel combines four sensor sites
 *        of one colour; the image is width / 2 by height / 2). 0 is taken as 1; any
 *        other value is ignored and the binning stays as it was. A change of binning
 *        makes the next programming settle 1,200 ms.
 */
KORVELUX_API void KORVELUX_CALL SetBinning(unsigned binning);

/**
 * Sets the window (region of interest), in unbinned sensor pixels.
 *
 * Accepted when x + width <= 2048 and y + height <= 1536 (compared without overflow);
 * otherwise the whole call is ignored and the window stays as it was. The camera starts
 * the window on row y and on column x rounded down to an even column (a multiple of four
 * at binning 2), so the delivered image's first pixel is that sensor site; the image is
 * width x height pixels at binning 1 and width / 2 x height / 2 (rounded down) at
 * binning 2. The window of openUSB's first programming is 0 x 0 unless set before.
 *
 * @param x first sensor column, 0 to 2047.
 * @param y first sensor row, 0 to 1535.
 * @param width columns, 0 to 2048 - x.
 * @param height rows, 0 to 1536 - y.
 */
KORVELUX_API void KORVELUX_CALL SetFrame(unsigned x, unsigned y, unsigned width, unsigned height);

/**
 * Sets the vertical blanking: the sensor lines read out before the image of each frame.
 * @param lines extra lines; stored as (lines AND 0xFFFE) + 25, so 0 gives the default
 *        of 25 and odd values count one less. Each line adds a line time to the frame.
 */
KORVELUX_API void KORVELUX_CALL SetVBLANK(unsigned lines);

/**
 * Sets the high-volume transfer value, sent (its low 16 bits) before every register
 * block. Its meaning is the camera firmware's; the default is 0.
 * @param value the value to send.
 */
KORVELUX_API void KORVELUX_CALL HighVolumeUSB(unsigned value);

/**
 * Sets the three sensor gains as the sensor's gain codes.
 *
 * Codes 1 to 32 are gains of 1/8 to 4 in steps of 1/8, 81 to 96 gains of 4.25 to 8 in
 * steps of 1/4, 97 to 103 gains of 9 to 15; other codes are sent as given.
 *
 * @param gain1 red, low 16 bits taken.
 * @param gain2 green, low 16 bits taken.
 * @param gain3 blue, low 16 bits taken.
 * @param ignored not used.
 */
KORVELUX_API void KORVELUX_CALL SetGain(unsigned gain1, unsigned gain2, unsigned gain3, unsigned ignored);

/**
 * Sets the three sensor gains in percent of the sensor's range.
 *
 * Percent p is gain g = (p + 1) x 15 / 100 (at most 15), rounded down to a step of the
 * codes SetGain lists, except that a g between 4 and 4.25 gives 4.25 and one between 8
 * and 9 gives 9 (0 gives code 1, 25 code 31, 26 code 81, 52 code 95, 53 code 97, 100
 * and above code 103).
 *
 * @param percent1 red, 0 to 100 (above 100 as 100).
 * @param percent2 green, 0 to 100.
 * @param percent3 blue, 0 to 100.
 */
KORVELUX_API void KORVELUX_CALL SetGainPCT(unsigned percent1, unsigned percent2, unsigned percent3);

/**
 * Sends the settings to the camera when they changed since they were last sent.
 *
 * Sends the high-volume value and the 64-byte register block computed from the
 * settings, then waits 200 ms, and another 1,000 ms when settle is non-zero or the
 * binning changed; sets the frame's read time-out to the exposure beyond one frame plus
 * 2,000 ms. Every exposure calls it first, so it is optional: a host that programs ahead
 * moves the waits out of its next exposure. A block the camera did not take leaves the
 * settings unsent, so the next call sends them again. Any thread, one programming at a
 * time (a second waits for the first); see the thread rules above.
 *
 * @param settle non-zero adds the 1,000 ms wait.
 * @return 0 when nothing had changed and nothing was sent; 1 otherwise, including with
 *         no camera open (when nothing is done).
 */
KORVELUX_API int KORVELUX_CALL ProgramCamera(int settle);

/** @} */

/** @name Device queries and the abort command
 * Query numbers other than these are passed to the firmware unchanged; their answers
 * are the firmware's.
 * @{ */

/** The query number of the camera firmware's version (the accepted one is 20121005). */
#define KORVELUX_QUERY_FIRMWARE_VERSION 99

/**
 * Asks the camera a query. (A host that defines a DEBUG macro of its own calls this
 * after an `#undef DEBUG`, or binds it by name.)
 *
 * @param query the query number; its low 16 bits are sent.
 * @return the camera's 32-bit answer; with no camera open -1 and nothing is sent. A
 *         request the camera fails answers the query number itself; a reply shorter than
 *         4 bytes replaces only the low-order bytes of the query number.
 */
KORVELUX_API int KORVELUX_CALL DEBUG(int query);

/**
 * Sends the abort command to the camera.
 *
 * With no camera open does nothing. Otherwise sends the abort byte "0" on the camera's
 * command pipe (also when no frame is in progress; the camera then has nothing to drop).
 * A running exposure ends soon after without a frame: its reads are stopped, the
 * semaphore is not released, and isExposing falls to 0. Any thread, at any time.
 */
KORVELUX_API void KORVELUX_CALL CancelExposure(void);

/** @} */

/** @name Exposure
 * destination, when not NULL, receives width x height bytes of the frame (the image size
 * of the settings the exposure programs: see SetFrame and SetBinning) and must hold that
 * many; with NULL the frame is left compact at the start of getbufptr(). Both return at
 * once while an exposure runs. Exposure returns when the frame is in; ThreadedExposure
 * returns at once and takes the frame on a thread of its own.
 *
 * An exposure programs the camera when the settings changed (ProgramCamera(0)), waits
 * out the exposure time and reads the frame, which streams at 24,000 bytes a millisecond
 * (a full frame at binning 1 in about 165 ms). A frame that comes short or long is read
 * again (at most three reads in all); an exposure ends without a frame when the reads do
 * not end within the read time-out (the exposure beyond one frame plus 2,000 ms, and
 * 500 ms more), when the camera leaves the bus, on CancelExposure or on closeUSB. Either
 * way isExposing falls to 0: no exposure waits for ever.
 * @{ */

/**
 * Takes one frame on the caller's thread.
 * @param destination NULL, or a buffer of width x height bytes that receives the frame.
 *        With no camera open the call returns at once and nothing is written; while an
 *        exposure runs it returns at once and changes nothing.
 */
KORVELUX_API void KORVELUX_CALL Exposure(unsigned char *destination);

/**
 * Starts one frame on the library's exposure thread and returns at once.
 *
 * The thread runs at the highest priority the process may set (time-critical on
 * Windows, real-time where allowed elsewhere). The end shows as isExposing() falling to
 * 0 and, for a frame that came, the semaphore of ExposureSemaphore.
 *
 * @param destination NULL, or a buffer of width x height bytes that receives the frame;
 *        it must stay valid until isExposing() reads 0. While an exposure runs the call
 *        returns at once and changes nothing.
 */
KORVELUX_API void KORVELUX_CALL ThreadedExposure(unsigned char *destination);

/**
 * Tells whether an exposure runs.
 * @return 1 from the start of Exposure or ThreadedExposure until the exposure has ended
 *         (after its semaphore release), else 0.
 */
KORVELUX_API int KORVELUX_CALL isExposing(void);

/**
 * Registers the semaphore released after each frame, and returns it.
 *
 * It is released (sem_post; ReleaseSemaphore by one on Windows) once for each frame that
 * came in complete, before isExposing falls to 0. An exposure that ends without a frame
 * (camera unplugged, reads failing or timing out, the frame still wrong after three
 * reads, CancelExposure or closeUSB during the exposure) releases nothing: a host that
 * waits on the semaphore should wait with a time-out and then look at isExposing.
 * It stays registered, across exposures and closeUSB, until replaced.
 *
 * @param semaphore a sem_t* (POSIX) or semaphore HANDLE (Windows) that stays valid while
 *        registered, or NULL for none.
 * @return semaphore.
 */
KORVELUX_API korvelux_semaphore KORVELUX_CALL ExposureSemaphore(korvelux_semaphore semaphore);

/** @} */

/** @name Frame output
 * GETBUFFER(destination, count) writes the current frame in the format chosen with
 * SETBUFFERMODE (a mode above 6 selects 6). count limits the samples written (bytes in
 * modes 0 and 1); it must not exceed the frame's samples, and the destination must hold
 * what each mode writes for it. The frame is the one the last exposure left: after an
 * exposure into the library's buffer (destination NULL) the compact width x height image;
 * after an exposure into a caller's buffer the library's buffer still holds the frame as
 * it streamed, each line followed by its blanking, and these outputs show it so.
 * None of them may run beside an exposure.
 * @{ */

#define KORVELUX_BUFFER_16BIT 0             /**< count bytes of 16-bit little-endian samples (sample << 8) */
#define KORVELUX_BUFFER_8BIT 1              /**< count bytes of the 8-bit frame */
#define KORVELUX_BUFFER_GREY_TRIPLE 2       /**< count samples, each written three times: 3 bytes a pixel */
#define KORVELUX_BUFFER_GREY_TRIPLE_16BIT 3 /**< count 16-bit samples, each written three times: 6 bytes */
#define KORVELUX_BUFFER_COLOUR_BGR 4        /**< colour, blue-green-red: 3 x width x (height - 1); count ignored */
#define KORVELUX_BUFFER_16BIT_OFFSET_BE 5   /**< count 16-bit samples less 32768, high byte first: 2 bytes */
#define KORVELUX_BUFFER_32BIT 6             /**< count samples as 32-bit little-endian words: 4 bytes */

/**
 * The library's 8-bit frame buffer.
 * @return 6,291,456 bytes (0x600000) of fixed storage, valid until the library is
 *         unloaded (the same pointer every time, open or closed). After Exposure(NULL) or
 *         ThreadedExposure(NULL) its first width x height bytes are the frame, row after
 *         row. Exposures write into it: read it only while no exposure runs.
 */
KORVELUX_API unsigned char *KORVELUX_CALL getbufptr(void);

/**
 * The frame as 16-bit samples.
 * @return 6,291,456 16-bit words of fixed storage in native order, valid until the
 *         library is unloaded. The first width x height hold the frame's samples shifted
 *         left by 8 (an 8-bit 255 is 0xFF00). The conversion runs on the first call after
 *         each exposure (also through GETBUFFER modes 0, 3 and 5) and not again until the
 *         next one: what the caller writes there stays, and changes to getbufptr()'s
 *         buffer are not seen until then. Not beside an exposure.
 */
KORVELUX_API unsigned short *KORVELUX_CALL getbufptr16(void);

/**
 * Chooses the format of GETBUFFER.
 * @param mode one of the KORVELUX_BUFFER_ modes, 0 to 6; larger values select 6. The
 *        mode stays across exposures and across closeUSB and openUSB; it is 0 at load.
 */
KORVELUX_API void KORVELUX_CALL SETBUFFERMODE(unsigned mode);

/**
 * Writes the current frame in the chosen format.
 *
 * Modes 0 and 1: count bytes (of the 16-bit and 8-bit frames). Modes 2, 3, 5 and 6:
 * count samples, written as 3, 6, 2 and 4 bytes each. Mode 4: the colour image of
 * debayerImage on the library's buffer, 3 x width x (height - 1) bytes, count ignored;
 * nothing with fewer than two rows. Not beside an exposure.
 *
 * @param destination receives the output; must hold what the mode writes.
 * @param count samples (bytes in modes 0 and 1), at most the frame's.
 */
KORVELUX_API void KORVELUX_CALL GETBUFFER(void *destination, unsigned count);

/**
 * Copies count bytes from source to destination; overlapping ranges are copied as a
 * move. A count of 0 copies nothing (and the pointers may then be NULL).
 * @param source the bytes to copy (the first argument is the source).
 * @param destination where they go.
 * @param count bytes.
 */
KORVELUX_API void KORVELUX_CALL bufferCopy(const void *source, void *destination, unsigned count);

/** @} */

/** @name Colour reconstruction and binning
 * Pure computations on the caller's memory (debayerBuffer: on the library's frame
 * buffer); they never talk to the camera, work with or without one open, and may run on
 * several threads at once on buffers no exposure writes.
 *
 * The mosaic they read, for an even width: even rows green at even columns and red at
 * odd columns, odd rows blue at even columns and green at odd columns (the camera's own
 * mosaic is fixed to the sensor: a window starting on an odd row starts with a
 * blue/green row). Each output pixel is made from a 2 x 2 neighbourhood of rows i and
 * i + 1: blue and red as they are, red with a gain of 9/8, green the mean of its two
 * samples, each saturated at 255; colour is written blue, green, red, 3 bytes a pixel,
 * rows of 3 x width bytes with no gaps.
 * @{ */

/**
 * Reconstructs colour from an 8-bit mosaic.
 *
 * With width 0 or height below 2 nothing is written. Otherwise the last pixel reads the
 * one sample that follows the frame, so source must hold width x height + 1 samples.
 *
 * @param source width x height + 1 bytes: the frame, rows with no gaps, and one more.
 * @param destination 3 x width x (height - 1) bytes: height - 1 rows of colour.
 * @param width samples a row.
 * @param height rows.
 */
KORVELUX_API void KORVELUX_CALL debayerImage(const unsigned char *source, unsigned char *destination, unsigned width,
                                             unsigned height);

/**
 * Reconstructs colour from a 16-bit mosaic, with the rule of debayerImage applied to the
 * samples unscaled: a blue or red sample above 255, or a green pair above 511, gives
 * 255 (getbufptr16()'s samples, shifted left by 8, are not its input; 8-bit values in
 * 16-bit words are). Exported on Windows only under its decorated name (see above).
 *
 * @param source width x height + 1 native-order 16-bit samples (2 x (width x height + 1)
 *        bytes).
 * @param destination 3 x width x (height - 1) bytes.
 * @param width samples a row.
 * @param height rows; with width 0 or height below 2 nothing is written.
 */
KORVELUX_API void KORVELUX_CALL debayerImageW(const unsigned short *source, unsigned char *destination, unsigned width,
                                              unsigned height);

/**
 * debayerImage(getbufptr(), destination, width, height): colour from the library's frame
 * buffer, after Exposure(NULL) or ThreadedExposure(NULL). Not beside an exposure.
 *
 * @param destination 3 x width x (height - 1) bytes.
 * @param width the frame's width; width x height + 1 must not exceed 6,291,456.
 * @param height the frame's rows; with width 0 or height below 2 nothing is written.
 */
KORVELUX_API void KORVELUX_CALL debayerBuffer(unsigned char *destination, unsigned width, unsigned height);

/**
 * Halves an 8-bit mosaic in place.
 *
 * The buffer holds a frame 2 x width samples wide; output pixel (i, j) is
 * min(2a + 2b, 255) with a the sample of source row 2i, column 2j and b that of row
 * 2i + 2, column 2j (two sites of one colour, each counted twice; odd source rows and
 * columns are not read). The width x height result is written row after row from the
 * start of the buffer.
 *
 * @param buffer at least 4 x width x height + 2 x width - 1 bytes (2 x height + 1 source
 *        rows of 2 x width samples, less one byte), width and height being the output's.
 * @param width output columns; 0 or less leaves the buffer unchanged.
 * @param height output rows; 0 or less leaves the buffer unchanged.
 */
KORVELUX_API void KORVELUX_CALL BinImage(unsigned char *buffer, int width, int height);

/** @} */

/** @name Guide port
 * Guide pulses run in the camera's firmware, timed there; the calls only send the
 * commands, from any thread, also while an exposure runs. Transfer failures are not
 * reported.
 * @{ */

/* The direction bits as the client layer and the simulated camera use them (each axis
   one bit per sense); what the camera's guide port does with them is its firmware's. */
#define KORVELUX_GUIDE_PLUS_X 0x1  /**< direction bit: +X (the client layer's west) */
#define KORVELUX_GUIDE_MINUS_X 0x2 /**< direction bit: -X (east) */
#define KORVELUX_GUIDE_PLUS_Y 0x4  /**< direction bit: +Y (north) */
#define KORVELUX_GUIDE_MINUS_Y 0x8 /**< direction bit: -Y (south) */

/**
 * Starts guide pulses of one duration on both axes: GuideCommandXY(direction, duration,
 * duration).
 * @param direction direction bits (KORVELUX_GUIDE_...); the low 16 bits are sent.
 * @param duration milliseconds, 0 to 214,748,364 (the camera counts tenths of a
 *        millisecond in 32 bits); -1 sends no pulse.
 * @return 1 with no camera open (nothing is sent), else 0.
 */
KORVELUX_API int KORVELUX_CALL GuideCommand(unsigned direction, int duration);

/**
 * Starts guide pulses with a duration per axis. A new pulse on an axis replaces the one
 * running there.
 * @param direction direction bits (KORVELUX_GUIDE_...); the low 16 bits are sent.
 * @param xDuration milliseconds on the X axis, 0 to 214,748,364; -1 leaves the axis
 *        alone.
 * @param yDuration milliseconds on the Y axis, as xDuration.
 * @return 1 with no camera open (nothing is sent), else 0.
 */
KORVELUX_API int KORVELUX_CALL GuideCommandXY(unsigned direction, int xDuration, int yDuration);

/**
 * Stops the guide pulses of one or both axes where they stand.
 * @param stopX non-zero stops the X axis.
 * @param stopY non-zero stops the Y axis; with both 0 nothing is sent.
 * @return 1 with no camera open (nothing is sent), else 0.
 */
KORVELUX_API int KORVELUX_CALL CancelGuide(int stopX, int stopY);

/** @} */

#ifdef __cplusplus
}
#endif

#pragma pop_macro("DEBUG")

#endif
