// The classic file dialogs driven by the scripted user: the flags' checks and what OK fills in,
// Cancel and the extended errors, the standard dialog's lists, and a caller's template with a
// hook procedure.
#include "platform/platform_test_support.h"

#include <winplat/comdlg.h>
#include <winplat/resources.h>
#include <winplat/testing/scripted_user.h>
#include <winplat/user.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using platform_test::write_host_file;
using winplat::testing::Expect;
using winplat::testing::Scene;
using winplat::testing::ScriptedUser;

// Description and pattern pairs, each ended by a NUL, with a final NUL closing the list. Index 1
// selects *.rof, which is why the first listing holds only the .rof files.
constexpr WCHAR overlay_filter[] = u"Overlays (*.rof)\0*.rof\0Texts (*.txt)\0*.txt\0All files\0*.*\0";

// Fixture for every dialog test. SetUp writes four files in C:\Docs, one in D:\Other and an empty
// C:\Docs\Sub, and the expected lists below depend on these.
class FileDialogs : public platform_test::PlatformTest {
 protected:
  void SetUp() override {
    // Resetting the user state both before and after each test keeps one test's state from
    // reaching the next.
    winplat::testing::reset_user_state();
    for (const auto* name : {u"C:\\Docs\\report.txt", u"C:\\Docs\\plan.rof", u"C:\\Docs\\old.rof",
                             u"C:\\Docs\\saved.rst", u"D:\\Other\\x.dat"}) {
      write_host_file(root_.host_path_of(name), "data");
    }
    std::filesystem::create_directories(root_.host_path_of(u"C:\\Docs\\Sub"));
  }
  void TearDown() override { winplat::testing::reset_user_state(); }

  // Each request points lpstrFile at file_, so the chosen path lands there, and it starts in
  // C:\Docs with the first filter.
  OPENFILENAMEW request(DWORD flags, LPCWSTR default_extension = nullptr) {
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFilter = overlay_filter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file_;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrInitialDir = u"C:\\Docs";
    ofn.Flags = flags;
    ofn.lpstrDefExt = default_extension;
    return ofn;
  }

  // Reads every entry of a list box in order through LB_GETCOUNT and LB_GETTEXT; each entry must
  // fit in MAX_PATH characters.
  static std::vector<std::u16string> items(HWND list) {
    std::vector<std::u16string> out;
    const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      WCHAR text[MAX_PATH] = {};
      SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      out.emplace_back(text);
    }
    return out;
  }

  // Zeroed, so names copied in with std::u16string::copy, which writes no terminator, still end in
  // a NUL.
  WCHAR file_[MAX_PATH] = {};
};

// ---- The flags' checks on OK, and what a chosen file fills in --------------------------------

struct FlagCase {
  const char* name;
  bool save;
  DWORD flags;
  LPCWSTR default_extension;
  std::u16string typed;
  std::u16string box;  // a part of the message box the choice brings, empty for none
  int answer;          // the box's answer; anything but IDYES leaves the dialog open, then Cancel
  BOOL result;
  std::u16string path;
  // offset and extension are the indexes of the name and of the extension in path. In
  // C:\Docs\report.txt the name starts at 8 and the extension, after the dot, at 15.
  WORD offset;
  WORD extension;
  bool extension_different;
};

class FlagCases : public FileDialogs, public ::testing::WithParamInterface<FlagCase> {};

