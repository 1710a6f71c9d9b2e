// The common property-sheet host: collects the pages a driver's sheet procedure adds, shows them
// as one property sheet, and tells the procedure the result before it is destroyed.
//
// The procedure hears, in order: INIT (it adds its pages through the host function), GET_INFO_HEADER
// (the title and the header flags), SET_RESULT once the sheet has closed and every page has been
// released, and DESTROY last. A procedure whose INIT fails hears DESTROY at once; pages it had
// added are released first.
#include <winplat/comctl.h>
#include <winplat/compstui.h>
#include <winplat/kernel.h>
#include <winplat/types.h>

#include <vector>

namespace {

struct Host {
  std::vector<HPROPSHEETPAGE> pages;
  UINT start = 0;
  ULONG_PTR result = 0;
};

// A test control: the nth page added from now on (1-based) is refused; 0 refuses none.
int refuse_page = 0;
int pages_offered = 0;

LONG_PTR CALLBACK host_function(HANDLE hComPropSheet, UINT function, LPARAM lParam1, LPARAM lParam2) {
  auto* host = static_cast<Host*>(hComPropSheet);
  if (host == nullptr) return 0;
  switch (function) {
    case CPSFUNC_ADD_PROPSHEETPAGEW: {
      if (++pages_offered == refuse_page) return 0;
      const HPROPSHEETPAGE page = CreatePropertySheetPageW(reinterpret_cast<LPCPROPSHEETPAGEW>(lParam1));
      if (page != nullptr) host->pages.push_back(page);
      return reinterpret_cast<LONG_PTR>(page);
    }
    case CPSFUNC_ADD_HPROPSHEETPAGE:
      if (lParam1 == 0 || ++pages_offered == refuse_page) return 0;
      host->pages.push_back(reinterpret_cast<HPROPSHEETPAGE>(lParam1));
      return lParam1;
    case CPSFUNC_SET_HSTARTPAGE:
      for (UINT index = 0; index < host->pages.size(); ++index) {
        if (reinterpret_cast<LPARAM>(host->pages[index]) == lParam1) {
          host->start = index;
          return 1;
        }
      }
      return 0;
    case CPSFUNC_GET_PAGECOUNT:
      return static_cast<LONG_PTR>(host->pages.size());
    case CPSFUNC_SET_RESULT:
      host->result = static_cast<ULONG_PTR>(lParam2);
      return 1;
    default:
      return 0;
  }
}

}  // namespace

extern "C" WINPLAT_EXPORT void WINAPI CompstuiRefusePage(int nth) {
  refuse_page = nth;
  pages_offered = 0;
}

extern "C" WINPLAT_EXPORT LONG WINAPI CommonPropertySheetUIW(HWND hWndOwner, PFNPROPSHEETUI pfnPropSheetUI,
                                                             LPARAM lParam, LPDWORD pResult) {
  if (pfnPropSheetUI == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return ERR_CPSUI_GETLASTERROR;
  }
  Host host;
  PROPSHEETUI_INFO info{};
  info.cbSize = sizeof(info);
  info.Version = PROPSHEETUI_INFO_VERSION;
  info.Reason = PROPSHEETUI_REASON_INIT;
  info.hComPropSheet = &host;
  info.pfnComPropSheet = &host_function;
  info.lParamInit = lParam;
  const auto destroy = [&](LPARAM closed_with_ok) {
    info.Reason = PROPSHEETUI_REASON_DESTROY;
    pfnPropSheetUI(&info, closed_with_ok);
  };
  SetLastError(ERROR_SUCCESS);
  if (pfnPropSheetUI(&info, lParam) <= 0 || host.pages.empty()) {
    // The sheet's procedure says why it could not start (for want of memory, say); one that
    // says nothing was cancelled.
    const DWORD error = GetLastError();
    for (HPROPSHEETPAGE page : host.pages) DestroyPropertySheetPage(page);
    destroy(FALSE);
    SetLastError(error != ERROR_SUCCESS ? error : ERROR_CANCELLED);
    return ERR_CPSUI_GETLASTERROR;
  }

  PROPSHEETUI_INFO_HEADER header{};
  header.cbSize = sizeof(header);
  header.hWndParent = hWndOwner;
  info.Reason = PROPSHEETUI_REASON_GET_INFO_HEADER;
  pfnPropSheetUI(&info, reinterpret_cast<LPARAM>(&header));

  PROPSHEETHEADERW sheet{};
  sheet.dwSize = 52;
  sheet.dwFlags = PSH_HASHELP;
  if (header.Flags & PSUIHDRF_PROPTITLE) sheet.dwFlags |= PSH_PROPTITLE;
  if (header.Flags & PSUIHDRF_NOAPPLYNOW) sheet.dwFlags |= PSH_NOAPPLYNOW;
  sheet.hwndParent = hWndOwner;
  sheet.pszCaption = header.pTitle != nullptr ? header.pTitle : u"";
  sheet.nPages = static_cast<UINT>(host.pages.size());
  sheet.nStartPage = host.start;
  sheet.phpage = host.pages.data();
  // The sheet releases every page before it returns.
  const INT_PTR closed = PropertySheetW(&sheet);
  host.pages.clear();
  if (closed < 0) {
    destroy(FALSE);
    return ERR_CPSUI_GETLASTERROR;
  }

  SETRESULT_INFO result{};
  result.cbSize = sizeof(result);
  result.hSetResult = &host;
  result.Result = closed > 0 ? CPSUI_OK : CPSUI_CANCEL;
  info.Reason = PROPSHEETUI_REASON_SET_RESULT;
  pfnPropSheetUI(&info, reinterpret_cast<LPARAM>(&result));
  destroy(closed > 0 ? TRUE : FALSE);
  if (pResult != nullptr) *pResult = closed > 0 ? CPSUI_OK : CPSUI_CANCEL;
  return 1;
}
