// The rotation direction and colour-matching extension dialogs on a test build of the control
// library that carries their templates: what each shows of the DEVMODE, what it changes, and that
// only OK keeps the change.
#include "ui_fixture.h"

#include "ui/context/sheet_context.h"
#include "ui/context/ui_module.h"
#include "ui/dialogs/extension_dialogs.h"
#include "ui/dialogs/user_size_dialog.h"
#include "ui/entry/page_shells.h"

#include <winplat/help.h>
#include <winplat/loader.h>
#include <winplat/testing/machine.h>
#include <winplat/testing/sheets.h>
#include <winplat/testing/scripted_user.h>
#include <winplat/user.h>
#include <winplat/user_controls.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using ui_test::Model;
using winplat::testing::Expect;
using winplat::testing::Scene;
using winplat::testing::ScriptedUser;

// The dialogs open their own sub-dialogs from the process's dialog library.
class ExtensionDialogs : public ui_test::TemplateSheetTest {
 protected:
  ExtensionDialogs() : TemplateSheetTest({.module_dialogs = true, .process_module = true}) {}
  // Forwards to the fixture's run_dialog with a template id and a dialog procedure. Each test
  // compares the returned end code with IDOK or IDCANCEL to tell which button closed the dialog.
  INT_PTR run(int templateId, DLGPROC procedure) { return run_dialog(templateId, procedure); }
};

// The spin's upper arrow.
void spin_up(Scene& s, int id) {
  // The point is built from the width alone, so it is in the control's own coordinates. Pressing
  // and releasing at the same spot, two pixels below the top edge and halfway across, lands on the
  // upper arrow and raises the edit by one step.
  const RECT r = s.rect(id);
  s.drag(id, POINT{(r.right - r.left) / 2, 2}, POINT{(r.right - r.left) / 2, 2});
}

TEST_F(ExtensionDialogs, ThePaperSizeDialogSetsTheOrientationAndTheCopiesOnOkOnly) {
  struct Case {
    const char* name;
    bool ok;
    SHORT orientation;
    SHORT copies;
  };
  // OK keeps what the steps set: landscape (2) and six copies. Cancel must bring back the starting
  // 1 and 1, even though the steps below see the DEVMODE already changed while the dialog is open.
  for (const Case& c : {Case{"OK", true, 2, 6}, Case{"Cancel", false, 1, 1}}) {
    SCOPED_TRACE(c.name);
    // Reset on each pass, because the OK case leaves orientation 2 and six copies behind.
    sheet_->scDevMode->dmOrientation = 1;
    sheet_->scDevMode->dmCopies = 1;
    // Read before the dialog opens, so the first step can check that the selected list entry
    // carries this same paper code as its item data.
    const SHORT paper = sheet_->scDevMode->dmPaperSize;
    ScriptedUser user;
    user.then(Expect::dialog(u"Paper Size"), [paper](Scene& s) {
      const HWND d = s.window();
      const auto at = s.selection(kPaperSizeList);
      ASSERT_GE(at, 0);
      EXPECT_EQ(SendDlgItemMessageW(d, kPaperSizeList, CB_GETITEMDATA, static_cast<WPARAM>(at), 0), paper);
      EXPECT_EQ(s.check(kPortraitRadio), static_cast<UINT>(BST_CHECKED));
      EXPECT_EQ(s.text(kCopiesEdit), u"1");
      EXPECT_EQ(s.text(kLandscapeRadio), u"Landscape");
      s.click(kLandscapeRadio);
    });
    user.then(Expect::dialog(u"Paper Size"), [this](Scene& s) {
      EXPECT_EQ(sheet_->scDevMode->dmOrientation, 2);
      EXPECT_EQ(s.check(kLandscapeRadio), static_cast<UINT>(BST_CHECKED));
      // Typing 5 and then one spin step gives 6. The next step finds 6 in the DEVMODE before OK,
      // so the spin writes through at once.
      s.type(kCopiesEdit, u"5");
      spin_up(s, kCopiesSpin);
    });
    user.then(Expect::dialog(u"Paper Size"), [this, &c](Scene& s) {
      EXPECT_EQ(s.text(kCopiesEdit), u"6");
      EXPECT_EQ(sheet_->scDevMode->dmCopies, 6);
      if (c.ok) s.ok();
      else s.cancel();
    });
    EXPECT_EQ(run(17, PaperSizeDlgProc), c.ok ? IDOK : IDCANCEL);
    EXPECT_FALSE(user.failed());
    // scLevel reads 0 after the dialog ends, whichever button closed it.
    EXPECT_EQ(sheet_->scLevel, 0);
    EXPECT_EQ(sheet_->scDevMode->dmOrientation, c.orientation);
    EXPECT_EQ(sheet_->scDevMode->dmCopies, c.copies);
  }
}

