/* not_a_driver.c: a library with the name of one driver entry point and none of the others. */
__attribute__((visibility("default"))) int openUSB(int ignored) { return ignored; }
