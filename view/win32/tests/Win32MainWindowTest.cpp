// The Win32 window shows the model: a child per control at its DPI-scaled place, and clicks,
// choices and ticks reach the model; proved in-process under Wine's null display over fake disks.
#include <gtest/gtest.h>
#include <windows.h>
// After the Windows types.
#include <commctrl.h>

#include <chrono>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/MainForm.h"
#include "app/tests/WindowFixture.h"
#include "platform/fake/FakePlatform.h"
#include "platform/windows/WideText.h"
#include "view/win32/GdiplusSession.h"
#include "view/win32/Win32MainWindow.h"

namespace hibernest {
namespace {

// The buffer starts zeroed, so a failed read comes back as an empty string. Text beyond 255
// characters is cut off, as the last place holds the terminator.
std::string TextOf(HWND window) {
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return Utf8FromWide(text);
}

std::string ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return Utf8FromWide(name);
}

// Works off every message queued for this thread.
void Pump() {
  MSG message;
  // PeekMessageW returns at once when the queue is empty, so this never waits for a message still
  // to come; tests that need one loop with a deadline.
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// Each test prepares `fakes` first and then calls Open, which builds the form over the fake
// platform and the window over that form.
class Win32MainWindowTest : public ::testing::Test {
 protected:
  // The window holds on to the form it was built with, so it goes first. Both are gone before the
  // shared instances are released, which the members' own destruction, coming later, could not
  // ensure.
  void TearDown() override {
    window.reset();
    form.reset();
    testing::ReleaseSharedInstances();
  }
  void AddDisks(int count) {
    // Disks are numbered from 0, each with one partition of 100 * 1024 = 102400 MB.
    for (int n = 0; n < count; ++n) fakes.disks.AddFixedDisk(n).AddPartition(1, 100 * 1024);
  }
  void Open() {
    form = std::make_unique<TMainForm>(fakes.platform);
    // Errors the window reports are collected in `errors` instead of opening a box, so a test can
    // compare them and nothing waits for a user.
    window = std::make_unique<Win32MainWindow>(
        *form, artwork, [this](const std::string& e) { errors.push_back(e); });
    window->Show();
    Pump();
  }
  // An ASSERT cannot be used in a function that returns a value, so a control without a window is
  // recorded as a failure with its name and the null handle is still returned.
  HWND W(const TControl& control) const {
    HWND child = window->WindowOf(control);
    EXPECT_NE(child, nullptr) << control.Name;
    return child;
  }
  // The child's place in the form's client area, in screen pixels.
  RECT At(const TControl& control) const {
    // GetWindowRect answers in screen coordinates. MapWindowPoints takes the RECT as two points,
    // its corners, and moves both into the main window's client area, so the result holds however
    // deep the panels nest.
    RECT place{};
    GetWindowRect(W(control), &place);
    MapWindowPoints(HWND_DESKTOP, window->Handle(), reinterpret_cast<POINT*>(&place), 2);
    return place;
  }
  // IsWindowVisible also asks every parent, so a control in a hidden panel counts as not shown,
  // whatever its own style says.
  bool Shown(const TControl& control) const { return IsWindowVisible(W(control)) != FALSE; }
  bool Enabled(const TControl& control) const { return IsWindowEnabled(W(control)) != FALSE; }
  // The messages go straight to the child's window procedure, past the queue and the system's hit
  // test, so the handlers have run when this returns. The point is in client coordinates: for a
  // picture of 140 x 150 it is 70, 75.
  void Click(const TControl& control) {
    RECT client{};
    GetClientRect(W(control), &client);
    const LPARAM middle = MAKELPARAM(client.right / 2, client.bottom / 2);
    SendMessageW(W(control), WM_LBUTTONDOWN, MK_LBUTTON, middle);
    SendMessageW(W(control), WM_LBUTTONUP, 0, middle);
  }

  // Declared before the artwork so that GDI+ is started before the pictures load and shut down
  // only after they are destroyed.
  GdiplusSession gdiplus;
  Win32Artwork artwork = Win32Artwork::Load();
  FakePlatform fakes;
  std::unique_ptr<TMainForm> form;
  std::unique_ptr<Win32MainWindow> window;
  std::vector<std::string> errors;
};

struct Place {
  const char* control;
  RECT at;  // left, top, right, bottom in the client area at 96 DPI
};

TEST_F(Win32MainWindowTest, WindowAndEveryControlSitWhereTheFormSays) {
  AddDisks(1);
  Open();
  HWND form_window = window->Handle();
  EXPECT_EQ(TextOf(form_window), "Vantor - Intel Rapid Start");
  RECT client{};
  GetClientRect(form_window, &client);
  EXPECT_EQ(client.right, 700);
  EXPECT_EQ(client.bottom, 349);
  // The frame can be minimized but neither maximized nor resized by its border, so the layout
  // changes size only with the DPI.
  const LONG_PTR style = GetWindowLongPtrW(form_window, GWL_STYLE);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);
  EXPECT_TRUE(IsWindowVisible(form_window));

  // Every control has one child window, through the nested panels. Its text is what it shows,
  // as a static's or a button's is; a picture, a panel or an arrow keeps its name.
  std::vector<std::string> texts;
  // EnumChildWindows also visits children of children, which is how controls inside panels are
  // counted. The callback must capture nothing to serve as a plain function pointer, so the vector
  // travels through the LPARAM; returning TRUE keeps the enumeration going.
  EnumChildWindows(
      form_window,
      [](HWND child, LPARAM found) {
        if (ClassOf(child) == "HibernestControl") {
          reinterpret_cast<std::vector<std::string>*>(found)->push_back(TextOf(child));
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&texts));
  EXPECT_EQ(texts.size(), 28u);  // all but the size box and the help list, which are native
  const std::set<std::string> names(texts.begin(), texts.end());
  EXPECT_TRUE(names.count("Disk2Image"));
  EXPECT_TRUE(names.count("RightButton"));
  EXPECT_TRUE(names.count("Create"));
  EXPECT_TRUE(names.count("Partition Size:"));
  EXPECT_EQ(TextOf(W(form->StatusLabel)), "Disk 0: FAKE DISK 0");
  EXPECT_EQ(ClassOf(W(form->PartSizeComboBox)), "ComboBox");
  EXPECT_EQ(ClassOf(W(form->DescriptionListBox)), "ListBox");
  EXPECT_EQ(GetParent(W(form->Disk1Image)), W(form->SubDisk1Panel));

  const auto equal = [](const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  };
  // The entries hold references, so the lookup gets the form's own controls and not copies of
  // them.
  const struct {
    const TControl& control;
    RECT at;
  } places[] = {{form->MainImage, {0, 8, 700, 358}},
                {form->StatusLabel, {8, 83, 468, 110}},
                {form->NoteLabel, {8, 110, 468, 123}},
                {form->Disk1Image, {168, 123, 308, 273}},
                {form->Disk2Label, {308, 273, 448, 303}},
                {form->CreateButton, {496, 311, 576, 341}},
                {form->DescriptionListBox, {472, 243, 692, 299}},
                {form->SizeNoteLabel, {276, 307, 492, 347}}};
  for (const auto& [control, at] : places) {
    const RECT got = At(control);
    EXPECT_TRUE(equal(got, at)) << control.Name << ": " << got.left << "," << got.top << " "
                                << got.right << "," << got.bottom;
  }

  HWND sizes = W(form->PartSizeComboBox);
  // Later reads rely on the three items, so a wrong count ends the test here. Each item carries
  // its size in MB as item data: index 2 is 8192, or 8 GB.
  ASSERT_EQ(SendMessageW(sizes, CB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessageW(sizes, CB_GETITEMDATA, 2, 0), 8192);
  EXPECT_EQ(SendMessageW(W(form->DescriptionListBox), LB_GETCOUNT, 0, 0), 14);
  EXPECT_EQ(SendMessageW(W(form->DescriptionListBox), LB_GETITEMHEIGHT, 0, 0), 14);
  EXPECT_TRUE(errors.empty());
}

TEST_F(Win32MainWindowTest, ClicksOnPicturesAndArrowsReachTheModel) {
  AddDisks(4);
  Open();
  EXPECT_TRUE(Enabled(form->CreateButton));
  EXPECT_FALSE(Enabled(form->DeleteButton));
  EXPECT_FALSE(Shown(form->LeftButton));
  ASSERT_TRUE(Shown(form->RightButton));

  Click(form->Disk2Image);
  EXPECT_EQ(form->DiskIndex, 2);
  EXPECT_EQ(form->StatusLabel.Caption, "Disk 2: FAKE DISK 2");
  EXPECT_EQ(TextOf(W(form->StatusLabel)), "Disk 2: FAKE DISK 2");
  // The picture's hint is the model's, asked for when it shows.
  NMTTDISPINFOW hint{};
  // A tooltip tied to a child window passes that window's handle as idFrom, so the handle alone
  // must lead to the right control; hwndFrom stays null here.
  hint.hdr.hwndFrom = nullptr;
  hint.hdr.idFrom = reinterpret_cast<UINT_PTR>(W(form->Disk2Image));
  hint.hdr.code = TTN_GETDISPINFOW;
  SendMessageW(window->Handle(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&hint));
  ASSERT_NE(hint.lpszText, nullptr);
  EXPECT_EQ(Utf8FromWide(hint.lpszText), "Disk 2: FAKE DISK 2\n256.0 GB");

  // Four disks share three places, so one step right shows disks 1 to 3. The last disk is then in
  // view, which hides the right arrow and brings up the left one.
  Click(form->RightButton);
  EXPECT_EQ(form->Disk0Label.Caption, "Disk1");
  EXPECT_FALSE(Shown(form->RightButton));
  EXPECT_TRUE(Shown(form->LeftButton));

  // A release without a press on the button is no click.
  RECT client{};
  GetClientRect(W(form->LeftButton), &client);
  // Had this counted as a click, the strip would step back and the first label would read Disk0
  // again.
  SendMessageW(W(form->LeftButton), WM_LBUTTONUP, 0, MAKELPARAM(client.right / 2, 2));
  EXPECT_EQ(form->Disk0Label.Caption, "Disk1");
}

TEST_F(Win32MainWindowTest, TheSystemsMouseClickOnAButtonReachesTheModel) {
  AddDisks(4);
  Open();
  SetForegroundWindow(window->Handle());
  RECT button{};
  GetWindowRect(W(form->RightButton), &button);
  // Unlike Click, this test goes through the system's own input. The events carry no position, so
  // the press lands wherever the cursor was put, in screen coordinates.
  SetCursorPos((button.left + button.right) / 2, (button.top + button.bottom) / 2);
  INPUT clicks[2] = {};
  clicks[0].type = clicks[1].type = INPUT_MOUSE;
  clicks[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  clicks[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  ASSERT_EQ(SendInput(2, clicks, sizeof(INPUT)), 2u);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Injected input arrives through the queue some time after SendInput returns, so the loop polls
  // until the strip moves or five seconds pass; the checks below then tell which it was.
  while (form->FirstShownDisk == 0 && std::chrono::steady_clock::now() < giveUp) {
    Pump();
    Sleep(10);
  }
  EXPECT_EQ(form->FirstShownDisk, 1);
  EXPECT_EQ(form->Disk0Label.Caption, "Disk1");
}

// The pixels a child window shows on the screen, after every paint it waits for.
std::vector<COLORREF> PixelsOf(HWND child) {
  // UpdateWindow has a pending paint done now instead of when the message loop next gets to it, so
  // the pixels read below are not those from before the change.
  UpdateWindow(GetAncestor(child, GA_ROOT));
  RECT client{};
  GetClientRect(child, &client);
  HDC screen = GetDC(child);
  std::vector<COLORREF> pixels;
  // Every second pixel of every second row is read, row by row, so two readings of a window of
  // unchanged size compare place by place. A button of 80 x 30 gives 40 * 15 = 600 samples.
  for (LONG y = 0; y < client.bottom; y += 2) {
    for (LONG x = 0; x < client.right; x += 2) pixels.push_back(GetPixel(screen, x, y));
  }
  ReleaseDC(child, screen);
  return pixels;
}

// The scene is drawn once and shown by every window: a change of the model, or of a button's
// look under the mouse, must reach the windows that show it.
TEST_F(Win32MainWindowTest, WhatTheWindowsShowFollowsTheModelAndTheMouse) {
  AddDisks(3);
  Open();
  const auto status = PixelsOf(W(form->StatusLabel));
  const auto create = PixelsOf(W(form->CreateButton));
  ASSERT_FALSE(status.empty());

  // Choosing another disk must change the status line's pixels and leave those of Create exactly
  // as they were.
  Click(form->Disk2Image);
  ASSERT_EQ(form->StatusLabel.Caption, "Disk 2: FAKE DISK 2");
  EXPECT_TRUE(PixelsOf(W(form->StatusLabel)) != status);
  EXPECT_TRUE(PixelsOf(W(form->CreateButton)) == create);

  SendMessageW(W(form->CreateButton), WM_MOUSEMOVE, 0, MAKELPARAM(4, 4));
  const auto hovered = PixelsOf(W(form->CreateButton));
  EXPECT_TRUE(hovered != create);
  SendMessageW(W(form->CreateButton), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
  EXPECT_TRUE(PixelsOf(W(form->CreateButton)) != hovered);
  // Leaving ends the hovered look and the release ends the pressed one; the button matches its
  // first picture again only when both are gone.
  SendMessageW(W(form->CreateButton), WM_MOUSELEAVE, 0, 0);
  SendMessageW(W(form->CreateButton), WM_LBUTTONUP, 0, MAKELPARAM(-10, -10));  // let go outside
  EXPECT_TRUE(PixelsOf(W(form->CreateButton)) == create);
}

TEST_F(Win32MainWindowTest, HoldingStateDisablesAndHidesAsTheModelSays) {
  AddDisks(2);
  // The second partition starts at 200 * 1024 MB, clear of the first one's 100 * 1024. Its 4096 MB
  // is why the size box must stand on item 1.
  fakes.disks.FindDisk(1)->AddPartition(200 * 1024, 4096, 0x84);
  Open();
  EXPECT_FALSE(Enabled(form->PartSizeComboBox));
  EXPECT_FALSE(Enabled(form->CreateButton));
  EXPECT_TRUE(Enabled(form->DeleteButton));
  EXPECT_EQ(SendMessageW(W(form->PartSizeComboBox), CB_GETCURSEL, 0, 0), 1);  // 4 GB
  // Two disks leave the strip's third place empty, so both its picture and its label are hidden.
  EXPECT_FALSE(Shown(form->Disk2Image));
  EXPECT_FALSE(Shown(form->Disk2Label));
}

TEST_F(Win32MainWindowTest, PickingASizeIsTheModelsChoiceAndTheSizeNoteFollowsIt) {
  AddDisks(1);
  // The fake firmware table describes one memory module of 8192 MB. It is in place before Open, so
  // the form is built with that memory size to hold the choice against.
  testing::Device module;
  module.Size = testing::SizeMb(8192);
  fakes.firmware.Table = testing::SmbiosFixture().Add(module).End().Bytes;
  Open();
  EXPECT_FALSE(Shown(form->SizeNoteLabel)) << "8 GB holds 8 GB of memory";
  HWND sizes = W(form->PartSizeComboBox);
  // CB_SETCURSEL changes the selection without notifying anyone, so the CBN_SELCHANGE a user's
  // choice would cause is sent to the parent by hand. The control id is 0; the handle in the
  // LPARAM names the box.
  const auto pick = [sizes](WPARAM item) {
    SendMessageW(sizes, CB_SETCURSEL, item, 0);
    SendMessageW(GetParent(sizes), WM_COMMAND, MAKEWPARAM(0, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(sizes));
  };
  // Item 1 is 4096 MB, below the 8192 MB of memory, so the note appears. Item 2 equals the memory,
  // which is enough, and hides it again.
  pick(1);
  EXPECT_EQ(form->PartSizeComboBox.ItemIndex, 1);
  EXPECT_TRUE(Shown(form->SizeNoteLabel));
  EXPECT_EQ(TextOf(W(form->SizeNoteLabel)),
            "4 GB is below the 8 GB of memory.\nRapid Start needs at least the memory:\n"
            "hibernest --create --size 8192");
  pick(2);
  EXPECT_EQ(form->PartSizeComboBox.ItemIndex, 2);
  EXPECT_FALSE(Shown(form->SizeNoteLabel));
}

TEST_F(Win32MainWindowTest, TimersRunTheModelsHandlersUntilItStopsThem) {
  AddDisks(1);
  Open();
  int ticks = 0;
  // The handler switches its own timer off on the second tick; the window has to notice that
  // without another call to Refresh.
  form->StatusTimer.OnTimer = [&] {
    if (++ticks == 2) form->StatusTimer.Enabled = false;
  };
  form->StatusTimer.Interval = 5;
  form->StatusTimer.Enabled = true;
  // The fields above were set directly on the model, so Refresh has the window bring its timers in
  // line with them.
  window->Refresh();
  EXPECT_TRUE(window->TimerRunning(form->StatusTimer));
  EXPECT_FALSE(window->TimerRunning(form->CreateTimer));

  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (window->TimerRunning(form->StatusTimer) && std::chrono::steady_clock::now() < give_up) {
    MSG message;
    // GetMessageW sleeps until a message comes, and the running timer supplies them. It returns 0
    // for WM_QUIT and -1 on an error, neither of which leaves a message to dispatch.
    if (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  }
  EXPECT_FALSE(window->TimerRunning(form->StatusTimer));
  EXPECT_EQ(ticks, 2);
}

TEST_F(Win32MainWindowTest, AnErrorInAHandlerIsShownAndTheWindowGoesOn) {
  AddDisks(1);
  Open();
  // The exception starts inside a window message, so the window must catch it and pass its text to
  // the error callback rather than let it out through the system's dispatch.
  form->Disk0Image.OnClick = [] { throw std::runtime_error("disk gone"); };
  Click(form->Disk0Image);
  EXPECT_EQ(errors, std::vector<std::string>{"disk gone"});
  EXPECT_TRUE(IsWindow(window->Handle()));
}

TEST_F(Win32MainWindowTest, ANewDpiScalesTheLayoutToTheSuggestedSize) {
  // The client area the system suggests a frame around (the form's 700 x 349 scaled), and the
  // disk picture at 168, 123 to 308, 273 in the form: each edge scaled and rounded in form
  // coordinates, also through the panels. At 150 % the window is wider than the 1024 pixels of
  // Wine's null display, which holds it to the screen: the client area is checked at 125 % only.
  const struct {
    UINT dpi;
    double scale;
    SIZE client;
    RECT image;
    LRESULT helpLine;
  } cases[] = {{120, 1.25, {875, 436}, {210, 154, 385, 341}, 18},
               {144, 1.5, {1050, 524}, {252, 185, 462, 410}, 21}};
  AddDisks(1);
  Open();
  // Both cases run on the same window, so the second goes from 125 % to 150 %. The scale must come
  // from the new DPI alone; multiplied onto the last one it would be 1.875.
  for (const auto& at : cases) {
    SCOPED_TRACE(at.dpi);
    RECT outer{};
    GetWindowRect(window->Handle(), &outer);
    RECT frame{0, 0, at.client.cx, at.client.cy};
    // This grows the client size to the outer size. The frame's left and top turn negative, so the
    // full width is right minus left.
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(window->Handle(), GWL_STYLE)),
                       FALSE, 0);
    RECT suggested{outer.left, outer.top, outer.left + frame.right - frame.left,
                   outer.top + frame.bottom - frame.top};
    // The message carries the new DPI for x and y in its two words and the suggested outer
    // rectangle in the LPARAM, as the system sends it when a window's DPI changes.
    SendMessageW(window->Handle(), WM_DPICHANGED, MAKEWPARAM(at.dpi, at.dpi),
                 reinterpret_cast<LPARAM>(&suggested));

    EXPECT_DOUBLE_EQ(window->Scale(), at.scale);
    RECT client{};
    GetClientRect(window->Handle(), &client);
    if (at.client.cx <= GetSystemMetrics(SM_CXSCREEN)) {
      EXPECT_EQ(client.right, at.client.cx);
      EXPECT_EQ(client.bottom, at.client.cy);
    }
    const RECT image = At(form->Disk1Image);
    EXPECT_EQ(image.left, at.image.left);
    EXPECT_EQ(image.top, at.image.top);
    EXPECT_EQ(image.right, at.image.right);
    EXPECT_EQ(image.bottom, at.image.bottom);
    EXPECT_EQ(SendMessageW(W(form->DescriptionListBox), LB_GETITEMHEIGHT, 0, 0), at.helpLine);
  }
}

TEST_F(Win32MainWindowTest, ClosingRunsTheModelsCloseAndSaysTheWindowIsGone) {
  AddDisks(1);
  Open();
  bool closed = false;
  window->OnClosed = [&] { closed = true; };
  // A timer is left running on purpose, so the window closes while it still has one.
  form->StatusTimer.Enabled = true;
  window->Refresh();
  // SendMessageW returns only after the close has been handled, so the results can be checked
  // without pumping. TearDown then destroys the window object after its system window is already
  // gone.
  SendMessageW(window->Handle(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(closed);
  EXPECT_FALSE(IsWindow(window->Handle()));
  EXPECT_TRUE(fakes.dispatcher->Detached());  // the model's close detached the dispatcher
}

}  // namespace
}  // namespace hibernest
