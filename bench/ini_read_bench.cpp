// The private-profile readers on a 1 MB ini file beside reading the file's bytes alone: the
// first read of a file (bytes, text and index), one key of a file already read, and every key
// of the file read one call each, as the user interface reads its lists. ANSI and UTF-16.
#include <winplat/ini.h>
#include <winplat/testing/locale.h>
#include <winplat/testing/machine.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr const WCHAR* kIni = u"C:\\bench\\large.ini";
constexpr int kKeys = 32 * 1024;  // about 1 MB of "Key12345=a value of some twenty characters" lines

struct Machine {
  winplat::testing::MachineRoot root;
  std::filesystem::path host = root.host_path_of(kIni);
  std::vector<std::u16string> keys;
  std::string ansi, utf16;

  Machine() {
    std::filesystem::create_directories(host.parent_path());
    std::u16string text = u"[Section]\r\n";
    for (int i = 0; i < kKeys; ++i) {
      const std::string number = std::to_string(i);
      keys.push_back(u"Key" + std::u16string(number.begin(), number.end()));
      text += keys.back() + u"=a value of some twenty characters\r\n";
    }
    for (const char16_t c : text) ansi += static_cast<char>(c);
    utf16 = "\xFF\xFE";
    for (const char16_t c : text) {
      utf16 += static_cast<char>(c & 0xFF);
      utf16 += static_cast<char>(c >> 8);
    }
  }
  // Alternate versions differ in one character, so that a file rewritten within one tick of
  // the file system's clock is still a changed file.
  void write(bool wide, bool alternate = false) {
    std::string& bytes = wide ? utf16 : ansi;
    bytes[bytes.size() - (wide ? 6 : 3)] = alternate ? 'S' : 's';
    std::ofstream(host, std::ios::binary | std::ios::trunc) << bytes;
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

void BM_ReadFileBytes(benchmark::State& state) {
  Machine& m = machine();
  m.write(state.range(0) != 0);
  for (auto _ : state) {
    std::ifstream in(m.host, std::ios::binary);
    std::vector<char> bytes(static_cast<std::size_t>(std::filesystem::file_size(m.host)));
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(std::filesystem::file_size(m.host)));
}
BENCHMARK(BM_ReadFileBytes)->ArgName("utf16")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Every iteration sees a file changed since the last read, so it is read and parsed afresh.
void BM_FirstKeyOfAChangedFile(benchmark::State& state) {
  Machine& m = machine();
  WCHAR value[64];
  bool alternate = false;
  for (auto _ : state) {
    state.PauseTiming();
    alternate = !alternate;
    m.write(state.range(0) != 0, alternate);
    state.ResumeTiming();
    benchmark::DoNotOptimize(GetPrivateProfileStringW(u"Section", u"Key31999", u"", value, 64, kIni));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(std::filesystem::file_size(m.host)));
}
BENCHMARK(BM_FirstKeyOfAChangedFile)->ArgName("utf16")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_OneKeyOfAFileAlreadyRead(benchmark::State& state) {
  Machine& m = machine();
  m.write(false);
  WCHAR value[64];
  for (auto _ : state) {
    benchmark::DoNotOptimize(GetPrivateProfileStringW(u"Section", u"Key31999", u"", value, 64, kIni));
  }
}
BENCHMARK(BM_OneKeyOfAFileAlreadyRead);

void BM_EveryKeyOfTheFile(benchmark::State& state) {
  Machine& m = machine();
  m.write(false);
  WCHAR value[64];
  for (auto _ : state) {
    for (const auto& key : m.keys) {
      benchmark::DoNotOptimize(GetPrivateProfileStringW(u"Section", key.c_str(), u"", value, 64, kIni));
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kKeys);
}
BENCHMARK(BM_EveryKeyOfTheFile)->Unit(benchmark::kMillisecond);

// One line of the given length in kilobytes: a key whose value is that long, then a short key
// after it, read from a file changed since the last read. Argument 1 fills the value with
// double-byte characters of code page 932; the read should grow with the line, no faster.
void BM_KeyAfterALongLine(benchmark::State& state) {
  Machine& m = machine();
  const std::size_t length = static_cast<std::size_t>(state.range(0)) << 10;
  const bool double_byte = state.range(1) != 0;
  if (double_byte) winplat::testing::set_ansi_code_page(932);
  std::string text = "[Section]\r\nLong=";
  for (std::size_t i = 0; i < length; i += 2) text += double_byte ? "\x82\xa0" : "vv";
  text += "\r\nShort=after\r\n";
  WCHAR value[64];
  WCHAR* whole = new WCHAR[length + 16];
  bool alternate = false;
  for (auto _ : state) {
    state.PauseTiming();
    alternate = !alternate;
    text[text.size() - 3] = alternate ? 'R' : 'r';
    std::ofstream(m.host, std::ios::binary | std::ios::trunc) << text;
    state.ResumeTiming();
    benchmark::DoNotOptimize(GetPrivateProfileStringW(u"Section", u"Short", u"", value, 64, kIni));
    benchmark::DoNotOptimize(
        GetPrivateProfileStringW(u"Section", u"Long", u"", whole, static_cast<DWORD>(length + 16), kIni));
  }
  delete[] whole;
  if (double_byte) winplat::testing::reset_locale();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_KeyAfterALongLine)
    ->ArgNames({"kb", "dbcs"})
    ->Args({256, 0})
    ->Args({1024, 0})
    ->Args({256, 1})
    ->Args({1024, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
