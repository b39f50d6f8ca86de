// The program's message box as GTK shows it: its caption as the window's
// title.
#include "message_box.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>

#include "gui_harness.h"

namespace {

// Remembers the message box shown for real while it lives.
class BoxWatch : public wxModalDialogHook {
 public:
  BoxWatch() { Register(); }
  ~BoxWatch() override { Unregister(); }
  wxMessageDialog* box = nullptr;

 protected:
  int Enter(wxDialog* dialog) override {
    box = dynamic_cast<wxMessageDialog*>(dialog);
    return wxID_NONE;
  }
  void Exit(wxDialog*) override { box = nullptr; }
};

// Regression: under GTK the boxes captioned "Message" had no title at all,
// as the toolkit skips its own default caption.
TEST(MessageBox, TheCaptionIsTheTitle) {
  // GTK's functions are found in the running process, as the tests are not
  // built against its headers.
  using GetTitle = const char* (*)(void* window);
  using Respond = void (*)(void* dialog, int response);
  const auto getTitle = reinterpret_cast<GetTitle>(dlsym(RTLD_DEFAULT, "gtk_window_get_title"));
  const auto respond = reinterpret_cast<Respond>(dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
  ASSERT_TRUE(getTitle && respond);
  constexpr int kGtkResponseOk = -5;
  auto* frame = new wxFrame(nullptr, wxID_ANY, "owner", wxPoint(20, 20), wxSize(300, 200));
  gui::ShowAndFocus(frame);
  for (const wxString& caption :
       {wxString(kMessageCaption), wxString("Conversion result of inkbind")}) {
    SCOPED_TRACE(caption);
    gui::AllowRealDialogs real;
    BoxWatch watch;
    wxString title = "<no box shown>";
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      if (!watch.box || !watch.box->GetHandle()) return;
      const char* shown = getTitle(watch.box->GetHandle());
      title = shown ? wxString::FromUTF8(shown) : wxString("<none>");
      if (title != caption) return;  // not set yet: once the box runs
      timer.Stop();
      respond(watch.box->GetHandle(), kGtkResponseOk);
    });
    // Gives up on a box that never got its title.
    wxTimer giveUp;
    giveUp.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      if (watch.box && watch.box->GetHandle()) respond(watch.box->GetHandle(), kGtkResponseOk);
    });
    timer.Start(20);
    giveUp.StartOnce(10000);
    ShowMessage(frame, "The text.", caption);
    timer.Stop();
    giveUp.Stop();
    EXPECT_EQ(title, caption);
  }
  gui::DestroyAndWait(frame);
}

}  // namespace
