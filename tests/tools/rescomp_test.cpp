// rescomp: the round trip of the resource test module (its sources -> module -> dump -> the
// same sources), the program's usage and errors, and the source and byte formats it reads
// and writes.
#include "tools/program_run.h"

#include "dialogs.h"
#include "module_sources.h"
#include "pictures.h"
#include "styles.h"
#include "syntax.h"

#include <png.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tools_testing::build_directory;
using tools_testing::read_whole;
using tools_testing::run_program;

fs::path module_sources() { return fs::path(QUMOC_SOURCE_DIR) / "tests" / "platform" / "resource_module"; }
fs::path module_pictures() { return build_directory() / "tests" / "platform" / "resource_module" / "pictures"; }
fs::path built_module() { return build_directory() / "lib" / "libwinplat_resource_test_module.so"; }

class RescompTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name carries the process id, so runs of this test in separate processes do not
    // share a folder; it is emptied first in case an earlier run left one behind.
    folder_ = fs::path(::testing::TempDir()) / ("rescomp_" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

// This checks a round trip: dumping the built module must reproduce the module's source folder
// exactly, and compiling that dump must reproduce the C++ file the build generated.
TEST_F(RescompTest, DumpingTheBuiltModuleGivesBackItsSources) {
  ASSERT_TRUE(fs::exists(built_module())) << built_module();
  const fs::path dump = folder_ / "dump";
  const auto run = run_program("rescomp", {"--dump", built_module().string(), "-o", dump.string()});
  ASSERT_EQ(run.status, 0) << run.err;

  // Every source file comes back byte for byte, and nothing else does.
  std::set<std::string> expected;
  // The expected set holds the regular files of the source folder minus CMakeLists.txt and
  // make_pictures.cpp, plus every generated picture, so the dump must write exactly these names
  // and no others.
  for (const auto& entry : fs::directory_iterator(module_sources())) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name != "CMakeLists.txt" && name != "make_pictures.cpp") expected.insert(name);
  }
  for (const auto& entry : fs::directory_iterator(module_pictures())) expected.insert(entry.path().filename().string());
  std::set<std::string> dumped;
  for (const auto& entry : fs::directory_iterator(dump)) dumped.insert(entry.path().filename().string());
  EXPECT_EQ(dumped, expected);
  for (const auto& name : dumped) {
    // A name found in the source folder is compared against that copy; any other name must be one
    // of the generated pictures.
    const fs::path source = fs::exists(module_sources() / name) ? module_sources() / name : module_pictures() / name;
    EXPECT_EQ(read_whole(dump / name), read_whole(source)) << name;
  }

  // Compiled again, the dump gives the very directory the build compiled into the module.
  std::vector<std::string> args = {"-o", (folder_ / "again.cpp").string()};
  // Only the .dlg and .txt dumps are named on the command line; the other dumped files are not
  // passed as arguments.
  for (const auto& name : dumped) {
    if (name.ends_with(".dlg") || name.ends_with(".txt")) args.push_back((dump / name).string());
  }
  const auto again = run_program("rescomp", args);
  ASSERT_EQ(again.status, 0) << again.err;
  const fs::path built_source =
      build_directory() / "tests" / "platform" / "resource_module" / "winplat_resource_test_module_resources.cpp";
  // The new output must equal the build's generated file byte for byte, so compiling the same
  // sources twice gives the same output.
  EXPECT_EQ(read_whole(folder_ / "again.cpp"), read_whole(built_source));
}

