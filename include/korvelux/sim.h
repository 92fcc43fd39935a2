/* sim.h: inspection and fault injection of the simulated camera (libkorvelux-sim only). */
#ifndef KORVELUX_SIM_H
#define KORVELUX_SIM_H

#include "korvelux/korvelux.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A new camera on the bus: 1 runs its firmware, 0 is a bare controller.
   Clears faults, request counters and the last register block.
   A bare controller reports iSerialNumber 0 and takes load requests (0xA0) into
   its memory. Writing 1 to CPUCS (0xE600) holds its CPU; writing 0 releases it.
   Released with exactly the driver's firmware image loaded since the hold, it
   leaves the bus (open handles fail) and comes back 1,500 ms of camera time
   later running its firmware; with anything else loaded it stays bare. */
KORVELUX_API void KORVELUX_CALL ksim_reset(int firmwareRunning);

/* Camera time and the driver's waits run factor times faster than real time. */
KORVELUX_API void KORVELUX_CALL ksim_set_time_scale(double factor);

/* 1 and the last register block the camera received; 0 if none since reset. */
KORVELUX_API int KORVELUX_CALL ksim_last_block(unsigned char out[64]);

/* Control requests with this request code received since reset. */
KORVELUX_API unsigned KORVELUX_CALL ksim_request_count(unsigned request);

/* 0 done, -1 unknown name. A value of 0 switches a fault off. Names:
     "control_fail"       non-zero: every control request stalls
     "fail_request"       control requests with this request code stall (-1: none)
     "firmware_version"   query 99 answers this value instead of 20121005
     "no_version_answer"  non-zero: query 99 stalls
     "test_pattern"       non-zero: byte j of streamed line y of frame n since reset is
                          (j + 3y + n) mod 256 in the image columns, 0xB1 in the blanking
     "no_camera"          non-zero: nothing is on the bus (no camera is found, transfers fail)
     "refuse_open"        non-zero: opening the camera's device path fails
     "refuse_interface"   non-zero: the USB interface of an opened device cannot be obtained
     "device_path_length" the camera enumerates under a device path of this many characters
     "no_reenumerate"     non-zero: after a good firmware load the camera leaves the bus for good
     "firmware_wont_start" non-zero: a good firmware load leaves the controller bare */
KORVELUX_API int KORVELUX_CALL ksim_set_fault(const char *name, long value);

#ifdef __cplusplus
}
#endif

#endif
