// The back end as qumoc-sample-job drives it: pdlgen loaded from a machine root and enabled
// through its table, and one document on it.
#pragma once

#include <pdlgen/dlapi.h>
#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/testing/machine.h>

#include <filesystem>
#include <string>

namespace sample_job {

constexpr DWORD kGraphicsDriverVersion = 0x05000101;

// Fails the job with a message; main turns it into the exit status.
struct JobFailure {
  std::string message;
};

// The back end as loaded from the root: the module and its table.
class BackEnd {
 public:
  explicit BackEnd(winplat::testing::MachineRoot& root) {
    const std::filesystem::path built = winplat::testing::built_library_directory() / "libpdlgen.so";
    if (!std::filesystem::exists(built)) throw JobFailure{"the back end is not built: " + built.string()};
    root.install_driver_file(u"pdlgen.dll", built);
    module_ = LoadLibraryW((root.driver_directory() + u"pdlgen.dll").c_str());
    if (module_ == nullptr) throw JobFailure{"LoadLibraryW(pdlgen.dll) failed with " + std::to_string(GetLastError())};
    const auto enable = winplat::proc_cast<PFN_EnableModule>(GetProcAddress(module_, "EnableModule"));
    disable_ = winplat::proc_cast<PFN_DisableModule>(GetProcAddress(module_, "DisableModule"));
    DWORD count = 0;
    if (enable == nullptr || disable_ == nullptr || !enable(kGraphicsDriverVersion, &count, &table_) ||
        count != DL_SLOT_COUNT) {
      FreeLibrary(module_);
      throw JobFailure{"pdlgen.dll does not enable as a back end of 30 operations"};
    }
  }
  ~BackEnd() {
    disable_();
    FreeLibrary(module_);
  }
  BackEnd(const BackEnd&) = delete;
  BackEnd& operator=(const BackEnd&) = delete;

  template <typename Function>
  Function slot(int index) const {
    return winplat::proc_cast<Function>(table_[index]);
  }

 private:
  HMODULE module_ = nullptr;
  PFN_DisableModule disable_ = nullptr;
  const FARPROC* table_ = nullptr;
};

// Drives one document through the table, as the graphics driver's job and page control
// does, and stops at the first failure the back end reports.
class Document {
 public:
  Document(const BackEnd& back_end, HANDLE printer, DWORD job) : back_end_(back_end) {
    DLINITINFO init{DL_KIND_PRINTER, 5, budgets_, printer, job, nullptr, nullptr};
    instance_ = back_end_.slot<PFN_DlInitialize>(DL_SLOT_INITIALIZE)(&init);
    if (instance_ == nullptr) throw JobFailure{"DlInitialize failed"};
  }
  ~Document() {
    if (instance_ != nullptr) back_end_.slot<PFN_DlTerminate>(DL_SLOT_TERMINATE)(instance_);
  }
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Every operation's status is checked: the first failure ends the job, naming the call.
  void check(LONG status, const char* step) const {
    if (status != DL_OK) throw JobFailure{std::string(step) + " failed with back-end status " + std::to_string(status)};
  }

  // The table's operation in slot index, typed.
  template <typename Function>
  Function op(int index) const {
    return back_end_.slot<Function>(index);
  }

  DLINSTANCE* instance() const { return instance_; }
  const BackEnd& back_end() const { return back_end_; }

 private:
  const BackEnd& back_end_;
  DWORD budgets_[5] = {0x100000, 0x80000, 0x40000, 0x200000, 0};  // printer memory of a 16 MB model
  DLINSTANCE* instance_ = nullptr;
};

}  // namespace sample_job
