// dll_main.cpp: the DLL's load and unload entry, which does nothing (Windows only).
#include <windows.h>

// The driver state is static storage and starts no activity at load; unloading
// closes nothing, so an open camera stays as it is until the process ends. The
// exposure thread holds the library loaded until closeUSB ends it.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
