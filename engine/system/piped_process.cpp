#include "piped_process.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/strconv.h>
#include <wx/stream.h>
#include <wx/tokenzr.h>
#include <wx/utils.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "child_death.h"

wxIMPLEMENT_DYNAMIC_CLASS(CPipedProcess, wxProcess);

namespace {

bool IsExecutableFile(const wxString& path) {
  struct stat st;
  return ::stat(path.fn_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         ::access(path.fn_str(), X_OK) == 0;
}

// wxExecute reports a program that cannot be run only after the fork (the
// child exits with an error), so the import would look started. Look first.
bool CanRun(const wxString& program) {
  if (program.Contains("/")) return IsExecutableFile(program);
  const char* path = std::getenv("PATH");
  if (!path) return false;
  for (const wxString& folder : wxStringTokenize(wxString::FromUTF8(path), ":", wxTOKEN_STRTOK)) {
    if (IsExecutableFile(folder + "/" + program)) return true;
  }
  return false;
}

void ReadAvailable(wxInputStream* in, std::string* into) {
  if (!in) return;
  char chunk[4096];
  // CanRead asks the pipe without blocking; Read then takes what is there.
  while (in->CanRead()) {
    in->Read(chunk, sizeof chunk);
    const size_t n = in->LastRead();
    if (n == 0) break;
    if (into) into->append(chunk, n);
  }
}

}  // namespace

CPipedProcess::CPipedProcess(IImportListener* owner)
    : wxProcess(wxPROCESS_REDIRECT), m_owner(owner) {}

CPipedProcess::~CPipedProcess() = default;

long CPipedProcess::Start(const CChildCommand& command) {
  // The toolkit reads the last output of a child into this object's streams
  // after its end: they must stay until then.
  if (m_running || command.IsEmpty() || !CanRun(command.GetArgs()[0])) return 0;
  // The toolkit gives every child new streams and leaves the old ones to us.
  wxInputStream* out = GetInputStream();
  wxInputStream* err = GetErrorStream();
  wxOutputStream* in = GetOutputStream();
  SetPipeStreams(nullptr, nullptr, nullptr);
  delete out;
  delete err;
  delete in;
  m_pending.clear();
  m_encoding = Encoding::kUnknown;
  m_exited = false;
  std::vector<const wchar_t*> argv;
  for (const wxString& arg : command.GetArgs()) argv.push_back(arg.wc_str());
  argv.push_back(nullptr);
  // wxExecute replaces the whole environment when given one.
  wxExecuteEnv env;
  wxGetEnvMap(&env.env);
  for (const auto& var : command.GetEnv()) env.env[var.first] = var.second;
  // The import must not outlive folivane (see child_death.h).
  CDieWithParentScope dieWithUs(command.HandsOverJobDir());
  const long pid = wxExecute(argv.data(), wxEXEC_ASYNC | wxEXEC_MAKE_GROUP_LEADER, this, &env);
  m_running = pid != 0;
  return pid;
}

void CPipedProcess::TrackChild(long pid, int step) {
  m_pid = pid;
  m_step = step;
}

void CPipedProcess::KillChild() {
  if (m_pid == 0) return;
  if (m_exited) {
    m_pid = 0;
    return;
  }
  // The whole process group: the child leads it, and whatever it started
  // must go with it. A child killed right after the start may not have made
  // its group yet, so the kill of the group finds nothing: kill the child
  // itself as well.
  wxProcess::Kill(static_cast<int>(m_pid), wxSIGKILL, wxKILL_CHILDREN);
  wxProcess::Kill(static_cast<int>(m_pid), wxSIGKILL, wxKILL_NOCHILDREN);
  // Waits until the child has died without reaping it: the toolkit reaps it
  // and reports its end. A killed extractor then no longer writes into a
  // work folder that may be removed next.
  siginfo_t info;
  while (waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT) == -1 &&
         errno == EINTR) {
  }
  m_pid = 0;
}

void CPipedProcess::Abandon(const CSharedPtr<CPipedProcess>& self) {
  m_owner = nullptr;
  if (m_running) m_self = self;
}

