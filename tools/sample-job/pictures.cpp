/*
 * Builds the sample job's pictures by computing every pixel from its position, so no image files
 * are read. The per-pixel rules (landscape_pixel, figure_bit, hue) feed two kinds of writers. The
 * device-independent writers get a header, colour table and zeroed bits from dib_of and address
 * rows bottom-up through dib_row. The own-layout writers fill top-down rows and then point a
 * DLSRCBITMAP at their bits. Colours stay doubles until level rounds and clamps them into bytes.
 */
#include "pictures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace sample_job {
namespace {

struct Rgb {
  double red;
  double green;
  double blue;
};

Rgb mix(Rgb a, Rgb b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return {a.red + (b.red - a.red) * t, a.green + (b.green - a.green) * t, a.blue + (b.blue - a.blue) * t};
}

// Rounds to the nearest integer before clamping, so 255.6 becomes 256 and then 255, and -3 becomes
// 0.
BYTE level(double v) { return static_cast<BYTE>(std::clamp(std::lround(v), 0L, 255L)); }

// u and v run from 0 to 1 across and down; aspect is the width over the height.
Rgb landscape_pixel(double u, double v, double aspect) {
  // Past v 0.62 the clamp holds the sky at orange.
  const Rgb sky = mix(Rgb{30, 60, 150}, Rgb{250, 170, 90}, v / 0.62);
  // Scaling the across distance by aspect keeps the sun round in pixels; dividing by its radius
  // 0.11 puts its inside below 1.
  const double sun = std::hypot((u - 0.7) * aspect, v - 0.36) / 0.11;
  // The sixth power keeps the disc nearly solid and blends only near its rim: at sun 0.5 the sky
  // weight is about 0.016.
  Rgb c = sun < 1 ? mix(Rgb{255, 235, 130}, sky, std::pow(sun, 6)) : sky;
  const double far_hill = 0.58 + 0.07 * std::sin(6 * u + 1);
  const double near_hill = 0.74 + 0.06 * std::sin(9 * u + 2.5);
  // The near hill below overwrites this, so the far one only shows between the two outlines.
  if (v > far_hill) c = mix(Rgb{70, 110, 120}, Rgb{40, 80, 90}, (v - far_hill) / 0.2);
  if (v > near_hill) {
    const double grain = 12 * std::sin(70 * u) * std::sin(55 * v);
    c = mix(Rgb{60 + grain, 130 + grain, 50}, Rgb{20, 70, 20}, (v - near_hill) / 0.26);
  }
  return c;
}

// The header of a bitmap of the depth, its colour table (blue, green, red, reserved) after it.
Dib dib_of(WORD depth, LONG width, LONG height, const std::vector<Rgb>& table) {
  Dib dib;
  // 40 header bytes plus 4 per table entry; the zero fill leaves each entry's reserved byte 0.
  dib.header.assign(40 + 4 * table.size(), 0);
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = depth;
  h.biCompression = BI_RGB;
  std::memcpy(dib.header.data(), &h, sizeof h);
  for (std::size_t k = 0; k < table.size(); ++k) {
    dib.header[40 + 4 * k] = level(table[k].blue);
    dib.header[40 + 4 * k + 1] = level(table[k].green);
    dib.header[40 + 4 * k + 2] = level(table[k].red);
  }
  // Rows are padded to whole 32-bit words: depth 24 and width 5 give (120 + 31) / 32 * 4 = 16
  // bytes.
  const std::size_t stride = (std::size_t{depth} * static_cast<std::size_t>(width) + 31) / 32 * 4;
  dib.bits.assign(stride * static_cast<std::size_t>(height), 0);
  return dib;
}

// Row y, counted from the top, of a bottom-up bitmap.
BYTE* dib_row(Dib& dib, LONG y) {
  const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(dib.header.data());
  // Recomputed from the stored header with the same formula as dib_of, so both agree on the
  // stride.
  const std::size_t stride = (std::size_t{h->biBitCount} * static_cast<std::size_t>(h->biWidth) + 31) / 32 * 4;
  // Row y 0 is the last stored row, since the positive height makes the bitmap bottom-up.
  return dib.bits.data() + stride * static_cast<std::size_t>(h->biHeight - 1 - y);
}

Rgb rgb_of(DWORD colour) {  // 0x00BBGGRR
  return {static_cast<double>(colour & 0xFF), static_cast<double>(colour >> 8 & 0xFF),
          static_cast<double>(colour >> 16 & 0xFF)};
}

bool figure_bit(LONG x, LONG y, LONG width, LONG height) {
  // Integer division maps x to a square column 0 to 7, likewise y.
  const bool chequer = (x * 8 / width + y * 8 / height) % 2 != 0;
  const double r = std::hypot((x + 0.5) / width - 0.5, (y + 0.5) / height - 0.5);
  // Inside the ring between radius 0.28 and 0.4, the chequer's squares swap colour.
  return chequer != (r > 0.28 && r < 0.4);
}

// A hue of the wheel: red, yellow, green, cyan, blue, magenta and back.
Rgb hue(double h) {
  // For h 0, red is clamp(3 - 1) = 1, so 255, while green and blue both get 0: pure red.
  const double k = std::fmod(h, 1.0) * 6;
  const auto part = [k](double n) { return 255 * std::clamp(std::abs(std::fmod(k + n, 6.0) - 3) - 1, 0.0, 1.0); };
  return {part(0), part(4), part(2)};
}

}  // namespace

