/* sim_main.c: a host's test built against the installed simulated camera: opens it, takes a frame, closes it. */
#include <korvelux/korvelux.h>
#include <korvelux/sim.h>

#include <stdio.h>

static unsigned char frame[64 * 32];

int main(void) {
    ksim_reset(1);
    ksim_set_time_scale(100.0);
    if (openUSB(0) != 1) return 1;
    SetFrame(0, 0, 64, 32);
    SetExpoTime(1);
    ProgramCamera(0);
    Exposure(frame);
    closeUSB();
    printf("korvelux-sim consumer ok\n");
    return 0;
}
