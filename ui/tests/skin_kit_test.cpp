// The skin kit's controls under real input: skin buttons, radio buttons, the
// skinned frame's dragging and caption buttons, the flat menu bar's links,
// accelerators and Alt keys.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <functional>

#include "app_resources.h"
#include "gui_harness.h"
#include "skin/flat_menu_bar.h"
#include "skin/skin_button.h"
#include "skin/skin_frame_base.h"
#include "skin/skin_radio_button.h"

namespace {

using gui::ClickAt;
using gui::PressKey;
using gui::WaitUntil;

wxSkinButton* MakeButton(wxWindow* parent, const wxString& label, int* clicks) {
  auto* button = new wxSkinButton(parent, wxID_ANY, label);
  button->SetBitmaps(
      GetSkinBitmap("skin_button_normal.xpm"), GetSkinBitmap("skin_button_hover.xpm"),
      GetSkinBitmap("skin_button_pressed.xpm"), GetSkinBitmap("skin_button_disabled.xpm"));
  button->Bind(wxEVT_BUTTON, [clicks](wxCommandEvent&) { ++*clicks; });
  return button;
}

// A frame with a panel in the skin's colour; destroyed with the fixture.
class KitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame = new wxFrame(nullptr, wxID_ANY, "kit", wxPoint(40, 40), wxSize(420, 300));
    panel = new wxPanel(frame);
    panel->SetBackgroundColour(wxColour(92, 93, 96));
    sizer = new wxBoxSizer(wxVERTICAL);
    panel->SetSizer(sizer);
  }
  void Show() {
    panel->Layout();
    gui::ShowAndFocus(frame);
  }
  void TearDown() override { gui::DestroyAndWait(frame); }

  // A skin button above the probe, shown.
  wxSkinButton* ShowButtonAndProbe(const wxString& label, int* clicks) {
    wxSkinButton* button = MakeButton(panel, label, clicks);
    probe = MakeButton(panel, "probe", &probeClicks);
    sizer->Add(button, 0, wxALL, 10);
    sizer->Add(probe, 0, wxALL, 10);
    Show();
    return button;
  }

  // Clicks the probe button and waits for its click: every event of input
  // given before it has been handled by then.
  void Sync() {
    const int before = probeClicks;
    ClickAt(probe, wxPoint(10, 10));
    ASSERT_TRUE(WaitUntil([&] { return probeClicks > before; }));
  }

  wxFrame* frame = nullptr;
  wxPanel* panel = nullptr;
  wxBoxSizer* sizer = nullptr;
  wxSkinButton* probe = nullptr;
  int probeClicks = 0;
};

TEST_F(KitTest, SkinButtonSendsOneClickPerInputAndNoneWhenDisabled) {
  int clicks = 0;
  wxSkinButton* button = ShowButtonAndProbe("&Next", &clicks);
  EXPECT_EQ(button->GetSize(), wxSize(67, 22));  // its normal picture

  enum Input { kClick, kSpace, kEnter, kDoubleClick };
  const struct {
    Input input;
    bool enabled;
    int expected;
  } cases[] = {
      {kClick, true, 1},  {kSpace, true, 1},  {kEnter, true, 1},  {kDoubleClick, true, 2},
      {kClick, false, 0}, {kSpace, false, 0}, {kEnter, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "input " << c.input << " enabled " << c.enabled);
    clicks = 0;
    button->Enable(true);
    button->SetFocus();
    ASSERT_TRUE(WaitUntil([&] { return button->HasFocus(); }));
    button->Enable(c.enabled);
    switch (c.input) {
      case kClick:
        ClickAt(button, wxPoint(30, 10));
        break;
      case kDoubleClick:
        gui::MoveTo(button, wxPoint(30, 10));
        wxUIActionSimulator().MouseDblClick();
        break;
      case kSpace:
        PressKey(WXK_SPACE);
        break;
      case kEnter:
        PressKey(WXK_RETURN);
        break;
    }
    if (c.expected > 0) {
      EXPECT_TRUE(WaitUntil([&] { return clicks >= c.expected; }));
    }
    Sync();
    EXPECT_EQ(clicks, c.expected);
  }
}

TEST_F(KitTest, SkinButtonNeedsThePressAndTheReleaseOverIt) {
  int clicks = 0;
  wxSkinButton* button = ShowButtonAndProbe("Go", &clicks);
  // Pressed over the button, released beside it: no click.
  gui::MoveTo(button, wxPoint(30, 10));
  wxUIActionSimulator input;
  input.MouseDown();
  gui::MoveTo(button, wxPoint(200, 10));
  input.MouseUp();
  Sync();
  EXPECT_EQ(clicks, 0);
}

