#pragma once
// Prototypes for a library that implements the D2XX operations itself (the project's
// serial-tty library and the test library). The program never links these: it binds them
// at run time through D2xxLibrary.

#include "D2xxTypes.h"

#if defined(_WIN32)
#define D2XX_EXPORT __declspec(dllexport)
#else
#define D2XX_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
#define D2XX_DECLARE_EXPORT(name, params, args) D2XX_EXPORT FT_STATUS D2XX_CALL name params;
D2XX_OPERATIONS(D2XX_DECLARE_EXPORT)
#undef D2XX_DECLARE_EXPORT
}
