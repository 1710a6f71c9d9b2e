// The dialog manager, message boxes and the scripted user: templates of both forms, modal loops that
// nest, the dialog keyboard, F1, an unmatched step, and the test dialog's picture.
#include "platform/user_test_support.h"

#include <winplat/testing/scripted_user.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

using namespace user_test;
using winplat::testing::Expect;
using winplat::testing::Scene;
using winplat::testing::ScriptedUser;
using winplat::testing::pump_messages;
using winplat::testing::queue_key;

// ---- A test template, written in either form --------------------------------------------------

struct Item {
  // When empty, make_template writes the 0xFFFF marker and then atom in place of a class name, as
  // the label and group box in items_with_a_button_away do.
  std::u16string cls;  // a name, or empty for the atom below
  WORD atom = 0;
  std::u16string title;
  WORD id = 0;
  DWORD style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  // Creation data for the control. make_template writes its length as a word before the bytes, and
  // the control receives both: {0x11, 0x22, 0x33} arrives as {3, 0, 0x11, 0x22, 0x33}.
  std::vector<BYTE> data;
};

// Little-endian writer for template bytes. word(0x1234) appends 0x34 then 0x12, and dword appends
// its low word before its high word.
class Bytes {
 public:
  void word(WORD v) {
    out.push_back(static_cast<BYTE>(v));
    out.push_back(static_cast<BYTE>(v >> 8));
  }
  void dword(DWORD v) {
    word(static_cast<WORD>(v));
    word(static_cast<WORD>(v >> 16));
  }
  // Strings go in as UTF-16 code units with a zero word after them, so an empty string still takes
  // two bytes.
  void text(std::u16string_view s) {
    for (const char16_t c : s) word(c);
    word(0);
  }
  // Pads with zero bytes up to the next multiple of four, so a buffer of 22 bytes grows to 24. A
  // buffer whose size is already a multiple of four is left alone.
  void align() {
    while (out.size() % 4 != 0) out.push_back(0);
  }
  std::vector<BYTE> out;
};

// Lays out the header (the extended form's version and signature words, or the classic form's
// style and extended-style dwords), then the shared count, frame, menu, class, caption and
// optional font. Each item follows on a 4-byte boundary. The two forms differ only in header
// order, in the extra font fields, and in whether the id is a word or a dword.
std::vector<BYTE> make_template(bool extended, std::u16string_view caption, DWORD style, const std::vector<Item>& items) {
  Bytes b;
  if (extended) {
    // Version 1 followed by the 0xFFFF signature is what marks the extended form. Without these
    // two words the bytes would be read as a classic header.
    b.word(1);
    b.word(0xFFFF);
    b.dword(0);  // help id
    b.dword(0);  // exstyle
    b.dword(style);
  } else {
    // In the classic form the style comes first and the extended style second. The extended form
    // has these two in the opposite order.
    b.dword(style);
    b.dword(0);
  }
  // The item count is only a word, and it must equal the number of items written below.
  b.word(static_cast<WORD>(items.size()));
  // Every test dialog gets the same frame in dialog units: at (10, 10), 160 wide and 80 high.
  for (const short v : {10, 10, 160, 80}) b.word(static_cast<WORD>(v));
  b.word(0);  // no menu
  b.word(0);  // the dialog class
  b.text(caption);
  // The font block exists only when the style asks for it. Writing it without DS_SETFONT would
  // make the reader treat the point size as the first item.
  if (style & DS_SETFONT) {
    b.word(8);
    // The extended form adds a weight word (400) and then two single bytes before the face name.
    // These are pushed as raw bytes, not as words.
    if (extended) {
      b.word(400);
      b.out.push_back(0);
      b.out.push_back(1);
    }
    b.text(u"MS Shell Dlg");
  }
  for (const Item& item : items) {
    // Every item header must start on a dword boundary. Creation data of odd length, such as the
    // two bytes in BothTemplateFormsMakeTheSameControls, leaves the next item to be padded here.
    b.align();
    if (extended) {
      b.dword(0);
      b.dword(0);
      b.dword(item.style);
    } else {
      b.dword(item.style);
      b.dword(0);
    }
    for (const short v : {item.x, item.y, item.cx, item.cy}) b.word(static_cast<WORD>(v));
    // The extended form stores the id as a dword and the classic form as a word, which is why
    // Item::id is a WORD.
    if (extended) {
      b.dword(item.id);
    } else {
      b.word(item.id);
    }
    if (item.cls.empty()) {
      b.word(0xFFFF);
      b.word(item.atom);
    } else {
      b.text(item.cls);
    }
    b.text(item.title);
    // The data length is written even when it is zero, so the reader always knows where the next
    // item starts.
    b.word(static_cast<WORD>(item.data.size()));
    b.out.insert(b.out.end(), item.data.begin(), item.data.end());
  }
  return b.out;
}

// A push button of the test: clicks notify its parent; BS_DEFPUSHBUTTON (1) makes it the default.
constexpr WCHAR button_class[] = u"UserTestButton";
// A field that takes typed characters, replacing its text after a select-all.
constexpr WCHAR field_class[] = u"UserTestField";

// Click notifications go to the parent as WM_COMMAND with BN_CLICKED and the button's id, on
// either a mouse release or BM_CLICK. The check state lives in GWLP_USERDATA, so BM_GETCHECK
// returns whatever BM_SETCHECK stored.
LRESULT CALLBACK button_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_GETDLGCODE:
      // Only the low four bits of the style are compared, so WS_TABSTOP and WS_GROUP do not affect
      // the answer. OK's "| 1" in test_items is what makes it the default.
      return (GetWindowLongPtrW(hwnd, GWL_STYLE) & 0xF) == 1 ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON;
    case WM_LBUTTONUP:
    case BM_CLICK:
      SendMessageW(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), BN_CLICKED), reinterpret_cast<LPARAM>(hwnd));
      return 0;
    case BM_SETCHECK:
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, static_cast<LONG_PTR>(wparam));
      return 0;
    case BM_GETCHECK:
      return GetWindowLongPtrW(hwnd, GWLP_USERDATA);
    default:
      return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
}

// GWLP_USERDATA holds a single flag: 1 after a select-all, 0 otherwise. The next character either
// replaces the whole text or is appended to it, depending on that flag.
LRESULT CALLBACK field_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_GETDLGCODE:
      // DLGC_WANTCHARS lets typed characters reach the field. Enter and Esc are not claimed, so
      // they still reach the dialog, as EnterEscapeAndTheDefaultButton relies on.
      return DLGC_WANTCHARS | DLGC_HASSETSEL;
    case 0x00B1:  // EM_SETSEL: only "everything" is kept
      // Only the range (0, -1) sets the flag. Any other selection clears it, so the next character
      // appends.
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, wparam == 0 && lparam == -1 ? 1 : 0);
      return 0;
    case WM_LBUTTONDOWN:
      SetFocus(hwnd);
      return 0;
    case WM_CHAR: {
      WCHAR text[256] = {};
      // With the flag clear, the current text (up to 255 characters) is kept. With "start" and the
      // flag clear, typing 'x' gives "startx". After a select-all, '4' gives "4".
      if (GetWindowLongPtrW(hwnd, GWLP_USERDATA) == 0) GetWindowTextW(hwnd, text, 255);
      // The flag is cleared after one character so that the rest of a typed string appends: "42
      // mm" builds up one character at a time after the first replaces "start".
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      std::u16string now = text;
      now.push_back(static_cast<char16_t>(wparam));
      SetWindowTextW(hwnd, now.c_str());
      return 0;
    }
    default:
      return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
}

