// Runs a built program of tools/ as a person would run it: its own process, its arguments
// passed as they are (no shell), standard output and error captured.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace tools_testing {

struct ProgramRun {
  int status = -1;  // the exit status; -1 when the program did not exit normally
  std::string out;
  std::string err;
};

inline std::filesystem::path build_directory() {
  const char* build = std::getenv("QUMOC_BUILD_DIR");
  return build != nullptr ? std::filesystem::path(build)
                          : std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
}

inline std::filesystem::path built_program(std::string_view name) { return build_directory() / "bin" / name; }

inline std::string read_whole(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Runs <build>/bin/NAME with ARGS. Standard output goes to stdout_path when one is given
// (and is then not captured), else it is captured like standard error. Variables in
// `environment` ("NAME=value") replace or join the test's own.
inline ProgramRun run_program(std::string_view name, const std::vector<std::string>& args,
                              const std::string& stdout_path = {}, const std::vector<std::string>& environment = {}) {
  ProgramRun run;
  const std::string program = built_program(name).string();
  const std::filesystem::path folder = std::filesystem::path(::testing::TempDir());
  const std::string capture = (folder / ("program_run_" + std::to_string(getpid()))).string();
  const std::string out_path = stdout_path.empty() ? capture + ".out" : stdout_path;
  const std::string err_path = capture + ".err";

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  std::vector<char*> envp;
  for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view entry(*variable);
    const bool replaced = std::any_of(environment.begin(), environment.end(), [&](const std::string& own) {
      return entry.substr(0, entry.find('=') + 1) == std::string_view(own).substr(0, own.find('=') + 1);
    });
    if (!replaced) envp.push_back(*variable);
  }
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot run " << program;
    return run;
  }
  int status = 0;
  if (waitpid(child, &status, 0) == child && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  if (stdout_path.empty()) {
    run.out = read_whole(out_path);
    std::filesystem::remove(out_path);
  }
  run.err = read_whole(err_path);
  std::filesystem::remove(err_path);
  return run;
}

}  // namespace tools_testing
