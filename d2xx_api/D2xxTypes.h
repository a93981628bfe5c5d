#pragma once
// The project's own declarations of the D2XX interface: the types, status codes and
// constants of FTDI's published C API, and the list of the ten operations this program
// uses. Each operation's name and signature is written once, in D2xxOperations.h.

#include <cstdint>

#if defined(_WIN32)
#define D2XX_CALL __stdcall
#else
#define D2XX_CALL
#endif

extern "C" {
using FT_HANDLE = void*;
using FT_STATUS = std::uint32_t;
using FT_DWORD = std::uint32_t;
using FT_ULONG = std::uint32_t;
using FT_USHORT = std::uint16_t;
using FT_UCHAR = std::uint8_t;
}

enum : FT_STATUS {
    FT_OK = 0,
    FT_INVALID_HANDLE = 1,
    FT_DEVICE_NOT_FOUND = 2,
    FT_DEVICE_NOT_OPENED = 3,
    FT_IO_ERROR = 4,
    FT_INSUFFICIENT_RESOURCES = 5,
    FT_INVALID_PARAMETER = 6,
    FT_INVALID_BAUD_RATE = 7,
    FT_DEVICE_NOT_OPENED_FOR_ERASE = 8,
    FT_DEVICE_NOT_OPENED_FOR_WRITE = 9,
    FT_FAILED_TO_WRITE_DEVICE = 10,
    FT_EEPROM_READ_FAILED = 11,
    FT_EEPROM_WRITE_FAILED = 12,
    FT_EEPROM_ERASE_FAILED = 13,
    FT_EEPROM_NOT_PRESENT = 14,
    FT_EEPROM_NOT_PROGRAMMED = 15,
    FT_INVALID_ARGS = 16,
    FT_NOT_SUPPORTED = 17,
    FT_OTHER_ERROR = 18,
};

enum : FT_UCHAR {
    FT_BITS_8 = 8,
    FT_BITS_7 = 7,
    FT_STOP_BITS_1 = 0,
    FT_STOP_BITS_2 = 2,
    FT_PARITY_NONE = 0,
    FT_PARITY_ODD = 1,
    FT_PARITY_EVEN = 2,
    FT_PARITY_MARK = 3,
    FT_PARITY_SPACE = 4,
};

enum : FT_USHORT {
    FT_FLOW_NONE = 0x0000,
    FT_FLOW_RTS_CTS = 0x0100,
    FT_FLOW_DTR_DSR = 0x0200,
    FT_FLOW_XON_XOFF = 0x0400,
};

enum : FT_ULONG {
    FT_PURGE_RX = 1,
    FT_PURGE_TX = 2,
};

// D2XX_OPERATIONS(X): X(name, parameter list, argument list) for each of the ten operations.
#include "D2xxOperations.h"

// One pointer type per operation: FT_Open_Fn, FT_Close_Fn, ... (params is a parameter list,
// parentheses included).
// NOLINTBEGIN(bugprone-macro-parentheses)
#define D2XX_DECLARE_POINTER_TYPE(name, params, args) \
    using name##_Fn = FT_STATUS(D2XX_CALL*) params;
// NOLINTEND(bugprone-macro-parentheses)
D2XX_OPERATIONS(D2XX_DECLARE_POINTER_TYPE)
#undef D2XX_DECLARE_POINTER_TYPE

// Not a D2XX operation and not in the list above: the project's own library also says why
// the last open of device 0 failed, in the words of its standard-error line. A library
// without it (FTDI's, or a test fake) binds all the same; the program looks it up apart from
// the ten. Copies at most size - 1 bytes and a NUL into buffer (null only when size is 0),
// stores the whole length without the NUL in *needed (when not null), and gives an empty
// text after a successful open.
inline constexpr char kLastOpenReasonExport[] = "Velmora_GetLastOpenReason";
using Velmora_GetLastOpenReason_Fn = FT_STATUS(D2XX_CALL*)(char* buffer, FT_DWORD size,
                                                           FT_DWORD* needed);