// Control ids of test_items. OK and Cancel use IDOK and IDCANCEL, so test_dialog_proc's default
// ending applies to them.
constexpr WORD ID_FIELD = 100;
constexpr WORD ID_OPEN = 101;
constexpr WORD ID_OTHER = 102;
constexpr WORD ID_DISABLED = 103;
constexpr WORD ID_RADIO_A = 110;
constexpr WORD ID_RADIO_B = 111;

// Template order is also tab and arrow order. The field comes first, so it takes the initial
// focus. Open starts a push-button group that holds the disabled Off and Other. A starts the radio
// group, and B has no tab stop of its own. OK starts the last group and is the default through the
// style value 1.
std::vector<Item> test_items() {
  return {
      {field_class, 0, u"start", ID_FIELD, WS_VISIBLE | WS_TABSTOP | WS_BORDER, 7, 7, 80, 12, {}},
      {button_class, 0, u"Open", ID_OPEN, WS_VISIBLE | WS_TABSTOP | WS_GROUP, 7, 25, 50, 14, {}},
      {button_class, 0, u"Off", ID_DISABLED, WS_VISIBLE | WS_TABSTOP | WS_DISABLED, 60, 25, 40, 14, {}},
      {button_class, 0, u"Other", ID_OTHER, WS_VISIBLE | WS_TABSTOP, 103, 25, 50, 14, {}},
      {button_class, 0, u"A", ID_RADIO_A, WS_VISIBLE | WS_TABSTOP | WS_GROUP, 7, 42, 30, 10, {}},
      {button_class, 0, u"B", ID_RADIO_B, WS_VISIBLE, 40, 42, 30, 10, {}},
      {button_class, 0, u"OK", IDOK, WS_VISIBLE | WS_TABSTOP | WS_GROUP | 1, 50, 60, 50, 14, {}},
      {button_class, 0, u"Cancel", IDCANCEL, WS_VISIBLE | WS_TABSTOP, 103, 60, 50, 14, {}},
  };
}

// DS_SETFONT makes make_template write the 8-point font block, and the dialog-unit arithmetic in
// BothTemplateFormsMakeTheSameControls depends on that font.
constexpr DWORD dialog_style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;

// A dialog procedure made of a handler per test.
using DialogHandler = std::function<std::optional<INT_PTR>(HWND, UINT, WPARAM, LPARAM)>;
// The list lives in a function-local static, so it outlasts each test. Dialogs::SetUp clears it
// before every test.
std::vector<DialogHandler>& dialog_handlers() {
  static std::vector<DialogHandler> list;
  return list;
}

// Each modal level of a test takes its own handler by nesting depth.
INT_PTR CALLBACK test_dialog_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // At WM_INITDIALOG the lparam is the level given at creation. It is stored in DWLP_USER so that
  // every later message of the same dialog picks the same handler.
  const auto index = static_cast<std::size_t>(msg == WM_INITDIALOG ? lparam : GetWindowLongPtrW(hwnd, DWLP_USER));
  if (msg == WM_INITDIALOG) SetWindowLongPtrW(hwnd, DWLP_USER, lparam);
  // A level past the end of the list, or an empty entry such as the nullptr in
  // ClosingAModalDialogOrMessageBoxFocusesTheControlThatOpenedIt, falls through to the default
  // handling below.
  if (index < dialog_handlers().size() && dialog_handlers()[index]) {
    // A handler returns nullopt to pass a message on to the defaults, or a value to answer it
    // outright.
    if (const auto r = dialog_handlers()[index](hwnd, msg, wparam, lparam)) return *r;
  }
  // Returning TRUE from WM_INITDIALOG lets the dialog manager place the focus on the first tab
  // stop, which TabOrderSkipsWhatCannotTakeTheFocusAndArrowsStayInTheGroup records as the field.
  if (msg == WM_INITDIALOG) return TRUE;
  // OK and Cancel end the dialog with their own id as its result, so run() returns IDOK or
  // IDCANCEL unless a handler chose something else.
  if (msg == WM_COMMAND && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)) {
    EndDialog(hwnd, LOWORD(wparam));
    return TRUE;
  }
  return FALSE;
}

// Each test gets freshly registered button and field classes, the extended form of the test
// template, and a visible owner window that every dialog is created against.
class Dialogs : public UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    dialog_handlers().clear();
    WNDCLASSW wc{};
    wc.lpfnWndProc = button_proc;
    wc.lpszClassName = button_class;
    // RegisterClassW returns 0 on failure, and ASSERT_NE then ends SetUp early.
    ASSERT_NE(RegisterClassW(&wc), 0);
    // wc is reused, so the field class differs from the button class only in its procedure, its
    // name, and the background brush added next.
    wc.lpfnWndProc = field_proc;
    wc.lpszClassName = field_class;
    // This class brush is the white that TheTestDialogsPicture reads inside the field.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<LONG_PTR>(COLOR_WINDOW + 1));
    ASSERT_NE(RegisterClassW(&wc), 0);
    tmpl_ = make_template(true, u"Test dialog", dialog_style, test_items());
    owner_ = create(WS_POPUP | WS_VISIBLE | WS_CAPTION, {0, 0, 400, 300}, nullptr, 0, nullptr, 0, u"Owner");
    // Pumping lets the owner finish the messages of its creation before a dialog disables it.
    pump_messages();
  }

  const DLGTEMPLATE* test_template() const { return reinterpret_cast<const DLGTEMPLATE*>(tmpl_.data()); }

  // The level becomes the WM_INITDIALOG lparam and so selects dialog_handlers()[level]. The call
  // returns only once the modal loop ends.
  INT_PTR run(const std::vector<BYTE>& bytes, std::size_t level = 0) {
    return DialogBoxIndirectParamW(nullptr, reinterpret_cast<const DLGTEMPLATE*>(bytes.data()), owner_, test_dialog_proc,
                                   static_cast<LPARAM>(level));
  }

  std::vector<BYTE> tmpl_;
  HWND owner_ = nullptr;
};

