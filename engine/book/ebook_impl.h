// The output writer of a conversion job: where the bytes of the book go.
//
// Every job owns one writer, chosen by its output type: `CEbook` writes an
// EPUB zip container (also for tavr jobs, whose EPUB the compiler turns into a
// tavr book afterwards), `CPdf2Html` writes plain HTML files into the output
// folder. The writer also owns the job's work folder ("images" and "fonts"
// inside it) and copies the work folder's images into the book.
//
// Text goes out UTF-8 without byte-order mark, every line feed written as
// CR LF. Every operation that writes reports failure (output that cannot be
// opened, a failed write, a failed close, a full disk) through its result;
// `GetLastError` then names the file and what went wrong.
//
// Not thread-safe: the job's worker thread uses it while the job runs, the
// main thread before and after, never both at once.
#pragma once

#include <wx/string.h>

#include <memory>
#include <string_view>
#include <vector>

class CFileSink;

class IEbookImpl {
 public:
  IEbookImpl();
  virtual ~IEbookImpl();
  IEbookImpl(const IEbookImpl&) = delete;
  IEbookImpl& operator=(const IEbookImpl&) = delete;

  // Writes the text to the current output. False (and nothing written) when
  // no output is open or the write failed.
  virtual bool WriteText(const wxString& text);
  // Writes UTF-8 bytes as WriteText writes their text (DecodeUtf8Bytes):
  // as they are, with CR LF line ends, without the round trip through a
  // wide string.
  virtual bool WriteUtf8(std::string_view bytes);
  // Closes the current output; true when nothing was open. False when the
  // buffered bytes could not be written (full disk) or the close failed.
  virtual bool Close();
  // Puts every regular file of the work images folder into the book. A file
  // that cannot be copied is skipped and makes the result false; the others
  // are still copied. Nothing (and true) while no output folder is known.
  virtual bool CopyImages();
  // Starts a new output file called `name` and writes `text` into it.
  virtual bool NewFile(const wxString& name, const wxString& text);
  // Opens the book at `path` the way the rule script's create_new_ebook does.
  virtual bool CreateNewEbook(const wxString& path) = 0;
  // Whether WriteText has somewhere to write: an open file (an open book
  // for CEbook).
  virtual bool IsOpen() const { return m_file != nullptr; }

  // The files opened for writing since the last ForgetWrittenFiles: the
  // EPUB, or the HTML pages. RemoveWrittenFiles (after Close) deletes them,
  // so that a failed run leaves no book that looks finished; the copied
  // images stay, as the "images" folder beside an HTML book may serve others.
  void ForgetWrittenFiles() { m_written.clear(); }
  void RemoveWrittenFiles();

  // Work folder = folder + '/'; "images" and "fonts" inside it are created
  // (mode 0700) when the folder is not empty.
  void SetWorkDir(const wxString& folder);
  // An absolute path's folder becomes the output folder (true); a relative
  // path changes nothing (false).
  bool SetOutputDirFromPath(const wxString& path);
  // Removes the work folder tree (see RemDirRF for the guards).
  void RemoveWorkDir();

  const wxString& GetOutputDir() const { return m_outputDir; }
  const wxString& GetWorkDir() const { return m_workDir; }
  const wxString& GetImagesDir() const { return m_imagesDir; }
  const wxString& GetFontsDir() const { return m_fontsDir; }

  // Page count and page size in pixels, copied from t_general after import.
  void SetPageInfo(int count, int width, int height);
  int GetPageCount() const { return m_pageCount; }
  int GetPageWidth() const { return m_pageWidth; }
  int GetPageHeight() const { return m_pageHeight; }

  // Whether a write to the open file failed (a full disk): the book is lost,
  // whatever else succeeds.
  bool HasWriteFailed() const;

  // The message of the last failure, empty when none happened yet.
  const wxString& GetLastError() const { return m_lastError; }

 protected:
  // Opens `path` (created or emptied) as the current file stream.
  bool OpenFileStream(const wxString& path);
  // Closes and releases the current file stream; true when none was open.
  bool CloseFileStream();
  // False (with the message naming the file and the system's reason) once a
  // write to the current file failed.
  bool CheckFileStream();
  // Writes `text` as UTF-8 with CR LF line ends to `out`; false on failure.
  // Bytes that the rule script gave as invalid UTF-8 go out as they came
  // (EncodeUtf8Bytes).
  bool WriteEncoded(class wxOutputStream& out, const wxString& text);
  // The same for bytes already so encoded.
  bool WriteEncodedBytes(class wxOutputStream& out, std::string_view utf8);
  bool Fail(const wxString& message);

  std::unique_ptr<CFileSink> m_file;
  wxString m_filePath;  // path of m_file, for messages

 private:
  wxString m_outputDir;  // with trailing '/'
  wxString m_workDir;    // with trailing '/', empty until set
  wxString m_imagesDir;  // m_workDir + "images/"
  wxString m_fontsDir;   // m_workDir + "fonts/"
  int m_pageCount = 0;
  int m_pageWidth = 0;
  int m_pageHeight = 0;
  wxString m_lastError;
  std::vector<wxString> m_written;  // see ForgetWrittenFiles
};
