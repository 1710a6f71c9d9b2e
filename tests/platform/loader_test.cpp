// The loader: names to installed files, reference counts, attach and detach, exports.
#include "platform/platform_test_support.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using platform_test::sentinel_error;
using winplat::testing::built_library_directory;
using winplat::testing::debug_output;
using winplat::testing::MachineRoot;

using AttachedAs = HINSTANCE (*)();
using NextCall = int (*)();
using ThreadData = int* (*)();

const std::filesystem::path& test_library() {
  static const std::filesystem::path file = built_library_directory() / "libwinplat_loader_test_library.so";
  return file;
}

class LoaderTest : public platform_test::PlatformTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(test_library())) << test_library();
    // The system directory holds the installed copy under its .dll name.
    std::filesystem::copy_file(test_library(), root_.host_path_of(u"C:\\WINDOWS\\system32\\Probe.dll"));
  }

  template <typename Function>
  static Function export_of(HMODULE module, const char* name) {
    return winplat::proc_cast<Function>(GetProcAddress(module, name));
  }
};

TEST_F(LoaderTest, CountsReferencesAndAttachesAndDetachesOnce) {
  HMODULE module = LoadLibraryW(u"probe.DLL");
  ASSERT_NE(module, nullptr) << GetLastError();
  EXPECT_EQ(LoadLibraryW(u"C:\\Windows\\System32\\PROBE.dll"), module);
  EXPECT_EQ(LoadLibraryW(u"probe"), module);  // ".dll" is implied
  EXPECT_EQ(GetModuleHandleW(u"PROBE.DLL"), module);
  EXPECT_EQ(debug_output(), (std::vector<std::string>{"attach\n"}));

  // The handle is the one the library's attach was given.
  const auto attached_as = export_of<AttachedAs>(module, "attached_as");
  ASSERT_NE(attached_as, nullptr);
  EXPECT_EQ(attached_as(), reinterpret_cast<HINSTANCE>(module));

  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(debug_output().size(), 1u);
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(debug_output(), (std::vector<std::string>{"attach\n", "detach\n"}));

  SetLastError(sentinel_error);
  EXPECT_EQ(GetModuleHandleW(u"probe.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_FALSE(FreeLibrary(module));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(LoaderTest, FindsOnlyTheLibrarysOwnExports) {
  HMODULE module = LoadLibraryW(u"probe.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_NE(GetProcAddress(module, "DllMain"), nullptr);
  for (const char* name : {"no_such_export", "malloc", "GetLastError"}) {
    SCOPED_TRACE(name);
    SetLastError(sentinel_error);
    EXPECT_EQ(GetProcAddress(module, name), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  }
  EXPECT_EQ(GetProcAddress(module, reinterpret_cast<LPCSTR>(1)), nullptr);  // by ordinal
  FreeLibrary(module);
  EXPECT_EQ(GetProcAddress(module, "DllMain"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST_F(LoaderTest, BareNamesSearchTheSystemThenTheWindowsDirectory) {
  // A broken file in the Windows directory does not shadow the system directory's library,
  // and a library only in the Windows directory is still found.
  platform_test::write_host_file(root_.host_path_of(u"C:\\WINDOWS\\probe.dll"), "not a library");
  std::filesystem::copy_file(test_library(), root_.host_path_of(u"C:\\WINDOWS\\Other.dll"));
  HMODULE probe = LoadLibraryW(u"probe.dll");
  EXPECT_NE(probe, nullptr);
  HMODULE other = LoadLibraryW(u"other.dll");
  EXPECT_NE(other, nullptr);
  EXPECT_NE(other, probe);  // a separate copy is a separate module
  FreeLibrary(probe);
  FreeLibrary(other);
}

TEST_F(LoaderTest, LoadsAnInstalledDriverFileByFullPath) {
  root_.install_driver_file(u"PDLGEN.DLL", test_library());
  const std::u16string path = root_.driver_directory() + u"pdlgen.dll";
  HMODULE module = LoadLibraryW(path.c_str());
  ASSERT_NE(module, nullptr) << GetLastError();
  EXPECT_EQ(GetModuleHandleW(path.c_str()), module);
  EXPECT_EQ(GetModuleHandleW(u"pdlgen"), module);
  SetLastError(sentinel_error);
  EXPECT_EQ(LoadLibraryW(u"pdlgen.dll"), nullptr);  // the driver folder is not searched
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  FreeLibrary(module);
}

TEST_F(LoaderTest, FailuresReportTheOsErrors) {
  platform_test::write_host_file(root_.host_path_of(u"C:\\WINDOWS\\system32\\broken.dll"), "MZ but not a library");
  struct Case {
    std::u16string name;
    DWORD error;
  };
  const Case cases[] = {
      {u"missing.dll", ERROR_MOD_NOT_FOUND},
      {u"C:\\WINDOWS\\system32\\missing.dll", ERROR_MOD_NOT_FOUND},
      {u"broken.dll", ERROR_BAD_EXE_FORMAT},
      {u"", ERROR_INVALID_PARAMETER},
  };
  ::testing::internal::CaptureStderr();  // the loader explains the broken file there
  for (const auto& c : cases) {
    SCOPED_TRACE(platform_test::narrow(c.name));
    SetLastError(sentinel_error);
    EXPECT_EQ(LoadLibraryW(c.name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  ::testing::internal::GetCapturedStderr();
}

TEST_F(LoaderTest, RefusedAttachUnloadsTheLibrary) {
  ::setenv("WINPLAT_TEST_REFUSE_ATTACH", "1", 1);
  SetLastError(sentinel_error);
  EXPECT_EQ(LoadLibraryW(u"probe.dll"), nullptr);
  ::unsetenv("WINPLAT_TEST_REFUSE_ATTACH");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
  EXPECT_EQ(debug_output(), (std::vector<std::string>{"attach\n", "detach\n"}));
  EXPECT_EQ(GetModuleHandleW(u"probe.dll"), nullptr);
}

TEST_F(LoaderTest, InjectedFaultsFailLoadAndLookup) {
  winplat::testing::fail_nth_call(winplat::testing::Fault::LoadLibrary, 1);
  SetLastError(sentinel_error);
  EXPECT_EQ(LoadLibraryW(u"probe.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_TRUE(debug_output().empty());  // never attached

  HMODULE module = LoadLibraryW(u"probe.dll");
  ASSERT_NE(module, nullptr);
  winplat::testing::fail_nth_call(winplat::testing::Fault::GetProcAddress, 1);
  EXPECT_EQ(GetProcAddress(module, "DllMain"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_NE(GetProcAddress(module, "DllMain"), nullptr);
  EXPECT_EQ(winplat::testing::call_count(winplat::testing::Fault::GetProcAddress), 2u);
  FreeLibrary(module);
}

// A loaded library's thread-local data lives in a block the C library takes from the heap when
// a thread first touches it, and the leak check that ends each program of the sanitizer build
// reads it. Older sanitizer runtimes, this machine's clang 14 among them, take a block that
// starts 16 bytes into a page for one with an old C library's header before it, read an address
// and a length from that header and crash the check, failing a program whose tests all passed.
// The test preset turns that reading off (intercept_tls_get_addr=0); the block is still found
// through the thread's own table. This test puts the block there: its program must end cleanly.
TEST_F(LoaderTest, ThreadLocalDataSixteenBytesIntoAPageLetsTheProgramEndCleanly) {
  HMODULE module = LoadLibraryW(u"probe.dll");
  ASSERT_NE(module, nullptr);
  const auto thread_data = export_of<ThreadData>(module, "thread_data");
  ASSERT_NE(thread_data, nullptr);

  // The heap hands out blocks of one size one after another: take them until the next one
  // would start 16 bytes into a page, then let the library's first touch take that one.
  constexpr std::size_t kBlockBytes = 24;  // the library's thread-local data
  std::vector<void*> taken;
  taken.reserve(4096);
  taken.push_back(std::malloc(kBlockBytes));
  while (taken.size() < taken.capacity()) {
    taken.push_back(std::malloc(kBlockBytes));
    const auto last = reinterpret_cast<std::uintptr_t>(taken.back());
    const auto step = last - reinterpret_cast<std::uintptr_t>(taken[taken.size() - 2]);
    if ((last + step) % 4096 == 16) break;
  }
  int* data = thread_data();
  for (void* block : taken) std::free(block);
  data[5] = 7;
  EXPECT_EQ(thread_data(), data);
  EXPECT_EQ(thread_data()[5], 7);
  if (reinterpret_cast<std::uintptr_t>(data) % 4096 != 16) GTEST_SKIP() << "this heap put the block elsewhere";
}

TEST(LoaderRootTest, EachRootLoadsAFreshInstanceOfAnInstalledLibrary) {
  MachineRoot first;
  first.install_driver_file(u"probe.dll", test_library());
  HMODULE old_module = LoadLibraryW((first.driver_directory() + u"probe.dll").c_str());
  ASSERT_NE(old_module, nullptr);
  EXPECT_EQ(winplat::proc_cast<NextCall>(GetProcAddress(old_module, "next_call"))(), 1);

  // A test that forgot to free its library does not leak that library's state into the next.
  MachineRoot second;
  second.install_driver_file(u"probe.dll", test_library());
  HMODULE module = LoadLibraryW((second.driver_directory() + u"probe.dll").c_str());
  ASSERT_NE(module, nullptr);
  EXPECT_NE(module, old_module);
  EXPECT_EQ(winplat::proc_cast<NextCall>(GetProcAddress(module, "next_call"))(), 1);
  FreeLibrary(module);
  FreeLibrary(old_module);
}

TEST(ProgramHandleTest, NullNameIsTheProgram) {
  MachineRoot root;
  EXPECT_NE(GetModuleHandleW(nullptr), nullptr);
  EXPECT_EQ(GetModuleHandleW(nullptr), GetModuleHandleW(nullptr));
}

}  // namespace