// Both forms are built from the same items. Giving the first item two bytes of data shifts every
// later item, so item alignment is exercised in both forms.
TEST_F(Dialogs, BothTemplateFormsMakeTheSameControls) {
  for (const bool extended : {false, true}) {
    std::vector<Item> items = test_items();
    items[0].data = {0xAB, 0xCD};
    const auto bytes = make_template(extended, u"Forms", dialog_style, items);
    const BYTE* seen_data = nullptr;
    handlers().clear();
    next_handler() = nullptr;
    const HWND dialog = CreateDialogIndirectParamW(nullptr, reinterpret_cast<const DLGTEMPLATE*>(bytes.data()), owner_,
                                                   test_dialog_proc, 0);
    ASSERT_NE(dialog, nullptr) << extended;
    (void)seen_data;
    WCHAR text[32];
    GetWindowTextW(dialog, text, 32);
    EXPECT_EQ(std::u16string(text), u"Forms");
    // Children in template order, the first on top.
    HWND child = GetWindow(dialog, GW_CHILD);
    // Children come back in template order, compared by id and title.
    for (const Item& item : items) {
      ASSERT_NE(child, nullptr);
      EXPECT_EQ(GetDlgCtrlID(child), item.id);
      GetWindowTextW(child, text, 32);
      EXPECT_EQ(std::u16string(text), item.title);
      child = GetWindow(child, GW_HWNDNEXT);
    }
    // Dialog units of the 8-point font (its stand-in face measures 7 x 13 base units), so x * 7 / 4
    // and y * 13 / 8.
    RECT r;
    // Open sits at (7, 25) and measures 50 x 14 dialog units. Truncating division gives x 7*7/4 =
    // 12.25 → 12, y 25*13/8 = 40.6 → 40, width 50*7/4 = 87.5 → 87, and height 14*13/8 = 22.75 →
    // 22.
    GetWindowRect(GetDlgItem(dialog, ID_OPEN), &r);
    POINT corner{r.left, r.top};
    ScreenToClient(dialog, &corner);
    EXPECT_EQ(corner.x, 12);
    EXPECT_EQ(corner.y, 40);
    EXPECT_EQ(r.right - r.left, 87);
    EXPECT_EQ(r.bottom - r.top, 22);
    // The same conversion applied through MapDialogRect: left 7 → 12 and bottom 39*13/8 = 63.4 →
    // 63.
    RECT mapped{7, 25, 57, 39};
    ASSERT_TRUE(MapDialogRect(dialog, &mapped));
    EXPECT_EQ(mapped.left, 12);
    EXPECT_EQ(mapped.bottom, 63);
    // OK's style value 1 makes it the default, so DM_GETDEFID reports IDOK with DC_HASDEFID in the
    // high word.
    EXPECT_EQ(SendMessageW(dialog, DM_GETDEFID, 0, 0), MAKELRESULT(IDOK, DC_HASDEFID));
    EXPECT_NE(SendMessageW(dialog, WM_GETFONT, 0, 0), 0);
    DestroyWindow(dialog);
  }
}

// The item's creation data and WM_SETFONT must both reach it before the dialog's WM_INITDIALOG, so
// the procedure can rely on a fully set-up control.
TEST_F(Dialogs, ControlsGetTheirCreationDataAndFontBeforeInitDialog) {
  std::vector<Item> items = {{test_class, 0, u"t", 5, WS_VISIBLE, 0, 0, 10, 10, {0x11, 0x22, 0x33}}};
  const auto bytes = make_template(true, u"Data", dialog_style, items);
  std::vector<BYTE> data;
  Spy spy({WM_CREATE, WM_SETFONT, WM_INITDIALOG});
  // The hook gives the Spy readable names: "item" for the new test_class window, and "dialog" for
  // its parent at WM_NCCREATE.
  next_handler() = [&](HWND h, UINT msg, WPARAM, LPARAM l) -> std::optional<LRESULT> {
    if (msg == WM_NCCREATE) {
      spy.name(h, "item");
      spy.name(GetParent(h), "dialog");
    }
    if (msg == WM_CREATE) {
      const auto* p = static_cast<const BYTE*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
      // lpCreateParams points at the size word, so five bytes cover the two-byte length and the
      // three data bytes.
      if (p != nullptr) data.assign(p, p + 5);
    }
    return std::nullopt;
  };
  const HWND dialog = CreateDialogIndirectParamW(nullptr, reinterpret_cast<const DLGTEMPLATE*>(bytes.data()), owner_,
                                                 test_dialog_proc, 0);
  ASSERT_NE(dialog, nullptr);
  // The size word first, then the bytes.
  EXPECT_EQ(data, (std::vector<BYTE>{3, 0, 0x11, 0x22, 0x33}));
  const auto table = spy.table();
  ASSERT_GE(table.size(), 3u);
  // Only the last three entries are checked, so anything the Spy recorded earlier does not matter.
  EXPECT_EQ(table[table.size() - 3], (std::pair<std::string, UINT>{"item", WM_CREATE}));
  EXPECT_EQ(table[table.size() - 2], (std::pair<std::string, UINT>{"item", WM_SETFONT}));
  EXPECT_EQ(table.back(), (std::pair<std::string, UINT>{"dialog", WM_INITDIALOG}));
}

