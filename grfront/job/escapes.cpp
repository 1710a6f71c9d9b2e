// The driver's escapes over the PDEV fields they touch.
#include "grfront/job/escapes.h"

#include <winplat/gdi.h>
#include <winplat/kernel.h>

#include <cstring>

namespace {

constexpr char kTechnologyText[] = "QDX";

static_assert(sizeof(float) == 4, "GETDEVICEUNITS answers 32-bit floats");
constexpr ULONG kDeviceUnitsSize = 4 * sizeof(float);

ULONG answer_query(ULONG input_size, const void *input) {
  if (input == nullptr || input_size < sizeof(WORD))
    return 0;
  WORD escape = 0;
  std::memcpy(&escape, input, sizeof(escape));
  return EscapeSupported(escape);
}

ULONG set_copy_count(EscapeDevice *device, ULONG input_size, const void *input,
                     ULONG output_size, void *output) {
  if (input == nullptr || input_size < sizeof(DWORD))
    return kEscapeFailed;
  DWORD count = 0;
  std::memcpy(&count, input, sizeof(count));
  // The count is taken as unsigned, so a negative one becomes the most copies;
  // 0 is the only count left that falls below one copy.
  if (count >= kEscapeMostCopies)
    count = kEscapeMostCopies;
  if (static_cast<SHORT>(count) < 1)
    count = 1;
  // The back end reads the copies from the first 16-bit word of the value: the
  // low word.
  if (device->back_end_instance != nullptr && device->dl_control != nullptr) {
    device->dl_control(device->back_end_instance, DL_CTRL_COPIES, &count, 0);
    // The back end settled the collation at job start with the copies it had
    // then; with one copy there was nothing to collate. More copies bring the
    // job's collation back, as a reset does (both count only before the first
    // page has gone out).
    if (count > 1) {
      const SHORT collation[2] = {device->collate, device->sort_mode};
      device->dl_control(device->back_end_instance, DL_CTRL_COLLATE, collation,
                         0);
    }
  }
  *device->copies = static_cast<SHORT>(count);
  if (output != nullptr && output_size >= sizeof(DWORD))
    std::memcpy(output, &count, sizeof(count));
  return 1;
}

ULONG answer_technology(HANDLE printer, ULONG output_size, void *output) {
  LPCSTR text = TechnologyText(printer);
  if (text == nullptr)
    text = kTechnologyText; // the PDEV exists, so its printer does too
  const ULONG length = static_cast<ULONG>(std::strlen(text));
  if (output == nullptr || output_size <= length) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::memcpy(output, text, length + 1);
  return 1;
}

ULONG answer_device_units(const EscapeDevice *device, ULONG output_size,
                          void *output) {
  if (output == nullptr || output_size < kDeviceUnitsSize)
    return 0;
  float units[4] = {static_cast<float>(device->printable_width),
                    static_cast<float>(device->printable_height), 0.0f, 0.0f};
  if (device->page_started) {
    units[2] = static_cast<float>(device->margin_x);
    units[3] = static_cast<float>(device->margin_y);
  }
  std::memcpy(output, units, sizeof(units));
  return 1;
}

} // namespace

// ---- Exports
// ------------------------------------------------------------------------------

ULONG EscapeSupported(ULONG escape) {
  switch (escape) {
  case QUERYESCSUPPORT:
  case SETCOPYCOUNT:
  case GETTECHNOLOGY:
  case GETDEVICEUNITS:
    return 1;
  default:
    return 0;
  }
}

LPCSTR TechnologyText(HANDLE printer) {
  return printer != nullptr ? kTechnologyText : nullptr;
}

ULONG EscapeRun(EscapeDevice *device, HANDLE printer, ULONG escape,
                ULONG input_size, const void *input, ULONG output_size,
                void *output) {
  if (!EscapeSupported(escape))
    return 0;
  if (escape == QUERYESCSUPPORT)
    return answer_query(input_size, input);
  if (device == nullptr || device->copies == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  switch (escape) {
  case SETCOPYCOUNT:
    return set_copy_count(device, input_size, input, output_size, output);
  case GETTECHNOLOGY:
    return answer_technology(printer, output_size, output);
  default:
    return answer_device_units(device, output_size, output);
  }
}
