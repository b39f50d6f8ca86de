// sheetmine: renders a PDF and stores its content in the extraction database
// "data.sqlite" (database mode), or writes one JPEG per page (image mode).
//
// Standard output carries only the progress lines "PN:%d/%d" (with -v), which
// folivane reads while it imports; everything else goes to standard error.
// The database is written as "data.sqlite.part" and becomes "data.sqlite"
// when the run ends (staged_database.h): a stopped or killed run leaves no
// "data.sqlite" of its own.
// Exit codes: 0 done; 1 command-line error or a PDF that cannot be opened
// (also input that is not a regular file); 2 a database or image file could
// not be written, a page was too large to render, an image was too large to
// draw, or no page could be read.
#include <ErrorCodes.h>
#include <PDFDoc.h>
#include <goo/GooString.h>
#include <langinfo.h>
#include <malloc.h>
#include <semaphore.h>
#include <signal.h>
#include <sqlite3.h>
#include <splash/SplashBitmap.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/filename.h>
#include <wx/init.h>
#include <wx/msgout.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "bookmark_writer.h"
#include "command_line.h"
#include "extraction_schema.h"
#include "general_row.h"
#include "job_dir.h"
#include "jpeg_writer.h"
#include "pdf_parser_dev.h"
#include "renderer_setup.h"
#include "sqlite_database.h"
#include "staged_database.h"

