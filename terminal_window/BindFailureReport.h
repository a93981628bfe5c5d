#pragma once

#include <QString>

#include "D2xxLibrary.h"

namespace terminal_window {

inline constexpr int kBindFailureExitStatus = 1;

/// Tells the user that the D2XX library could not be bound: on standard error and in a modal
/// error dialog titled `caption`. Returns when the dialog is dismissed.
void reportBindFailure(const device_link::BindFailure& failure, const QString& caption);

/// The program's handler for a library that cannot be bound: reports it, then ends the process
/// with kBindFailureExitStatus.
[[noreturn]] void reportBindFailureAndExit(const device_link::BindFailure& failure,
                                           const QString& caption);

}  // namespace terminal_window