// One scripted run per case: the dialog gets the typed name and a message box is answered when one
// is expected. A box not answered IDYES leaves the dialog up, so the last step cancels it.
TEST_P(FlagCases, OkChecksTheFlagsAndFillsTheRecord) {
  const FlagCase& c = GetParam();
  OPENFILENAMEW ofn = request(c.flags, c.default_extension);
  ScriptedUser user;
  user.then(Expect::file_dialog(c.save ? u"Save As" : u"Open"), [&](Scene& s) { s.file(c.typed); });
  if (!c.box.empty()) {
    user.then(Expect::message_box(c.box), [&](Scene& s) { s.answer(c.answer); });
    if (c.answer != IDYES) user.then(Expect::file_dialog(), [](Scene& s) { s.cancel(); });
  }
  const BOOL result = c.save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
  EXPECT_FALSE(user.failed());
  EXPECT_EQ(user.steps_left(), 0u);
  EXPECT_EQ(result, c.result);
  // Zero is expected even for the FALSE cases, since each of them ends in Cancel rather than in an
  // error.
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  if (c.result) {
    EXPECT_EQ(std::u16string(file_), c.path);
    EXPECT_EQ(ofn.nFileOffset, c.offset);
    EXPECT_EQ(ofn.nFileExtension, c.extension);
    EXPECT_EQ((ofn.Flags & OFN_EXTENSIONDIFFERENT) != 0, c.extension_different);
  }
}

// More traced indexes: C:\Docs\Nowhere\a.txt gives 16 and 18, and in C:\Docs\readme, which has no
// extension, the extension index 14 is the path's length. 'other_extension' keeps .txt and sets
// OFN_EXTENSIONDIFFERENT because the default is rof. 'extension_any_case' keeps PLAN.ROF as typed
// and passes OFN_FILEMUSTEXIST against plan.rof.
const FlagCase flag_cases[] = {
    {"open_existing", false, 0, nullptr, u"report.txt", u"", 0, TRUE, u"C:\\Docs\\report.txt", 8, 15, false},
    {"file_must_exist", false, OFN_FILEMUSTEXIST, nullptr, u"missing.txt", u"File not found", IDOK, FALSE, u"", 0, 0, false},
    {"missing_file_allowed", false, 0, nullptr, u"missing.txt", u"", 0, TRUE, u"C:\\Docs\\missing.txt", 8, 16, false},
    {"path_must_exist", false, OFN_PATHMUSTEXIST, nullptr, u"Nowhere\\a.txt", u"Path does not exist", IDOK, FALSE, u"", 0, 0, false},
    {"path_not_checked", false, 0, nullptr, u"Nowhere\\a.txt", u"", 0, TRUE, u"C:\\Docs\\Nowhere\\a.txt", 16, 18, false},
    {"default_extension_added", false, OFN_PATHMUSTEXIST, u"rof", u"plan", u"", 0, TRUE, u"C:\\Docs\\plan.rof", 8, 13, false},
    {"other_extension", false, 0, u"rof", u"notes.txt", u"", 0, TRUE, u"C:\\Docs\\notes.txt", 8, 14, true},
    {"extension_any_case", false, OFN_FILEMUSTEXIST, u"rof", u"PLAN.ROF", u"", 0, TRUE, u"C:\\Docs\\PLAN.ROF", 8, 13, false},
    {"no_extension_no_default", false, 0, nullptr, u"readme", u"", 0, TRUE, u"C:\\Docs\\readme", 8, 14, false},
    {"overwrite_yes", true, OFN_OVERWRITEPROMPT, nullptr, u"report.txt", u"already exists", IDYES, TRUE, u"C:\\Docs\\report.txt", 8, 15, false},
    {"overwrite_no", true, OFN_OVERWRITEPROMPT, nullptr, u"report.txt", u"already exists", IDNO, FALSE, u"", 0, 0, false},
    {"save_without_prompt", true, 0, nullptr, u"report.txt", u"", 0, TRUE, u"C:\\Docs\\report.txt", 8, 15, false},
    {"new_file_saved_with_prompt", true, OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST, u"rst", u"fresh", u"", 0, TRUE, u"C:\\Docs\\fresh.rst", 8, 14, false},
    {"other_drive", false, OFN_FILEMUSTEXIST, nullptr, u"D:\\Other\\x.dat", u"", 0, TRUE, u"D:\\Other\\x.dat", 9, 11, false},
    {"from_the_drive_root", false, 0, nullptr, u"\\Top.txt", u"", 0, TRUE, u"C:\\Top.txt", 3, 7, false},
    {"up_one_folder", false, 0, nullptr, u"..\\up.txt", u"", 0, TRUE, u"C:\\up.txt", 3, 6, false},
    {"invalid_name", false, 0, nullptr, u"a|b.txt", u"not valid", IDOK, FALSE, u"", 0, 0, false},
};

