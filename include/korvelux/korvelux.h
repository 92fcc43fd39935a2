/* korvelux.h: the 34 entry points of the korvelux camera driver, with C linkage. */
#ifndef KORVELUX_KORVELUX_H
#define KORVELUX_KORVELUX_H

/*
 * One camera per process, one process-wide driver state: no handles or contexts
 * are passed. Every argument and result is one machine word. Entry points do not
 * validate pointers, and sizes given by the caller are trusted.
 *
 * Typical frame:
 *   openUSB(0);                         1: camera open, firmware checked, defaults programmed
 *   SetFrame(0, 0, 2048, 1536); SetBinning(1); SetExpoTime(100); SetGainPCT(30, 30, 30);
 *   ExposureSemaphore(sem);             released once per completed frame
 *   ThreadedExposure(NULL);             or Exposure(NULL) to block
 *   ... wait on sem, or poll isExposing() ...
 *   SETBUFFERMODE(KORVELUX_BUFFER_COLOUR_BGR); GETBUFFER(dst, 0);   colour image of (height - 1) rows
 *   closeUSB();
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
#define KORVELUX_CALL
#define KORVELUX_API __attribute__((visibility("default")))
#endif

/* The semaphore released after each frame: a HANDLE on Windows, a sem_t* on POSIX. */
typedef void *korvelux_semaphore;

#ifdef __cplusplus
extern "C" {
#endif

/* Connection */
KORVELUX_API int KORVELUX_CALL openUSB(int ignored);     /* 1 camera open and programmed, 0 not */
KORVELUX_API void KORVELUX_CALL OpenDevice(void);        /* open without version check or defaults */
KORVELUX_API int KORVELUX_CALL checkdevice(int ignored); /* 1 a camera could be opened */
KORVELUX_API void KORVELUX_CALL closeUSB(void);
KORVELUX_API void KORVELUX_CALL _staticCall(void);
KORVELUX_API unsigned KORVELUX_CALL getVIDPID(void);
KORVELUX_API const char *KORVELUX_CALL CopyRight(void);
KORVELUX_API void KORVELUX_CALL SetNoiseReduction(int ignored);

/* Settings: recorded only, sent by the next ProgramCamera or exposure */
KORVELUX_API void KORVELUX_CALL SetExpoTime(unsigned milliseconds);
KORVELUX_API void KORVELUX_CALL SetBinning(unsigned binning);
KORVELUX_API void KORVELUX_CALL SetFrame(unsigned x, unsigned y, unsigned width, unsigned height);
KORVELUX_API void KORVELUX_CALL SetVBLANK(unsigned lines);
KORVELUX_API void KORVELUX_CALL HighVolumeUSB(unsigned value);
KORVELUX_API void KORVELUX_CALL SetGain(unsigned gain1, unsigned gain2, unsigned gain3, unsigned ignored);
KORVELUX_API void KORVELUX_CALL SetGainPCT(unsigned percent1, unsigned percent2, unsigned percent3);
KORVELUX_API int KORVELUX_CALL ProgramCamera(int settle); /* 0 nothing changed, else 1 */

/* Device queries and the abort command. Query numbers other than these are passed to the
   firmware unchanged; their answers are the firmware's. */
#define KORVELUX_QUERY_FIRMWARE_VERSION 99       /* the camera firmware's version, e.g. 20121005 */
KORVELUX_API int KORVELUX_CALL DEBUG(int query); /* the camera's answer, -1 with no camera */
KORVELUX_API void KORVELUX_CALL CancelExposure(void);

/* Exposure. destination, when not NULL, receives width x height bytes of the frame;
   with NULL the frame is left compact at the start of getbufptr(). Both return at once
   while an exposure runs. Exposure returns when the frame is in; ThreadedExposure returns
   at once and takes the frame on a thread of its own. */
KORVELUX_API void KORVELUX_CALL Exposure(unsigned char *destination);
KORVELUX_API void KORVELUX_CALL ThreadedExposure(unsigned char *destination);
KORVELUX_API int KORVELUX_CALL isExposing(void); /* 1 while an exposure runs */
/* Registers the semaphore (NULL: none) and returns it. It is released once for each frame
   that came in complete, before isExposing falls to 0. An exposure that ends without a
   frame (camera unplugged, reads failing or timing out, the frame still wrong after three
   reads, closeUSB during the exposure) releases nothing: a host that waits on the
   semaphore should wait with a time-out and then look at isExposing. */
KORVELUX_API korvelux_semaphore KORVELUX_CALL ExposureSemaphore(korvelux_semaphore semaphore);

/* Frame output. GETBUFFER(destination, count) writes the current frame in the format chosen
   with SETBUFFERMODE (a mode above 6 selects 6). count limits the samples written; the
   destination must hold what each mode writes for it. */
#define KORVELUX_BUFFER_16BIT 0             /* count bytes of 16-bit little-endian samples (sample << 8) */
#define KORVELUX_BUFFER_8BIT 1              /* count bytes of the 8-bit frame */
#define KORVELUX_BUFFER_GREY_TRIPLE 2       /* count samples, each written three times: 3 bytes a pixel */
#define KORVELUX_BUFFER_GREY_TRIPLE_16BIT 3 /* count 16-bit samples, each written three times: 6 bytes */
#define KORVELUX_BUFFER_COLOUR_BGR 4        /* colour, blue-green-red: 3 x width x (height - 1); count ignored */
#define KORVELUX_BUFFER_16BIT_OFFSET_BE 5   /* count 16-bit samples less 32768, high byte first: 2 bytes */
#define KORVELUX_BUFFER_32BIT 6             /* count samples as 32-bit little-endian words: 4 bytes */
KORVELUX_API unsigned char *KORVELUX_CALL getbufptr(void);
KORVELUX_API unsigned short *KORVELUX_CALL getbufptr16(void);
KORVELUX_API void KORVELUX_CALL SETBUFFERMODE(unsigned mode);
KORVELUX_API void KORVELUX_CALL GETBUFFER(void *destination, unsigned count);
KORVELUX_API void KORVELUX_CALL bufferCopy(const void *source, void *destination, unsigned count);

/* Colour reconstruction and binning */
KORVELUX_API void KORVELUX_CALL debayerImage(const unsigned char *source, unsigned char *destination, unsigned width,
                                             unsigned height);
KORVELUX_API void KORVELUX_CALL debayerImageW(const unsigned short *source, unsigned char *destination, unsigned width,
                                              unsigned height);
KORVELUX_API void KORVELUX_CALL debayerBuffer(unsigned char *destination, unsigned width, unsigned height);
KORVELUX_API void KORVELUX_CALL BinImage(unsigned char *buffer, int width, int height);

/* Guide port */
KORVELUX_API int KORVELUX_CALL GuideCommand(unsigned direction, int duration);
KORVELUX_API int KORVELUX_CALL GuideCommandXY(unsigned direction, int xDuration, int yDuration);
KORVELUX_API int KORVELUX_CALL CancelGuide(int stopX, int stopY);

#ifdef __cplusplus
}
#endif

#endif
