// DrvEscape: hands the escape to the escape services with the PDEV's copies, printable area and
// margins, and the job's back end when a document is open.
#include "grfront/entry/driver_context.h"
#include "grfront/job/escapes.h"
#include "grfront/entry/hooks.h"
#include "grfront/entry/pdev.h"

ULONG DrvEscape(DRIVER_CONTEXT* context, SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
  PDEV* pdev = pso != nullptr ? reinterpret_cast<PDEV*>(pso->dhpdev) : nullptr;
  if (!IsValidPdev(pdev)) {
    return EscapeRun(nullptr, nullptr, iEsc, cjIn, pvIn, cjOut, pvOut);
  }
  const bool in_job = pdev->back_end != nullptr && context != nullptr;
  EscapeDevice device{pdev->back_end,
                      in_job ? ModuleEntry<PFN_DlControl>(context, kModuleSlotBackEnd, DL_SLOT_CONTROL) : nullptr,
                      &pdev->devmode.dmCopies,
                      pdev->printable_size[0],
                      pdev->printable_size[1],
                      pdev->devmode.dmpMarginX,
                      pdev->devmode.dmpMarginY,
                      (pdev->state & pdev_state::kPageStarted) != 0 ? TRUE : FALSE,
                      pdev->devmode.dmCollate,
                      pdev->devmode.dmpSortMode};
  return EscapeRun(&device, pdev->printer, iEsc, cjIn, pvIn, cjOut, pvOut);
}