TEST_F(Dialogs, BadTemplatesFailCleanly) {
  // Cut short inside the last item: the reader refuses it whole.
  const HGLOBAL block = GlobalAlloc(GMEM_FIXED, tmpl_.size() - 6);
  std::memcpy(block, tmpl_.data(), tmpl_.size() - 6);
  // The error is reset first, so the check below sees a code set by this call.
  SetLastError(0);
  EXPECT_EQ(CreateDialogIndirectParamW(nullptr, static_cast<const DLGTEMPLATE*>(block), owner_, test_dialog_proc, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  GlobalFree(block);

  // An unregistered class fails the dialog, leaving nothing behind.
  const auto bytes = make_template(false, u"Bad", dialog_style, {{u"NoSuchClass", 0, u"", 1, WS_VISIBLE, 0, 0, 5, 5, {}}});
  EXPECT_EQ(CreateDialogIndirectParamW(nullptr, reinterpret_cast<const DLGTEMPLATE*>(bytes.data()), owner_,
                                       test_dialog_proc, 0),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
  // After the failed creation no dialog remains, and only the owner is left at top level.
  EXPECT_EQ(winplat::testing::top_level_windows(), std::vector<HWND>{owner_});
  // DialogBoxParamW here takes its template by name and no module. When the call fails it returns
  // -1, unlike the dialog's own results.
  EXPECT_EQ(DialogBoxParamW(nullptr, u"BYNAME", owner_, test_dialog_proc, 0), -1);
}

TEST_F(Dialogs, ModalLoopDisablesTheOwnerAndReturnsTheResult) {
  bool owner_disabled = false;
  // 0xFFFF marks "not seen yet", so only the first WM_ACTIVATE is kept.
  WPARAM activation = 0xFFFF;
  dialog_handlers() = {[&](HWND, UINT msg, WPARAM w, LPARAM) -> std::optional<INT_PTR> {
    if (msg == WM_ACTIVATE && activation == 0xFFFF) activation = LOWORD(w);
    return std::nullopt;
  }};
  ScriptedUser user;
  user.then(Expect::dialog(u"Test dialog"), [&](Scene& s) {
    // Read while the dialog is up: the modal loop must have disabled the owner.
    owner_disabled = !IsWindowEnabled(owner_);
    EXPECT_TRUE(s.visible(ID_OPEN));
    s.ok();
  });
  EXPECT_EQ(run(tmpl_), IDOK);
  EXPECT_TRUE(owner_disabled);
  EXPECT_EQ(activation, static_cast<WPARAM>(WA_ACTIVE));
  // Once the loop returns, the owner is enabled and active again, and no dialog window is left.
  EXPECT_TRUE(IsWindowEnabled(owner_));
  EXPECT_EQ(GetActiveWindow(), owner_);
  EXPECT_EQ(winplat::testing::top_level_windows(), std::vector<HWND>{owner_});
}

// Three modal levels: the outer dialog at level 0 opens the inner one at level 1 with itself as
// owner, and the inner one opens a message box.
TEST_F(Dialogs, MessageBoxInsideADialogInsideADialog) {
  auto inner_items = test_items();
  inner_items[1].title = u"Ask";
  const auto inner = make_template(false, u"Inner", dialog_style, inner_items);
  INT_PTR inner_result = 0;
  int box_result = 0;
  dialog_handlers() = {
      [&](HWND dlg, UINT msg, WPARAM w, LPARAM) -> std::optional<INT_PTR> {
        if (msg == WM_COMMAND && LOWORD(w) == ID_OPEN) {
          // The inner dialog's owner is the outer dialog, which is why modal_stack grows to 2
          // while the inner dialog is up.
          inner_result = DialogBoxIndirectParamW(nullptr, reinterpret_cast<const DLGTEMPLATE*>(inner.data()), dlg,
                                                 test_dialog_proc, 1);
          return TRUE;
        }
        return std::nullopt;
      },
      [&](HWND dlg, UINT msg, WPARAM w, LPARAM) -> std::optional<INT_PTR> {
        if (msg == WM_COMMAND && LOWORD(w) == ID_OPEN) {
          box_result = MessageBoxW(dlg, u"Really replace the file?", u"Inner", MB_OKCANCEL | MB_ICONWARNING);
          // Adding 1000 to the answer makes the inner dialog's result show which button the box
          // returned: Cancel gives 1000 + IDCANCEL.
          EndDialog(dlg, 1000 + box_result);
          return TRUE;
        }
        return std::nullopt;
      }};
  std::vector<std::size_t> depths;
  ScriptedUser user;
  user.then(Expect::dialog(u"Test dialog"), [&](Scene& s) { s.click(ID_OPEN); })
      .then(Expect::dialog(u"Inner"),
            [&](Scene& s) {
              depths.push_back(winplat::testing::modal_stack().size());
              s.click(ID_OPEN);
            })
      .then(Expect::message_box(u"Really replace"),
            [&](Scene& s) {
              depths.push_back(winplat::testing::modal_stack().size());
              // The box's parent is the inner dialog, which the box's own modal loop has disabled.
              EXPECT_FALSE(IsWindowEnabled(GetParent(s.window())));  // the inner dialog waits
              s.answer(IDCANCEL);
            })
      .then(Expect::dialog(u"Test dialog"), [&](Scene& s) { s.ok(); });
  EXPECT_EQ(run(tmpl_), IDOK);
  EXPECT_EQ(box_result, IDCANCEL);
  EXPECT_EQ(inner_result, 1000 + IDCANCEL);
  EXPECT_EQ(depths, (std::vector<std::size_t>{2, 3}));
  // The journal keeps one entry per message box, holding its caption, style and the answer given.
  const auto journal = winplat::testing::message_box_journal();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].caption, u"Inner");
  EXPECT_EQ(journal[0].style, static_cast<UINT>(MB_OKCANCEL | MB_ICONWARNING));
  EXPECT_EQ(journal[0].answer, IDCANCEL);
  EXPECT_EQ(user.steps_left(), 0u);
}

// Disabling the owner takes the focus from its control; once the dialog or message box has gone,
// the owner's activation gives it back to that control, not to the owner's first tab stop.
TEST_F(Dialogs, ClosingAModalDialogOrMessageBoxFocusesTheControlThatOpenedIt) {
  // The inner dialog has no handler of its own (its entry is nullptr), so Cancel ends it through
  // the default path.
  const auto inner = make_template(false, u"Inner", dialog_style, test_items());
  dialog_handlers() = {[&](HWND dlg, UINT msg, WPARAM w, LPARAM) -> std::optional<INT_PTR> {
                         if (msg == WM_COMMAND && LOWORD(w) == ID_OPEN) {
                           DialogBoxIndirectParamW(nullptr, reinterpret_cast<const DLGTEMPLATE*>(inner.data()), dlg,
                                                   test_dialog_proc, 1);
                           return TRUE;
                         }
                         if (msg == WM_COMMAND && LOWORD(w) == ID_OTHER) {
                           MessageBoxW(dlg, u"Done.", u"Test dialog", MB_OK);
                           return TRUE;
                         }
                         return std::nullopt;
                       },
                       nullptr};
  std::vector<int> focus_ids;
  // Records the id of whichever control holds the focus when the step runs.
  const auto record = [&] { focus_ids.push_back(GetDlgCtrlID(GetFocus())); };
  ScriptedUser user;
  // Tab moves the focus from the field to Open, and Enter then presses Open because it holds the
  // focus. The second Tab goes from Open over the disabled Off to Other.
  user.then(Expect::dialog(u"Test dialog"), [](Scene& s) { s.key(VK_TAB); })
      .then(Expect::dialog(u"Test dialog"), [](Scene& s) { s.key(VK_RETURN); })  // the focused Open
      .then(Expect::dialog(u"Inner"), [](Scene& s) { s.cancel(); })
      .then(Expect::dialog(u"Test dialog"), [&](Scene& s) {
        // Taken after the inner dialog has closed. The focus must be back on Open, not on the
        // field that is the first tab stop.
        record();
        s.key(VK_TAB);
      })
      .then(Expect::dialog(u"Test dialog"), [](Scene& s) { s.key(VK_RETURN); })  // the focused Other
      .then(Expect::message_box(u"Done."), [](Scene& s) { s.answer(IDOK); })
      .then(Expect::dialog(u"Test dialog"), [&](Scene& s) {
        // Taken after the message box has closed. The focus must be on Other.
        record();
        s.cancel();
      });
  EXPECT_EQ(run(tmpl_), IDCANCEL);
  EXPECT_EQ(user.steps_left(), 0u);
  EXPECT_EQ(focus_ids, (std::vector<int>{ID_OPEN, ID_OTHER}));
}

TEST_F(Dialogs, EnterEscapeAndTheDefaultButton) {
  // default_id 0 keeps the template's default (OK). Any other value is set with DM_SETDEFID at
  // WM_INITDIALOG.
  struct Case {
    WPARAM key;
    WORD default_id;  // 0: the template's
    INT_PTR expected;
  };
  // Enter with the template default gives IDOK, and Esc gives IDCANCEL. After DM_SETDEFID to
  // Other, Enter gives ID_OTHER.
  const Case cases[] = {{VK_RETURN, 0, IDOK}, {VK_ESCAPE, 0, IDCANCEL}, {VK_RETURN, ID_OTHER, ID_OTHER}};
  for (const Case& c : cases) {
    dialog_handlers() = {[&](HWND dlg, UINT msg, WPARAM w, LPARAM) -> std::optional<INT_PTR> {
      if (msg == WM_INITDIALOG && c.default_id != 0) SendMessageW(dlg, DM_SETDEFID, c.default_id, 0);
      // BN_CLICKED is 0, so the WM_COMMAND that Enter and Esc produce also matches here. The
      // dialog's result is the id that was pressed.
      if (msg == WM_COMMAND && HIWORD(w) == BN_CLICKED) {
        EndDialog(dlg, LOWORD(w));
        return TRUE;
      }
      return std::nullopt;
    }};
    ScriptedUser user;
    // The field has the focus and does not want Enter or Esc.
    user.then(Expect::dialog(u"Test dialog"), [&](Scene& s) { s.key(c.key); });
    // The handler captures c by reference, and it is only called while this run is in progress.
    EXPECT_EQ(run(tmpl_), c.expected) << c.key;
  }
}

TEST_F(Dialogs, TabOrderSkipsWhatCannotTakeTheFocusAndArrowsStayInTheGroup) {
  std::vector<int> focus_ids;
  ScriptedUser user;
  const auto record = [&] { focus_ids.push_back(GetDlgCtrlID(GetFocus())); };
  user.then(Expect::dialog(u"Test dialog"), [&](Scene& s) {
        record();  // TRUE from WM_INITDIALOG: the first tab stop
        s.key(VK_TAB);
      })
      .then(Expect::dialog(u"Test dialog"), [&](Scene& s) {
        record();
        s.key(VK_TAB);  // over the disabled button
      })
      .then(Expect::dialog(u"Test dialog"), [&](Scene& s) {
        record();
        // Shift is queued down before the Tab and up after it, so the dialog reads it as Shift+Tab
        // and moves back from Other to Open.
        queue_key(WM_KEYDOWN, VK_SHIFT);
        s.key(VK_TAB);
        queue_key(WM_KEYUP, VK_SHIFT);
      })
      .then(Expect::dialog(u"Test dialog"), [&](Scene& s) {
        record();
        // With lparam TRUE, wparam is the control to focus, which puts the focus straight into the
        // radio group.
        SendMessageW(s.window(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(s.item(ID_RADIO_A)), TRUE);
        s.key(VK_RIGHT);  // A -> B inside the group
      })
      .then(Expect::dialog(u"Test dialog"), [&](Scene& s) {
        record();
        s.key(VK_RIGHT);  // B -> A: the group wraps
      })
      .then(Expect::dialog(u"Test dialog"), [&](Scene& s) {
        record();
        s.cancel();
      });
  EXPECT_EQ(run(tmpl_), IDCANCEL);
  // Each entry is recorded at the start of a step, so it shows where the previous step's key left
  // the focus.
  EXPECT_EQ(focus_ids, (std::vector<int>{ID_FIELD, ID_OPEN, ID_OTHER, ID_OPEN, ID_RADIO_B, ID_RADIO_A}));
}

// The push buttons' group also holds a label and a group box, and a button with a mnemonic that
// the template parks far outside the dialog, where no one can see or click it.
constexpr WORD ID_LABEL = 104;
constexpr WORD ID_BOX = 105;
constexpr WORD ID_AWAY = 106;

std::vector<Item> items_with_a_button_away() {
  std::vector<Item> items = test_items();
  // Returns the position just past the item with the given id. It is called again for each insert,
  // because the first insert moves later items.
  const auto after = [&items](WORD id) {
    return std::find_if(items.begin(), items.end(), [id](const Item& item) { return item.id == id; }) + 1;
  };
  // Neither the label nor the box has WS_TABSTOP, and both fall inside Open's group. Tab passes
  // over them, and the arrows must too.
  items.insert(after(ID_OPEN), {{u"", 0x82, u"Label", ID_LABEL, WS_VISIBLE | SS_LEFT, 7, 52, 40, 8, {}},
                                {u"", 0x80, u"Box", ID_BOX, WS_VISIBLE | BS_GROUPBOX, 120, 40, 30, 20, {}}});
  // Away is placed at (1000, 1000) dialog units, far outside the 160 x 80 dialog, yet it has a tab
  // stop and the mnemonic A.
  items.insert(after(ID_OTHER), {button_class, 0, u"&Away", ID_AWAY, WS_VISIBLE | WS_TABSTOP, 1000, 1000, 50, 14, {}});
  return items;
}

TEST_F(Dialogs, NoKeyReachesAControlOutOfSightAndTheArrowsPassOverLabelsAndGroupBoxes) {
  const std::vector<BYTE> bytes = make_template(true, u"Test dialog", dialog_style, items_with_a_button_away());
  // The run is made twice: first with OK as default, where Enter ends the dialog; then with Away
  // as default, where Enter does nothing and an extra Cancel step ends it.
  for (const bool away_is_default : {false, true}) {
    dialog_handlers() = {[&](HWND dlg, UINT msg, WPARAM w, LPARAM) -> std::optional<INT_PTR> {
      if (msg == WM_INITDIALOG && away_is_default) SendMessageW(dlg, DM_SETDEFID, ID_AWAY, 0);
      if (msg == WM_COMMAND && HIWORD(w) == BN_CLICKED) {
        EndDialog(dlg, LOWORD(w));
        return TRUE;
      }
      return std::nullopt;
    }};
    std::vector<int> focus_ids;
    int after_other = 0;
    const auto record = [&] { focus_ids.push_back(GetDlgCtrlID(GetFocus())); };
    // Queues Alt down, the key down and up, then Alt up, so the dialog sees Alt+key as a mnemonic.
    const auto alt = [](WPARAM key) {
      queue_key(WM_KEYDOWN, VK_MENU);
      queue_key(WM_KEYDOWN, key);
      queue_key(WM_KEYUP, key);
      queue_key(WM_KEYUP, VK_MENU);
    };
    ScriptedUser user;
    // Tab once round, then the arrows in the push buttons' group both ways, then the away button's
    // mnemonic and Enter, which must not press it even as the default button.
    user.then(Expect::dialog(u"Test dialog"), [&](Scene& s) {
      // GetNextDlgTabItem from Other must also skip Away and land on A. The check is made at 565.
      after_other = GetDlgCtrlID(GetNextDlgTabItem(s.window(), s.item(ID_OTHER), FALSE));
      record();
      s.key(VK_TAB);
    });
    // Six more Tabs, recorded one step later: Open, Other, A, OK, Cancel, and the field. This
    // shows Off, the label, the box and Away are all skipped and the walk wraps.
    for (int k = 0; k < 6; ++k) {
      user.then(Expect::dialog(u"Test dialog"), [&](Scene& s) {
        record();
        s.key(VK_TAB);
      });
    }
    user.then(Expect::dialog(u"Test dialog"), [&](Scene& s) {
          record();
          SendMessageW(s.window(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(s.item(ID_OPEN)), TRUE);
          // From Open, Right passes over the label, the box and the disabled Off to Other.
          s.key(VK_RIGHT);
        })
        .then(Expect::dialog(u"Test dialog"), [&](Scene& s) {
          record();
          // From Other, Right would reach Away, which is out of sight, so it wraps back to Open
          // within the group.
          s.key(VK_RIGHT);
        })
        .then(Expect::dialog(u"Test dialog"), [&](Scene& s) {
          record();
          // Left from Open wraps to the end of the group and skips Away, landing on Other.
          s.key(VK_LEFT);
        })
        .then(Expect::dialog(u"Test dialog"), [&](Scene&) {
          record();
          // Alt+A is Away's mnemonic. It must neither focus nor press Away, so the focus stays on
          // Other.
          alt('A');
        })
        .then(Expect::dialog(u"Test dialog"), [&](Scene& s) {
          record();
          SendMessageW(s.window(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(s.item(ID_FIELD)), TRUE);
          // The focus goes back to the field, which does not claim Enter, so Enter goes to the
          // default button. When that button is Away, nothing happens.
          s.key(VK_RETURN);
        });
    // Enter presses OK when it is the default; with the default away it does nothing.
    if (away_is_default) user.then(Expect::dialog(u"Test dialog"), [&](Scene& s) { s.cancel(); });
    SCOPED_TRACE(away_is_default ? "the away button is the default" : "OK is the default");
    // Pressing Away would end the dialog with ID_AWAY. Either expected result shows that it was
    // never pressed.
    EXPECT_EQ(run(bytes), away_is_default ? IDCANCEL : IDOK);
    EXPECT_EQ(user.steps_left(), 0u);
    EXPECT_EQ(after_other, ID_RADIO_A) << "the application's own walk";
    EXPECT_EQ(focus_ids, (std::vector<int>{ID_FIELD, ID_OPEN, ID_OTHER, ID_RADIO_A, IDOK, IDCANCEL, ID_FIELD, ID_OPEN,  // Tab
                                           ID_OTHER, ID_OPEN, ID_OTHER,  // Right, Right, Left
                                           ID_OTHER}));                  // Alt+A
  }
}

TEST_F(Dialogs, TypingReplacesAFieldsTextAndF1ReachesTheDialogAsHelp) {
  std::vector<int> help_ids;
  // HELPINFO reports the control that had F1 pressed on it, with a window context type.
  dialog_handlers() = {[&](HWND, UINT msg, WPARAM, LPARAM l) -> std::optional<INT_PTR> {
    if (msg == WM_HELP) {
      const auto* info = reinterpret_cast<const HELPINFO*>(l);
      help_ids.push_back(info->iCtrlId);
      EXPECT_EQ(info->iContextType, HELPINFO_WINDOW);
      return TRUE;
    }
    return std::nullopt;
  }};
  std::u16string typed;
  ScriptedUser user;
  // type replaces the field's initial "start" text, so reading it back gives exactly "42 mm" with
  // no leftovers.
  user.then(Expect::dialog(u"Test dialog"), [](Scene& s) { s.type(ID_FIELD, u"42 mm"); })
      .then(Expect::dialog(u"Test dialog"), [&](Scene& s) {
        typed = s.text(ID_FIELD);
        s.press_f1(ID_OTHER);
      })
      .then(Expect::dialog(u"Test dialog"), [](Scene& s) { s.ok(); });
  EXPECT_EQ(run(tmpl_), IDOK);
  EXPECT_EQ(typed, u"42 mm");
  EXPECT_EQ(help_ids, std::vector<int>{ID_OTHER});
}

// Calling EndDialog inside WM_INITDIALOG must end the loop with that result before the dialog is
// ever shown.
TEST_F(Dialogs, EndedInInitDialogIsNeverShown) {
  bool shown = false;
  dialog_handlers() = {[&](HWND dlg, UINT msg, WPARAM w, LPARAM) -> std::optional<INT_PTR> {
    if (msg == WM_INITDIALOG) EndDialog(dlg, 77);
    // The check covers only a WM_SHOWWINDOW that shows (w nonzero); a hide is allowed.
    if (msg == WM_SHOWWINDOW && w) shown = true;
    return std::nullopt;
  }};
  EXPECT_EQ(run(tmpl_), 77);
  EXPECT_FALSE(shown);
}

TEST_F(Dialogs, ItemHelpers) {
  const HWND dialog = CreateDialogIndirectParamW(nullptr, test_template(), owner_, test_dialog_proc, 0);
  ASSERT_NE(dialog, nullptr);
  // is_signed is passed as GetDlgItemInt's signed flag. translated and value are the expected
  // outputs.
  struct Case {
    std::u16string text;
    BOOL is_signed;
    BOOL translated;
    UINT value;
  };
  // Surrounding spaces are accepted. "-5" works only when signed, and comes back as its
  // two's-complement UINT. Trailing letters fail. 4294967296 is 2^32 and too big for unsigned;
  // 2147483648 is 2^31 and too big for signed. Empty text fails.
  const Case cases[] = {{u"42", FALSE, TRUE, 42},   {u" 7 ", FALSE, TRUE, 7},  {u"-5", TRUE, TRUE, static_cast<UINT>(-5)},
                        {u"-5", FALSE, FALSE, 0},   {u"12x", FALSE, FALSE, 0}, {u"4294967296", FALSE, FALSE, 0},
                        {u"2147483648", TRUE, FALSE, 0}, {u"", FALSE, FALSE, 0}};
  for (const Case& c : cases) {
    ASSERT_TRUE(SetDlgItemTextW(dialog, ID_FIELD, c.text.c_str()));
    // Starting at 2 means that a write of either TRUE or FALSE shows up in the comparison.
    BOOL translated = 2;
    EXPECT_EQ(GetDlgItemInt(dialog, ID_FIELD, &translated, c.is_signed), c.value) << std::string(c.text.begin(), c.text.end());
    EXPECT_EQ(translated, c.translated);
  }
  // Signed formatting turns the wrapped UINT back into "-12", which has three characters.
  SetDlgItemInt(dialog, ID_FIELD, static_cast<UINT>(-12), TRUE);
  WCHAR text[16];
  EXPECT_EQ(GetDlgItemTextW(dialog, ID_FIELD, text, 16), 3u);
  EXPECT_EQ(std::u16string(text), u"-12");
  // Checks B and unchecks A through the test button's BM_SETCHECK, which both IsDlgButtonChecked
  // and BM_GETCHECK then read from GWLP_USERDATA.
  CheckRadioButton(dialog, ID_RADIO_A, ID_RADIO_B, ID_RADIO_B);
  EXPECT_EQ(IsDlgButtonChecked(dialog, ID_RADIO_A), static_cast<UINT>(BST_UNCHECKED));
  EXPECT_EQ(IsDlgButtonChecked(dialog, ID_RADIO_B), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(SendDlgItemMessageW(dialog, ID_RADIO_B, BM_GETCHECK, 0, 0), BST_CHECKED);
  DestroyWindow(dialog);
}

using MessageBoxes = Dialogs;

TEST_F(MessageBoxes, ButtonsDefaultsAndKeys) {
  struct Case {
    UINT type;
    // key 0 means the step answers with button instead of pressing a key.
    WPARAM key;  // 0: answer with the button below
    int button;
    int expected;
  };
  // MB_DEFBUTTON2 and MB_DEFBUTTON3 move the default that Enter picks to Cancel. Esc on a box with
  // a lone OK still returns IDOK.
  const Case cases[] = {{MB_OKCANCEL, VK_RETURN, 0, IDOK},
                        {MB_OKCANCEL | MB_DEFBUTTON2, VK_RETURN, 0, IDCANCEL},
                        {MB_OK, VK_ESCAPE, 0, IDOK},
                        {MB_OKCANCEL, VK_ESCAPE, 0, IDCANCEL},
                        {MB_YESNO, 0, IDNO, IDNO},
                        {MB_YESNOCANCEL | MB_DEFBUTTON3, VK_RETURN, 0, IDCANCEL}};
  for (const Case& c : cases) {
    ScriptedUser user;
    user.then(Expect::message_box(u"Proceed"), [&](Scene& s) {
      if (c.key != 0) {
        s.key(c.key);
      } else {
        s.answer(c.button);
      }
    });
    EXPECT_EQ(MessageBoxW(owner_, u"Proceed?", u"Box", c.type), c.expected) << c.type;
    // Each box must leave the owner enabled again before the next case opens.
    EXPECT_TRUE(IsWindowEnabled(owner_));
  }
}

TEST_F(MessageBoxes, TheOwnerColoursTheBox) {
  const HBRUSH yellow = CreateSolidBrush(RGB(255, 255, 0));
  int asked = 0;
  // The owner is asked for the box's brush through WM_CTLCOLORMSGBOX, and the brush it returns
  // paints the box.
  handlers()[owner_] = [&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg != WM_CTLCOLORMSGBOX) return std::nullopt;
    ++asked;
    return reinterpret_cast<LRESULT>(yellow);
  };
  std::uint32_t corner = 0;
  ScriptedUser user;
  user.then(Expect::message_box(u"Colour"), [&](Scene& s) {
    // Client point (1, 1) is turned into an offset from the window's top-left, because pixel here
    // takes window-relative coordinates.
    POINT p{1, 1};
    ClientToScreen(s.window(), &p);
    RECT r;
    GetWindowRect(s.window(), &r);
    corner = pixel(s.window(), p.x - r.left, p.y - r.top);
    s.answer(IDOK);
  });
  EXPECT_EQ(MessageBoxW(owner_, u"Colour", u"Box", MB_OK), IDOK);
  EXPECT_GT(asked, 0);
  // pixel packs red into the high byte, so the yellow of RGB(255, 255, 0) reads as 0xFFFF00.
  EXPECT_EQ(corner, 0xFFFF00u);
  DeleteObject(reinterpret_cast<HGDIOBJ>(yellow));
}

using Script = Dialogs;

// The only step expects a message box, but the test dialog appears instead. The user must report
// it, save pictures, and end the loop instead of waiting forever.
TEST_F(Script, AnUnmatchedStepFailsWithPicturesInsteadOfHanging) {
  std::vector<std::string> reports;
  const auto folder = scratch_path("user_dialog_test_unmatched");
  std::filesystem::remove_all(folder);
  INT_PTR result = 0;
  std::vector<std::filesystem::path> pictures;
  {
    ScriptedUser user([&](const std::string& m) { reports.push_back(m); });
    user.picture_folder = folder;
    user.then(Expect::message_box(u"never shown"), [](Scene& s) { s.ok(); });
    result = run(tmpl_);
    pictures = user.failure_pictures();
    EXPECT_TRUE(user.failed());
  }
  EXPECT_EQ(result, IDCANCEL);  // the loop was ended for the test to go on
  ASSERT_EQ(reports.size(), 1u);
  // The report names both the expected scene and the one actually found.
  EXPECT_NE(reports[0].find("expected message box with \"never shown\""), std::string::npos) << reports[0];
  EXPECT_NE(reports[0].find("dialog \"Test dialog\""), std::string::npos) << reports[0];
  // A picture of the owner and of the dialog.
  ASSERT_EQ(pictures.size(), 2u);
  for (const auto& p : pictures) {
    EXPECT_TRUE(std::filesystem::exists(p)) << p;
    // The report names each picture's path, so a failing run points at its own pictures.
    EXPECT_NE(reports[0].find(p.string()), std::string::npos);
  }
  std::filesystem::remove_all(folder);
}

TEST_F(Script, AnActionOrObservationOnAMissingControlFailsNamingItAndTheWindow) {
  struct Case {
    std::string action;
    std::function<void(Scene&, int)> act;
  };
  // Every action and observation is tried on id 4242, which no control has. choose appears twice
  // for its two argument forms.
  const Case cases[] = {
      {"click", [](Scene& s, int id) { s.click(id); }},
      {"right_click", [](Scene& s, int id) { s.right_click(id); }},
      {"double_click", [](Scene& s, int id) { s.double_click(id); }},
      {"right_double_click", [](Scene& s, int id) { s.right_double_click(id, {VK_CONTROL}); }},
      {"hold", [](Scene& s, int id) { s.hold(id, 100); }},
      {"type", [](Scene& s, int id) { s.type(id, u"x"); }},
      {"press_f1", [](Scene& s, int id) { s.press_f1(id); }},
      {"choose", [](Scene& s, int id) { s.choose(id, 0); }},
      {"choose", [](Scene& s, int id) { s.choose(id, u"x"); }},
      {"answer", [](Scene& s, int id) { s.answer(id); }},
      // Observations too: a default read from a missing control would let a test pass unseen.
      {"text", [](Scene& s, int id) { s.text(id); }},
      {"check", [](Scene& s, int id) { s.check(id); }},
      {"enabled", [](Scene& s, int id) { s.enabled(id); }},
      {"visible", [](Scene& s, int id) { s.visible(id); }},
      {"rect", [](Scene& s, int id) { s.rect(id); }},
      {"selection", [](Scene& s, int id) { s.selection(id); }},
  };
  const auto folder = scratch_path("user_dialog_test_missing");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    std::filesystem::remove_all(folder);
    std::vector<std::string> reports;
    std::vector<std::filesystem::path> pictures;
    bool later_action_taken = false;
    INT_PTR result = 0;
    dialog_handlers() = {[&](HWND, UINT msg, WPARAM w, LPARAM) -> std::optional<INT_PTR> {
      // Shows whether the s.ok() after the failure was still carried out.
      if (msg == WM_COMMAND && LOWORD(w) == IDOK) later_action_taken = true;
      return std::nullopt;
    }};
    {
      ScriptedUser user([&](const std::string& m) { reports.push_back(m); });
      user.picture_folder = folder;
      user.then(Expect::dialog(u"Test dialog"), [&](Scene& s) {
        c.act(s, 4242);
        EXPECT_TRUE(s.failed());
        s.ok();  // the script stops at the failure: this is not given
      });
      result = run(tmpl_);
      EXPECT_TRUE(user.failed());
      pictures = user.failure_pictures();
    }
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_FALSE(later_action_taken);
    ASSERT_EQ(reports.size(), 1u);
    const std::string& report = reports[0];
    // The report gives the action, the id in parentheses, and the reason, then names the window by
    // class "#32770" and its caption.
    EXPECT_NE(report.find(c.action + "(4242): no control with id 4242"), std::string::npos) << report;
    EXPECT_NE(report.find("class \"#32770\" captioned \"Test dialog\""), std::string::npos) << report;
    EXPECT_EQ(pictures.size(), 2u);  // the owner and the dialog, as for any failure
    for (const auto& p : pictures) EXPECT_TRUE(std::filesystem::exists(p)) << p;

    // The same action on a control the dialog has goes through.
    reports.clear();
    {
      // The same action on the field, which exists, must give no report. A Cancel step then ends
      // the dialog.
      ScriptedUser user([&](const std::string& m) { reports.push_back(m); });
      user.then(Expect::dialog(u"Test dialog"), [&](Scene& s) { c.act(s, ID_FIELD); })
          .then(Expect::dialog(u"Test dialog"), [](Scene& s) { s.cancel(); });
      EXPECT_EQ(run(tmpl_), IDCANCEL);
      EXPECT_FALSE(user.failed());
    }
    EXPECT_EQ(reports, std::vector<std::string>{});
  }
  std::filesystem::remove_all(folder);
}

// The script has a second step for a dialog that never appears. Once the run is over it must be
// reported as never played, listing the expected scene.
TEST_F(Script, AStepLeftOverIsReported) {
  std::vector<std::string> reports;
  {
    ScriptedUser user([&](const std::string& m) { reports.push_back(m); });
    user.then(Expect::dialog(u"Test dialog"), [](Scene& s) { s.ok(); })
        .then(Expect::dialog(u"Second"), [](Scene& s) { s.ok(); });
    EXPECT_EQ(run(tmpl_), IDOK);
  }
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("never played: [dialog \"Second\"]"), std::string::npos) << reports[0];
}

TEST_F(Script, HoldKeepsTheButtonDownWhileTheClockMoves) {
  std::vector<DWORD> ticks;
  // The first tick re-arms timer 9 with a 40 ms period. Later ticks only record the clock.
  dialog_handlers() = {[&](HWND dlg, UINT msg, WPARAM w, LPARAM) -> std::optional<INT_PTR> {
    if (msg == WM_TIMER && w == 9) {
      ticks.push_back(GetTickCount());
      if (ticks.size() == 1) SetTimer(dlg, 9, 40, nullptr);
      return TRUE;
    }
    return std::nullopt;
  }};
  // The spinner of the test: pressing starts a 300 ms delay, then repeats every 40 ms until release.
  handlers().clear();
  // The spin control is an instance of test_class, which next_handler below gives its press and
  // release behaviour.
  const auto bytes = make_template(true, u"Hold", dialog_style, {{test_class, 0, u"spin", 7, WS_VISIBLE, 7, 7, 20, 20, {}}});
  next_handler() = [](HWND h, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    // The timer is set on the dialog, not on the control, so its ticks reach the dialog handler
    // above.
    if (msg == WM_LBUTTONDOWN) SetTimer(GetParent(h), 9, 300, nullptr);
    if (msg == WM_LBUTTONUP) KillTimer(GetParent(h), 9);
    return std::nullopt;
  };
  ScriptedUser user;
  user.then(Expect::dialog(u"Hold"), [](Scene& s) { s.hold(7, 400); })
      .then(Expect::dialog(u"Hold"), [](Scene& s) { s.key(VK_ESCAPE); });
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, reinterpret_cast<const DLGTEMPLATE*>(bytes.data()), owner_, test_dialog_proc, 0),
            IDCANCEL);
  // The delay ends at 300, then ticks come every 40 ms: 340 and 380. The next one would be at 420,
  // but the release at 400 kills the timer first.
  EXPECT_EQ(ticks, (std::vector<DWORD>{300, 340, 380}));
}

