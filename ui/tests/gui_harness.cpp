#include "gui_harness.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/stat.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/filedlg.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "file_chooser.h"
#include "job_wizard.h"
#include "main_frame.h"
#include "settings.h"

namespace gui {

namespace {

// The bound of a wait for what the toolkit and the X server do in the end,
// however loaded the machine (a window shown and focused): it only ends a
// wait that would never end.
constexpr int kSettleMs = 120 * 1000;

int g_modalCount = 0;

}  // namespace

int TestModalHook::Enter(wxDialog* dialog) {
  ++g_modalCount;
  return wxTestingModalHook::Enter(dialog);
}

int ModalCount() { return g_modalCount; }

int RecordDialog::OnInvoked(wxDialog* dialog) const {
  if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
    *m_record = "message|" + box->GetCaption() + "|" + box->GetMessage();
    return wxID_OK;
  }
  if (auto* files = dynamic_cast<wxFileDialog*>(dialog)) {
    *m_record = "file|" + files->GetMessage() + "|" + files->GetWildcard();
    return m_answer;
  }
  *m_record = "dialog|" + dialog->GetName() + "|" + dialog->GetTitle();
  return m_answer;
}

FakeChooser::FakeChooser(std::vector<wxString> answers) : m_answers(std::move(answers)) {
  SetFileChooser([this](const FileRequest& request) {
    m_requests.push_back(request.message + "|" + request.wildcard + "|" + request.directory + "|" +
                         request.fileName + "|" + wxString::Format("%ld", request.style));
    const size_t n = m_requests.size() - 1;
    return n < m_answers.size() ? m_answers[n] : wxString();
  });
}

FakeChooser::~FakeChooser() { SetFileChooser(nullptr); }

namespace {

class UnexpectedDialogGuard : public wxModalDialogHook {
 protected:
  int Enter(wxDialog* dialog) override {
    if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
      ADD_FAILURE() << "unexpected message box \"" << box->GetMessage() << "\"";
      return wxID_OK;
    }
    ADD_FAILURE() << "unexpected dialog \"" << dialog->GetTitle() << "\" (" << dialog->GetName()
                  << ")";
    return wxID_CANCEL;
  }
};

UnexpectedDialogGuard g_guard;

}  // namespace

void InstallUnexpectedDialogGuard() { g_guard.Register(); }

AllowRealDialogs::AllowRealDialogs() { g_guard.Unregister(); }

AllowRealDialogs::~AllowRealDialogs() { g_guard.Register(); }

int ExpectMessage::OnInvoked(wxMessageDialog* box) const {
  EXPECT_EQ(box->GetMessage(), m_text);
  EXPECT_EQ(box->GetCaption(), m_caption);
  EXPECT_EQ(box->GetMessageDialogStyle() & (wxOK | wxCANCEL | wxYES_NO | wxICON_MASK),
            wxOK | wxICON_INFORMATION);
  return wxID_OK;
}

namespace {

// Remembers the first modal dialog of the given name while it lives.
class DialogWatch : public wxModalDialogHook {
 public:
  explicit DialogWatch(const wxString& name) : m_name(name) { Register(); }
  ~DialogWatch() override { Unregister(); }

  wxDialog* dialog = nullptr;
  bool ended = false;

 protected:
  int Enter(wxDialog* shown) override {
    if (!dialog && shown->GetName() == m_name) dialog = shown;
    return wxID_NONE;
  }
  void Exit(wxDialog* shown) override {
    if (shown == dialog) ended = true;
  }

 private:
  wxString m_name;
};

}  // namespace

bool DriveDialog(const wxString& name, const std::function<void()>& open,
                 const std::function<void(wxDialog&)>& drive, int timeoutMs) {
  AllowRealDialogs real;
  DialogWatch watch(name);
  bool driven = false;
  wxTimer timer;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    wxDialog* dialog = watch.dialog;
    if (!dialog || watch.ended || !dialog->IsShownOnScreen()) return;
    timer.Stop();
    // The input focus of a server without a window manager follows the
    // pointer.
    dialog->Raise();
    MoveTo(dialog, wxPoint(dialog->GetClientSize().x / 2, dialog->GetClientSize().y / 2));
    EXPECT_TRUE(WaitUntil([dialog] { return dialog->IsActive(); }, kSettleMs))
        << "the dialog " << name << " did not get the focus";
    dialog->Update();
    drive(*dialog);
    driven = true;
    if (!watch.ended && dialog->IsModal()) {
      ADD_FAILURE() << "the dialog " << name << " was left open";
      dialog->EndModal(wxID_CANCEL);
    }
  });
  timer.Start(50);
  open();
  const bool ended = WaitUntil([&] { return driven && watch.ended; }, timeoutMs);
  timer.Stop();
  if (!ended && watch.dialog && !watch.ended) {
    ADD_FAILURE() << "the dialog " << name << " did not end in time";
    watch.dialog->EndModal(wxID_CANCEL);
    WaitUntil([&] { return watch.ended; }, 2000);
  }
  if (!watch.dialog) ADD_FAILURE() << "no dialog " << name << " was shown";
  return ended;
}

