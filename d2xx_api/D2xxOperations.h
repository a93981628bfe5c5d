#pragma once
// The list of the ten D2XX operations this program uses, one line each: X(name, parameter
// list, argument list). C++ expands it through D2XX_OPERATIONS(X), which D2xxTypes.h
// includes; d2xx_api/CMakeLists.txt reads the same lines for the libraries' export lists.
// Each line of the list but the last ends in a backslash.
// Expanded only where D2xxTypes.h's types are declared.

// clang-format off
#define D2XX_OPERATIONS(X) \
X(FT_Open, (int deviceNumber, FT_HANDLE* handle), (deviceNumber, handle)) \
X(FT_Close, (FT_HANDLE handle), (handle)) \
X(FT_Read, (FT_HANDLE handle, void* buffer, FT_DWORD bytesToRead, FT_DWORD* bytesReturned), (handle, buffer, bytesToRead, bytesReturned)) \
X(FT_Write, (FT_HANDLE handle, void* buffer, FT_DWORD bytesToWrite, FT_DWORD* bytesWritten), (handle, buffer, bytesToWrite, bytesWritten)) \
X(FT_SetBaudRate, (FT_HANDLE handle, FT_ULONG baudRate), (handle, baudRate)) \
X(FT_SetDataCharacteristics, (FT_HANDLE handle, FT_UCHAR wordLength, FT_UCHAR stopBits, FT_UCHAR parity), (handle, wordLength, stopBits, parity)) \
X(FT_SetFlowControl, (FT_HANDLE handle, FT_USHORT flowControl, FT_UCHAR xonChar, FT_UCHAR xoffChar), (handle, flowControl, xonChar, xoffChar)) \
X(FT_Purge, (FT_HANDLE handle, FT_ULONG mask), (handle, mask)) \
X(FT_SetTimeouts, (FT_HANDLE handle, FT_ULONG readTimeout, FT_ULONG writeTimeout), (handle, readTimeout, writeTimeout)) \
X(FT_GetQueueStatus, (FT_HANDLE handle, FT_DWORD* rxBytes), (handle, rxBytes))

// clang-format on
