/* sim.h: inspection and fault injection of the simulated camera (libkorvelux-sim only). */
#ifndef KORVELUX_SIM_H
#define KORVELUX_SIM_H

#include "korvelux/korvelux.h"

/**
 * @file sim.h
 * @brief Inspection and fault injection of the simulated camera (libkorvelux-sim only).
 *
 * libkorvelux-sim exports the 34 entry points of korvelux.h on a simulated camera, plus
 * these. A host's tests link it (pkg-config korvelux-sim, or the CMake target
 * korvelux::sim) instead of libkorvelux and need no hardware. The simulated camera is
 * one per process, as the camera is; these calls may come from any thread, also while an
 * exposure runs (a fault set then acts on the frame in flight).
 */

#ifdef __cplusplus
extern "C" {
#endif

/** A new camera on the bus: 1 runs its firmware, 0 is a bare controller.
   Clears faults, request counters and the last register block.
   A bare controller reports iSerialNumber 0 and takes load requests (0xA0) into
   its memory. Writing 1 to CPUCS (0xE600) holds its CPU; writing 0 releases it.
   Released with exactly the driver's firmware image loaded since the hold, it
   leaves the bus (open handles fail) and comes back 1,500 ms of camera time
   later running its firmware; with anything else loaded it stays bare.
   @param firmwareRunning 1: the camera runs its firmware; 0: a bare controller. */
KORVELUX_API void KORVELUX_CALL ksim_reset(int firmwareRunning);

/** Camera time and the driver's waits run factor times faster than real time.
    @param factor the speed-up, above 0 (other values are ignored), for example 50 in tests
           (1, real time, is the default). The driver's read
           time-out runs in camera time too: at a thousand times real time it is shorter than
           a busy host's delays, and frames are lost. */
KORVELUX_API void KORVELUX_CALL ksim_set_time_scale(double factor);

/** The last register block the camera received.
    @param out receives the 64 bytes of the block, when there is one.
    @return 1 and the block in out; 0 (out untouched) if none came since ksim_reset. */
KORVELUX_API int KORVELUX_CALL ksim_last_block(unsigned char out[64]);

/** Control requests with this request code received since ksim_reset.
    @param request the request code, e.g. 0x11 for the register block, 0x10 for a guide pulse.
    @return the count. */
KORVELUX_API unsigned KORVELUX_CALL ksim_request_count(unsigned request);

/** Switches a fault (or a scene) of the simulated camera on or off: 0 done, -1 unknown
   name. A value of 0 switches a fault off. ksim_reset switches them all off.
   @param name one of the names below.
   @param value the fault's value; 0 off.
   @return 0 done, -1 unknown name (nothing changed).
   Names:
     "control_fail"       non-zero: every control request stalls
     "fail_request"       control requests with this request code stall (-1: none)
     "firmware_version"   query 99 answers this value instead of 20121005
     "no_version_answer"  non-zero: query 99 stalls
     "unanswered_request" control requests with this request code get no answer at all, not
                          even a stall: the host's control time-out ends them (-1: none)
     "test_pattern"       non-zero: byte j of streamed line y of frame n since reset is
                          (j + 3y + n) mod 256 in the image columns, 0xB1 in the blanking
     "no_camera"          non-zero: nothing is on the bus (no camera is found, transfers fail)
     "refuse_open"        non-zero: opening the camera's device path fails
     "refuse_interface"   non-zero: the USB interface of an opened device cannot be obtained
     "device_path_length" the camera enumerates under a device path of this many characters
                          (values up to the usual path's 16 characters leave it as it is)
     "no_reenumerate"     non-zero: after a good firmware load the camera leaves the bus for good
     "firmware_wont_start" non-zero: a good firmware load leaves the controller bare

   Frames and the bulk pipe (a frame starts when a bulk read is pending and no frame is in
   flight; it exposes for the time the camera decodes from the last block, then streams its
   lines at 24,000 bytes per ms of camera time; the read that takes the last byte ends short.
   The stream waits while no read is pending; a read still pending when the pipe time-out has
   passed since it started ends with what it got. The abort byte "0" drops the frame in
   flight, whether it is still exposing or already streaming, and ends the pending reads
   short):
     "unplug"             non-zero: the device leaves the bus now: pending reads end with
                          "no device", new reads and control requests fail until ksim_reset
     "unplug_after_bytes" N > 0: the device leaves the bus once a frame has streamed N bytes
     "replug"             N > 0: the device leaves the bus now, as "unplug", and is plugged in
                          again N ms of camera time later: a bare controller (its firmware
                          went with the power) on a new address, which a new openUSB loads
     "replug_at_frame"    N > 0: as frame N since reset (counting from 1) would start, the
                          device leaves the bus, the frame with it, and is plugged in again,
                          bare, 3,000 ms of camera time later
     "short_frame"        N > 0: every frame streams N bytes fewer (at least none)
     "long_frame"         N > 0: every frame streams N bytes more (the pattern goes on)
     "stall_reads"        non-zero: no frame streams and reads never end, whatever the pipe
                          time-out; only the abort byte, cancelling the pipe or leaving the
                          bus ends them
     "fail_reads"         non-zero: the bulk IN endpoint is halted: every read ends at once,
                          failed (a stall), with no data
     "slow_stream"        N > 1: the stream runs N times slower than 24,000 bytes per ms
     "stuck_out_pipe"     non-zero: the bulk OUT endpoint takes no bytes (it NAKs them): the
                          host's write time-out ends every write, the abort byte included

     "red_star"           non-zero: the scene is one red star on a dark sky instead of the star
                          field: a round star (sigma 2.5 pixels) centred on sensor column 1024.5,
                          row 768.5, that only the red filter sites see
     "defocus"            N: the telescope is out of focus; each star spreads into a disc of N pixels'
                          radius (its edge softened by the seeing), its light unchanged; 0 in focus.
                          ksim_set_defocus sets the same in fractions of a pixel
     "clouds"             N > 0: a cloud passes: for the next N ms of camera time the sky's light (its stars
                          and its background) falls to 3%; an exposure partly under it is dimmed by the share
                          of it that was; 0 clears the sky at once

   Without the test pattern a frame shows a fixed star field on a sky background through the
   sensor's Bayer mosaic, which is fixed to the sensor: even sensor rows green/red, odd rows
   blue/green, counted from the sensor's first row and column whatever the window, so a window
   starting on an odd row starts with a blue/green line. The window starts on the row asked
   for and on an even column (a multiple of four at binning 2); a binned pixel combines sites
   of one colour and has their colour. The pixels are scaled by the exposure and the gains
   (gain1 red, gain2 green, gain3 blue), with shot and read noise, saturating at 255. The sky
   is a dark site's: 3 ADU per second at unit gain, so at the default gain of 30 percent a 2 s
   frame's background lies near 13% of full scale (33 ADU with the bias of 6) and its faint
   stars do not saturate; longer exposures brighten it.
   Guide pulses move the field as a mount moves the sky: REQ_GUIDE direction bit 0 moves it +X,
   bit 1 -X, bit 2 +Y, bit 3 -Y, at 0.005 sensor pixels per millisecond of camera time, from the
   moment the request arrives for the axis's duration. A new pulse on an axis ends the one
   running there; a stop request ends it where the field stands; a duration of -1 leaves its
   axis alone. A frame shows the field at every point of its exposure: one taken during a
   pulse shows the partial move, its stars trailed. ksim_reset puts the field back. */
KORVELUX_API int KORVELUX_CALL ksim_set_fault(const char *name, long value);

/** The telescope's focus: each star spreads into a disc of this many pixels' radius (the sign
   is ignored; 0 in focus, at most 100 drawn), as the "defocus" fault sets in whole pixels.
   Takes effect from the next frame; ksim_reset puts the focus back.
   @param pixels the radius of each star's disc in sensor pixels; 0 in focus. */
KORVELUX_API void KORVELUX_CALL ksim_set_defocus(double pixels);

/** The rig the camera sits in: a telescope, its mount, the atmosphere and the sensor's defects, all in camera
   time. Off until "on" is set to 1; while off the camera sees the still, clean field described above, and the
   other settings wait. ksim_reset leaves the rig as set (it belongs to the telescope, not the camera) and puts
   the mount's errors back to their start. The test pattern and the red star never pass through the rig.
   A null name puts every setting back to the values below (the rig off) and forgets the sky given by
   ksim_set_sky. 0 done, -1 an unknown name or a value outside its range (NaN among them), which changes nothing.
   Names, units,
   ranges and values before any is set:
     "on"             0 or 1: the rig in the light path (0)
     "focal_length"   10 to 20000 mm (400): with the 3.2 um pixels, the image scale, 206.265 * 3.2 / focal
                      length arc-seconds per sensor pixel (1.65 at 400 mm)
     "pointing_ra"    -1 to 360 degrees J2000, -1 no pointing (-1); "pointing_dec" -90 to 90 (0): where the
                      telescope points; stars given by ksim_set_sky are drawn about it
     "periodic_error" 0 to 600 arc-seconds (10): the amplitude of the worm's error in RA (X), a sine of the worm
                      period with a second harmonic a quarter as strong
     "worm_period"    10 to 86400 s (480)
     "drift_ra", "drift_dec" -600 to 600 arc-seconds per minute (0.3, 1.0): the slow drift of a polar axis off
                      the pole, X and Y
     "backlash"       0 to 600 arc-seconds (8): of Dec travel taken up, field standing, when a Dec pulse reverses
                      the drive
     "guide_rate"     0.05 to 2 times sidereal (0.5): a pulse moves the field by rate times 15.041 arc-seconds per
                      second (times the cosine of the pointing's declination in X) over the image scale
     "seeing"         0 to 20 arc-seconds FWHM (2.5): each frame's stars blurred by it (varying by about 15%
                      from frame to frame) and moved by its image motion (a quarter of it per axis, rms),
                      correlated over about a second, averaging out over long exposures
     "dark_current"   0 to 1000 electrons per second per site (0.2)
     "hot_pixels"     0 to 100000 per million sites (100): fixed to the sensor, 2 to 60 electrons per second
     "seed"           -1 to 4294967295 (-1): the noise and the seeing repeat for a seed; -1 takes a new one each
                      time the rig is switched on, so runs differ
     "focus_position", "best_focus" 0 to 1000000 steps (50000, 50000); "blur_per_step" 0 to 10 pixels (0.02):
                      stars spread into a disc of |position - best| * blur_per_step pixels' radius, on top of
                      ksim_set_defocus
     "planet"         0 or 1 (0): the scene is a planet at the sensor's centre instead of stars: a limb-darkened,
                      belted, oblate disc with two moons, blurred by the seeing and moved by the mount and seeing
     "planet_diameter" 1 to 2000 arc-seconds (45)
   In the rig the sensor reads electrons: a pixel is 6 ADU of bias plus its light, dark current and hot-site
   charge times the gain factor, with shot noise and a read noise of sqrt((0.6 * gain)^2 + 1.2^2) ADU that rises
   with the gain; at binning 2 each pixel sums the four sites of its colour in its 4 x 4 cell (sites 2 apart),
   their read noise added in quadrature.
   @param name one of the names above, or NULL for every setting's value before any is set
   @param value the setting's new value, in the units above
   @return 0 done; -1 an unknown name or a value outside its range, which changes nothing. */
KORVELUX_API int KORVELUX_CALL ksim_set_rig(const char *name, double value);

/** The simulated sensor's pixel pitch in micrometres (square pixels): with the rig's focal length, its image
    scale. */
#define KSIM_PIXEL_SIZE_UM 3.2

/** The highest position of the rig's focuser, in steps ("focus_position" and "best_focus" run from 0 to it). */
#define KSIM_FOCUSER_MAX_STEP 1000000

/** A star of the sky, for ksim_set_sky. */
typedef struct ksim_star {
    double ra;        /**< J2000 right ascension, degrees */
    double dec;       /**< J2000 declination, degrees */
    double magnitude; /**< V magnitude */
} ksim_star;

/** The sky the rig's telescope looks at: these stars (copied), drawn at the rig's pointing and image scale
   (gnomonic projection, north towards +Y, east towards -X), a V = 10 star giving 1,000 electrons per second.
   Takes effect from the next frame while the rig is on and pointed; count 0 goes back to the seeded field.
   @param stars the stars, copied before the call returns; may be NULL when count is 0
   @param count how many stars stars points to
   @return 0 done; -1 for a null list with a count or a star with a coordinate that is not finite. */
KORVELUX_API int KORVELUX_CALL ksim_set_sky(const ksim_star *stars, unsigned count);

#ifdef __cplusplus
}
#endif

#endif