TEST_F(Script, RightAndDoubleClicksReachTheControlAndItsDialog) {
  const auto bytes = make_template(true, u"Clicks", dialog_style, {{test_class, 0, u"area", 7, WS_VISIBLE, 7, 7, 40, 20, {}}});
  std::vector<UINT> at_control;
  next_handler() = [&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    // A double click reaches the control as a button-down followed by WM_LBUTTONDBLCLK. A right
    // click ends with WM_RBUTTONUP. Other mouse messages are left out of the record.
    if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONUP) at_control.push_back(msg);
    return std::nullopt;
  };
  std::vector<HWND> menus;
  dialog_handlers() = {[&](HWND, UINT msg, WPARAM w, LPARAM) -> std::optional<INT_PTR> {
    // WM_CONTEXTMENU reaches the dialog with the clicked control's handle in wparam.
    if (msg == WM_CONTEXTMENU) menus.push_back(reinterpret_cast<HWND>(w));
    return std::nullopt;
  }};
  HWND area = nullptr;
  ScriptedUser user;
  user.then(Expect::dialog(u"Clicks"),
            [&](Scene& s) {
              area = s.item(7);
              s.double_click(7);
            })
      .then(Expect::dialog(u"Clicks"), [](Scene& s) { s.right_click(7); })
      .then(Expect::dialog(u"Clicks"), [](Scene& s) { s.cancel(); });
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, reinterpret_cast<const DLGTEMPLATE*>(bytes.data()), owner_, test_dialog_proc, 0),
            IDCANCEL);
  EXPECT_EQ(at_control, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_RBUTTONUP}));
  EXPECT_EQ(menus, std::vector<HWND>{area});
}