// Usage and I/O problems exit with 2, a refused source exits with 1, and --help exits with 0; each
// case also looks for its message in standard error.
TEST_F(RescompTest, UsageAndErrorsHaveTheirExitStatus) {
  const fs::path good = folder_ / "strings.txt";
  const fs::path bad = folder_ / "bad" / "strings.txt";
  fs::create_directories(bad.parent_path());
  std::ofstream(good) << "[lang 0x0409]\n1 \"one\"\n";
  // The repeated id 1 sits on the third line of this file, which is why the expected message ends
  // in ":3:".
  std::ofstream(bad) << "[lang 0x0409]\n1 \"one\"\n1 \"again\"\n";
  const std::string out = (folder_ / "out.cpp").string();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;  // in standard error
  };
  // The --help case expects an empty message, and find on an empty string always succeeds, so for
  // that case only the status is checked.
  const Case cases[] = {
      {{"--help"}, 0, ""},
      {{}, 2, "no output"},
      {{"-o", out}, 2, "no sources"},
      {{"--bogus"}, 2, "unknown option --bogus"},
      {{"-o"}, 2, "-o needs a value"},
      {{"-o", out, (folder_ / "missing.txt").string()}, 2, "cannot read"},
      {{"-o", out, bad.string()}, 1, bad.string() + ":3: string 1 twice in one language"},
      {{"-o", (folder_ / "no" / "such" / "out.cpp").string(), good.string()}, 2, "cannot write"},
      {{"--dump", good.string()}, 2, "cannot load"},
      {{"--dump", built_module().string(), good.string()}, 2, "--dump takes a module"},
  };
  for (const auto& c : cases) {
    // The trace shows the first argument, or "(none)" for the case with no arguments, so a failing
    // case can be told apart.
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    const auto run = run_program("rescomp", c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // Help text goes to standard output, not standard error, so the usage line is looked for in out.
  const auto help = run_program("rescomp", {"--help"});
  EXPECT_NE(help.out.find("usage: rescomp"), std::string::npos);

  // Without a folder the dump prints its text sources.
  const auto printed = run_program("rescomp", {"--dump", built_module().string()});
  ASSERT_EQ(printed.status, 0) << printed.err;
  EXPECT_NE(printed.out.find("==> strings.txt <==\n[lang 0x0407]\n1 \"Hallo\"\n"), std::string::npos);
  // The icon is not printed as text; the test checks only that its header line is followed by "
  // (".
  EXPECT_NE(printed.out.find("==> app.ico <== ("), std::string::npos);
}

// ---- Source formats --------------------------------------------------------------------------

rescomp::Bytes no_files(const std::string&, const std::string& name) {
  // Any file lookup fails, so a source that names a file reports "cannot find NAME" instead of
  // reading it.
  throw rescomp::SourceError("cannot find " + name);
}

// compile_error returns the text of the SourceError from compiling the given single source, or
// "(compiled)" when no error is thrown.
std::string compile_error(const std::string& file, const std::string& text) {
  try {
    // The source text is copied byte for byte into one in-memory file whose name is the given
    // path, so error messages start with that path.
    rescomp::compile_sources({{file, rescomp::Bytes(text.begin(), text.end())}}, no_files);
  } catch (const rescomp::SourceError& error) {
    return error.what();
  }
  return "(compiled)";
}

TEST(RescompSources, MistakesAreReportedWithTheirLine) {
  struct Case {
    const char* file;
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"s/strings.txt", "1 \"a\"\n# note\n70000 \"b\"\n", "s/strings.txt:3: a string id is 0 to 65535: 70000"},
      {"strings.txt", "1 \"\"\n", "strings.txt:1: an empty text is no string"},
      {"strings.txt", "1 \"open\n", "strings.txt:1: a text has no closing quote"},
      {"strings.txt", "1 \"\\q\"\n", "strings.txt:1: unknown escape \\q"},
      {"strings.txt", "[lang 0x10000]\n", "strings.txt:1: a language is 0x0000 to 0xFFFF"},
      {"pictures.txt", "bitmap A a.gif\n", "pictures.txt:1: a bitmap is a .bmp or a .png file"},
      {"pictures.txt", "bitmap A a.bmp\n", "pictures.txt:1: cannot find a.bmp"},
      {"pictures.txt", "sound A a.wav\n", "pictures.txt:1: a picture is a bitmap, an icon or a cursor"},
      {"data.txt", "RCDATA 0 x.bin\n", "data.txt:1: an id must be 1 to 65535: 0"},
      {"x.dlg", "position 0 0 1 1\n", "x.dlg:1: a template starts with: dialog NAME"},
      {"x.dlg", "dialog 1\nposition 0 0 1 1\nstyle WS_NOSUCH\n", "x.dlg:3: unknown style WS_NOSUCH"},
      {"x.dlg", "dialog 1\nposition 0 0 1 40000\n", "x.dlg:2: bad coordinate: 40000"},
      {"x.dlg", "dialog 1\nposition 0 0 1 1\nstyle DS_SETFONT\ncaption \"\"\nend\n",
       "x.dlg: a font line goes with DS_SETFONT"},
      {"x.dlg", "dialog 1\nform classic\nhelpid 3\n", "x.dlg:3: a classic template has no help id"},
      {"x.dlg", "dialog 1\nform classic\ncontrol 70000 BUTTON \"\" 0 0 1 1 0\n", "x.dlg:3: bad control id: 70000"},
      {"x.dlg", "dialog 1\ncontrol 1 WIDGET \"\" 0 0 1 1 0\n", "x.dlg:2: unknown class WIDGET"},
      {"notes.md", "", "notes.md: not a source kind rescomp reads"},
  };
  for (const auto& c : cases) {
    // Only the prefix of each message is compared, so the program may add more text after the part
    // the test names.
    EXPECT_EQ(compile_error(c.file, c.text).substr(0, std::string(c.error).size()), c.error) << c.text;
  }
  // The same name twice in one language.
  const std::string twice = "[lang 0x0409]\nRCDATA A a\nRCDATA a a\n";
  // Every lookup succeeds with one byte, so reaching the file is not what fails; the duplicate
  // name must be.
  auto any_file = [](const std::string&, const std::string&) { return rescomp::Bytes{1}; };
  EXPECT_THROW(rescomp::compile_sources({{"data.txt", rescomp::Bytes(twice.begin(), twice.end())}}, any_file),
               rescomp::SourceError);
}