namespace {

enum ExitCode { kExitDone = 0, kExitCommandLine = 1, kExitWriteFailed = 2 };

// Quality and smoothing of page images; region images use their own.
constexpr int kPageJpegQuality = 75;
constexpr int kPageJpegSmoothing = 0;

const wxChar kSeparator = '/';

// The most pixels a page's bitmap may have (4 bytes each, with the alpha
// channel the renderer adds). A page larger than this at the asked
// resolution, a poster or a page of a broken file, is rendered at the largest
// resolution within it: otherwise it takes gigabytes, and clearing its
// bitmap alone takes seconds in which no stop is seen.
constexpr double kMaxPagePixels = 100e6;
// Below this resolution a page is no page (over 10,000 inches a side, where
// the format allows 200): it is rendered as asked, and fails as too large to
// render, as before.
constexpr double kMinReducedDpi = 1;

// Blocks up to this size come from the heap (see main).
constexpr int kHeapBlockLimit = 32 << 20;

void Error(const wxString& message) { wxMessageOutput::Get()->Printf("sheetmine: %s\n", message); }

// Set by SIGTERM, which is also the signal folivane asks the system to send
// when it dies while this run goes on: the run then stops at its next
// drawing operation instead of working for nobody.
volatile sig_atomic_t g_stop_requested = 0;

// Posted with the request (sem_post may be called in a signal handler) for
// the stop watch below.
sem_t g_stop_signalled;

void OnStopSignal(int) {
  g_stop_requested = 1;
  sem_post(&g_stop_signalled);
}

bool StopRequested(void*) { return g_stop_requested != 0; }

// The database stand-in of the run (empty in image mode), which a stopped
// run removes: the stop watch below must find it too.
std::mutex g_stand_in_mutex;
std::string g_stand_in;

// How long a stopped run may take to reach its next look at the request.
// Between two drawing operations the renderer does not look: clearing a
// large page's bitmap, or painting one operation over it, can take seconds.
constexpr int kStopGraceMs = 500;

// The end of a stopped run. When the process that started the run is gone,
// the job folder it handed over (kJobDirVariable, only when it is this run's
// own folder) has nobody else left to remove it. The run then ends by the
// signal, as it would have without the handler.
[[noreturn]] void EndStopped(const wxString& dir, pid_t parent, bool orphaned) {
  // The run and the stop watch may both come here; the first one ends the
  // process, the other waits for that.
  static std::mutex ending;
  ending.lock();
  {
    std::lock_guard<std::mutex> lock(g_stand_in_mutex);
    if (!g_stand_in.empty()) unlink(g_stand_in.c_str());
  }
  if (orphaned || getppid() != parent) {
    const char* job_dir = getenv(kJobDirVariable);
    std::error_code error;
    if (job_dir && *job_dir && std::filesystem::equivalent(job_dir, dir.fn_str().data(), error)) {
      std::filesystem::remove_all(job_dir, error);
    }
  }
  signal(SIGTERM, SIG_DFL);
  // The stop watch holds the signal blocked.
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  pthread_sigmask(SIG_UNBLOCK, &term, nullptr);
  raise(SIGTERM);
  _exit(128 + SIGTERM);
}

// The stop watch: a thread that waits for the stop request and, when the run
// has not ended kStopGraceMs later, ends it as the run would have.
void WatchForStop(wxString dir, pid_t parent, bool orphaned) {
  while (sem_wait(&g_stop_signalled) != 0) {
  }
  timespec grace{kStopGraceMs / 1000, (kStopGraceMs % 1000) * 1000000L};
  while (nanosleep(&grace, &grace) != 0) {
  }
  EndStopped(dir, parent, orphaned);
}

// A page's size in pixels at `dpi`, as the renderer sizes its bitmap: the
// crop box turned by the page's rotation, rounded, at least 1.
struct PagePixels {
  double width;
  double height;
};

PagePixels PagePixelsAt(PDFDoc& doc, int page, double dpi) {
  const bool turned = doc.getPageRotate(page) % 180 != 0;
  const double width = turned ? doc.getPageCropHeight(page) : doc.getPageCropWidth(page);
  const double height = turned ? doc.getPageCropWidth(page) : doc.getPageCropHeight(page);
  // In the renderer's order of operations, so that the sides round alike.
  const double k = dpi / 72;
  auto pixels = [k](double points) { return std::max(1.0, std::floor(k * points + 0.5)); };
  return {pixels(width), pixels(height)};
}

// How a page is rendered: at `dpi`, where the job asked for `job_dpi`.
struct PageRendering {
  double job_dpi;
  double dpi;
  PagePixels job_size;  // the page's bitmap size at the job's resolution
  bool reduced() const { return dpi != job_dpi; }
  double scale() const { return reduced() ? job_dpi / dpi : 1; }
};

PageRendering PlanPage(PDFDoc& doc, int page, int job_dpi) {
  PageRendering plan{double(job_dpi), double(job_dpi), PagePixelsAt(doc, page, job_dpi)};
  const double pixels = plan.job_size.width * plan.job_size.height;
  if (job_dpi < 1 || !(pixels > kMaxPagePixels)) return plan;
  // The square root of the ratio gives the bound give or take the rounding
  // of the sides; the rest is taken off in small steps.
  double dpi = job_dpi * std::sqrt(kMaxPagePixels / pixels);
  if (!(dpi >= kMinReducedDpi)) return plan;
  for (;;) {
    const PagePixels at = PagePixelsAt(doc, page, dpi);
    if (at.width * at.height <= kMaxPagePixels) break;
    dpi *= 0.999;
  }
  plan.dpi = dpi;
  return plan;
}

wxString OpenFailureReason(const PDFDoc& doc) {
  switch (doc.getErrorCode()) {
    case errOpenFile:
      return wxString::FromUTF8(strerror(doc.getFopenErrno()));
    case errEncrypted:
      return "the file is encrypted and needs a password";
    case errBadCatalog:
    case errDamaged:
      return "the file is damaged beyond repair";
    default:
      return wxString::Format("poppler error %d", doc.getErrorCode());
  }
}

// Opens the PDF; on failure says why on standard error and returns nullptr.
// A document that opens but has no page is refused too: poppler reports a
// page tree it cannot read as zero pages.
std::unique_ptr<PDFDoc> OpenDocument(const wxString& path) {
  if (wxFileName::DirExists(path)) {
    Error(wxString::Format("cannot open PDF file \"%s\": it is a folder", path));
    return nullptr;
  }
  // A FIFO would block the open until a writer comes, a device would be read
  // without end: only a regular file (or a link to one) is a PDF. A missing
  // file falls through to the renderer, which names the reason.
  struct stat st;
  if (::stat(path.fn_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    Error(wxString::Format("cannot open PDF file \"%s\": it is not a regular file", path));
    return nullptr;
  }
  auto doc = std::make_unique<PDFDoc>(std::make_unique<GooString>(path.fn_str().data()));
  if (!doc->isOk()) {
    Error(wxString::Format("cannot open PDF file \"%s\": %s", path, OpenFailureReason(*doc)));
    return nullptr;
  }
  if (doc->getNumPages() < 1) {
    Error(wxString::Format("cannot open PDF file \"%s\": the document has no pages", path));
    return nullptr;
  }
  return doc;
}

// Writes the device's current page bitmap as a JPEG; false (with a message)
// when the file could not be written. `optimize_coding` as JpegWriter takes it.
bool WritePageImage(SplashBitmap* bitmap, const wxString& path, bool optimize_coding) {
  const int width = bitmap->getWidth();
  const int height = bitmap->getHeight();
  const uint8_t* pixels = bitmap->getDataPtr();
  // The device pads rows to 1 byte, so rows are packed; repack them should a
  // bitmap ever come with a wider stride.
  std::vector<uint8_t> packed;
  const size_t row_bytes = size_t(width) * 3;
  if (bitmap->getRowSize() != int(row_bytes)) {
    packed.resize(row_bytes * height);
    for (int y = 0; y < height; ++y) {
      std::copy_n(pixels + size_t(y) * bitmap->getRowSize(), row_bytes, &packed[y * row_bytes]);
    }
    pixels = packed.data();
  }
  JpegWriter writer(width, height, kPageJpegQuality, kPageJpegSmoothing, optimize_coding);
  if (writer.writeFile(path.fn_str(), pixels) != 0) {
    Error(wxString::Format("cannot write page image: %s", wxString::FromUTF8(writer.lastError())));
    return false;
  }
  return true;
}

int Run(const RunSettings& settings, pid_t parent, bool orphaned) {
  SetUpRenderer(settings.encoding_dir);
  std::unique_ptr<PDFDoc> doc = OpenDocument(settings.pdf_path);
  if (!doc) return kExitCommandLine;

  int exit_code = kExitDone;
  auto dev = std::make_unique<PDFParserDev>();
  dev->startDoc(doc.get());

  const wxString db_path = settings.dir + kSeparator + "data.sqlite";
  // The run writes a stand-in that becomes data.sqlite when it ends: a run
  // killed on the way leaves no database that could pass for a whole one.
  StagedDatabase staged(db_path);
  if (settings.isDatabaseMode()) {
    // An existing file is used as it is: its tables and rows stay.
    wxString error;
    {
      std::lock_guard<std::mutex> lock(g_stand_in_mutex);
      g_stand_in = staged.standInPath().fn_str().data();
    }
    if (!staged.prepare(&error) || !dev->openDatabase(staged.standInPath(), &error, db_path)) {
      Error(wxString::Format("cannot open the database \"%s\": %s", db_path, error));
      return kExitWriteFailed;
    }
    try {
      StagedDatabase::configure(*dev->getDatabase());
    } catch (const SqliteError& e) {
      Error(wxString::Format("cannot open the database \"%s\": %s", db_path, e.message()));
      return kExitWriteFailed;
    }
    dev->setRegionCapture(true);
    // A failed bookmark list does not stop the run, but rows are missing,
    // so the run cannot end as a success.
    wxArrayString errors;
    if (!WriteDocumentBookmarks(doc.get(), dev->getDatabase(), &errors)) {
      exit_code = kExitWriteFailed;
    }
    for (const wxString& e : errors) {
      Error(wxString::Format("cannot write bookmarks to \"%s\": %s", db_path, e));
    }
    // The document's Info goes the same way: the book's title and author.
    if (!WriteDocumentInfo(doc.get(), dev->getDatabase(), &error)) {
      Error(wxString::Format("cannot write the document information to \"%s\": %s", db_path,
                             error));
      exit_code = kExitWriteFailed;
    }
  }

  const int page_count = doc->getNumPages();
  dev->setLastPage(settings.pages.empty() ? page_count : settings.pages.back());
  dev->setOutputMode(settings.output);
  dev->setOutputDirs(settings.dir, kSeparator);

  const int middle_page = page_count / 2 > 0 ? page_count / 2 : 1;
  int kept_width = 0;
  int kept_height = 0;
  int pages_asked = 0;
  int pages_read = 0;
  // Renders page `p` (1 to page_count) and, in image mode, writes its image.
  // False when the page could not be read or the run was stopped on it.
  const auto render_page = [&](int p) {
    ++pages_asked;
    if (doc->getPage(p) == nullptr) {
      // Rendering it would leave the previous page's bitmap in place.
      Error(wxString::Format("page %d of \"%s\" cannot be read; skipped", p, settings.pdf_path));
      if (!settings.isDatabaseMode()) exit_code = kExitWriteFailed;
      return false;
    }
    ++pages_read;
    const PageRendering plan = PlanPage(*doc, p, settings.dpi);
    if (plan.reduced()) {
      Error(wxString::Format(
          "page %d of \"%s\" would take a bitmap of %.0f x %.0f pixels at %d dpi, more than "
          "%.0f pixels: it is rendered at %.2f dpi, and its positions and sizes are given at "
          "%d dpi",
          p, settings.pdf_path, plan.job_size.width, plan.job_size.height, settings.dpi,
          kMaxPagePixels, plan.dpi, settings.dpi));
    }
    dev->setCoordinateScale(plan.scale());
    doc->displayPage(dev.get(), p, plan.dpi, plan.dpi, 0, /*useMediaBox=*/false,
                     /*crop=*/true, /*printing=*/false, StopRequested, nullptr);
    if (g_stop_requested) return false;
    // Without memory for the page's bitmap the characters are recorded all
    // the same, but the page has no image and no drawn regions.
    SplashBitmap* bitmap = dev->pageBitmapComplete() ? dev->getBitmap() : nullptr;
    if (!dev->pageBitmapComplete()) {
      Error(wxString::Format("page %d of \"%s\" is too large to render at %d dpi", p,
                             settings.pdf_path, settings.dpi));
    }
    if (p == middle_page && kept_width == 0 && bitmap != nullptr) {
      kept_width = bitmap->getWidth();
      kept_height = bitmap->getHeight();
      if (plan.reduced()) {
        // In the job's pixels, like every position the device recorded.
        kept_width = static_cast<int>(std::min(plan.job_size.width, double(INT_MAX)));
        kept_height = static_cast<int>(std::min(plan.job_size.height, double(INT_MAX)));
      }
    }
    if (bitmap == nullptr) {
      exit_code = kExitWriteFailed;
    } else if (!settings.isDatabaseMode()) {
      const wxString path = settings.dir + kSeparator + MakePageImageName(p);
      // The pages named on the input are cut into pictures and thrown away:
      // only the pixels they decode to matter, not the file's size. Page
      // images named with -p may be kept (previews, covers) and stay small.
      if (!WritePageImage(bitmap, path, !settings.input_pages)) exit_code = kExitWriteFailed;
    }
    return true;
  };
  const auto report_page = [&](int p) {
    if (settings.verbose) {
      printf("PN:%d/%d\n", p, page_count);
      fflush(stdout);
    }
  };
  if (settings.input_pages) {
    // One run serves a caller that learns of its pages one at a time: the
    // program, the document and its fonts are loaded once, not once for
    // every few pages. Every line read is answered with its progress line,
    // a page that could not be rendered too, so that the caller can count.
    char line[64];
    while (!g_stop_requested && fgets(line, sizeof line, stdin) != nullptr) {
      char* end = nullptr;
      const long p = strtol(line, &end, 10);
      if (end == line) continue;  // a blank line or no number: nothing asked
      if (p >= 1 && p <= page_count) {
        render_page(static_cast<int>(p));
      } else {
        Error(wxString::Format("page %ld is not in \"%s\"; skipped", p, settings.pdf_path));
        exit_code = kExitWriteFailed;
      }
      if (g_stop_requested) break;
      report_page(static_cast<int>(std::clamp<long>(p, INT_MIN, INT_MAX)));
    }
  } else {
    for (int p = 1; p <= page_count && !g_stop_requested; ++p) {
      if (!settings.rendersPage(p)) continue;
      if (render_page(p)) report_page(p);
    }
  }

  if (g_stop_requested) {
    // Nothing more is written, and the unfinished database goes.
    dev.reset();
    doc.reset();
    staged.discard();
    EndStopped(settings.dir, parent, orphaned);
  }
  // A database that some pages are missing from still serves; one without
  // any page does not, though every write succeeded.
  if (pages_asked > 0 && pages_read == 0) {
    Error(wxString::Format("no page of \"%s\" could be read", settings.pdf_path));
    exit_code = kExitWriteFailed;
  }
  // Their pages lack the images that were too large to draw.
  if (dev->skippedImages() > 0) exit_code = kExitWriteFailed;
  if (!dev->endDocument()) {
    Error(wxString::Format("writing to the database \"%s\" failed", db_path));
    exit_code = kExitWriteFailed;
  }
  if (settings.isDatabaseMode()) {
    wxString error;
    if (!WriteGeneralRow(dev->getDatabase(), settings.pdf_path, kept_width, kept_height, page_count,
                         &error)) {
      Error(wxString::Format("cannot write the general row to \"%s\": %s", db_path, error));
      exit_code = kExitWriteFailed;
    }
  }
  // The device closes the database; it must go before the document it renders.
  dev.reset();
  doc.reset();
  if (settings.isDatabaseMode()) {
    // The database of a run that ended is kept even when some writes failed:
    // the exit code tells, and the rows that were written still serve.
    wxString error;
    if (!staged.install(&error)) {
      Error(wxString::Format("cannot write the database \"%s\": %s", db_path, error));
      exit_code = kExitWriteFailed;
    }
  }
  return exit_code;
}

}  // namespace

// Sanitizer builds only: fontconfig (reached through poppler's base-font
// lookup) leaks a few bytes while parsing its configuration. The leak is not
// ours and cannot be freed from here, so LeakSanitizer is told to pass it over.
// Standard error stays clean of the suppression report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

int main(int argc, char** argv) {
  // Arguments and file names are bytes in the user's locale. Under the plain
  // C locale (no LANG, as in many service and CI environments) they would be
  // read as ASCII and every non-ASCII name lost, so UTF-8 is assumed there.
  // The toolkit reads the encoding from the environment, so it is set there.
  setlocale(LC_CTYPE, "");
  if (strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") == 0) {
    setenv("LC_CTYPE", "C.UTF-8", 1);
    unsetenv("LC_ALL");
    setlocale(LC_CTYPE, "");
  }
  wxInitializer initializer(argc, argv);
  if (!initializer.IsOk()) {
    fprintf(stderr, "sheetmine: cannot initialise the toolkit\n");
    return kExitCommandLine;
  }
  // Usage, parser errors and our messages all go to standard error; standard
  // output is reserved for the progress lines.
  delete wxMessageOutput::Set(new wxMessageOutputStderr);

  RunSettings settings;
  switch (ParseCommandLine(argc, argv, &settings)) {
    case CommandLineResult::kHelp:
      return kExitDone;
    case CommandLineResult::kError:
      return kExitCommandLine;
    case CommandLineResult::kRun:
      break;
  }
  // Who started this run; a later getppid() that differs means it died.
  const pid_t parent = getppid();
  // Before the handler that posts it; it cannot fail for a value of 0.
  sem_init(&g_stop_signalled, 0, 0);
  struct sigaction stop = {};
  stop.sa_handler = OnStopSignal;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTERM, &stop, nullptr);
  // The progress lines go to a pipe that closes when the parent dies. A
  // write to it then fails instead of killing the run before the SIGTERM
  // sent at that death is seen, which would leave the job folder behind.
  signal(SIGPIPE, SIG_IGN);
  // folivane starts this program with SIGTERM held (job_dir.h): one already
  // waiting was sent when the parent died during the start, before the
  // getppid() above could see it.
  sigset_t held;
  sigemptyset(&held);
  sigpending(&held);
  const bool orphaned = sigismember(&held, SIGTERM) == 1;
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  // The stop watch starts with the signal blocked, which it keeps, so that
  // the handler runs on this thread. Without a thread for it, the run stops
  // at its next drawing operation, as it always does.
  pthread_sigmask(SIG_BLOCK, &term, nullptr);
  try {
    std::thread(WatchForStop, settings.dir, parent, orphaned).detach();
  } catch (const std::system_error&) {
  }
  pthread_sigmask(SIG_UNBLOCK, &term, nullptr);
  // The renderer takes and gives back buffers of a few hundred kilobytes to
  // a few megabytes on every page (embedded font files read anew, glyph
  // caches, the page bitmap). Above the allocator's default threshold each is
  // a mapping of its own, whose pages the system faults in and zeroes again
  // on every page; within these bounds they are reused from the heap, which
  // keeps its freed memory instead of handing it back at once.
  mallopt(M_MMAP_THRESHOLD, kHeapBlockLimit);
  mallopt(M_TRIM_THRESHOLD, 2 * kHeapBlockLimit);
  sqlite3_initialize();
  const int exit_code = Run(settings, parent, orphaned);
  sqlite3_shutdown();
  return exit_code;
}