TEST_F(Script, ARightDoubleClickCarriesTheKeysHeldDown) {
  const auto bytes = make_template(true, u"Keys", dialog_style, {{test_class, 0, u"area", 7, WS_VISIBLE, 7, 7, 40, 20, {}}});
  std::vector<std::pair<UINT, WPARAM>> at_control;
  next_handler() = [&](HWND, UINT msg, WPARAM w, LPARAM) -> std::optional<LRESULT> {
    // The wparam of each right-button message carries the MK_ flags of the keys held at that
    // moment.
    if (msg == WM_RBUTTONDOWN || msg == WM_RBUTTONDBLCLK) at_control.emplace_back(msg, w);
    return std::nullopt;
  };
  ScriptedUser user;
  user.then(Expect::dialog(u"Keys"), [](Scene& s) { s.right_double_click(7, {VK_CONTROL, VK_SHIFT}); })
      .then(Expect::dialog(u"Keys"), [](Scene& s) { s.right_double_click(7); })
      .then(Expect::dialog(u"Keys"), [](Scene& s) { s.cancel(); });
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, reinterpret_cast<const DLGTEMPLATE*>(bytes.data()), owner_, test_dialog_proc, 0),
            IDCANCEL);
  // The first double click holds Control and Shift, so both flags join MK_RBUTTON. The second
  // holds no keys, so it carries MK_RBUTTON alone.
  const WPARAM held = MK_RBUTTON | MK_CONTROL | MK_SHIFT;
  EXPECT_EQ(at_control, (std::vector<std::pair<UINT, WPARAM>>{{WM_RBUTTONDOWN, held},
                                                              {WM_RBUTTONDBLCLK, held},
                                                              {WM_RBUTTONDOWN, MK_RBUTTON},
                                                              {WM_RBUTTONDBLCLK, MK_RBUTTON}}));
  // The keys were let go again.
  EXPECT_EQ(GetKeyState(VK_CONTROL) & 0x8000, 0);
}

