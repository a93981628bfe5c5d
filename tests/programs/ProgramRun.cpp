/*
 * Starts built programs as child processes and gathers what the tests check: exit status, captured
 * output, traced calls. Both run-to-end functions go through one template that owns the two
 * capture files and takes a callable that starts the child, either directly or through a shell.
 * The remaining functions supply paths, trace parsing and a free display number.
 */
#include "ProgramRun.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <utility>

namespace program_test {

namespace fs = std::filesystem;

std::string programPath(const std::string& name) {
    return std::string(VELMORA_BIN_DIR) + "/" + name;
}

void expectATickThenAnEndOnSigterm(test_support::ChildProcess& program, const std::string& log) {
    const std::string calls = test_support::waitForFile(log, [](const std::string& text) {
        return text.find("FT_GetQueueStatus") != std::string::npos;
    });
    // Not fatal, so that a program that never polled is still sent SIGTERM and its log still
    // removed.
    EXPECT_NE(calls.find("FT_GetQueueStatus"), std::string::npos) << "no tick ran";
    kill(program.pid(), SIGTERM);
    // Status 0 means the program handled the signal and exited by itself; death by SIGTERM would
    // give 128 + 15 = 143.
    EXPECT_EQ(program.waitForExit(std::chrono::seconds(20)), 0);
    fs::remove(log);
}

// Only makes the name; no file is created. The counter is shared by all stems, so "out" then "err"
// in process 4210 end in 4210-1 and 4210-2.
std::string scratchPath(const std::string& stem) {
    static int count = 0;
    return (fs::temp_directory_path() /
            ("velmora-" + stem + "-" + std::to_string(getpid()) + "-" + std::to_string(++count)))
        .string();
}

std::unique_ptr<test_support::ChildProcess> startFromShell(
    const std::string& name, const std::vector<std::string>& arguments,
    const std::vector<std::string>& environment, const std::string& redirections,
    const test_support::Redirect& capture) {
    // The word after the script becomes $0 and the later ones "$@", so arguments keep their
    // spaces, while `redirections` is script text that the shell parses. exec keeps the process
    // id, so signals and the exit status are the program's own.
    std::vector<std::string> words{"-c", "exec \"$0\" \"$@\" " + redirections, programPath(name)};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return std::make_unique<test_support::ChildProcess>("/bin/sh", environment, words, capture);
}

namespace {

template <typename Start>
Outcome runToEndWith(Start start) {
    const std::string out = scratchPath("out");
    const std::string err = scratchPath("err");
    Outcome outcome;
    // The child object is a temporary, destroyed at the end of this statement, before the files
    // are read.
    outcome.status = start(test_support::Redirect{out, err})->waitForExit(std::chrono::seconds(20));
    outcome.standardOutput = test_support::readFile(out);
    outcome.standardError = test_support::readFile(err);
    fs::remove(out);
    fs::remove(err);
    return outcome;
}

}  // namespace

Outcome runToEnd(const std::string& name, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment) {
    return runToEndWith([&](const test_support::Redirect& capture) {
        return std::make_unique<test_support::ChildProcess>(programPath(name), environment,
                                                            arguments, capture);
    });
}

Outcome runToEndFromShell(const std::string& name, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment,
                          const std::string& redirections) {
    return runToEndWith([&](const test_support::Redirect& capture) {
        return startFromShell(name, arguments, environment, redirections, capture);
    });
}

std::vector<TracedCall> tracedCalls(const std::string& trace) {
    std::vector<TracedCall> calls;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        TracedCall call;
        // "1200 FT_Open 0" is kept; a line whose first word is not a number, or that lacks a
        // status, fails extraction and is dropped.
        if (words >> call.returnedAtNs >> call.operation >> call.status)
            calls.push_back(std::move(call));
    }
    return calls;
}

std::string deadX11Display(int from) {
    const std::string sockets = test_support::readFile("/proc/net/unix");
    // ':', not ":", in the display's name: GCC 12 at -O3 takes the copy of a one-character literal
    // put before a string for an overlapping one (a false -Wrestrict).
    for (int number = from;; ++number) {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        // Abstract sockets have no file and are listed with a leading "@"; the newline keeps X10
        // from matching X100. The number is not reserved, so a server could still take it later.
        if (!fs::exists(socket) && sockets.find("@" + socket + "\n") == std::string::npos &&
            !fs::exists("/tmp/.X" + std::to_string(number) + "-lock"))
            return ':' + std::to_string(number);
    }
}

}  // namespace program_test
