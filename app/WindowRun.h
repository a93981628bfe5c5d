#pragma once
// What the program does once its command line says to show the window: the display watch
// around the application object's start, then the window and its event loop. The order is
// the point: the watch is up before Qt first talks to a display and down before the window
// is made, so that the window's own messages are not held back or taken for a display's; a
// signal ends the program at once until the watch is down, and through the event loop after.

#include <string>
#include <vector>

#include "CommandLine.h"
#include "ProgramIdentity.h"

namespace app {

/// The steps of a run, done by the program (runProgramWindow) or recorded by a test.
class RunSteps {
public:
    virtual ~RunSteps() = default;
    /// Starts holding back Qt's messages and standard error (DisplayStartWatch).
    virtual void watchDisplayStart() = 0;
    /// Makes the application object, which connects to the display.
    virtual void makeApplication() = 0;
    virtual bool hasScreen() = 0;
    /// Ends the program with the line for `reason`; the program's step does not return.
    virtual void refuseDisplay(const std::string& reason) = 0;
    /// Passes on what was held back and lets Qt report its messages again.
    virtual void finishDisplayWatch() = 0;
    /// From here a termination signal no longer ends the program at once: the window holds
    /// the port, which the event loop's end releases.
    virtual void deliverSignalsThroughLoop() = 0;
    virtual bool terminationRequested() = 0;
    /// Makes and loads the window; false if its D2XX library could not be bound (reported).
    virtual bool showWindow() = 0;
    /// Runs the event loop and returns its status.
    virtual int runEventLoop() = 0;
};

/// Takes `steps` through a run in order and returns the program's exit status.
int runWindow(RunSteps& steps);

/// The run for `program`, with Qt's words of the command line (qtArgumentWords), which the
/// application object keeps for its life.
int runProgramWindow(const ProgramIdentity& program, const CommandLine& commandLine,
                     std::vector<std::string>& qtWords);

}  // namespace app