// A template cut anywhere is refused, at a line end among its controls too: the closing end
// line tells a whole template from one with fewer controls.
TEST(RescompSources, ATemplateCutShortIsRefused) {
  // This template is complete; each cut below removes part of it, and the expected error names the
  // line where the cut ends.
  const std::string text =
      "dialog 5\nform ex\nposition 1 2 30 40\nstyle WS_POPUP | WS_CAPTION\ncaption \"Cut\"\n"
      "control 1 BUTTON \"OK\" 5 5 40 14 WS_CHILD | WS_VISIBLE\n"
      "control 2 EDIT \"\" 5 25 40 12 WS_CHILD | WS_VISIBLE | ES_NUMBER data 0a0b\n"
      "end\n";
  EXPECT_EQ(compile_error("t.dlg", text), "(compiled)");
  // Every prefix shorter than the whole text, the empty one included, must be refused.
  for (std::size_t size = 0; size < text.size(); ++size) {
    EXPECT_NE(compile_error("t.dlg", text.substr(0, size)), "(compiled)") << text.substr(0, size);
  }
  const std::size_t end_line = text.find("end\n");
  struct Cut {
    std::size_t size;
    const char* error;
  };
  const Cut cuts[] = {
      {text.find("control 1"), "t.dlg:5: no end line after the controls (is the file cut short?)"},
      {text.find("control 2"), "t.dlg:6: no end line after the controls (is the file cut short?)"},
      {end_line, "t.dlg:7: no end line after the controls (is the file cut short?)"},
      {text.size() - 1, "t.dlg:8: the last line has no line end (is the file cut short?)"},
      {end_line - 3, "t.dlg:7: the last line has no line end (is the file cut short?)"},
      {text.find("control 1") - 1, "t.dlg:5: the last line has no line end (is the file cut short?)"},
      {text.find("style"), "t.dlg:3: no style line (is the file cut short?)"},
  };
  // The message is compared in full here, unlike the prefix check above.
  for (const Cut& cut : cuts) EXPECT_EQ(compile_error("t.dlg", text.substr(0, cut.size)), cut.error) << cut.size;
  // Every kind of source holds to the line ends.
  EXPECT_EQ(compile_error("strings.txt", "1 \"one\"\n2 \"two\""),
            "strings.txt:2: the last line has no line end (is the file cut short?)");
  // Blank lines and comments may follow the end line, and nothing else.
  EXPECT_EQ(compile_error("t.dlg", text + "\n# done\n  \n"), "(compiled)");
  EXPECT_EQ(compile_error("a.dlg", text + "control 3 BUTTON \"\" 0 0 1 1 0\n"),
            "a.dlg:9: nothing but blank lines and comments follows end");
  EXPECT_EQ(compile_error("a.dlg", text + "end\n"), "a.dlg:9: nothing but blank lines and comments follows end");
  EXPECT_EQ(compile_error("a.dlg", text.substr(0, end_line) + "end 5\n"), "a.dlg:8: end stands alone on its line");
  // An end line does not stand for a missing required line, and a file with one is not cut short.
  EXPECT_EQ(compile_error("a.dlg", text.substr(0, text.find("caption")) + "end\n"), "a.dlg:5: no caption line");
  EXPECT_EQ(compile_error("a.dlg", text.substr(0, end_line) + "position 0 0 1 1\nend\n"),
            "a.dlg:8: position given twice");
  EXPECT_EQ(compile_error("a.dlg", text.substr(0, end_line) + "dialog 6\nend\n"), "a.dlg:8: one template a file");
}

