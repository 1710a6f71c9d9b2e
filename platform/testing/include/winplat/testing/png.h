// PNG pictures of windows and of raw pixels, for tests and for the programs that show the
// user interface's pictures.
#pragma once

#include <winplat/types.h>
#include <winplat/user.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace winplat::testing {

// Writes a top-level window as a PNG after repainting its whole tree. False on failure.
bool save_png(HWND window, const std::filesystem::path& path);
// Writes 0x00RRGGBB pixels (rows top-down) as an 8-bit RGB PNG.
bool write_png(const std::filesystem::path& path, const std::vector<std::uint32_t>& pixels, LONG width, LONG height);

}  // namespace winplat::testing
