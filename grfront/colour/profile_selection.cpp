// The colour profiles a colour-matched job uses: the source profile and, per drawing kind
// (text, graphics, image), the destination profile for the job's media, matching mode,
// resolution and bits per colour, all in the driver folder.
#include "grfront/data/device_data_format.h"
#include "grfront/entry/heap.h"
#include "grfront/entry/pdev.h"

namespace {

constexpr WCHAR kFolderSeparator = u'\\';

SIZE_T text_length(const WCHAR* text, SIZE_T room) {
  SIZE_T length = 0;
  while (length < room && text[length] != 0) ++length;
  return length;
}

// folder + "\" + name from the driver heap, or NULL (no folder, no name, no memory).
LPWSTR profile_path(const WCHAR* folder, SIZE_T folder_room, const WCHAR* name, SIZE_T name_room) {
  const SIZE_T folder_length = text_length(folder, folder_room);
  const SIZE_T name_length = text_length(name, name_room);
  if (folder_length == 0 || name_length == 0) return nullptr;
  auto* path = static_cast<LPWSTR>(GfMemAlloc((folder_length + 1 + name_length + 1) * sizeof(WCHAR)));
  if (path == nullptr) return nullptr;
  SIZE_T at = 0;
  for (SIZE_T i = 0; i < folder_length; ++i) path[at++] = folder[i];
  if (folder[folder_length - 1] != kFolderSeparator) path[at++] = kFolderSeparator;
  for (SIZE_T i = 0; i < name_length; ++i) path[at++] = name[i];
  path[at] = 0;
  return path;
}

}  // namespace

INT ProfileNameIndex(DWORD media_type, DWORD mode, SHORT print_quality, BYTE bits_per_color) {
  if (mode != 1 && mode != 2) return -1;
  const int media = media_type == 1 ? 0 : media_type == 2 ? 1 : 2;
  const int resolution = print_quality == 300 ? 0 : 1;
  const int bits_code = bits_per_color & 0x0F;
  const int bits = bits_code == 2 ? 1 : bits_code == 4 ? 2 : 0;
  return ((media * 2 + static_cast<int>(mode - 1)) * 2 + resolution) * 3 + bits;
}

void PdevSelectProfiles(PDEV* pdev, const DeviceData* data) {
  DRIVER_DEVMODE& dm = pdev->devmode;
  if (pdev->color_matching_system != 1) return;
  const DWORD DRIVER_DEVMODE::*const modes[3] = {&DRIVER_DEVMODE::dmpColorMatchingModeText,
                                                  &DRIVER_DEVMODE::dmpColorMatchingModeGraphic,
                                                  &DRIVER_DEVMODE::dmpColorMatchingModeImage};
  constexpr SIZE_T kFolderRoom = sizeof dm.dmpDriverDir / sizeof(WCHAR);
  for (int kind = 0; kind < 3; ++kind) {
    const DWORD mode = dm.*modes[kind];
    if (mode == 0) continue;
    dm.dmpColorMatchingMode = mode;
    if (pdev->profile_paths[0] == nullptr) {
      // Opening the profile files is the profile engine's part.
      pdev->profile_paths[0] =
          profile_path(dm.dmpDriverDir, kFolderRoom, data->source_profile_name, kSourceProfileNameChars);
    }
    const INT index = ProfileNameIndex(dm.dmpMediaType, mode, dm.dmPrintQuality, dm.dmpBitPerColor);
    if (index < 0) continue;
    LPWSTR& path = pdev->profile_paths[1 + kind];
    if (path != nullptr) GfMemFree(path);
    path = profile_path(dm.dmpDriverDir, kFolderRoom, data->profile_names[index], kProfileNameChars);
  }
}