TEST(RescompSources, TextsQuoteAndUnquoteEveryCharacter) {
  // The text holds a tab, quotes, a backslash, a control character, a two-byte and a four-byte
  // character, and an unpaired surrogate, each written in a different way by quote.
  const std::u16string text = u"tab\t \"q\" back\\ \u0001 \u00E9 \U0001F600 \xD800 end";
  const std::string quoted = rescomp::quote(text);
  EXPECT_EQ(quoted, "\"tab\\t \\\"q\\\" back\\\\ \\u0001 \xC3\xA9 \xF0\x9F\x98\x80 \\uD800 end\"");
  const auto tokens = rescomp::tokenize("1 " + quoted);
  ASSERT_EQ(tokens.size(), 2u);
  // Tokenizing "1 " plus the quoted text gives the id and one text token, and the text token's
  // value must equal the original UTF-16 string.
  EXPECT_EQ(tokens[1].value, text);
}

// The same bits get different names depending on the class that owns the style; each text must
// also parse back to its value.
TEST(RescompSources, StylesAreNamedByTheControlsClass) {
  using rescomp::StyleOwner;
  struct Case {
    std::uint32_t value;
    StyleOwner owner;
    const char* text;
  };
  const Case cases[] = {
      {0x50010003, StyleOwner::Button, "WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX"},
      {0x50030009, StyleOwner::Button, "WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON"},
      {0x00000301, StyleOwner::Button, "BS_DEFPUSHBUTTON | BS_CENTER"},
      {0x50202003, StyleOwner::ComboBox, "WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_UPPERCASE"},
      {0x00002800, StyleOwner::Edit, "ES_READONLY | ES_NUMBER"},
      {0x00000003, StyleOwner::Edit, "0x3"},  // no alignment has both bits
      {0x00C00000, StyleOwner::Dialog, "WS_CAPTION"},
      {0x00030048, StyleOwner::Dialog, "WS_MINIMIZEBOX | WS_MAXIMIZEBOX | DS_FIXEDSYS | DS_SETFONT"},
      {0x40000012, StyleOwner::OtherControl, "WS_CHILD | 0x12"},
      {0x00000200, StyleOwner::Extended, "WS_EX_CLIENTEDGE"},
      {0, StyleOwner::Static, "0"},
  };
  // format_style and parse_style must be inverses, with parse_style consuming every token: at must
  // end equal to the token count.
  for (const auto& c : cases) {
    EXPECT_EQ(rescomp::format_style(c.value, c.owner), c.text);
    const auto tokens = rescomp::tokenize(c.text);
    std::size_t at = 0;
    EXPECT_EQ(rescomp::parse_style(tokens, at), c.value) << c.text;
    EXPECT_EQ(at, tokens.size());
  }
}