const wxString& CaseFolder() {
  static const wxString folder = wxString::FromUTF8(std::getenv("FOLIVANE_UI_CASE"));
  return folder;
}

wxString CasePath(const wxString& name) { return CaseFolder() + "/" + name; }

std::vector<std::vector<wxString>> FakeCalls(const wxString& fake) {
  // A fake may be writing its call while we read: only whole lines count,
  // and a call counts once all its arguments are there.
  const std::string text = ReadFile(CasePath(fake + ".log"));
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  std::vector<std::vector<wxString>> calls;
  for (size_t i = 0; i < lines.size();) {
    const std::string& count = lines[i];
    if (count.empty() || count.find_first_not_of("0123456789") != std::string::npos) break;
    const size_t n = std::stoul(count);
    if (i + 1 + n > lines.size()) break;
    std::vector<wxString> call;
    for (size_t k = 1; k <= n; ++k) call.push_back(wxString::FromUTF8(lines[i + k]));
    calls.push_back(call);
    i += 1 + n;
  }
  return calls;
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Blocks until an event arrives or 10 ms pass, then runs what is due.
    loop->DispatchTimeout(10);
    loop->YieldFor(wxEVT_CATEGORY_ALL);
  }
  return true;
}

void ShowAndFocus(wxTopLevelWindow* window) {
  window->Show();
  window->Raise();
  EXPECT_TRUE(WaitUntil([window] { return window->IsShownOnScreen() && window->IsActive(); },
                        kSettleMs))
      << "the window was not shown and focused";
  window->Update();
}

CMainFrame* MakeMainFrame(bool skinned) {
  CSettings::Get().m_useSkin = skinned;
  auto* frame = new CMainFrame;
  frame->SetSize(frame->GetStartSize());
  frame->Move(20, 20);
  frame->Show();
  frame->MainWindowLayout();
  ShowAndFocus(frame);
  // Keys go to the window with the focus: the wizard, as after a click.
  wxWindow* wizard = frame->GetWizard();
  wizard->SetFocus();
  EXPECT_TRUE(WaitUntil([wizard] {
    wxWindow* focus = wxWindow::FindFocus();
    return focus && (focus == wizard || wizard->IsDescendant(focus));
  }));
  return frame;
}

void DestroyAndWait(wxTopLevelWindow* window) {
  if (!window) return;
  wxWeakRef<wxTopLevelWindow> alive(window);
  window->Destroy();
  EXPECT_TRUE(WaitUntil([&] { return !alive; })) << "the window was not destroyed";
}

namespace {

// The bits of a colour mask: where its lowest bit is, and how many.
void MaskBits(unsigned long mask, int* shift, int* bits) {
  *shift = 0;
  *bits = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++*shift;
  }
  while (mask & 1) {
    mask >>= 1;
    ++*bits;
  }
}

int Channel(unsigned long pixel, unsigned long mask) {
  int shift, bits;
  MaskBits(mask, &shift, &bits);
  if (bits == 0) return 0;
  const unsigned long value = (pixel & mask) >> shift;
  return static_cast<int>(value * 255 / ((1ul << bits) - 1));
}

}  // namespace

// Read from the X server over a connection of its own: a screen context of
// the toolkit keeps showing what the windows looked like at their first
// paint, however often they were painted since.
wxImage ScreenArea(const wxRect& screenRect) {
  static Display* display = XOpenDisplay(nullptr);
  wxImage area(screenRect.GetSize());
  if (!display) return area;
  XImage* image = XGetImage(display, DefaultRootWindow(display), screenRect.x, screenRect.y,
                            screenRect.width, screenRect.height, AllPlanes, ZPixmap);
  if (!image) return area;
  for (int y = 0; y < screenRect.height; ++y) {
    for (int x = 0; x < screenRect.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      area.SetRGB(x, y, Channel(pixel, image->red_mask), Channel(pixel, image->green_mask),
                  Channel(pixel, image->blue_mask));
    }
  }
  XDestroyImage(image);
  return area;
}

wxColour ScreenPixel(const wxPoint& screenPoint) {
  const wxImage image = ScreenArea(wxRect(screenPoint, wxSize(1, 1)));
  return wxColour(image.GetRed(0, 0), image.GetGreen(0, 0), image.GetBlue(0, 0));
}

