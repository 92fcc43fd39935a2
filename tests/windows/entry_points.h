// entry_points.h: the library's 34 entry points as a host binds them, by name and by ordinal.
#pragma once

#include <windows.h>

#include <array>

namespace wintest {

struct ExportedEntry {
    const char *name; // the name the DLL exports, decorated where the DLL decorates it
    unsigned ordinal;
};

#ifdef _WIN64
inline constexpr const char *DEBAYER_IMAGE_W_NAME = "?debayerImageW@@YAXPEBGPEAEII@Z";
#else
inline constexpr const char *DEBAYER_IMAGE_W_NAME = "?debayerImageW@@YAXPBGPAEII@Z";
#endif
inline constexpr const char *OPEN_DEVICE_NAME = "?OpenDevice@@YAXXZ";

inline constexpr std::array<ExportedEntry, 34> ENTRY_POINTS{{
    {"BinImage", 1},
    {"CancelExposure", 2},
    {"CancelGuide", 3},
    {"CopyRight", 4},
    {"DEBUG", 5},
    {"Exposure", 6},
    {"ExposureSemaphore", 7},
    {"GETBUFFER", 8},
    {"GuideCommand", 9},
    {"GuideCommandXY", 10},
    {"HighVolumeUSB", 11},
    {OPEN_DEVICE_NAME, 12},
    {"ProgramCamera", 13},
    {"SETBUFFERMODE", 14},
    {"SetBinning", 15},
    {"SetExpoTime", 16},
    {"SetFrame", 17},
    {"SetGain", 18},
    {"SetGainPCT", 19},
    {"SetNoiseReduction", 20},
    {"SetVBLANK", 21},
    {"ThreadedExposure", 22},
    {"_staticCall", 23},
    {"bufferCopy", 24},
    {"checkdevice", 25},
    {"closeUSB", 26},
    {"debayerBuffer", 27},
    {"debayerImage", 28},
    {DEBAYER_IMAGE_W_NAME, 29},
    {"getVIDPID", 30},
    {"getbufptr16", 31},
    {"getbufptr", 32},
    {"isExposing", 33},
    {"openUSB", 34},
}};

// The entry points with their C types, bound from a loaded library.
struct Driver {
    HMODULE module = nullptr;
    void(__cdecl *BinImage)(unsigned char *, int, int) = nullptr;
    void(__cdecl *CancelExposure)() = nullptr;
    int(__cdecl *CancelGuide)(int, int) = nullptr;
    const char *(__cdecl *CopyRight)() = nullptr;
    int(__cdecl *DEBUG)(int) = nullptr;
    void(__cdecl *Exposure)(unsigned char *) = nullptr;
    void *(__cdecl *ExposureSemaphore)(void *) = nullptr;
    void(__cdecl *GETBUFFER)(void *, unsigned) = nullptr;
    int(__cdecl *GuideCommand)(unsigned, int) = nullptr;
    int(__cdecl *GuideCommandXY)(unsigned, int, int) = nullptr;
    void(__cdecl *HighVolumeUSB)(unsigned) = nullptr;
    void(__cdecl *OpenDevice)() = nullptr;
    int(__cdecl *ProgramCamera)(int) = nullptr;
    void(__cdecl *SETBUFFERMODE)(unsigned) = nullptr;
    void(__cdecl *SetBinning)(unsigned) = nullptr;
    void(__cdecl *SetExpoTime)(unsigned) = nullptr;
    void(__cdecl *SetFrame)(unsigned, unsigned, unsigned, unsigned) = nullptr;
    void(__cdecl *SetGain)(unsigned, unsigned, unsigned, unsigned) = nullptr;
    void(__cdecl *SetGainPCT)(unsigned, unsigned, unsigned) = nullptr;
    void(__cdecl *SetNoiseReduction)(int) = nullptr;
    void(__cdecl *SetVBLANK)(unsigned) = nullptr;
    void(__cdecl *ThreadedExposure)(unsigned char *) = nullptr;
    void(__cdecl *staticCall)() = nullptr;
    void(__cdecl *bufferCopy)(const void *, void *, unsigned) = nullptr;
    int(__cdecl *checkdevice)(int) = nullptr;
    void(__cdecl *closeUSB)() = nullptr;
    void(__cdecl *debayerBuffer)(unsigned char *, unsigned, unsigned) = nullptr;
    void(__cdecl *debayerImage)(const unsigned char *, unsigned char *, unsigned, unsigned) = nullptr;
    void(__cdecl *debayerImageW)(const unsigned short *, unsigned char *, unsigned, unsigned) = nullptr;
    unsigned(__cdecl *getVIDPID)() = nullptr;
    unsigned short *(__cdecl *getbufptr16)() = nullptr;
    unsigned char *(__cdecl *getbufptr)() = nullptr;
    int(__cdecl *isExposing)() = nullptr;
    int(__cdecl *openUSB)(int) = nullptr;
};

// Loads the library by name (LoadLibrary's usual search, the program's folder
// first) and binds every entry point by its exported name. False, with a
// message, when the library or any entry point is missing.
bool loadDriver(const char *library, Driver &driver);

} // namespace wintest