// The classic template's bytes, laid out by hand from the OS's definition.
TEST(RescompSources, AClassicTemplateHasTheOsLayout) {
  // The expected bytes are laid out by hand; the "data 0a0b" bytes show up at the end after their
  // size word.
  const std::string text =
      "dialog 5\nform classic\nposition 1 2 30 40\nstyle WS_POPUP\ncaption \"A\"\n"
      "control 7 BUTTON #9 3 4 5 6 WS_CHILD data 0a0b\nend\n";
  const auto dialog = rescomp::parse_dialog(text, "t.dlg");
  const rescomp::Bytes expected = {
      0x00, 0x00, 0x00, 0x80,  // style
      0x00, 0x00, 0x00, 0x00,  // extended style
      0x01, 0x00,              // one control
      0x01, 0x00, 0x02, 0x00, 0x1E, 0x00, 0x28, 0x00,  // 1, 2, 30, 40
      0x00, 0x00,                                      // no menu
      0x00, 0x00,                                      // the dialog class
      'A', 0x00, 0x00, 0x00,                           // caption
      0x00, 0x00,                                      // to a DWORD boundary
      0x00, 0x00, 0x00, 0x40,                          // style
      0x00, 0x00, 0x00, 0x00,                          // extended style
      0x03, 0x00, 0x04, 0x00, 0x05, 0x00, 0x06, 0x00,  // 3, 4, 5, 6
      0x07, 0x00,                                      // id
      0xFF, 0xFF, 0x80, 0x00,                          // BUTTON
      0xFF, 0xFF, 0x09, 0x00,                          // title: ordinal 9
      0x04, 0x00, 0x0A, 0x0B,                          // creation data with its size word
  };
  const auto bytes = rescomp::encode_dialog(dialog);
  EXPECT_EQ(bytes, expected);
  const auto decoded = rescomp::decode_dialog(bytes);
  ASSERT_TRUE(decoded.has_value());
  // The bytes store neither the name 5 nor a language, so the decoded template prints as "dialog
  // 1" with "language 0x0409" in their place.
  EXPECT_EQ(rescomp::format_dialog(*decoded),
            "dialog 1\nlanguage 0x0409\nform classic\nposition 1 2 30 40\nstyle WS_POPUP\ncaption \"A\"\n"
            "control 7 BUTTON #9 3 4 5 6 WS_CHILD data 0a0b\nend\n");
  // Cut anywhere, the bytes are refused or read short, never past their end.
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    // A prefix may decode or not; when it decodes, re-encoding the result must not give back
    // exactly that prefix, so a cut is never mistaken for a whole template.
    const auto cut = rescomp::decode_dialog(std::span(bytes.data(), size));
    if (cut) {
      EXPECT_NE(rescomp::encode_dialog(*cut), rescomp::Bytes(bytes.begin(), bytes.begin() + size)) << size;
    }
  }
}

// ---- Pictures --------------------------------------------------------------------------------

rescomp::Bytes write_png(std::uint32_t width, std::uint32_t height, std::uint32_t format, const void* pixels,
                         const void* colormap = nullptr, std::uint32_t entries = 0) {
  // Fills in a libpng simplified-API image from the given size and format; entries is the colour
  // count for the colour-mapped formats.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = format;
  image.colormap_entries = entries;
  png_alloc_size_t size = 0;
  // The first call only asks for the buffer size; the write below may use fewer bytes, so the
  // buffer is then trimmed to the size actually written.
  png_image_write_get_memory_size(image, size, 0, pixels, 0, colormap);
  rescomp::Bytes bytes(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels, 0, colormap));
  bytes.resize(size);
  return bytes;
}

TEST(RescompPictures, PalettePngsKeepTheirPaletteAndOthersBecomeTrueColour) {
  const std::uint8_t palette[] = {255, 0, 0, 0, 255, 0, 0, 0, 255};  // RGB
  const std::uint8_t indices[] = {0, 1, 2, 2, 1, 0};                 // 3 x 2, rows from the top
  const auto dib = rescomp::dib_from_png(write_png(3, 2, PNG_FORMAT_RGB_COLORMAP, indices, palette, 3));
  // 40 header bytes, 3 colours of 4 bytes each, and 2 rows of 4 bytes each: 3 pixels at 4 bits is
  // 12 bits, rounded up to a 4-byte row.
  ASSERT_EQ(dib.size(), 40u + 3 * 4 + 2 * 4);
  EXPECT_EQ(dib[14], 4);  // 3 colours: 4 bits a pixel
  EXPECT_EQ(dib[32], 3);  // colours used
  EXPECT_EQ((rescomp::Bytes(dib.begin() + 40, dib.begin() + 52)),
            (rescomp::Bytes{0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0}));  // blue, green, red order
  // Bottom-up: the last row first, two indices a byte.
  EXPECT_EQ((rescomp::Bytes(dib.begin() + 52, dib.end())), (rescomp::Bytes{0x21, 0x00, 0, 0, 0x01, 0x20, 0, 0}));

  const std::uint8_t rgba[] = {1, 2, 3, 4, 5, 6, 7, 8};  // 2 x 1
  const auto deep = rescomp::dib_from_png(write_png(2, 1, PNG_FORMAT_RGBA, rgba));
  ASSERT_EQ(deep.size(), 40u + 8);
  EXPECT_EQ(deep[14], 32);
  // Each RGBA pixel is stored with red and blue swapped and alpha kept: {1, 2, 3, 4} becomes {3,
  // 2, 1, 4}.
  EXPECT_EQ((rescomp::Bytes(deep.begin() + 40, deep.end())), (rescomp::Bytes{3, 2, 1, 4, 7, 6, 5, 8}));

  // Only the first four bytes of a PNG signature are given; this truncated input must be refused.
  EXPECT_THROW(rescomp::dib_from_png(rescomp::Bytes{0x89, 'P', 'N', 'G'}), rescomp::SourceError);
}