void CPipedProcess::Drain() {
  ReadAvailable(GetInputStream(), &m_pending);
  // Standard error is not used, but it must not fill up and stall the child.
  ReadAvailable(GetErrorStream(), nullptr);
}

bool CPipedProcess::TakeLine(wxString& line, bool atEnd) {
  if (m_encoding == Encoding::kUnknown) {
    if (m_pending.size() < 3 && !atEnd) return false;  // too early to see a mark
    if (m_pending.compare(0, 3, "\xEF\xBB\xBF") == 0) {
      m_pending.erase(0, 3);
      m_encoding = Encoding::kUtf8;
    } else if (m_pending.compare(0, 2, "\xFF\xFE") == 0) {
      m_pending.erase(0, 2);
      m_encoding = Encoding::kUtf16Le;
    } else if (m_pending.compare(0, 2, "\xFE\xFF") == 0) {
      m_pending.erase(0, 2);
      m_encoding = Encoding::kUtf16Be;
    } else {
      m_encoding = Encoding::kUtf8;
    }
  }
  const size_t unit = m_encoding == Encoding::kUtf8 ? 1 : 2;
  size_t end = std::string::npos;
  for (size_t i = 0; i + unit <= m_pending.size(); i += unit) {
    const bool isLf = unit == 1 ? m_pending[i] == '\n'
                                : (m_encoding == Encoding::kUtf16Le
                                       ? m_pending[i] == '\n' && m_pending[i + 1] == 0
                                       : m_pending[i] == 0 && m_pending[i + 1] == '\n');
    if (isLf) {
      end = i;
      break;
    }
  }
  size_t take = end == std::string::npos ? 0 : end + unit;
  if (end == std::string::npos) {
    if (!atEnd || m_pending.empty()) return false;
    end = take = m_pending.size();  // the last line needs no line end
  }
  const std::string bytes = m_pending.substr(0, end);
  m_pending.erase(0, take);
  if (m_encoding == Encoding::kUtf8) {
    line = wxString::FromUTF8(bytes.data(), bytes.size());
    if (line.empty() && !bytes.empty())
      line = wxString(bytes.data(), wxConvISO8859_1, bytes.size());
  } else if (m_encoding == Encoding::kUtf16Le) {
    line = wxString(bytes.data(), wxMBConvUTF16LE(), bytes.size());
  } else {
    line = wxString(bytes.data(), wxMBConvUTF16BE(), bytes.size());
  }
  if (line.EndsWith("\r")) line.RemoveLast();
  return true;
}

bool CPipedProcess::ReadLine() {
  Drain();
  wxString line;
  if (!TakeLine(line, false)) return false;
  if (!m_owner || m_owner->IsImportIdle()) return false;
  if (!line.empty()) m_owner->OnImportProgress(line);
  return true;
}

void CPipedProcess::OnTerminate(int /*pid*/, int status) {
  // A child that has ended before wxExecute returned is reported from inside
  // it: the wizard heard of the end before it had taken the child on, then
  // took it on and waited for that import for ever, its Cancel killing
  // nothing. The owner hears of every end from the queue, once the caller of
  // Start is through.
  m_exited = true;
  CallAfter([this, status] { ReportEnd(status); });
}

void CPipedProcess::ReportEnd(int status) {
  // The last lines may still be in the pipe when the end is reported; the
  // owner sees them before the end.
  Drain();
  wxString line;
  while (TakeLine(line, true)) {
    if (m_owner && !m_owner->IsImportIdle() && !line.empty()) m_owner->OnImportProgress(line);
  }
  m_pid = 0;
  m_status = status;
  m_running = false;
  if (m_self) {
    // We run from a call queued on this object, which must outlive it: the
    // object goes a little later, from the application's queue.
    CSharedPtr<CPipedProcess> self = std::move(m_self);
    if (wxAppConsole* app = wxAppConsole::GetInstance()) app->CallAfter([self] {});
    return;
  }
  if (m_owner) m_owner->OnImportTerminated(status, m_step);
}
