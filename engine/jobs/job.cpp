#include "job.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/time.h>
#include <wx/txtstrm.h>
#include <wx/utils.h>
#include <wx/wfstream.h>
#include <wx/wxsqlite3.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "debug_output.h"
#include "ebook.h"
#include "glyph_image.h"
#include "kept_pages.h"
#include "lua_state.h"
#include "page_crops.h"
#include "page_row_reader.h"
#include "pdf2html.h"
#include "phrase_prefetch.h"
#include "piped_process.h"
#include "settings.h"
#include "sqlite_initializer.h"

namespace {

// How many taken names MakeJobWorkDir steps over before it gives up. Far more
// than jobs can be made in one go; the bound only stops a loop on a broken
// temporary folder.
constexpr int kWorkDirAttempts = 10000;

}  // namespace

CJob::CJob() = default;

CPageRenders* CJob::PageRenders() {
  if (!m_pageRenders) {
    const IEbookImpl* writer = m_writer.Get();
    const wxString workDir = writer ? writer->GetWorkDir() : wxString();
    if (workDir.empty()) return nullptr;
    m_pageRenders = std::make_unique<CPageRenders>(m_importCommand, workDir + "pages");
  }
  return m_pageRenders.get();
}

CKeptPages& CJob::KeptPages() {
  if (!m_keptPages) {
    const IEbookImpl* writer = m_writer.Get();
    wxString folder = writer ? writer->GetWorkDir() : wxString();
    if (folder.empty()) folder = wxFileName::GetTempDir();
    m_keptPages = std::make_unique<CKeptPages>(std::string(folder.fn_str()));
  }
  return *m_keptPages;
}

CJob::~CJob() {
  m_keptPages.reset();
  m_pageRenders.reset();
  m_phrasePrefetch.reset();
  m_pageRows.reset();
  m_scriptReads.reset();
  delete m_lua;
  m_lua = nullptr;
  m_spaceWidths.clear();
  CloseLog();
  m_writer.Release();
}

void CJob::ResetForRun() {
  m_result = JOB_RESULT_DONE;
  m_progress = 0;
  m_state = JOB_LOADING_SCRIPT;
  m_warning = 0;
  m_reported = false;
  m_stopRequested = false;
  m_figurePagesAhead = 0;
  m_figurePagesUncut = 0;
}

void CJob::CountFigurePagesAhead(const std::vector<int>& asked, const std::vector<int>& cut) {
  m_figurePagesAhead += static_cast<int>(asked.size());
  m_figurePagesUncut += static_cast<int>(std::count_if(asked.begin(), asked.end(), [&](int page) {
    return !std::binary_search(cut.begin(), cut.end(), page);
  }));
}

void CJob::EndPageRenders() {
  if (!m_pageRenders) return;
  CountFigurePagesAhead(m_pageRenders->Pages(), {});
  m_pageRenders.reset();
}

void CJob::SetIdToNow() { m_id = static_cast<int>(static_cast<uint32_t>(std::time(nullptr))); }

void CJob::SetState(int state) {
  m_state = state;
  m_progress = 0;
}

void CJob::SetOutputType(int type) {
  m_outputType = type;
  m_checkEpub = type == OUTPUT_EPUB || type == OUTPUT_TAVR;
}

void CJob::CreateWriter(int type) {
  if (type == OUTPUT_EPUB || type == OUTPUT_TAVR) {
    m_writer.Reset(new CEbook);
  } else if (type == OUTPUT_HTML) {
    m_writer.Reset(new CPdf2Html);
  }
  m_outputType = type;
}

wxString CJob::GetWorkDir() {
  if (!m_writer) return wxString();
  if (m_writer->GetWorkDir().empty()) {
    wxString folder = MakeJobWorkDir();
    // An empty name leaves the writer without a work folder; the paths must
    // not keep pointing into an earlier writer's folder either.
    m_writer->SetWorkDir(folder);
    if (folder.empty()) {
      m_rulePath.clear();
      m_databasePath.clear();
    } else {
      m_rulePath = m_writer->GetWorkDir() + "rule.lua";
      m_databasePath = m_writer->GetWorkDir() + "data.sqlite";
    }
  }
  return m_writer->GetWorkDir();
}

long CJob::RunExtractor(CPipedProcess& process) {
  CSettings& settings = CSettings::Get();
  return RunExtractor(process, settings.GetDpi(), settings.GetEncodingDataDir());
}

long CJob::RunExtractor(CPipedProcess& process, int dpi, const wxString& encodingDir) {
  SetState(JOB_IMPORTING);
  m_extractorPid = 0;
  // Without a work folder the extractor would write its database wherever
  // "-d" happened to point.
  if (m_databasePath.empty()) return 0;
  if (wxFileName::FileExists(m_databasePath)) {
    wxLogNull quiet;  // a database that cannot be removed fails the import visibly
    wxRemoveFile(m_databasePath);
  }
  m_importCommand = MakeImportCommand(m_extractorCommand, dpi, encodingDir,
                                      wxFileName(m_databasePath).GetPath(), m_pdfPath);
  m_extractorCommand = m_importCommand.GetText();
  m_extractorPid = process.Start(m_importCommand);
  return m_extractorPid;
}