// Each case's name becomes its test name's suffix.
INSTANTIATE_TEST_SUITE_P(FileDialog, FlagCases, ::testing::ValuesIn(flag_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Cancel and the extended errors -------------------------------------------------------------

TEST_F(FileDialogs, CancelReturnsFalseAndClearsTheExtendedError) {
  // A record size of 12 is refused with CDERR_STRUCTSIZE before any dialog shows.
  OPENFILENAMEW bad = request(0);
  bad.lStructSize = 12;
  EXPECT_FALSE(GetOpenFileNameW(&bad));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_STRUCTSIZE));

  // The record without the later extension is taken as well.
  OPENFILENAMEW ofn = request(OFN_FILEMUSTEXIST);
  // The smaller OPENFILENAME_SIZE_VERSION_400W size is accepted and the dialog runs.
  ofn.lStructSize = OPENFILENAME_SIZE_VERSION_400W;
  // The given name shows in the name field, and Cancel leaves file_ as it was. Cancel also brings
  // the extended error left by the first call back to 0.
  std::u16string(u"report.txt").copy(file_, 10);
  ScriptedUser user;
  user.then(Expect::file_dialog(), [](Scene& s) {
    EXPECT_EQ(s.text(edt1), u"report.txt");
    s.cancel();
  });
  EXPECT_FALSE(GetOpenFileNameW(&ofn));
  EXPECT_EQ(user.steps_left(), 0u);
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_EQ(std::u16string(file_), u"report.txt");
}

TEST_F(FileDialogs, TooSmallABufferFailsAndTellsTheSizeNeeded) {
  OPENFILENAMEW ofn = request(0);
  // Ten characters cannot hold the 19 of the full path with its NUL, so the call fails and the
  // buffer's first character carries the size needed.
  ofn.nMaxFile = 10;
  ScriptedUser user;
  user.then(Expect::file_dialog(), [](Scene& s) { s.file(u"report.txt"); });
  EXPECT_FALSE(GetOpenFileNameW(&ofn));
  EXPECT_EQ(user.steps_left(), 0u);
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
  EXPECT_EQ(file_[0], 19);  // "C:\Docs\report.txt" and its NUL
}

struct ErrorCase {
  const char* name;
  DWORD flags;
  bool program_module;
  LPCWSTR template_name;
  std::u16string given;
  DWORD error;
};

class ErrorCases : public FileDialogs, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorCases, FailWithoutShowingADialog) {
  const ErrorCase& c = GetParam();
  OPENFILENAMEW ofn = request(c.flags);
  // The program's own module holds dialog template 1536; a null module makes OFN_ENABLETEMPLATE
  // fail.
  ofn.hInstance = c.program_module ? GetModuleHandleW(nullptr) : nullptr;
  ofn.lpTemplateName = c.template_name;
  c.given.copy(file_, c.given.size());
  ScriptedUser user;  // no step: a dialog shown would fail the test
  EXPECT_FALSE(GetOpenFileNameW(&ofn));
  EXPECT_FALSE(user.failed());
  EXPECT_EQ(CommDlgExtendedError(), c.error);
}

// Each case fails before a dialog shows: a hook flag without lpfnHook, a template without
// hInstance, template 999 that the program lacks, and a given name holding '<'.
const ErrorCase error_cases[] = {
    {"hook_flag_without_hook", OFN_ENABLEHOOK, false, nullptr, u"", CDERR_NOHOOK},
    {"template_without_module", OFN_ENABLETEMPLATE, false, MAKEINTRESOURCEW(1536), u"", CDERR_NOHINSTANCE},
    {"template_not_found", OFN_ENABLETEMPLATE, true, MAKEINTRESOURCEW(999), u"", CDERR_FINDRESFAILURE},
    {"invalid_given_name", 0, false, nullptr, u"a<b.txt", FNERR_INVALIDFILENAME},
};