wxImage ScreenImage(wxWindow* window, const wxRect& clientRect) {
  return ScreenArea(wxRect(window->ClientToScreen(clientRect.GetPosition()), clientRect.GetSize()));
}

wxColour WaitForPixel(wxWindow* window, const wxPoint& clientPoint, const wxColour& expected,
                      int timeoutMs) {
  wxColour got;
  WaitUntil(
      [&] {
        got = ScreenPixel(window->ClientToScreen(clientPoint));
        return got == expected;
      },
      timeoutMs);
  return got;
}

namespace {

// Counts the paints of a window while it lives.
class PaintCount {
 public:
  explicit PaintCount(wxWindow* window) : m_window(window) {
    m_window->Bind(wxEVT_PAINT, &PaintCount::OnPaint, this);
  }
  ~PaintCount() { m_window->Unbind(wxEVT_PAINT, &PaintCount::OnPaint, this); }
  PaintCount(const PaintCount&) = delete;
  PaintCount& operator=(const PaintCount&) = delete;

  int count = 0;

 private:
  void OnPaint(wxPaintEvent& event) {
    ++count;
    event.Skip();
  }

  wxWindow* m_window;
};

// Waits until `window` stands where the screen shows it. A page just built
// is laid out a second time once the toolkit has applied the fonts of its
// labels, at the next paint (the bold heading pushes the "(?)" beside it to
// the right and the rows below it down); a loaded machine may get there only
// after a pointer sent to the first place has arrived, and the click hits
// the heading. The window stands once a whole paint of its parent, with the
// layout that comes before it, has not moved it.
void WaitUntilInPlace(wxWindow* window) {
  wxWindow* parent = window->GetParent();
  if (window->IsTopLevel() || !parent || !parent->IsShownOnScreen()) return;
  PaintCount paints(parent);
  wxRect place(window->ClientToScreen(wxPoint(0, 0)), window->GetSize());
  int seen = paints.count;
  parent->Refresh();
  EXPECT_TRUE(WaitUntil(
      [&] {
        if (paints.count == seen) return false;
        const wxRect now(window->ClientToScreen(wxPoint(0, 0)), window->GetSize());
        if (now == place) return true;
        place = now;
        seen = paints.count;
        parent->Refresh();
        return false;
      },
      kSettleMs))
      << "the window kept moving";
}

}  // namespace

void MoveTo(wxWindow* window, const wxPoint& clientPoint) {
  WaitUntilInPlace(window);
  wxUIActionSimulator input;
  const wxPoint target = window->ClientToScreen(clientPoint);
  input.MouseMove(target);
  EXPECT_TRUE(WaitUntil([&] { return wxGetMousePosition() == target; }, kSettleMs))
      << "the pointer did not reach " << target.x << "," << target.y;
}

void ClickAt(wxWindow* window, const wxPoint& clientPoint) {
  MoveTo(window, clientPoint);
  wxUIActionSimulator input;
  input.MouseClick();
}

void PressKey(int keyCode, int modifiers) {
  wxUIActionSimulator input;
  input.Char(keyCode, modifiers);
}

void WriteHeldBackExtractor(const wxString& path, const wxString& gate) {
  const std::string extractor = std::string(std::getenv("FOLIVANE_BIN")) + "/sheetmine";
  // (The gate is read every 50 ms; one read half written is an empty text,
  // which lets no line more through.)
  WriteFile(path,
            "#!/bin/bash\nset -o pipefail\ngate='" + gate.utf8_string() +
                "'\n"
                "let_through() { local v; v=$(cat \"$gate\" 2>/dev/null); "
                "[ \"$v\" = all ] || [ \"$1\" -le \"${v:-1}\" ] 2>/dev/null; }\n"
                "\"" +
                extractor +
                "\" \"$@\" | { n=0; while IFS= read -r line; do n=$((n + 1)); i=0; "
                "until let_through $n || [ $i -ge 2400 ]; do sleep 0.05; i=$((i + 1)); done; "
                "printf '%s\\n' \"$line\"; done; }\n",
            true);
}

std::string ReadFile(const wxString& path) {
  std::ifstream in(path.utf8_string(), std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

wxString WaitForFileText(const wxString& path, int timeoutMs) {
  wxString text;
  WaitUntil(
      [&] {
        text = wxString::FromUTF8(ReadFile(path)).Trim().Trim(false);
        return !text.empty();
      },
      timeoutMs);
  return text;
}

void WriteFile(const wxString& path, const std::string& bytes, bool executable) {
  const std::filesystem::path p(path.utf8_string());
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
  if (executable) chmod(p.c_str(), 0755);
}

}  // namespace gui
