// The GUI tests' toolkit: the case's private folder and its recording fakes,
// waiting for the event loop instead of sleeping, simulated input, screen
// pixels, and dialog expectations that fail the test instead of asserting.
//
// The test program (gui_test_main.cpp) is a wx application derived from
// MyApp; every case runs in its own process under its own X server, with its
// own HOME, configuration folder (-c) and fakes on the PATH:
//   xdg-open      records its calls in <case>/xdg-open.log
//   fake-editor   records its calls in <case>/editor.log; main.ini's editor
// A call is recorded as its argument count, then each argument, one a line.
#pragma once

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/msgdlg.h>
#include <wx/string.h>

#include <functional>
#include <vector>

namespace gui {

// Dialog expectations report through GoogleTest, never through a modal
// assertion box (which would wait for a user).
class TestModalHook;

}  // namespace gui

#define wxTEST_DIALOG_HOOK_CLASS gui::TestModalHook
#include <wx/testing.h>

class CMainFrame;
class wxTopLevelWindow;
class wxWindow;

namespace gui {

class TestModalHook : public wxTestingModalHook {
 public:
  TestModalHook(const char* file, int line, const char* func)
      : wxTestingModalHook(file, line, func) {}

 protected:
  int Enter(wxDialog* dialog) override;
  void ReportFailure(const wxString& message) override { ADD_FAILURE() << message; }
};

// How many modal dialogs the hooks of wxTEST_DIALOG took so far: code that
// opens one from an event (a typed key) waits for this to grow.
int ModalCount();

// Any modal dialog, answered with `answer` (wxID_OK for a message box
// whatever `answer` is), described into *record as one line:
//   message box   "message|<caption>|<text>"
//   file dialog   "file|<message>|<wildcard>"
//   other         "dialog|<window name>|<title>"
// (A file dialog on GTK cannot be given a path to return: use FakeChooser.)
class RecordDialog : public wxExpectModalBase<wxDialog, RecordDialog> {
 public:
  explicit RecordDialog(wxString* record, int answer = wxID_CANCEL)
      : m_record(record), m_answer(answer) {}

 protected:
  int OnInvoked(wxDialog* dialog) const override;
  wxString GetDefaultDescription() const override { return "a dialog"; }

 private:
  wxString* m_record;
  int m_answer;
};

// A message box with exactly this text and caption, an OK button and the
// information icon; answered with OK.
class ExpectMessage : public wxExpectModalBase<wxMessageDialog, ExpectMessage> {
 public:
  explicit ExpectMessage(const wxString& text, const wxString& caption = "Message")
      : m_text(text), m_caption(caption) {}

 protected:
  int OnInvoked(wxMessageDialog* box) const override;
  wxString GetDefaultDescription() const override { return "the message box \"" + m_text + "\""; }

 private:
  wxString m_text;
  wxString m_caption;
};

// While it lives, stands in for the user in the program's file dialogs
// (ChooseFile): each request is recorded as
// "<message>|<wildcard>|<directory>|<file name>|<style>" and answered with
// the next of `answers` ("" cancels, as does a request beyond the list).
class FakeChooser {
 public:
  explicit FakeChooser(std::vector<wxString> answers = {});
  ~FakeChooser();
  FakeChooser(const FakeChooser&) = delete;
  FakeChooser& operator=(const FakeChooser&) = delete;

  const std::vector<wxString>& Requests() const { return m_requests; }