// Regression: a control destroyed between the press and the release (the
// wizard's page rebuilt when an import ends under a held Cancel) kept the
// mouse: the toolkit asserted and no other window got a click after it.
TEST_F(KitTest, AControlDestroyedWhileHeldLetsTheMouseGo) {
  int clicks = 0;
  const struct {
    const char* kind;
    std::function<wxSkinControl*()> make;
  } cases[] = {
      {"button", [&] { return MakeButton(panel, "held", &clicks); }},
      {"radio",
       [&] {
         auto* radio = new wxSkinRadioButton(panel, wxID_ANY, "held");
         radio->SetBitmaps(GetSkinBitmap("skin_radio_on.xpm"),
                           GetSkinBitmap("skin_radio_off.xpm"));
         return radio;
       }},
  };
  probe = MakeButton(panel, "probe", &probeClicks);
  sizer->Add(probe, 0, wxALL, 10);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    wxSkinControl* held = c.make();
    sizer->Prepend(held, 0, wxALL, 10);
    Show();
    gui::MoveTo(held, wxPoint(10, 10));
    wxUIActionSimulator input;
    input.MouseDown();
    ASSERT_TRUE(WaitUntil([held] { return held->HasCapture(); })) << "the press was not taken";
    delete held;
    EXPECT_EQ(wxWindow::GetCapture(), nullptr);
    input.MouseUp();
    Sync();
  }
  EXPECT_EQ(clicks, 0);
}

TEST_F(KitTest, RadioButtonsStayExclusiveWithinTheirGroup) {
  std::vector<wxSkinRadioButton*> radios;
  std::vector<int> events(5, 0);
  const char* labels[] = {"EPUB", "HTML", "KELVAR (tavr)", "Default", "Custom"};
  for (int i = 0; i < 5; ++i) {
    auto* radio = new wxSkinRadioButton(panel, wxID_ANY, labels[i], wxDefaultPosition,
                                        wxDefaultSize, i == 0 || i == 3 ? wxRB_GROUP : 0);
    radio->SetBitmaps(GetSkinBitmap("skin_radio_on.xpm"), GetSkinBitmap("skin_radio_off.xpm"));
    radio->SetBackgroundColour(wxColour(92, 93, 96));
    radio->Bind(wxEVT_RADIOBUTTON, [&events, i](wxCommandEvent&) { ++events[i]; });
    sizer->Add(radio, 0, wxALL, 4);
    radios.push_back(radio);
    // Another window between two radios does not end their group.
    if (i == 1) sizer->Add(new wxPanel(panel, wxID_ANY, wxDefaultPosition, wxSize(10, 10)));
  }
  probe = MakeButton(panel, "probe", &probeClicks);
  sizer->Add(probe, 0, wxALL, 4);
  Show();

  auto selection = [&] {
    std::string s;
    for (auto* radio : radios) s += radio->GetValue() ? '1' : '0';
    return s;
  };
  EXPECT_EQ(selection(), "10010");  // the first of each group starts selected

  const struct {
    int click;  // index, or -1 for Space on radio 0
    std::string selected;
    std::vector<int> events;  // the running counts
  } steps[] = {
      {1, "01010", {0, 1, 0, 0, 0}}, {2, "00110", {0, 1, 1, 0, 0}},
      {2, "00110", {0, 1, 1, 0, 0}},  // already selected: no event
      {4, "00101", {0, 1, 1, 0, 1}}, {-1, "10001", {1, 1, 1, 0, 1}},
      {3, "10010", {1, 1, 1, 1, 1}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.click);
    if (step.click >= 0) {
      ClickAt(radios[step.click], wxPoint(8, radios[step.click]->GetClientSize().y / 2));
    } else {
      radios[0]->SetFocus();
      ASSERT_TRUE(WaitUntil([&] { return radios[0]->HasFocus(); }));
      PressKey(WXK_SPACE);
    }
    Sync();
    EXPECT_EQ(selection(), step.selected);
    EXPECT_EQ(events, step.events);
  }
  radios[1]->SetValue(true);
  Sync();
  EXPECT_EQ(selection(), "01010");
  EXPECT_EQ(events, (std::vector<int>{1, 1, 1, 1, 1}));  // SetValue sends nothing
}

class SkinnedFrame : public wxSkinFrameBase {
 public:
  SkinnedFrame() {
    SetSkinned(true);
    Create(nullptr, wxID_ANY, "skinned", wxPoint(100, 100), wxSize(300, 200));
    SetTitleBarRect(wxRect(0, 0, 300, 40));
    SetCaptionButton(kCloseButton, GetSkinBitmap("skin_close_normal.xpm"),
                     GetSkinBitmap("skin_close_hover.xpm"),
                     GetSkinBitmap("skin_close_pressed.xpm"));
    MoveCaptionButton(kCloseButton, wxPoint(300 - 42, 1));
  }
};

