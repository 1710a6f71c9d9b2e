// The paper sources of a DEVMODE's installed trays.
#include "ui/context/paper_sources.h"

namespace {

constexpr BinRow kBinTable[kMaxBinRows] = {
    {7, 1065}, {257, 1067}, {273, 1068}, {274, 1069}, {275, 1070}, {276, 1071}, {289, 1066},
};

}  // namespace

int GetBinList(DRVMODULE* /*module*/, const DRIVER_DEVMODE* devmode, int requestCode, BinRow* rows) {
  if (requestCode != kBinListRequest || devmode == nullptr || rows == nullptr) return 0;
  const WORD trays = devmode->dmpTrayField[1];
  // Option trays count from tray 1 up; a word without tray 1 (not defined by the model) gives the
  // base trays only.
  int option_trays = 0;
  if ((trays & 0x1) != 0) option_trays = (trays & 0x2) == 0 ? 1 : ((trays & 0x4) == 0 ? 2 : 3);
  int count = 0;
  rows[count++] = kBinTable[0];
  rows[count++] = kBinTable[1];
  for (int tray = 0; tray < option_trays; ++tray) rows[count++] = kBinTable[2 + tray];
  if (option_trays >= 2 && (trays & 0x8) != 0) rows[count++] = kBinTable[5];
  if ((devmode->dmpTrayField[2] & 0x1) != 0) rows[count++] = kBinTable[6];
  return count;
}