 private:
  std::vector<wxString> m_answers;
  std::vector<wxString> m_requests;
};

// A modal dialog shown outside wxTEST_DIALOG fails the test and is closed at
// once (a message box answered OK, any other dialog cancelled), so a test
// never waits for a user. The test program installs this for the whole
// run; AllowRealDialogs lifts it where a test drives a real dialog.
void InstallUnexpectedDialogGuard();
class AllowRealDialogs {
 public:
  AllowRealDialogs();
  ~AllowRealDialogs();
  AllowRealDialogs(const AllowRealDialogs&) = delete;
  AllowRealDialogs& operator=(const AllowRealDialogs&) = delete;
};

// Drives a real modal dialog: `open` makes the program show it (a typed key,
// a menu command; it may return at once or only when the dialog has ended).
// Once a dialog named `name` (its resource name) is on screen, `drive` runs
// inside its modal loop and may wait, click and type there; it is expected
// to end the dialog. A dialog still shown after `drive`, or not shown within
// `timeoutMs`, fails the test and is cancelled, so a test never waits for a
// user. Boxes the dialog opens in turn take wxTEST_DIALOG as usual. True when
// `drive` ran and the dialog has ended.
bool DriveDialog(const wxString& name, const std::function<void()>& open,
                 const std::function<void(wxDialog&)>& drive, int timeoutMs = 20000);

// The case's folder, without trailing '/': HOME is <case>/home, the
// configuration file <case>/config/main.ini, the fakes in <case>/bin.
const wxString& CaseFolder();
wxString CasePath(const wxString& name);

// The calls a fake recorded ("xdg-open", "editor"), oldest first.
std::vector<std::vector<wxString>> FakeCalls(const wxString& fake);

// Runs the event loop until `done` is true; false when `timeoutMs` passed
// first. Waits for events (no fixed sleeps). The default bound is generous:
// on a loaded machine a window or tip may take many seconds to show, and
// only a test that fails waits it out.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 60000);

// Shows the window, raises it, moves the pointer over it (the input focus of
// a server without a window manager follows the pointer) and waits until it
// is on screen and has been painted.
void ShowAndFocus(wxTopLevelWindow* window);

// The main window made as the application makes it (skinned or plain):
// start size, shown, laid out with the wizard on step 1, which has the focus.
CMainFrame* MakeMainFrame(bool skinned);

// Destroys a top-level window and waits until it is gone. Null does nothing.
void DestroyAndWait(wxTopLevelWindow* window);

// The colour of a screen pixel (the X server's, as the user sees it).
wxColour ScreenPixel(const wxPoint& screenPoint);
// What the screen shows of `screenRect`.
wxImage ScreenArea(const wxRect& screenRect);
// What the screen shows of `clientRect` of `window`.
wxImage ScreenImage(wxWindow* window, const wxRect& clientRect);
// Waits until the pixel at `clientPoint` of `window` has `expected` and
// returns the colour last read (so a failed wait shows what was there).
wxColour WaitForPixel(wxWindow* window, const wxPoint& clientPoint, const wxColour& expected,
                      int timeoutMs = 5000);

// Simulated input through the X server: moves the pointer to `clientPoint`
// of `window` and clicks the left button.
void ClickAt(wxWindow* window, const wxPoint& clientPoint);
// Moves the pointer to `clientPoint` of `window`, aimed as a hand aims: once
// the window stands still on the screen (a page just built may still be laid
// out again), and waits until the pointer is there.
void MoveTo(wxWindow* window, const wxPoint& clientPoint);
// Types one key with modifiers (wxMOD_CONTROL, wxMOD_ALT...).
void PressKey(int keyCode, int modifiers = wxMOD_NONE);

// Writes at `path` a stand-in for the extractor: the real one (of
// FOLIVANE_BIN) whose progress lines reach the caller only as the test lets
// them through, however fast the extractor runs on the machine. The first
// line passes at once; line N after it once the file `gate` reads N or
// more, or "all". Without a gate file the import so lasts until it is
// stopped (each line waits two minutes at most, so a test that never opens
// the gate does not hang).
void WriteHeldBackExtractor(const wxString& path, const wxString& gate);

// Reads and writes whole files (UTF-8); "" when it cannot be read.
std::string ReadFile(const wxString& path);
void WriteFile(const wxString& path, const std::string& bytes, bool executable = false);
// Waits (`timeoutMs` at most) until the file at `path`, written by another
// process, holds text, and gives it without surrounding blanks; "" when none
// came. (A shell's "echo ... > file" makes the file before it writes.)
wxString WaitForFileText(const wxString& path, int timeoutMs);

}  // namespace gui
