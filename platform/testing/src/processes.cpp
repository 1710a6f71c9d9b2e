// Several processes at once (see winplat/testing/processes.h).
#include <winplat/testing/processes.h>

#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace winplat::testing {

bool run_in_processes(int count, const std::function<bool(int)>& body) {
  int gate[2];
  if (::pipe(gate) != 0) return false;
  std::vector<pid_t> children;
  bool all = true;
  for (int p = 0; p < count; ++p) {
    const pid_t child = ::fork();
    if (child < 0) {
      all = false;
      break;
    }
    if (child == 0) {
      // The gate opens when the parent closes its end of the pipe.
      ::close(gate[1]);
      char go = 0;
      if (::read(gate[0], &go, 1) != 0) ::_exit(3);
      ::_exit(body(p) ? 0 : 1);
    }
    children.push_back(child);
  }
  ::close(gate[0]);
  ::close(gate[1]);
  for (const pid_t child : children) {
    int status = 0;
    all = ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 && all;
  }
  return all;
}

}  // namespace winplat::testing
