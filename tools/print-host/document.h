// The demo's document, drawn only through the GDI calls an application has: the same calls
// draw it on a printer DC (to print) and on a memory DC of the printable page's size (the
// reference). Page 1 text, page 2 vectors, page 3 images. Positions are fractions of the
// printable page and sizes follow the resolution, so the document fits any paper.
#pragma once

#include <winplat/gdi.h>
#include <winplat/testing/printer_drawing.h>

#include <string>
#include <vector>

namespace print_host {

// One drawing call of the document and how it went.
struct CallResult {
  int page = 0;
  std::string figure;
  bool done = false;
  DWORD error = 0;  // GetLastError after a failed call
  // The figure's box on the page (device dots, inclusive), so that a comparison can leave out
  // what did not print.
  RECT box{};
  // On a printer DC, the engine's rungs for this call (what the driver took, what it gave
  // back and how the engine went on); empty on a memory DC and while the rung log is off.
  std::vector<winplat::testing::RungRecord> rungs;
  bool text = false;  // a line of text, whose ink is checked line by line
};

class CallLog {
 public:
  // Records the call's result with the rungs the engine logged since the last note; false
  // calls keep GetLastError.
  void note(int page, const char* figure, BOOL done, const RECT& box, bool text = false);
  const std::vector<CallResult>& calls() const { return calls_; }
  std::vector<CallResult> failed() const;

 private:
  std::vector<CallResult> calls_;
};

inline constexpr int kDocumentPages = 3;

// The page's printable size and resolution, as GetDeviceCaps gives them for the printer.
struct PageGeometry {
  int width = 0;
  int height = 0;
  int dpi = 0;
};

PageGeometry printer_geometry(HDC printer);

// Draws page `page` (1 to kDocumentPages) of the document on dc.
void draw_document_page(HDC dc, int page, const PageGeometry& geometry, CallLog& log);

// Run-length coded 8-bit rows (BI_RLE8) of w x h dots, bottom row first: a 4 x 4 grid of blocks
// whose colour index is (block row + block column) mod 4, the first block of each row in absolute
// runs and the rest in repeated runs, so that a decoder meets both.
std::vector<BYTE> rle8_bits(int w, int h);

}  // namespace print_host