void CJob::LoadPageInfo() {
  if (!m_writer || m_databasePath.empty()) return;
  CSQLiteInitializer::Get();
  try {
    wxSQLite3Database db;
    db.Open(m_databasePath, wxEmptyString, WXSQLITE_OPEN_READONLY);
    wxSQLite3ResultSet rows =
        db.ExecuteQuery("select page_count,page_width,page_height from t_general;");
    if (rows.NextRow()) m_writer->SetPageInfo(rows.GetInt(0), rows.GetInt(1), rows.GetInt(2));
    rows.Finalize();
    db.Close();
  } catch (const wxSQLite3Exception&) {
  }
}

bool CJob::CanWriteOutput(wxString* reason) const {
  auto refuse = [&](const wxString& why) {
    if (reason) *reason = m_outputPath.empty() ? why : "Cannot write " + m_outputPath + ": " + why;
    return false;
  };
  if (m_outputPath.empty()) return refuse("no output file was chosen");
  const wxCharBuffer path = m_outputPath.fn_str();
  // Appending writes nothing, so an existing book stays intact even when the
  // user then cancels. O_NONBLOCK keeps a FIFO without reader from hanging us.
  int fd = open(path, O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st;
    bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    close(fd);
    return regular || refuse("it is not a regular file");
  }
  if (errno != ENOENT) return refuse(wxString(strerror(errno)));
  fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  // ENOENT here means the folder is missing.
  if (fd < 0) return refuse(wxString(strerror(errno)));
  close(fd);
  unlink(path);
  return true;
}

wxString CJob::GetLogPath() const {
  if (m_outputPath.empty()) return wxString();
  wxFileName log(m_outputPath);
  log.SetExt("log");
  return log.GetFullPath();
}

bool CJob::OpenLog() {
  if (m_logText) return true;
  wxString path = GetLogPath();
  if (path.empty()) return false;
  {
    wxLogNull quiet;  // a log that cannot be opened is not worth a second failure
    m_logFile.Reset(new wxFileOutputStream(path));
  }
  if (!m_logFile->IsOk()) {
    m_logFile.Release();
    return false;
  }
  m_logText.Reset(new wxTextOutputStream(*m_logFile, wxEOL_DOS, wxConvUTF8));
  m_logWritten = false;
  return true;
}

void CJob::CloseLog() {
  m_logText.Release();
  if (!m_logFile) return;
  m_logFile->Close();
  m_logFile.Release();
  if (!m_logWritten) {
    wxLogNull quiet;
    wxRemoveFile(GetLogPath());
  }
  m_logWritten = false;
}

bool CJob::WriteLog(const wxString& text) {
  // A log that cannot be created (the output folder is missing or read-only)
  // or written (a full disk) must not swallow the reason of a failure: the
  // line goes to the debugger output instead.
  if (!m_logText && !OpenLog()) {
    WriteDebugOutput(text);
    return false;
  }
  // The stream turns every LF into CR LF; a CR LF already in the text (a
  // script written on Windows) must not become CR CR LF.
  wxString lines = text;
  lines.Replace("\r\n", "\n");
  m_logText->WriteString(lines);
  if (!text.empty()) m_logWritten = true;
  if (m_logFile->IsOk()) return true;
  WriteDebugOutput(text);
  return false;
}

int CJob::ExportGlyphImages(wxString* writeError) {
  if (!m_writer || m_writer->GetImagesDir().empty() || m_databasePath.empty()) return -1;
  return ::ExportGlyphImages(m_databasePath, m_writer->GetImagesDir(), writeError);
}

int CJob::PageCount() const {
  int count = m_writer ? m_writer->GetPageCount() : 0;
  return count > 0 ? count : 0;
}

int CJob::GetProgressRange() const {
  int count = PageCount();
  return count / 32 + 4 * count;
}

int CJob::GetProgressPos() const {
  int count = PageCount();
  int base = count / 32 + m_progress;
  switch (m_state) {
    case JOB_STRINGS:
      return base;
    case JOB_LINES:
      return base + count;
    case JOB_SCRIPT_MAIN:
      return base + 2 * count;
    case JOB_DONE:
      return GetProgressRange();
    default:
      return 0;
  }
}

wxString MakeJobWorkDir(const wxString& tempDir, long long msSinceEpoch) {
  wxFileName base = wxFileName::DirName(tempDir);
  base.Normalize(wxPATH_NORM_ENV_VARS | wxPATH_NORM_DOTS | wxPATH_NORM_TILDE |
                 wxPATH_NORM_ABSOLUTE);
  const wxString prefix = base.GetPath(wxPATH_GET_SEPARATOR) + "corvadel";
  long long number = msSinceEpoch / 1000 * 100 + msSinceEpoch % 1000;
  for (int attempt = 0; attempt < kWorkDirAttempts; ++attempt, ++number) {
    wxString folder = prefix + wxString::Format("%lld", number);
    if (mkdir(folder.fn_str(), 0700) == 0) {
      // The umask may have taken bits away; the folder is the job's alone.
      chmod(folder.fn_str(), 0700);
      return folder;
    }
    if (errno != EEXIST) return wxString();
  }
  return wxString();
}

wxString GetJobTempDir() {
  // The toolkit's own lookup passes over a TMPDIR that is no folder and
  // quietly takes /tmp; a job then told nobody where its files went.
  wxString dir;
  if (!wxGetEnv("TMPDIR", &dir) || dir.empty()) return "/tmp";
  while (dir.size() > 1 && dir.EndsWith("/")) dir.RemoveLast();
  return dir;
}

wxString MakeJobWorkDir() {
  return MakeJobWorkDir(GetJobTempDir(), wxGetUTCTimeMillis().GetValue());
}
