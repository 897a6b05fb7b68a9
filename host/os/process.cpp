/*
 * Starts children through posix_spawn and follows them by process id, with no table of its own:
 * the id given out is the pid, and the kernel keeps the exit status until process_poll collects
 * it. process_kill just sends the signal, so a poll must still follow to reap the child.
 */
#include "host/os/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstring>
#include <vector>

extern char** environ;

namespace host {

int64_t process_start(const char* const* argv, const char* const* extraEnv, const char* outputPath) {
  if (argv == nullptr || argv[0] == nullptr) return -1;
  // The environment: the extra settings first, then every inherited one they do not replace.
  std::vector<char*> env;
  // The name is what stands before the '=': "PATH=/a" gives 4. Comparing lengths first keeps
  // "PATH" from matching "PATHEXT".
  auto keyLength = [](const char* entry) {
    size_t n = 0;
    while (entry[n] != '\0' && entry[n] != '=') ++n;
    return n;
  };
  for (const char* const* e = extraEnv; e != nullptr && *e != nullptr; ++e) env.push_back(const_cast<char*>(*e));
  // Entries below this index are the extra ones; inherited entries pushed later are not compared
  // with each other.
  const size_t extra = env.size();
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const size_t n = keyLength(*e);
    bool replaced = false;
    for (size_t i = 0; i < extra && !replaced; ++i)
      replaced = keyLength(env[i]) == n && std::strncmp(env[i], *e, n) == 0;
    if (!replaced) env.push_back(*e);
  }
  env.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  bool ok = true;
  if (outputPath != nullptr) {
    // Descriptor 1 must be opened before it is copied to 2; the other way round, errors would
    // still go to this process's output.
    ok = posix_spawn_file_actions_addopen(&actions, 1, outputPath, O_WRONLY | O_CREAT | O_APPEND, 0644) == 0 &&
         posix_spawn_file_actions_adddup2(&actions, 1, 2) == 0;
  }
  pid_t pid = -1;
  if (ok && posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), env.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return ok ? pid : -1;
}

ProcessEnd process_poll(int64_t id) {
  // The answer for an unknown id. A child ended by a signal keeps the exit code -1 from here.
  ProcessEnd end{true, -1, 0};
  if (id <= 0) return end;
  int status = 0;
  const pid_t r = waitpid(static_cast<pid_t>(id), &status, WNOHANG);
  if (r == 0) return ProcessEnd{false, 0, 0};
  if (r < 0) return end;
  if (WIFEXITED(status)) end.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  return end;
}

void process_kill(int64_t id) {
  // For kill, 0 and negative numbers mean whole groups of processes, so they are kept out.
  if (id > 0) kill(static_cast<pid_t>(id), SIGKILL);
}

uint64_t process_peak_resident_bytes() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0 || usage.ru_maxrss <= 0) return 0;
  return static_cast<uint64_t>(usage.ru_maxrss) * 1024;  // the system counts kilobytes
}

}  // namespace host
