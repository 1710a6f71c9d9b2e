// PNG pictures of windows, written with libpng (test and tool use only).
#include <winplat/testing/png.h>

#include <winplat/testing/scripted_user_platform.h>

#include <png.h>

#include <cstdio>
#include <memory>

namespace winplat::testing {

// Builds an 8-bit RGB image row by row from pixels stored row-major, one entry per dot. It returns
// false for bad sizes, a file that cannot be opened, or any libpng error, and true only after
// png_write_end.
bool write_png(const std::filesystem::path& path, const std::vector<std::uint32_t>& pixels, LONG width, LONG height) {
  // A zero or negative side is refused before any file is touched. So is a vector whose size is
  // not exactly width times height; a 4 by 3 picture needs 12 entries.
  if (width <= 0 || height <= 0 || pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    return false;
  }
  // A failure to create the folder is ignored here; fopen below then fails and the function
  // returns false.
  std::error_code ignored;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  if (file == nullptr) return false;
  // Made before libpng may jump back out of a failed write.
  std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // A libpng error in any later png_ call jumps back to this setjmp with a nonzero result. Both
  // libpng structures are then freed, and the file closes through its unique_ptr on return.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (LONG y = 0; y < height; ++y) {
    for (LONG x = 0; x < width; ++x) {
      const std::uint32_t dot = pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
      // Each entry is read as 0x00RRGGBB and the top byte is dropped, so 0x00FF8000 becomes the
      // bytes FF 80 00.
      row[static_cast<std::size_t>(x) * 3] = static_cast<png_byte>(dot >> 16);
      row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<png_byte>(dot >> 8);
      row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<png_byte>(dot);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Repaints everything first so the pixels read back are current; nothing is written if reading
// them fails.
bool save_png(HWND window, const std::filesystem::path& path) {
  repaint_all(window);
  std::vector<std::uint32_t> pixels;
  LONG width = 0;
  LONG height = 0;
  return window_pixels(window, pixels, width, height) && write_png(path, pixels, width, height);
}

}  // namespace winplat::testing
