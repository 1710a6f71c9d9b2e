// Calls whose rights are checked against the machine's access lists, made by a plain user with
// file access enforced: opening a readable file and reading a key of a readable ini, in one
// process and in four processes of one machine at once; and marking a file, alone and while one,
// three or seven other processes keep reading the ini, which a change of the marks must not wait
// long for, however many read. The stores hold the lists and marks of some other files, as on a
// machine in use. Each iteration is a round of calls in each process (the marking one's, beside
// readers); "per_call" is the time one call takes in one process.
#include <winplat/files.h>
#include <winplat/ini.h>
#include <winplat/installation.h>
#include <winplat/kernel.h>
#include <winplat/security.h>
#include <winplat/testing/access_lists.h>
#include <winplat/testing/machine.h>
#include <winplat/testing/processes.h>
#include <winplat/testing/system.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using winplat::testing::access_list;
using winplat::testing::set_access_list;

constexpr const WCHAR* kFolder = u"C:\\Shared";
constexpr const WCHAR* kIni = u"C:\\Shared\\settings.ini";
constexpr const WCHAR* kMine = u"C:\\Shared\\mine.txt";  // the plain user may mark it
constexpr int kOtherFiles = 64;  // with a list of their own, and as many with a mark
constexpr int kCallsEach = 250;

struct Machine {
  winplat::testing::MachineRoot root;
  bool ready = false;

  Machine() {
    // As an administrator: a folder whose files plain users may read, an ini in it, and other
    // files with lists and marks of their own.
    if (!CreateDirectoryW(kFolder, nullptr) ||
        !set_access_list(kFolder,
                         access_list(DOMAIN_ALIAS_RID_USERS, FILE_GENERIC_READ, SUB_CONTAINERS_AND_OBJECTS_INHERIT))) {
      return;
    }
    std::ofstream(root.host_path_of(kIni), std::ios::binary) << "[settings]\r\nkey=value\r\n";
    std::ofstream(root.host_path_of(kMine)) << "mine";
    if (!set_access_list(kMine, access_list(DOMAIN_ALIAS_RID_USERS, FILE_ALL_ACCESS, NO_INHERITANCE))) return;
    for (int n = 0; n < kOtherFiles; ++n) {
      const std::u16string number(1, static_cast<char16_t>(u'a' + n / 26));
      const std::u16string listed = std::u16string(kFolder) + u"\\listed" + number +
                                    static_cast<char16_t>(u'a' + n % 26) + u".txt";
      const std::u16string marked = std::u16string(kFolder) + u"\\marked" + number +
                                    static_cast<char16_t>(u'a' + n % 26) + u".txt";
      std::ofstream(root.host_path_of(listed)) << "listed";
      std::ofstream(root.host_path_of(marked)) << "marked";
      if (!set_access_list(listed, access_list(DOMAIN_ALIAS_RID_ADMINS, FILE_ALL_ACCESS, NO_INHERITANCE)) ||
          !SetFileAttributesW(marked.c_str(), FILE_ATTRIBUTE_HIDDEN)) {
        return;
      }
    }
    winplat::testing::set_file_access_enforced_in_root(root.host_path(), true);
    winplat::testing::set_current_user_in_root(root.host_path(), u"clerk", u"Users");
    ready = true;
  }
};

// Made once and never destroyed, as the benchmarks may run in any order; its folder goes when
// the process exits.
Machine& machine() {
  static auto* instance = [] {
    auto* made = new Machine();
    winplat::testing::remove_root_at_exit(made->root);
    return made;
  }();
  return *instance;
}

bool open_readable_file() {
  const HANDLE file =
      CreateFileW(kIni, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

bool read_profile_key() {
  WCHAR value[16] = {};
  return GetPrivateProfileStringW(u"settings", u"key", u"", value, 16, kIni) == 5;
}

// Each iteration: state.range(0) processes, each making kCallsEach calls.
void run_rounds(benchmark::State& state, bool (*call)()) {
  if (!machine().ready || !call()) {
    state.SkipWithError("the machine could not be set up, or the call fails");
    return;
  }
  const int processes = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const bool all = winplat::testing::run_in_processes(processes, [call](int) {
      bool ok = true;
      for (int n = 0; n < kCallsEach; ++n) ok = call() && ok;
      return ok;
    });
    if (!all) {
      state.SkipWithError("a call failed");
      return;
    }
  }
  state.counters["per_call"] = benchmark::Counter(kCallsEach, benchmark::Counter::kIsIterationInvariantRate |
                                                                   benchmark::Counter::kInvert);
}

// Each iteration: one process marks the file kCallsEach times, the other state.range(0) - 1 read
// the ini until it is done.
void BM_MarkBesideReaders(benchmark::State& state) {
  Machine& m = machine();
  if (!m.ready || !SetFileAttributesW(kMine, FILE_ATTRIBUTE_NORMAL)) {
    state.SkipWithError("the machine could not be set up, or the call fails");
    return;
  }
  const auto done = m.root.host_path() / "marker-done";
  const int processes = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::filesystem::remove(done);
    const bool all = winplat::testing::run_in_processes(processes, [&done](int process) {
      bool ok = true;
      if (process == 0) {
        for (int n = 0; n < kCallsEach; ++n) {
          ok = SetFileAttributesW(kMine, n % 2 == 0 ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL) && ok;
        }
        std::ofstream(done) << "done";
        return ok;
      }
      while (!std::filesystem::exists(done)) ok = read_profile_key() && ok;
      return ok;
    });
    if (!all) {
      state.SkipWithError("a call failed");
      return;
    }
  }
  state.counters["per_call"] = benchmark::Counter(kCallsEach, benchmark::Counter::kIsIterationInvariantRate |
                                                                   benchmark::Counter::kInvert);
}
// One process marking alone, and beside 1, 3 and 7 readers.
BENCHMARK(BM_MarkBesideReaders)
    ->ArgName("processes")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_OpenReadableFile(benchmark::State& state) { run_rounds(state, open_readable_file); }
BENCHMARK(BM_OpenReadableFile)->ArgName("processes")->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ReadProfileKey(benchmark::State& state) { run_rounds(state, read_profile_key); }
BENCHMARK(BM_ReadProfileKey)->ArgName("processes")->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
