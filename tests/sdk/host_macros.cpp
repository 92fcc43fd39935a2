// host_macros.cpp: the C host of host_macros.c, compiled as C++ (the headers' extern "C" and macros under C++).
#include "host_macros.c"