TEST(SkinFrame, TheTitleBarDragsTheWindowAndCloseClosesIt) {
  wxWeakRef<wxSkinFrameBase> frame(new SkinnedFrame);
  EXPECT_TRUE(frame->HasFlag(wxFRAME_SHAPED));
  EXPECT_FALSE(frame->HasFlag(wxCAPTION));
  gui::ShowAndFocus(frame);
  const wxPoint start = frame->GetPosition();

  int releases = 0;
  frame->Bind(wxEVT_LEFT_UP, [&](wxMouseEvent& event) {
    ++releases;
    event.Skip();
  });

  // A press below the title bar does not drag.
  wxUIActionSimulator input;
  gui::MoveTo(frame, wxPoint(50, 100));
  input.MouseDown();
  gui::MoveTo(frame, wxPoint(90, 130));
  input.MouseUp();
  ASSERT_TRUE(WaitUntil([&] { return releases == 1; }));
  EXPECT_EQ(frame->GetPosition(), start);

  gui::MoveTo(frame, wxPoint(50, 20));
  input.MouseDown();
  input.MouseMove(frame->ClientToScreen(wxPoint(50, 20)) + wxPoint(60, 40));
  EXPECT_TRUE(WaitUntil([&] { return frame->GetPosition() == start + wxPoint(60, 40); }))
      << frame->GetPosition().x << "," << frame->GetPosition().y;
  input.MouseUp();

  wxSkinButton* close = frame->GetCaptionButton(wxSkinFrameBase::kCloseButton);
  ASSERT_NE(close, nullptr);
  EXPECT_FALSE(close->AcceptsFocus());
  // The frame's only child, yet not stretched over the frame.
  EXPECT_EQ(close->GetRect(), wxRect(300 - 42, 1, 38, 17));
  ClickAt(close, wxPoint(19, 8));
  EXPECT_TRUE(WaitUntil([&] { return !frame; }));
  if (frame) gui::DestroyAndWait(frame);
}

TEST_F(KitTest, FlatMenuBarLinksAcceleratorsAndAltKeys) {
  auto* bar = new wxFlatMenuBar(panel, wxID_ANY, false);
  auto* file = new wxFlatMenu;
  file->Append(7001, "Save Rule Set as...\tCtrl+S");
  file->AppendSeparator();
  file->Append(7002, "E&xit\tCtrl+Q");
  auto* view = new wxFlatMenu;
  view->Append(7003, "&Log File\tF2");
  bar->Append(file, "&File");
  bar->Append(view, "&View");
  bar->Append(new wxFlatMenu(7100, 7, wxColour(8, 165, 252)), "&Create Quenza eBooks");
  sizer->Add(bar, 0, wxEXPAND);
  probe = MakeButton(panel, "probe", &probeClicks);
  sizer->Add(probe, 0, wxALL, 10);
  std::vector<int> commands;
  frame->Bind(wxEVT_MENU, [&](wxCommandEvent& event) {
    commands.push_back(event.GetId());
    event.Skip();  // the bar's own Alt keys come this way too
  });
  Show();
  probe->SetFocus();

  EXPECT_FALSE(bar->IsLink(0));
  EXPECT_TRUE(bar->IsLink(2));
  // The link's title sends its command.
  ClickAt(bar, bar->GetTitleRect(2).GetPosition() + wxPoint(5, 5));
  EXPECT_TRUE(WaitUntil([&] { return commands.size() == 1; }));
  // Accelerators from the item texts, and Alt with the link's letter.
  const struct {
    int key;
    int modifiers;
    int command;
  } keys[] = {
      {'s', wxMOD_CONTROL, 7001},
      {'q', wxMOD_CONTROL, 7002},
      {WXK_F2, wxMOD_NONE, 7003},
      {'c', wxMOD_ALT, 7100},
  };
  for (const auto& key : keys) {
    SCOPED_TRACE(key.command);
    commands.clear();
    PressKey(key.key, key.modifiers);
    EXPECT_TRUE(WaitUntil([&] { return !commands.empty(); })) << key.command;
    Sync();
    EXPECT_EQ(commands, std::vector<int>{key.command});
  }

  // Alt+V and a click on "File" pop their menus up; Escape closes them. The
  // popup runs its own event loop, so a timer types the Escape from inside
  // it, again until the menu has closed (the popup takes the keyboard only
  // once it is up).
  int seen = -1;
  wxTimer closer;
  closer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (bar->GetOpenMenu() < 0) return;
    seen = bar->GetOpenMenu();
    PressKey(WXK_ESCAPE);
  });
  closer.Start(100);
  for (int index : {1, 0}) {
    SCOPED_TRACE(index);
    seen = -1;
    if (index == 1) {
      PressKey('v', wxMOD_ALT);
    } else {
      ClickAt(bar, bar->GetTitleRect(0).GetPosition() + wxPoint(5, 5));
    }
    EXPECT_TRUE(WaitUntil([&] { return seen == index && bar->GetOpenMenu() == -1; }));
  }
  closer.Stop();
}

}  // namespace
