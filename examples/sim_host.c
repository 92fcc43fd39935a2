/* sim_host.c: a C host's test on the simulated camera, built from the installed headers alone: opens the camera,
   takes a frame of a window into a buffer of its own, reconstructs its colour, sends a guide pulse and closes. */
#include <korvelux/korvelux.h>
#include <korvelux/sim.h>
#include <korvelux/version.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if KORVELUX_VERSION < KORVELUX_VERSION_NUMBER(0, 1, 0)
#error "this host needs the korvelux SDK 0.1 or later"
#endif

enum { WIDTH = 64, HEIGHT = 32 };

static int fail(const char *what) {
    fprintf(stderr, "sim_host: %s\n", what);
    closeUSB();
    return 1;
}

int main(void) {
    /* The frame, and the one sample the colour routine reads past it. */
    unsigned char *frame = calloc(WIDTH * HEIGHT + 1, 1);
    unsigned char *bgr = malloc(3 * WIDTH * (HEIGHT - 1));
    if (frame == NULL || bgr == NULL) return 1;

    ksim_reset(1);             /* a camera running its firmware */
    ksim_set_time_scale(50.0); /* its time and the driver's waits 50 times faster */
    if (openUSB(0) != 1) return fail("no camera");
    SetFrame(0, 0, WIDTH, HEIGHT);
    SetBinning(1);
    SetExpoTime(100);
    SetGainPCT(30, 30, 30);
    ProgramCamera(0);
    Exposure(frame); /* blocks until the frame is in, or the exposure ended without one */
    if (ksim_request_count(0x11) == 0) return fail("no register block was sent");

    debayerImage(frame, bgr, WIDTH, HEIGHT);
    if (GuideCommand(KORVELUX_GUIDE_PLUS_X, 50) != 0) return fail("the guide pulse was refused");
    if (CancelGuide(1, 1) != 0) return fail("the guide stop was refused");

#undef DEBUG /* a host built with -DDEBUG calls the query under its own name */
    if (DEBUG(KORVELUX_QUERY_FIRMWARE_VERSION) != 20121005) return fail("unexpected firmware version");
    closeUSB();
    if (DEBUG(KORVELUX_QUERY_FIRMWARE_VERSION) != -1) return fail("a query answered with the camera closed");

    printf("sim_host: korvelux %s, a %dx%d frame, colour pixel 0 = %u %u %u\n", KORVELUX_VERSION_STRING, WIDTH, HEIGHT,
           bgr[0], bgr[1], bgr[2]);
    free(bgr);
    free(frame);
    return 0;
}