TEST(RescompPictures, BmpFilesArePackedAndWrittenBack) {
  // A 1-bit 2 x 1 BMP whose bits stand four bytes after its colour table.
  rescomp::Bytes file = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 14 + 40 + 8 + 4, 0, 0, 0};
  const rescomp::Bytes header = {40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0,
                                 0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  file.insert(file.end(), header.begin(), header.end());
  // Two colour-table entries (8 bytes), then four 0xEE filler bytes that the bits offset skips,
  // then the one padded row.
  file.insert(file.end(), {0, 0, 0, 0, 255, 255, 255, 0, 0xEE, 0xEE, 0xEE, 0xEE, 0x80, 0, 0, 0});
  const auto dib = rescomp::dib_from_bmp(file);
  // The filler bytes are dropped, so the bits come right after the table: 40 + 8 + 4 bytes, with
  // the row's first byte at offset 48.
  ASSERT_EQ(dib.size(), 40u + 8 + 4);
  EXPECT_EQ(dib[48], 0x80);
  const auto back = rescomp::bmp_from_dib(dib);
  ASSERT_TRUE(back.has_value());
  // Writing the BMP back places the bits right after the table: offset 14 + 40 + 8 = 62 instead of
  // the source's 66.
  EXPECT_EQ((*back)[10], 14 + 40 + 8);
  EXPECT_EQ(rescomp::dib_from_bmp(*back), dib);

  // Removing the last byte leaves the row shorter than its four bytes, so reading the file must
  // fail.
  file.resize(file.size() - 1);  // the bits cut short
  EXPECT_THROW(rescomp::dib_from_bmp(file), rescomp::SourceError);
}

TEST(RescompPictures, WhatHasNoReadableFormIsDumpedAsData) {
  // A three-byte dialog, a string table of 32 zero bytes, a two-byte bitmap and a one-byte icon;
  // the test expects each to be dumped as a .bin file.
  std::vector<rescomp::Resource> resources = {
      {rescomp::Key::of_id(rescomp::rt_dialog), rescomp::Key::of_id(1), 0x0409, {1, 2, 3}},
      {rescomp::Key::of_id(rescomp::rt_string), rescomp::Key::of_id(1), 0x0409, rescomp::Bytes(32, 0)},
      {rescomp::Key::of_id(rescomp::rt_bitmap), rescomp::Key::of_name(u"B"), 0x0409, {40, 0}},
      {rescomp::Key::of_id(rescomp::rt_icon), rescomp::Key::of_id(1), 0x0409, {0}},
  };
  const auto files = rescomp::dump_sources(resources);
  std::vector<std::string> names;
  for (const auto& file : files) names.push_back(file.name);
  // Files are named by type number and name, with the name in lower case; they come in type order,
  // and the manifest data.txt comes last.
  EXPECT_EQ(names, (std::vector<std::string>{"2.b.bin", "3.1.bin", "5.1.bin", "6.1.bin", "data.txt"}));
  const std::string manifest(files.back().bytes.begin(), files.back().bytes.end());
  // The manifest keeps the name's case ("B") even though the file name is in lower case.
  EXPECT_EQ(manifest, "[lang 0x0409]\n2 B 2.b.bin\n3 1 3.1.bin\n5 1 5.1.bin\n6 1 6.1.bin\n");
}

}  // namespace
