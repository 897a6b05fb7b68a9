// Child processes: start a program with extra environment settings and its output sent to files, ask
// whether it has ended, end it. For tools that run the game in several processes at once.
#pragma once

#include <cstdint>

namespace host {

// How a child ended (or that it has not).
struct ProcessEnd {
  bool ended;      // false: still running
  int exitCode;    // when it exited by itself
  int signal;      // the signal that ended it, 0 when it exited
};

// Starts argv[0] (a path) with the arguments argv[1..] (argv ends with a null), this process's
// environment plus the "KEY=VALUE" entries of extraEnv (null-terminated; may be null), and its standard
// output and error appended to outputPath (created when absent; null keeps this process's). Answers the
// child's id, or -1 when it could not be started.
int64_t process_start(const char* const* argv, const char* const* extraEnv, const char* outputPath);
// Whether the child has ended, without waiting; a child that ended is reaped by this call, so it is
// asked until it answers ended and not after. An unknown id answers ended with exit code -1.
ProcessEnd process_poll(int64_t id);
// Ends the child at once (it is still to be reaped with process_poll).
void process_kill(int64_t id);

// The most memory this process has had resident at once, in bytes; 0 when the system does not tell.
uint64_t process_peak_resident_bytes();

}  // namespace host
