/*
 * Takes the steps through one run, with each early end returning its own exit status.
 */
#include "WindowRun.h"

#include "BindFailureReport.h"
#include "DisplayStartWatch.h"

namespace app {

int runWindow(RunSteps& steps) {
    steps.watchDisplayStart();
    steps.makeApplication();
    // linuxfb without a framebuffer starts and has no screen.
    if (!steps.hasScreen()) {
        steps.refuseDisplay("no screen to show the window on");
        // Reached only with steps whose refusal returns, as a test's may; the program's own does
        // not.
        return kNoDisplayExitStatus;
    }
    steps.finishDisplayWatch();
    steps.deliverSignalsThroughLoop();
    if (steps.terminationRequested()) return 0;
    if (!steps.showWindow()) return kBindFailureExitStatus;
    return steps.runEventLoop();
}

}  // namespace app
