// Puts the job-tracking library stand-in into a root's system directory with its settings.
#include <winplat/testing/tallyid.h>

#include <winplat/ini.h>
#include <winplat/kernel.h>

#include <filesystem>
#include <string>

namespace winplat::testing {

namespace {

// Empty when the call fails or the path would not fit in MAX_PATH units; install_tallyid treats
// that as failure.
std::u16string system_directory() {
  WCHAR folder[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return std::u16string(folder, length);
}

// Gives the value written as Answer; every answer other than Empty and TooLong writes normal.
const char16_t* answer_text(TallyAnswer answer) {
  switch (answer) {
    case TallyAnswer::Empty:
      return u"empty";
    case TallyAnswer::TooLong:
      return u"overlong";
    default:
      return u"normal";
  }
}

}  // namespace

// Always removes an earlier copy first, and NotInstalled stops there with true. MissingExport
// copies the other build. Returns false if the copy or the settings write fails.
bool install_tallyid(const MachineRoot& root, TallyAnswer answer) {
  const std::u16string folder = system_directory();
  if (folder.empty()) return false;
  const std::filesystem::path library = root.host_path_of(folder + u"\\tallyid.dll");
  std::error_code error;
  // The error is ignored so that a library that is not there yet is fine.
  std::filesystem::remove(library, error);
  if (answer == TallyAnswer::NotInstalled) return true;
  const char* built = answer == TallyAnswer::MissingExport ? "libtallyid_noexport.so" : "libtallyid.so";
  std::filesystem::create_directories(library.parent_path(), error);
  if (!std::filesystem::copy_file(built_library_directory() / built, library, error)) return false;
  const std::u16string settings = folder + u"\\tallyid.ini";
  return WritePrivateProfileStringW(u"TallyID", u"Answer", answer_text(answer), settings.c_str()) != FALSE;
}

}  // namespace winplat::testing
