// The graphics engine's side of the driver entry, and a harness that lets a test call a
// graphics driver directly.
//
// DriverBinding is the engine's hold on one loaded graphics driver (libwinplat): the library,
// its three exports and, once enabled, its hooks by DDI index. DdiHost wraps one for tests:
// it finds the driver in a machine root (by file name or through a printer's driver record)
// and hands out the hooks typed, so a test calls them with arguments it built itself.
#pragma once

#include <winplat/ddi.h>
#include <winplat/testing/engine.h>
#include <winplat/testing/fonts.h>

#include <array>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace winplat::ddi {

class DriverBinding {
 public:
  // Loads the graphics driver at an OS path, resolves DrvQueryDriverInfo, DrvEnableDriver and
  // DrvDisableDriver (each is required) and asks whether the driver runs in user mode, the
  // only kind this platform runs. Null on failure, with the library freed again and the last
  // error set: the loader's error, ERROR_PROC_NOT_FOUND for a missing export, the driver's
  // own error when it does not answer the query, ERROR_NOT_SUPPORTED when it answers no.
  static std::unique_ptr<DriverBinding> load(LPCWSTR path);

  // Undoes every enable still outstanding, then frees the library.
  ~DriverBinding();
  DriverBinding(const DriverBinding&) = delete;
  DriverBinding& operator=(const DriverBinding&) = delete;

  // Null once the library is freed; every call below then fails with ERROR_INVALID_HANDLE.
  HMODULE module() const { return module_; }

  BOOL query_driver_info(DWORD mode, PVOID buffer, DWORD size, PDWORD needed);

  // DrvEnableDriver with a zero-filled record of `size` bytes (never less than a whole
  // DRVENABLEDATA, whatever size the driver is told). When the driver accepts, the engine
  // checks what it answered: a driver version from DDI_DRIVER_VERSION_NT4 up to the engine's
  // (else ERROR_BAD_DRIVER_LEVEL), and a table of at most INDEX_LAST entries, each with an
  // index below INDEX_LAST, a function, and an index of its own (else ERROR_INVALID_DATA).
  // A refused answer is undone with DrvDisableDriver and reported as FALSE. Accepted hooks
  // are kept by index until the last enable is undone.
  BOOL enable_driver(ULONG engine_version, ULONG size);
  // DrvDisableDriver. Called whatever the count, so a test can see what the driver does with
  // an unbalanced call; the count never goes below 0.
  void disable_driver();
  // FreeLibrary. On success the binding forgets the library and its hooks; on failure it keeps
  // them, so the library can still be freed later.
  BOOL free_library();

  // Enables accepted and not yet undone.
  unsigned enable_count() const { return enable_count_; }
  // The record as the last DrvEnableDriver left it.
  const DRVENABLEDATA& last_enable_data() const { return last_enable_data_; }
  // The accepted hook table as the driver listed it, and its hooks by DDI index (null for an
  // index the driver does not hook, or while the driver is not enabled).
  std::span<const DRVFN> hook_table() const { return hook_table_; }
  PFN hook(ULONG index) const { return index < hooks_.size() ? hooks_[index] : nullptr; }

 private:
  DriverBinding() = default;
  void forget_hooks();

  HMODULE module_ = nullptr;
  PFN_DrvQueryDriverInfo query_driver_info_ = nullptr;
  PFN_DrvEnableDriver enable_driver_ = nullptr;
  PFN_DrvDisableDriver disable_driver_ = nullptr;
  unsigned enable_count_ = 0;
  DRVENABLEDATA last_enable_data_{};
  std::vector<DRVFN> hook_table_;
  std::array<PFN, INDEX_LAST> hooks_{};
};

}  // namespace winplat::ddi

namespace winplat::testing {

class MachineRoot;

class DdiHost {
 public:
  // The engine version the host reports unless a test asks for another.
  static constexpr ULONG engine_version = DDI_DRIVER_VERSION_NT5_01;

  // Loads a graphics driver installed in the current machine root: a bare file name
  // ("gfxdrv_a.dll") from the printer-driver directory, a full OS path as it stands. Null on
  // failure, with the last error as DriverBinding::load sets it.
  static std::unique_ptr<DdiHost> load(std::u16string_view driver);
  // The graphics driver that the printer's driver record names; null with
  // ERROR_INVALID_PRINTER_NAME for a printer that does not exist or has no record.
  static std::unique_ptr<DdiHost> load_for_printer(const MachineRoot& root, std::u16string_view printer);

  HMODULE module() const { return binding_->module(); }
  ddi::DriverBinding& binding() { return *binding_; }

  BOOL query_driver_info(DWORD mode, PVOID buffer, DWORD size, PDWORD needed) {
    return binding_->query_driver_info(mode, buffer, size, needed);
  }
  BOOL enable_driver(ULONG version = engine_version, ULONG size = sizeof(DRVENABLEDATA)) {
    return binding_->enable_driver(version, size);
  }
  void disable_driver() { binding_->disable_driver(); }
  BOOL free_library() { return binding_->free_library(); }
  unsigned enable_count() const { return binding_->enable_count(); }

  // The DDI indices the driver hooks, in the order its table lists them.
  std::vector<ULONG> hook_indices() const;
  PFN hook(ULONG index) const { return binding_->hook(index); }
  // The hook as its own function type (PFN_DrvEnablePDEV ...), or null.
  template <typename Function>
  Function hook_as(ULONG index) const {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(hook(index)));
  }

  // A brush realised through this driver's DrvRealizeBrush for the target surface.
  EngineBrush Brush(const BrushSpec& spec, SURFOBJ* target = nullptr) const {
    return EngineBrush(create_brush(spec, hook_as<PFN_DrvRealizeBrush>(INDEX_DrvRealizeBrush), target));
  }
  // A transform of any matrix.
  static EngineXform Xform(const XFORML& matrix) { return EngineXform(create_xform(matrix)); }
  // A realised font; a device font (spec.device) takes its metrics and glyphs from this
  // driver's DrvQueryFont and DrvQueryFontData for spec.dhpdev.
  EngineFont Font(FontSpec spec) const {
    if (spec.device) {
      spec.query_font = hook_as<PFN_DrvQueryFont>(INDEX_DrvQueryFont);
      spec.query_font_data = hook_as<PFN_DrvQueryFontData>(INDEX_DrvQueryFontData);
    }
    return EngineFont(create_font(spec));
  }
  // A string of the font's glyphs; it must go before the font.
  static EngineString String(FONTOBJ* font, const StringSpec& spec) { return EngineString(create_string(font, spec)); }

 private:
  explicit DdiHost(std::unique_ptr<ddi::DriverBinding> binding) : binding_(std::move(binding)) {}

  std::unique_ptr<ddi::DriverBinding> binding_;
};

}  // namespace winplat::testing
