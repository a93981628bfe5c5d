#include <windows.h>

#include <cstdio>

#include "ProcessStart.h"

namespace app {

namespace {

bool usable(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

}  // namespace

ClosedAtStart openMissingStandardDescriptors() {
    // LoadLibrary would otherwise look in the current folder too, where anyone may have put a
    // DLL of the D2XX library's name.
    SetDllDirectoryW(L"");
    ClosedAtStart closed;
    bool hasOutput = usable(GetStdHandle(STD_OUTPUT_HANDLE));
    bool hasError = usable(GetStdHandle(STD_ERROR_HANDLE));
    // Redirected handles are the program's own; only missing ones come from the console.
    if ((!hasOutput || !hasError) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        if (!hasOutput) hasOutput = std::freopen("CONOUT$", "w", stdout) != nullptr;
        if (!hasError) hasError = std::freopen("CONOUT$", "w", stderr) != nullptr;
    }
    closed.standardInput = !usable(GetStdHandle(STD_INPUT_HANDLE));
    closed.standardOutput = !hasOutput;
    closed.standardError = !hasError;
    return closed;
}

bool messageBoxReplacesClosedOutput() {
    return true;
}

// A write to a pipe whose reader is gone fails with ERROR_NO_DATA; no signal ends the program.
void ignoreWriteFailureSignals() {}

}  // namespace app
