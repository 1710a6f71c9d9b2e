// CreateProcessW, WaitForSingleObject and GetExitCodeProcess on host processes.
//
// A program is an executable file of the machine root, started with fork and exec in the host
// folder of its OS current directory; it inherits the environment, so WINPLAT_ROOT names the
// same machine. The process handle and the thread handle share one record, so either can be
// waited on and each is closed on its own. Starts and ends go into the journal
// <root>/.process/journal (UTF-8 lines "start<TAB>program<TAB>folder" and
// "end<TAB>program<TAB>exit code"), which tests read back.
#include "common/text.h"
#include "files/path.h"
#include "kernel/handles.h"
#include "root/machine.h"

#include <winplat/process.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace winplat::process {

namespace {

struct ProcessState {
  pid_t pid = -1;
  std::u16string program;
  bool ended = false;
  DWORD exit_code = STILL_ACTIVE;
};

struct ProcessObject : kernel::Object {
  static constexpr kernel::ObjectKind kind_tag = kernel::ObjectKind::Process;
  explicit ProcessObject(std::shared_ptr<ProcessState> state)
      : kernel::Object(kind_tag), state(std::move(state)) {}
  std::shared_ptr<ProcessState> state;
};

DWORD next_process_id = 0x400;

void journal(const std::string& line) {
  const auto* machine = root::current_machine();
  if (machine == nullptr) return;
  std::error_code error;
  const auto folder = machine->host_root / ".process";
  std::filesystem::create_directories(folder, error);
  std::ofstream out(folder / "journal", std::ios::app | std::ios::binary);
  out << line << '\n';
}

// The program and the words after it: a quoted first word may hold blanks.
std::vector<std::u16string> split_command_line(std::u16string_view line) {
  std::vector<std::u16string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
    if (i >= line.size()) break;
    std::u16string word;
    if (line[i] == u'"') {
      ++i;
      while (i < line.size() && line[i] != u'"') word += line[i++];
      if (i < line.size()) ++i;
    } else {
      while (i < line.size() && line[i] != u' ' && line[i] != u'\t') word += line[i++];
    }
    words.push_back(word);
  }
  return words;
}

std::u16string text_of(LPCWSTR text) {
  if (text == nullptr) return {};
  std::u16string out;
  for (std::size_t i = 0; text[i] != 0 && i < 32768; ++i) out += text[i];
  return out;
}

// Waits for the process to end (or only looks, with wait false) and records its exit.
void reap(ProcessState& state, bool wait) {
  if (state.ended) return;
  int status = 0;
  const pid_t done = ::waitpid(state.pid, &status, wait ? 0 : WNOHANG);
  if (done != state.pid) return;
  state.ended = true;
  state.exit_code = WIFEXITED(status) ? static_cast<DWORD>(WEXITSTATUS(status)) : 0xC0000005u;
  journal("end\t" + text::to_utf8(state.program) + "\t" + std::to_string(state.exit_code));
}

}  // namespace

}  // namespace winplat::process

// ---- Exports -----------------------------------------------------------------------------

using winplat::process::ProcessObject;
using winplat::process::ProcessState;

extern "C" BOOL WINAPI CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                                      LPSECURITY_ATTRIBUTES /*lpProcessAttributes*/,
                                      LPSECURITY_ATTRIBUTES /*lpThreadAttributes*/, BOOL /*bInheritHandles*/,
                                      DWORD /*dwCreationFlags*/, LPVOID /*lpEnvironment*/, LPCWSTR lpCurrentDirectory,
                                      LPSTARTUPINFOW lpStartupInfo, LPPROCESS_INFORMATION lpProcessInformation) {
  if (lpStartupInfo == nullptr || lpProcessInformation == nullptr ||
      (lpApplicationName == nullptr && lpCommandLine == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto words = winplat::process::split_command_line(winplat::process::text_of(lpCommandLine));
  std::u16string program = winplat::process::text_of(lpApplicationName);
  if (program.empty()) {
    if (words.empty()) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return FALSE;
    }
    program = words.front();
  }
  // The command line's first word names the program, by convention also when the program is
  // given apart: the arguments are the words after it.
  if (!words.empty()) words.erase(words.begin());

  const auto path = winplat::files::map_path(program.c_str());
  if (!path) return FALSE;
  if (::access(path->host.c_str(), F_OK) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  if (::access(path->host.c_str(), X_OK) != 0 || std::filesystem::is_directory(path->host)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const std::u16string folder_text =
      lpCurrentDirectory != nullptr ? winplat::process::text_of(lpCurrentDirectory) : std::u16string(u"C:\\");
  const auto folder = winplat::files::map_path(folder_text.c_str());
  if (!folder || !std::filesystem::is_directory(folder->host)) {
    SetLastError(ERROR_DIRECTORY);
    return FALSE;
  }

  // Everything the child needs is made before the fork: after it only chdir, exec and _exit.
  std::vector<std::string> arguments{path->host.string()};
  for (const auto& word : words) arguments.push_back(winplat::text::to_utf8(word));
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const std::string host_folder = folder->host.string();

  winplat::process::journal("start\t" + winplat::text::to_utf8(path->full) + "\t" +
                            winplat::text::to_utf8(folder->full));
  const pid_t pid = ::fork();
  if (pid < 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  if (pid == 0) {
    if (::chdir(host_folder.c_str()) != 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  auto state = std::make_shared<ProcessState>();
  state->pid = pid;
  state->program = path->full;
  lpProcessInformation->hProcess = winplat::kernel::insert_object(std::make_unique<ProcessObject>(state));
  lpProcessInformation->hThread = winplat::kernel::insert_object(std::make_unique<ProcessObject>(state));
  lpProcessInformation->dwProcessId = winplat::process::next_process_id++;
  lpProcessInformation->dwThreadId = winplat::process::next_process_id++;
  return TRUE;
}

extern "C" DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  auto* process = winplat::kernel::find<ProcessObject>(hHandle);
  if (process == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  ProcessState& state = *process->state;
  if (dwMilliseconds == INFINITE) {
    winplat::process::reap(state, true);
    return WAIT_OBJECT_0;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwMilliseconds);
  for (;;) {
    winplat::process::reap(state, false);
    if (state.ended) return WAIT_OBJECT_0;
    if (std::chrono::steady_clock::now() >= deadline) return WAIT_TIMEOUT;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

extern "C" BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
  auto* process = winplat::kernel::find<ProcessObject>(hProcess);
  if (process == nullptr || lpExitCode == nullptr) {
    SetLastError(process == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  winplat::process::reap(*process->state, false);
  *lpExitCode = process->state->exit_code;
  return TRUE;
}