TEST_F(Script, TheTestDialogsPicture) {
  const auto path = scratch_path("user_dialog_test_picture.png");
  std::filesystem::remove(path);
  RECT frame{};
  std::uint32_t caption = 0;
  std::uint32_t face = 0;
  std::uint32_t field = 0;
  ScriptedUser user;
  // This scene is matched by the template itself rather than by the caption.
  user.then(Expect::dialog_template(test_template()), [&](Scene& s) {
    ASSERT_TRUE(winplat::testing::save_png(s.window(), path));
    GetWindowRect(s.window(), &frame);
    // (10, 5) from the window's top-left falls inside the caption bar.
    caption = pixel(s.window(), 10, 5);
    // Five pixels in from the bottom-left corner falls on the dialog's face, below every control.
    face = pixel(s.window(), 5, frame.bottom - frame.top - 5);
    RECT f = s.rect(ID_FIELD);
    // s.rect gives screen coordinates, so the frame's origin is subtracted to get a point three
    // pixels inside the field.
    field = pixel(s.window(), f.left - frame.left + 3, f.top - frame.top + 3);
    s.ok();
  });
  EXPECT_EQ(run(tmpl_), IDOK);
  EXPECT_EQ(caption, 0x000080u);  // the active caption
  EXPECT_EQ(face, 0xC0C0C0u);     // the dialog's face
  EXPECT_EQ(field, 0xFFFFFFu);    // the field's class brush
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(png.size(), 24u);
  // A PNG file begins with a fixed 8-byte signature.
  EXPECT_EQ(std::vector<unsigned char>(png.begin(), png.begin() + 8),
            (std::vector<unsigned char>{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}));
  // Reads four bytes as a big-endian integer, the byte order PNG uses.
  const auto be32 = [&](std::size_t at) {
    return (static_cast<LONG>(png[at]) << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
  };
  // The header chunk follows the signature: length at 8, type at 12, then width at 16 and height
  // at 20. Both must equal the window frame's size.
  EXPECT_EQ(be32(16), frame.right - frame.left);
  EXPECT_EQ(be32(20), frame.bottom - frame.top);
  std::filesystem::remove(path);
}

}  // namespace
