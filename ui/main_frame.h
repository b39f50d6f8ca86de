// CMainFrame: folivane's only top-level window. It carries the flat menu bar
// and the conversion wizard below it, rebuilds the wizard's page on every
// step change the wizard asks for, draws the skinned frame (title strip,
// logo, version label, caption buttons, bottom strip) when skinning is on,
// and once a second starts one queued conversion job.
//
// The skin flag is read from CSettings when the window is made, so a change
// of use_skin takes effect at the next start. Closing the window ends the
// program without asking; it stores whether the window was maximised, drops
// the queued jobs and stops the running ones, waiting 10 s at most: a worker
// still running then (a script that ignores the request) ends the program at
// once, with nothing torn down under it. Main thread only.
#pragma once

#include <wx/bitmap.h>
#include <wx/timer.h>

#include "skin/skin_frame_base.h"

class CJobManager;
class CJobWizard;
class wxFlatMenuBar;

// The menu commands (also the ids of the menu items).
enum {
  kIdSaveRuleSet = 5003,
  kIdExit = 5006,
  kIdAbout = 5014,
  kIdHelpContents = 5016,
  kIdCopyProgramInfo = 6036,
  kIdCheckEpub = 6037,
  kIdConvertedFiles = 6149,
  kIdLogFile = 6150,
  kIdOptions = 6199,
  kIdProductFamilyLink = 6200,
  kIdRepositoryLink = 6201,
};

class CMainFrame : public wxSkinFrameBase {
 public:
  CMainFrame();
  ~CMainFrame() override;

  // The window's size for min_win_size (40 pixels higher when skinned); the
  // window is made with it as its size and minimum size.
  wxSize GetStartSize() const { return m_startSize; }

  // Builds the contents once the window is shown: the menu bar above the
  // wizard, the wizard on its step-1 page, the skinned border around them.
  void MainWindowLayout();

  CJobWizard* GetWizard() const { return m_wizard; }
  wxFlatMenuBar* GetFlatMenuBar() const { return m_menuBar; }
  // The composed picture of the skinned window (1 x 1 when not skinned).
  const wxBitmap& GetSkinImage() const { return m_skinImage; }

  // Takes the first job off the job manager's queue and starts it. A job the
  // manager cannot start leaves the queue all the same (the manager marks it
  // failed; the wizard reports it).
  void StartQueuedJob();
  // The manager the timer starts jobs from; CJobManager::Get() unless a test
  // gives another one (which must outlive the window).
  void SetJobManager(CJobManager& manager) { m_jobManager = &manager; }

 private:
  wxFlatMenuBar* CreateMenuBar();
  // Wraps `sizer` in the skin's title-strip and bottom-strip spacers (when
  // skinned) and makes the result the window's sizer.
  void CreateSkinBorder(wxSizer* sizer);
  // Paints the skin picture for the current client size and moves the
  // caption buttons and the title bar with the width.
  void ComposeSkinImage();

  void OnSaveRuleSet(wxCommandEvent& event);
  void OnMenuExit(wxCommandEvent& event);
  void OnLogFile(wxCommandEvent& event);
  void OnConvertedFiles(wxCommandEvent& event);
  void OnOptions(wxCommandEvent& event);
  void OnAbout(wxCommandEvent& event);
  void OnHelpContents(wxCommandEvent& event);
  void OnCheckEpub(wxCommandEvent& event);
  void OnCopyProgramInfo(wxCommandEvent& event);
  void OnProductFamilyLink(wxCommandEvent& event);
  void OnRepositoryLink(wxCommandEvent& event);
  void OnWizardStep(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnPaint(wxPaintEvent& event);
  void OnTimer(wxTimerEvent& event);

  wxTimer m_jobsTimer;
  CJobWizard* m_wizard = nullptr;
  wxFlatMenuBar* m_menuBar = nullptr;
  wxBitmap m_titlePicture;   // 2 x 70, stretched across the top
  wxBitmap m_bottomPicture;  // 1 x 15, stretched across the bottom
  wxBitmap m_logoPicture;    // 156 x 46
  wxBitmap m_rightPicture;   // 177 x 21
  wxBitmap m_skinImage;
  wxPoint m_logoPosition{20, 14};
  bool m_skinned = false;
  wxSize m_startSize;
  CJobManager* m_jobManager;

  wxDECLARE_EVENT_TABLE();
};