Dib landscape(LONG width, LONG height) {
  Dib dib = dib_of(24, width, height, {});
  for (LONG y = 0; y < height; ++y) {
    BYTE* row = dib_row(dib, y);
    for (LONG x = 0; x < width; ++x) {
      const Rgb c = landscape_pixel((x + 0.5) / width, (y + 0.5) / height, static_cast<double>(width) / height);
      row[3 * x] = level(c.blue);
      row[3 * x + 1] = level(c.green);
      row[3 * x + 2] = level(c.red);
    }
  }
  return dib;
}

OwnBitmap planar_landscape(LONG width, LONG height) {
  OwnBitmap b;
  const auto w = static_cast<std::size_t>(width);
  // Each row holds a blue plane, then green, then red, w bytes each, top-down and unpadded.
  b.bits.assign(3 * w * static_cast<std::size_t>(height), 0);
  for (LONG y = 0; y < height; ++y) {
    BYTE* row = b.bits.data() + 3 * w * static_cast<std::size_t>(y);
    for (LONG x = 0; x < width; ++x) {
      const Rgb c = landscape_pixel((x + 0.5) / width, (y + 0.5) / height, static_cast<double>(width) / height);
      row[x] = level(c.blue);
      row[w + static_cast<std::size_t>(x)] = level(c.green);
      row[2 * w + static_cast<std::size_t>(x)] = level(c.red);
    }
  }
  // The record points into bits, so it is valid only while that buffer lives unchanged.
  b.record = DLSRCBITMAP{0, static_cast<DWORD>(width), static_cast<DWORD>(height), static_cast<DWORD>(width), 3, 8,
                         b.bits.data()};
  return b;
}

Dib colour_wheel(LONG size) {
  std::vector<Rgb> table;
  for (int k = 0; k < 240; ++k) table.push_back(hue(k / 240.0));
  // Indices 240 to 255 are light grey; pixels off the ring use 250.
  for (int k = 240; k < 256; ++k) table.push_back(Rgb{235, 235, 235});
  Dib dib = dib_of(8, size, size, table);
  for (LONG y = 0; y < size; ++y) {
    BYTE* row = dib_row(dib, y);
    for (LONG x = 0; x < size; ++x) {
      const double dx = (x + 0.5) / size - 0.5;
      const double dy = (y + 0.5) / size - 0.5;
      const double r = std::hypot(dx, dy);
      // Negating dy turns counter-clockwise on screen; adding pi maps the angle to 0 to 1, and min
      // keeps turn 1 at index 239.
      const double turn = (std::atan2(-dy, dx) + std::numbers::pi) / (2 * std::numbers::pi);
      row[x] = r > 0.48 || r < 0.12 ? BYTE{250} : static_cast<BYTE>(std::min(239, static_cast<int>(turn * 240)));
    }
  }
  return dib;
}

Dib sixteen_colours(LONG width, LONG height) {
  std::vector<Rgb> table;
  for (int k = 0; k < 16; ++k) table.push_back(hue(k / 16.0));
  Dib dib = dib_of(4, width, height, table);
  for (LONG y = 0; y < height; ++y) {
    BYTE* row = dib_row(dib, y);
    for (LONG x = 0; x < width; ++x) {
      const auto index = static_cast<BYTE>((x * 16 / width + y * 6 / height) % 16);
      // Two pixels per byte with even x in the high nibble; OR relies on the zeroed bits.
      row[x / 2] |= static_cast<BYTE>(x % 2 == 0 ? index << 4 : index);
    }
  }
  return dib;
}

Dib two_colour_figure(LONG width, LONG height, DWORD colour0, DWORD colour1) {
  // Clear bits show colour0, set bits colour1.
  Dib dib = dib_of(1, width, height, {rgb_of(colour0), rgb_of(colour1)});
  for (LONG y = 0; y < height; ++y) {
    BYTE* row = dib_row(dib, y);
    for (LONG x = 0; x < width; ++x) {
      if (figure_bit(x, y, width, height)) row[x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
    }
  }
  return dib;
}

OwnBitmap one_bit_figure(LONG width, LONG height) {
  OwnBitmap b;
  // Rows are rounded up to whole bytes only, e.g. width 10 gives 2, with no 4-byte padding.
  const auto row_size = static_cast<std::size_t>((width + 7) / 8);
  b.bits.assign(row_size * static_cast<std::size_t>(height), 0);
  for (LONG y = 0; y < height; ++y) {
    BYTE* row = b.bits.data() + row_size * static_cast<std::size_t>(y);
    for (LONG x = 0; x < width; ++x) {
      if (figure_bit(x, y, width, height)) row[x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
    }
  }
  b.record = DLSRCBITMAP{0, static_cast<DWORD>(width), static_cast<DWORD>(height), static_cast<DWORD>(row_size), 1, 1,
                         b.bits.data()};
  return b;
}

}  // namespace sample_job
