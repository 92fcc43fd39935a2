/* main.c: a host built against the installed library: binds, calls, and finds no open camera. */
#include <korvelux/korvelux.h>

#include <stdio.h>

int main(void) {
    const char *notice = CopyRight();
    if (notice == NULL) return 1;
    /* Nothing is open: the query answers -1 without touching USB. */
    if (DEBUG(99) != -1) return 2;
    printf("korvelux consumer ok\n");
    return 0;
}
