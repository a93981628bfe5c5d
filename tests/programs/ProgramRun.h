#pragma once
// A built program run to its end from outside, with what it printed.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace program_test {

struct Outcome {
    int status = -1;  ///< exit status, 128 + signal, or -1 if it did not end in time
    std::string standardOutput;
    std::string standardError;
};

std::string programPath(const std::string& name);

/// Runs `name` from the build's bin directory with `arguments` and the environment changes of
/// ChildProcess; bounded, so that a program that does not end fails the test.
Outcome runToEnd(const std::string& name, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment);

/// Starts `name` the way a user's shell does with `redirections` (shell syntax, such as
/// "2>&-" or ">/dev/full") after its arguments; the child is the program itself, the shell
/// having made way for it. `capture` as for ChildProcess.
std::unique_ptr<test_support::ChildProcess> startFromShell(
    const std::string& name, const std::vector<std::string>& arguments,
    const std::vector<std::string>& environment, const std::string& redirections,
    const test_support::Redirect& capture = {});

/// runToEnd, started by startFromShell.
Outcome runToEndFromShell(const std::string& name, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment,
                          const std::string& redirections);

/// Waits until `program`'s test D2XX log `log` shows a poll tick (its queue query), then ends it
/// with SIGTERM and expects status 0; the log is removed.
void expectATickThenAnEndOnSigterm(test_support::ChildProcess& program, const std::string& log);

/// One line of the tracing D2XX library's log: when the call returned (real time, ns), which
/// operation it was, and its status.
struct TracedCall {
    std::int64_t returnedAtNs = 0;
    std::string operation;
    int status = -1;
};

/// The calls of a trace's text, in order; lines that are not calls are left out.
std::vector<TracedCall> tracedCalls(const std::string& trace);

/// An X display number that nothing serves right now, the first from `from`. Tests that serve
/// a display of their own take theirs from 200 on, so that none is another test's dead one.
std::string deadX11Display(int from = 99);

/// A fresh file name in the temporary directory, unique to this process.
std::string scratchPath(const std::string& stem);

}  // namespace program_test