// The copies typed without the spin are taken at OK.
TEST_F(ExtensionDialogs, ThePaperSizeDialogTakesTypedCopiesAtOk) {
  sheet_->scDevMode->dmCopies = 1;
  ScriptedUser user;
  user.then(Expect::dialog(u"Paper Size"), [](Scene& s) {
    // Only typed, with no spin and no focus change before OK, so the 12 must be read from the edit
    // when OK is pressed.
    s.type(kCopiesEdit, u"12");
    s.ok();
  });
  EXPECT_EQ(run(17, PaperSizeDlgProc), IDOK);
  EXPECT_FALSE(user.failed());
  EXPECT_EQ(sheet_->scDevMode->dmCopies, 12);
}

// The custom size in the paper list opens the user paper size dialog when the choice ends on it,
// not while the arrows pass over it on the closed list: its Cancel keeps the paper, its OK makes
// the typed size the custom paper, kept by the paper size dialog's OK.
TEST_F(ExtensionDialogs, ThePaperSizeDialogsCustomSizeTakesTheSizeTypedInTheUserSizeDialog) {
  const std::u16string user_size = u"User paper size";
  // A paper next to the custom size in the list, so that the open list shows both.
  const SHORT paper = 670;
  sheet_->scDevMode->dmPaperSize = paper;
  // Finds the entry whose item data is 256, the custom size. The loop keeps the last match, and -1
  // fails the assert. It then requires that entry to sit right after the current selection, so one
  // down arrow reaches it.
  const auto choose_custom = [](Scene& s) {
    const HWND list = s.item(kPaperSizeList);
    int custom = -1;
    for (int i = 0; i < static_cast<int>(SendMessageW(list, CB_GETCOUNT, 0, 0)); ++i) {
      if (SendMessageW(list, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == 256) custom = i;
    }
    ASSERT_GE(custom, 0);
    // The next entry: F4 drops the list, the down arrow moves to it and Enter takes it.
    ASSERT_EQ(s.selection(kPaperSizeList) + 1, custom);
    s.type(kPaperSizeList, u"");
    s.key(VK_F4);
    s.key(VK_DOWN);
    s.key(VK_RETURN);
  };
  // The paper code of the entry the list shows now, taken from its item data rather than its text.
  const auto chosen_paper = [](const Scene& s) {
    return SendMessageW(s.item(kPaperSizeList), CB_GETITEMDATA, static_cast<WPARAM>(s.selection(kPaperSizeList)), 0);
  };
  ScriptedUser user;
  user.then(Expect::dialog(u"Paper Size"),
            [](Scene& s) {
              // A down arrow on the closed list moves the selection onto the custom size. The next
              // step still expects the Paper Size dialog, which proves no user size dialog opened.
              s.type(kPaperSizeList, u"");
              s.key(VK_DOWN);
            })
      .then(Expect::dialog(u"Paper Size"),
            [&](Scene& s) {
              EXPECT_EQ(chosen_paper(s), 256) << "the arrow passes onto the custom size, no dialog opens";
              // Back up to the starting paper; the following step checks the DEVMODE never took
              // 256 on the way.
              s.key(VK_UP);
            })
      .then(Expect::dialog(u"Paper Size"), [&](Scene& s) {
        EXPECT_EQ(sheet_->scDevMode->dmPaperSize, paper);
        choose_custom(s);
      })
      .then(Expect::dialog(user_size), [](Scene& s) { s.click(kUserSizeMillimetres); })
      .then(Expect::dialog(user_size), [](Scene& s) { s.type(kUserSizeLengthEdit, u"250"); })
      .then(Expect::dialog(user_size), [](Scene& s) { s.cancel(); })
      .then(Expect::dialog(u"Paper Size"), [&](Scene& s) {
        // After the user size dialog's Cancel, both the list selection and dmPaperSize are back on
        // the paper chosen before.
        EXPECT_EQ(chosen_paper(s), paper) << "Cancel keeps the paper";
        EXPECT_EQ(sheet_->scDevMode->dmPaperSize, paper);
        choose_custom(s);
      })
      .then(Expect::dialog(user_size), [](Scene& s) { s.click(kUserSizeMillimetres); })
      .then(Expect::dialog(user_size), [](Scene& s) { s.type(kUserSizeLengthEdit, u"250"); })
      .then(Expect::dialog(user_size), [](Scene& s) { s.type(kUserSizeWidthEdit, u"180"); })
      .then(Expect::dialog(user_size), [](Scene& s) { s.ok(); })
      .then(Expect::dialog(u"Paper Size"), [&](Scene& s) {
        EXPECT_EQ(chosen_paper(s), 256);
        s.ok();
      });
  EXPECT_EQ(run(17, PaperSizeDlgProc), IDOK);
  EXPECT_FALSE(user.failed());
  EXPECT_EQ(user.steps_left(), 0u);
  EXPECT_EQ(sheet_->scLevel, 0);
  // The sizes are stored in tenths of a millimetre, the DEVMODE unit: 250 mm becomes 2500 and 180
  // mm becomes 1800. The same values also land in the settings' custom length and width.
  EXPECT_EQ(sheet_->scDevMode->dmPaperSize, 256);
  EXPECT_EQ(sheet_->scDevMode->dmPaperLength, 2500);
  EXPECT_EQ(sheet_->scDevMode->dmPaperWidth, 1800);
  EXPECT_EQ(sheet_->scSettings->sbCustomLength, 2500);
  EXPECT_EQ(sheet_->scSettings->sbCustomWidth, 1800);
}

TEST_F(ExtensionDialogs, TheRotationBoxTurnsThePicturesAndOkKeepsTheDirection) {
  struct Case {
    const char* name;
    bool ok;
    BYTE kept;
  };
  // OK keeps the flipped dmpBindTable (1); Cancel brings back the 0 set before the dialog.
  for (const Case& c : {Case{"OK", true, 1}, Case{"Cancel", false, 0}}) {
    SCOPED_TRACE(c.name);
    // Reset on each pass, because the OK case leaves 1.
    sheet_->scDevMode->dmpBindTable = 0;
    ScriptedUser user;
    user.then(Expect::dialog(u"Rotation Direction"), [](Scene& s) {
      // The two pictures are identified by their window text. Unticked shows the 270 pictures;
      // after the click the step below expects the 90 ones and dmpBindTable already at 1.
      EXPECT_EQ(s.text(kRotationPortraitPicture), u"Portrait270");
      EXPECT_EQ(s.text(kRotationLandscapePicture), u"Landscape270");
      EXPECT_EQ(s.check(kRotationCheck), static_cast<UINT>(BST_UNCHECKED));
      EXPECT_EQ(s.text(kRotationCheck), u"Turn bound pages the other way");
      s.click(kRotationCheck);
    });
    user.then(Expect::dialog(u"Rotation Direction"), [this, &c](Scene& s) {
      EXPECT_EQ(s.text(kRotationPortraitPicture), u"Portrait90");
      EXPECT_EQ(s.text(kRotationLandscapePicture), u"Landscape90");
      EXPECT_EQ(sheet_->scDevMode->dmpBindTable, 1);
      if (c.ok) s.ok();
      else s.cancel();
    });
    EXPECT_EQ(run(41, PaperOrientDlgProc), c.ok ? IDOK : IDCANCEL);
    EXPECT_FALSE(user.failed());
    EXPECT_EQ(sheet_->scLevel, 0);
    EXPECT_EQ(sheet_->scDevMode->dmpBindTable, c.kept);
  }
}

// Help in the rotation direction dialog: F1 and a right click reach WinHelp with the dialog's id
// table, its Help button with its own context; the colour-matching dialog answers both without help.
TEST_F(ExtensionDialogs, TheRotationDialogsHelpUsesItsTableAndTheColourDialogHasNone) {
  // Emptied first so the journal holds only this dialog's help calls.
  winplat::testing::clear_winhelp_journal();
  ScriptedUser user;
  user.then(Expect::dialog(u"Rotation Direction"), [](Scene& s) { s.press_f1(kRotationCheck); })
      .then(Expect::dialog(u"Rotation Direction"), [](Scene& s) { s.right_click(kRotationCheck); })
      .then(Expect::dialog(u"Rotation Direction"), [](Scene& s) { s.click(kRotationHelp); })
      .then(Expect::dialog(u"Rotation Direction"), [](Scene& s) { s.cancel(); });
  EXPECT_EQ(run(41, PaperOrientDlgProc), IDCANCEL);
  EXPECT_FALSE(user.failed());
  const auto journal = winplat::testing::winhelp_journal();
  // One entry per action, in order: F1 gives HELP_WM_HELP, the right click gives HELP_CONTEXTMENU,
  // and the Help button gives HELP_CONTEXT with context 1300.
  ASSERT_EQ(journal.size(), 3u);
  EXPECT_EQ(journal[0].command, static_cast<UINT>(HELP_WM_HELP));
  EXPECT_EQ(journal[1].command, static_cast<UINT>(HELP_CONTEXTMENU));
  EXPECT_EQ(journal[2].command, static_cast<UINT>(HELP_CONTEXT));
  EXPECT_EQ(journal[2].data, 1300u);
  // Pairs of control id and help context. F1 and the right click must pass the same whole table.
  const std::vector<std::pair<DWORD, DWORD>> table = {{2001, 1298}, {2002, 1298}, {2003, 1298}, {2004, 1298},
                                                      {2005, 1298}, {2006, 1298}, {2007, 1299}, {1, 1004},
                                                      {2, 1005},    {2008, 1008}};
  EXPECT_EQ(journal[0].ids, table);
  EXPECT_EQ(journal[1].ids, table);

  winplat::testing::clear_winhelp_journal();
  ScriptedUser colour;
  colour.then(Expect::dialog(u"Color Matching"), [](Scene& s) { s.press_f1(kIcmMethodList); })
      .then(Expect::dialog(u"Color Matching"), [](Scene& s) { s.right_click(kIcmDefaults); })
      .then(Expect::dialog(u"Color Matching"), [](Scene& s) { s.cancel(); });
  EXPECT_EQ(run(71, ColorExtDlgProc), IDCANCEL);
  EXPECT_FALSE(colour.failed());
  // F1 and a right click in the colour dialog leave the journal empty, so no WinHelp call was
  // made.
  EXPECT_TRUE(winplat::testing::winhelp_journal().empty());
}

TEST_F(ExtensionDialogs, TheColourMatchingListsShowAndStoreTheMembersAndDefaultsResetThem) {
  // Method 3 is the driver-matched entry and intent 4 is absolute colorimetric, as the first
  // step's texts show.
  sheet_->scDevMode->dmpIcmMethod = 3;
  sheet_->scDevMode->dmICMIntent = 4;
  ScriptedUser user;
  user.then(Expect::dialog(u"Color Matching"), [](Scene& s) {
    EXPECT_EQ(s.text(kIcmMethodList), u"Matched by the driver");
    EXPECT_EQ(s.text(kIcmIntentList), u"Absolute colorimetric");
    EXPECT_TRUE(s.choose(kIcmIntentList, u"Saturation"));
  });
  user.then(Expect::dialog(u"Color Matching"), [this](Scene& s) {
    // Choosing Saturation writes intent 1 at once, before OK.
    EXPECT_EQ(sheet_->scDevMode->dmICMIntent, 1u);
    s.click(kIcmDefaults);
  });
  user.then(Expect::dialog(u"Color Matching"), [this](Scene& s) {
    EXPECT_EQ(s.text(kIcmMethodList), u"Matched by the system");
    EXPECT_EQ(s.text(kIcmIntentList), u"Perceptual");
    // Defaults sets the method back to 2, system matching, and the intent list to Perceptual. The
    // choice after that, relative colorimetric, is kept as intent 3 at OK.
    EXPECT_EQ(sheet_->scDevMode->dmpIcmMethod, 2u);
    EXPECT_TRUE(s.choose(kIcmIntentList, u"Relative colorimetric"));
  });
  user.then(Expect::dialog(u"Color Matching"), [](Scene& s) { s.ok(); });
  EXPECT_EQ(run(71, ColorExtDlgProc), IDOK);
  EXPECT_FALSE(user.failed());
  EXPECT_EQ(sheet_->scDevMode->dmpIcmMethod, 2u);
  EXPECT_EQ(sheet_->scDevMode->dmICMIntent, 3u);

  // A value no list entry has shows the first entry; Cancel keeps the DEVMODE as it was.
  sheet_->scDevMode->dmpIcmMethod = 7;
  // Method 7 matches no entry, so the list shows its first entry. Choosing the driver entry and
  // then pressing Cancel must still leave the unmatched 7 in place.
  ScriptedUser again;
  again.then(Expect::dialog(u"Color Matching"), [](Scene& s) {
    EXPECT_EQ(s.text(kIcmMethodList), u"Matched by the system");
    EXPECT_TRUE(s.choose(kIcmMethodList, u"Matched by the driver"));
  });
  again.then(Expect::dialog(u"Color Matching"), [](Scene& s) { s.cancel(); });
  EXPECT_EQ(run(71, ColorExtDlgProc), IDCANCEL);
  EXPECT_FALSE(again.failed());
  EXPECT_EQ(sheet_->scDevMode->dmpIcmMethod, 7u);
}

}  // namespace