INSTANTIATE_TEST_SUITE_P(FileDialog, ErrorCases, ::testing::ValuesIn(error_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The standard dialog: folder, files of the type, folders, drives ------------------------------

TEST_F(FileDialogs, TheListsFollowTheTypeTheFolderAndTheDrive) {
  // Starts with the .rof filter in C:\Docs. Each step below reads the lists, then changes the
  // type, the drive or the folder for the next step.
  OPENFILENAMEW ofn = request(OFN_HIDEREADONLY | OFN_FILEMUSTEXIST);
  ScriptedUser user;
  user.then(Expect::file_dialog(u"Open"), [&](Scene& s) {
    EXPECT_EQ(s.text(stc1), u"c:\\docs");
    EXPECT_EQ(s.text(edt1), u"*.rof");
    EXPECT_EQ(items(s.item(lst1)), (std::vector<std::u16string>{u"old.rof", u"plan.rof"}));
    // The folder list shows the drive root, then each folder of the path, then the current
    // folder's subfolders.
    EXPECT_EQ(items(s.item(lst2)), (std::vector<std::u16string>{u"c:\\", u"docs", u"sub"}));
    EXPECT_FALSE(s.visible(chx1));     // OFN_HIDEREADONLY
    EXPECT_FALSE(s.visible(pshHelp));  // no OFN_SHOWHELP
    // Choosing filter 2 switches the name field and the file list to *.txt, as the next step
    // checks.
    EXPECT_TRUE(s.choose(cmb1, u"Texts (*.txt)"));
  });
  user.then(Expect::file_dialog(), [&](Scene& s) {
    EXPECT_EQ(items(s.item(lst1)), (std::vector<std::u16string>{u"report.txt"}));
    EXPECT_EQ(s.text(edt1), u"*.txt");
    EXPECT_TRUE(s.choose(cmb2, u"d:"));
  });
  user.then(Expect::file_dialog(), [&](Scene& s) {
    EXPECT_EQ(s.text(stc1), u"d:\\");
    EXPECT_EQ(items(s.item(lst2)), (std::vector<std::u16string>{u"d:\\", u"other"}));
    s.file(u"C:\\Docs\\Sub");  // a folder: the dialog moves into it
  });
  user.then(Expect::file_dialog(), [&](Scene& s) {
    EXPECT_EQ(s.text(stc1), u"c:\\docs\\sub");
    EXPECT_TRUE(items(s.item(lst1)).empty());
    // '..' leaves Sub for C:\Docs, and '*.*' lists every file there.
    s.file(u"..\\*.*");  // a pattern: the listing changes
  });
  user.then(Expect::file_dialog(), [&](Scene& s) {
    EXPECT_EQ(s.text(stc1), u"c:\\docs");
    EXPECT_EQ(items(s.item(lst1)),
              (std::vector<std::u16string>{u"old.rof", u"plan.rof", u"report.txt", u"saved.rst"}));
    EXPECT_TRUE(s.choose(lst1, u"report.txt"));  // a click on a file names it
  });
  user.then(Expect::file_dialog(), [&](Scene& s) {
    EXPECT_EQ(s.text(edt1), u"report.txt");
    s.ok();
  });
  EXPECT_TRUE(GetOpenFileNameW(&ofn));
  EXPECT_FALSE(user.failed());
  EXPECT_EQ(user.steps_left(), 0u);
  EXPECT_EQ(std::u16string(file_), u"C:\\Docs\\report.txt");
  EXPECT_EQ(ofn.nFilterIndex, 2u);  // the type chosen last
}

// Enter on a highlighted folder opens it, as a double click does, and chooses nothing; Enter in
// the file list takes the file it highlights.
TEST_F(FileDialogs, EnterOpensTheHighlightedFolderAndTakesTheHighlightedFile) {
  // nFilterIndex 2 starts the dialog on the *.txt filter, and lpstrDefExt is txt.
  OPENFILENAMEW ofn = request(OFN_HIDEREADONLY, u"txt");
  ofn.nFilterIndex = 2;
  ScriptedUser user;
  user.then(Expect::file_dialog(u"Open"), [](Scene& s) {
    // Two Tabs take focus from the name field to the folder list, as the next step checks, while
    // the typed name stays in the field.
    s.type(edt1, u"typed.txt");
    s.key(VK_TAB);
    s.key(VK_TAB);
  });
  user.then(Expect::file_dialog(), [](Scene& s) {
    EXPECT_EQ(GetFocus(), s.item(lst2));
    s.key(VK_DOWN);  // from "docs" to "sub"
    // Enter opens the highlighted folder without ending the dialog, and keeps both the typed name
    // and the focus on the folder list.
    s.key(VK_RETURN);
  });
  user.then(Expect::file_dialog(), [&](Scene& s) {
    EXPECT_EQ(s.text(stc1), u"c:\\docs\\sub");
    EXPECT_EQ(items(s.item(lst2)), (std::vector<std::u16string>{u"c:\\", u"docs", u"sub"}));
    EXPECT_EQ(s.text(edt1), u"typed.txt");
    EXPECT_EQ(GetFocus(), s.item(lst2));
    s.key(VK_UP);  // back to "docs"
    s.key(VK_RETURN);
  });
  user.then(Expect::file_dialog(), [&](Scene& s) {
    EXPECT_EQ(s.text(stc1), u"c:\\docs");
    // Enter in the file list ends the dialog with the highlighted file.
    EXPECT_TRUE(s.choose(lst1, u"report.txt"));
    s.key(VK_RETURN);
  });
  EXPECT_TRUE(GetOpenFileNameW(&ofn));
  EXPECT_FALSE(user.failed());
  EXPECT_EQ(user.steps_left(), 0u);
  EXPECT_EQ(std::u16string(file_), u"C:\\Docs\\report.txt");
}

TEST_F(FileDialogs, ReadOnlyBoxAndHelpButtonFollowTheFlags) {
  // OFN_READONLY checks the read-only box at the start. The click clears it, so the flag is gone
  // from Flags on return.
  OPENFILENAMEW ofn = request(OFN_SHOWHELP | OFN_READONLY);
  ofn.lpstrTitle = u"Pick";
  // Sixteen characters are copied without a NUL, and the zeroed buffer ends them.
  std::u16string(u"C:\\Docs\\plan.rof").copy(file_, 16);
  ScriptedUser user;
  user.then(Expect::file_dialog(u"Pick"), [](Scene& s) {
    EXPECT_TRUE(s.visible(pshHelp));
    EXPECT_TRUE(s.visible(chx1));
    EXPECT_EQ(s.check(chx1), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(s.text(edt1), u"plan.rof");  // the given name's folder is where the dialog starts
    s.click(chx1);
    s.ok();
  });
  EXPECT_TRUE(GetOpenFileNameW(&ofn));
  EXPECT_EQ(ofn.Flags & OFN_READONLY, 0u);
  EXPECT_EQ(std::u16string(file_), u"C:\\Docs\\plan.rof");
}

// ---- A caller's template and hook ------------------------------------------------------------------

struct HookLog {
  // Filled by settings_hook with each WM_INITDIALOG, WM_COMMAND and WM_HELP and its wparam, the
  // WM_INITDIALOG lparam, and the ids of the template buttons pressed.
  std::vector<std::pair<UINT, WPARAM>> messages;
  LPARAM init_param = 0;
  std::vector<int> commands;
};
// Global because the hook is a plain function; TemplateAndHook sets it in SetUp and clears it in
// TearDown.
HookLog* hook_log = nullptr;

// Behaves as a settings-file dialog's hook: its own labels, three command buttons that confirm
// through a posted IDOK, a double click on a file that confirms, the type list locked.
UINT_PTR CALLBACK settings_hook(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
  // Logging comes before handling, so the IDOK the hook posts is itself logged when it comes back
  // through.
  if (msg == WM_INITDIALOG || msg == WM_COMMAND || msg == WM_HELP) hook_log->messages.emplace_back(msg, wparam);
  switch (msg) {
    case WM_HELP:
      return TRUE;
    case WM_INITDIALOG:
      hook_log->init_param = lparam;
      // The lparam kept in DWLP_USER marks initialisation as done; while it is 0, WM_COMMAND is
      // left to the dialog.
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      SetDlgItemTextW(dialog, stc3, u"Settings file:");
      return TRUE;
    case WM_COMMAND:
      if (GetWindowLongPtrW(dialog, DWLP_USER) == 0) return FALSE;
      switch (LOWORD(wparam)) {
        case 1501:
        case 1502:
        case 1503:
          hook_log->commands.push_back(LOWORD(wparam));
          // Posted rather than sent, so the IDOK arrives after the hook returns, then passes
          // through the hook's default FALSE on to the dialog.
          PostMessageW(dialog, WM_COMMAND, IDOK, 0);
          return TRUE;
        // Swallowing cmb1 keeps the dialog from refiltering the file list when the type changes.
        case cmb1:
          return TRUE;
        case lst1:
          if (HIWORD(wparam) == LBN_DBLCLK) {
            // Sent, so the dialog takes IDOK before the double click's handling returns.
            SendMessageW(dialog, WM_COMMAND, IDOK, 0);
            return TRUE;
          }
          return FALSE;
        default:
          return FALSE;
      }
    default:
      return FALSE;
  }
}

class TemplateAndHook : public FileDialogs {
 protected:
  // The template-and-hook request: template 1536 from the program's module, the .rst filter and
  // default extension, and lCustData 77.
  OPENFILENAMEW settings_request() {
    OPENFILENAMEW ofn = request(OFN_PATHMUSTEXIST | OFN_ENABLETEMPLATE | OFN_ENABLEHOOK, u"rst");
    ofn.lpstrFilter = u"Settings (*.rst)\0*.rst\0All files\0*.*\0";
    ofn.hInstance = GetModuleHandleW(nullptr);
    ofn.lpTemplateName = MAKEINTRESOURCEW(1536);
    ofn.lpfnHook = settings_hook;
    ofn.lCustData = 77;
    return ofn;
  }
  // hook_log is set after the base SetUp and cleared before the base TearDown, so it points at
  // log_ for the whole test.
  void SetUp() override {
    FileDialogs::SetUp();
    hook_log = &log_;
  }
  void TearDown() override {
    hook_log = nullptr;
    FileDialogs::TearDown();
  }
  HookLog log_;
};

TEST_F(TemplateAndHook, TheTemplatesButtonsAndTheHookDriveTheDialog) {
  OPENFILENAMEW ofn = settings_request();
  ScriptedUser user;
  user.then(Expect::file_dialog(u"Settings files"), [&](Scene& s) {
    EXPECT_EQ(s.text(stc3), u"Settings file:");  // the hook's label
    EXPECT_EQ(s.text(stc1), u"c:\\docs");         // the dialog's own
    EXPECT_EQ(items(s.item(lst1)), (std::vector<std::u16string>{u"saved.rst"}));
    EXPECT_EQ(s.text(1502), u"Load");
    EXPECT_TRUE(s.choose(cmb1, u"All files"));  // the hook keeps the type from changing the list
  });
  user.then(Expect::file_dialog(), [&](Scene& s) {
    EXPECT_EQ(items(s.item(lst1)), (std::vector<std::u16string>{u"saved.rst"}));
    // F1 on the name field reaches the hook once as WM_HELP, which is counted at the end.
    s.press_f1(edt1);
    s.type(edt1, u"new");
    // Load posts IDOK through the hook, and 'new' gets the default extension, giving
    // C:\Docs\new.rst.
    s.click(1502);
  });
  EXPECT_TRUE(GetOpenFileNameW(&ofn));
  EXPECT_FALSE(user.failed());
  EXPECT_EQ(user.steps_left(), 0u);
  EXPECT_EQ(std::u16string(file_), u"C:\\Docs\\new.rst");
  // The WM_INITDIALOG lparam is the address of the caller's record.
  EXPECT_EQ(log_.init_param, reinterpret_cast<LPARAM>(&ofn));
  ASSERT_FALSE(log_.messages.empty());
  EXPECT_EQ(log_.messages.front().first, static_cast<UINT>(WM_INITDIALOG));  // the hook's first message
  EXPECT_EQ(log_.commands, std::vector<int>{1502});
  EXPECT_EQ(std::count_if(log_.messages.begin(), log_.messages.end(), [](const auto& m) { return m.first == WM_HELP; }), 1);
  // The posted IDOK reached the hook before the dialog took it.
  EXPECT_EQ(log_.messages.back(), (std::pair<UINT, WPARAM>{WM_COMMAND, IDOK}));
}

TEST_F(TemplateAndHook, EnterPressesTheTemplatesDefaultButtonAndADoubleClickConfirms) {
  OPENFILENAMEW ofn = settings_request();
  ScriptedUser user;
  user.then(Expect::file_dialog(), [](Scene& s) { s.file(u"other"); });  // Enter: Save, the default
  EXPECT_TRUE(GetOpenFileNameW(&ofn));
  // 1501 is the button that Enter pressed.
  EXPECT_EQ(log_.commands, std::vector<int>{1501});
  EXPECT_EQ(std::u16string(file_), u"C:\\Docs\\other.rst");

  // Emptying file_ makes the second call start with no given name.
  file_[0] = 0;
  ScriptedUser again;
  again.then(Expect::file_dialog(), [](Scene& s) {
    s.choose(lst1, u"saved.rst");
    // The double click in lst1 makes the hook send IDOK, which confirms the highlighted file.
    s.double_click(lst1);
  });
  EXPECT_TRUE(GetOpenFileNameW(&ofn));
  EXPECT_EQ(again.steps_left(), 0u);
  EXPECT_EQ(std::u16string(file_), u"C:\\Docs\\saved.rst");
}

}  // namespace

namespace {

// OFN_ENABLETEMPLATEHANDLE takes the template bytes themselves through hInstance. Here they are
// the same resource 1536, read with FindResourceW, LoadResource and LockResource.
TEST_F(FileDialogs, ATemplateInMemoryReplacesTheDialog) {
  const HMODULE program = GetModuleHandleW(nullptr);
  const HRSRC found = FindResourceW(program, MAKEINTRESOURCEW(1536), RT_DIALOG);
  ASSERT_NE(found, nullptr);
  const void* bytes = LockResource(LoadResource(program, found));
  OPENFILENAMEW ofn = request(OFN_ENABLETEMPLATEHANDLE);
  ofn.hInstance = reinterpret_cast<HINSTANCE>(const_cast<void*>(bytes));
  ScriptedUser user;
  // The scripted step matches the dialog made from those bytes.
  user.then(Expect::dialog_template(bytes), [](Scene& s) {
    EXPECT_EQ(s.text(1503), u"Delete");
    EXPECT_EQ(s.text(stc1), u"c:\\docs");
    s.cancel();
  });
  EXPECT_FALSE(GetOpenFileNameW(&ofn));
  EXPECT_EQ(user.steps_left(), 0u);
  // Cancel leaves the extended error at 0.
  EXPECT_EQ(CommDlgExtendedError(), 0u);
}

}  // namespace
