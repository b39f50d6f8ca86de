// PDFParserDev: sheetmine's output device. The renderer interprets each page
// and calls the device; the base class SplashOutputDev rasterises the page into
// an RGB8 bitmap (rows top-down, paper white). In database mode the device
// records characters, glyphs, fonts and colours into the extraction database;
// in image mode only the page bitmap matters.
//
// Ownership: the device owns its database connection (closed by the
// destructor). Single-threaded: only the renderer's thread calls it.
#pragma once

#include <memory>

#include <SplashOutputDev.h>
#include <wx/string.h>

class wxSQLite3Database;

class PDFParserDev : public SplashOutputDev {
 public:
  enum Mode { kModeDatabase = 0, kModeImage = 1 };

  PDFParserDev();
  ~PDFParserDev() override;
  PDFParserDev(const PDFParserDev&) = delete;
  PDFParserDev& operator=(const PDFParserDev&) = delete;

  // "database" selects database mode, "image" image mode; any other text
  // leaves the mode unchanged.
  void setOutputMode(const wxString& mode);
  Mode getOutputMode() const { return mode_; }

  // The last page this run renders; the batches are flushed after it.
  void setLastPage(int page) { last_page_ = page; }

  // The output folder becomes `folder` plus `separator` (unless it already ends
  // with it); the "images" folder below it is created when missing.
  void setOutputDirs(const wxString& folder, wxChar separator);
  const wxString& getOutputDir() const { return output_dir_; }
  const wxString& getImagesDir() const { return images_dir_; }

  // Keeps `path`; in database mode, when no connection exists yet, opens the
  // file and checks that it is readable as a database. Returns false with the
  // wrapper's message in `error` when it cannot be opened (a folder, a file
  // that is not a database); the device then has no connection.
  bool openDatabase(const wxString& path, wxString* error);
  // The open connection, or nullptr when none is open.
  wxSQLite3Database* getDatabase() { return db_.get(); }

  // Switches the drawn-region harvest on or off (off after construction).
  void setRegionCapture(bool on) { region_capture_ = on; }

  // Ends the document: in database mode writes fonts, characters and colours.
  // Returns true when every writer of the run succeeded.
  bool endDocument();

 private:
  Mode mode_ = kModeDatabase;
  int last_page_ = 0;
  bool region_capture_ = false;
  wxString db_path_;
  wxString output_dir_;
  wxString images_dir_;
  std::unique_ptr<wxSQLite3Database> db_;
};
