// dbg_draw_rectangles(name, width, height, rects [, rects2]): a debugging
// aid for rule-script authors. Draws the outlines of the rectangles (first
// table black, second red) with their labels on a white width x height
// picture and saves it as work folder + name + ".jpg".
//
// The picture is drawn into a wxImage pixel by pixel, with a built-in 3 x 5
// pixel font for the labels: the toolkit's device contexts and fonts need
// the GUI's display connection and must not be used off the main thread,
// and this runs on a job's worker thread (and in headless tests).
//
// render_pages(pages) and crop_page_regions(regions): figures cut out of
// pages rendered with their text (page_crops.h). render_pages queues the
// pages of an array of page numbers for rendering in the background (the
// pages of earlier calls go on rendering) and gives how many distinct pages
// it was given, or nil when it could render none (a job without an import
// command or work folder). A page asked for and not cut is rendered for
// nothing: a script asks on a fair guess, as early as it can. crop_page_regions takes a table of
// regions {page, x, y, w, h, filename} in the pixels of t_images, waits for
// those pages and renders the others; it gives a table with true at the index
// of every region written into the work images folder (false for the
// others), or nil when nothing could be run; the job's log names the pages
// that could not be rendered.

#include <wx/filefn.h>
#include <wx/image.h>
#include <wx/log.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "debug_output.h"
#include "ebook.h"
#include "ebook_impl.h"
#include "ebook_methods.h"
#include "glyph_image.h"
#include "job.h"
#include "page_crops.h"
#include "thread_heap.h"

namespace {

// Larger pictures are refused: a script's mistake must not ask for gigabytes.
constexpr long kMaxSide = 16384;
constexpr long kMaxPixels = 64L * 1024 * 1024;

struct DrawRect {
  long x = 0, y = 0, x1 = 0, y1 = 0;
  std::string str;
  long order = -1;
  bool showtext = false;
};

// Glyphs of the label font: 5 rows of 3 pixels, '1' = ink. Lower-case
// letters are drawn as upper-case; anything else missing as '?'.
struct Glyph {
  char ch;
  const char* rows;
};
constexpr Glyph kFont[] = {
    {'0', "111101101101111"}, {'1', "010110010010111"}, {'2', "111001111100111"},
    {'3', "111001111001111"}, {'4', "101101111001001"}, {'5', "111100111001111"},
    {'6', "111100111101111"}, {'7', "111001001001001"}, {'8', "111101111101111"},
    {'9', "111101111001111"}, {'A', "010101111101101"}, {'B', "110101110101110"},
    {'C', "011100100100011"}, {'D', "110101101101110"}, {'E', "111100110100111"},
    {'F', "111100110100100"}, {'G', "011100101101011"}, {'H', "101101111101101"},
    {'I', "111010010010111"}, {'J', "001001001101010"}, {'K', "101101110101101"},
    {'L', "100100100100111"}, {'M', "101111111101101"}, {'N', "110101101101101"},
    {'O', "010101101101010"}, {'P', "110101110100100"}, {'Q', "010101101111011"},
    {'R', "110101110101101"}, {'S', "011100010001110"}, {'T', "111010010010010"},
    {'U', "101101101101111"}, {'V', "101101101101010"}, {'W', "101101111111101"},
    {'X', "101101010101101"}, {'Y', "101101010010010"}, {'Z', "111001010100111"},
    {'-', "000000111000000"}, {':', "000010000010000"}, {'.', "000000000000010"},
    {'_', "000000000000111"}, {' ', "000000000000000"}, {'?', "111001011000010"},
};

const char* GlyphRows(char ch) {
  if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  for (const Glyph& glyph : kFont) {
    if (glyph.ch == ch) return glyph.rows;
  }
  return GlyphRows('?');
}

struct Rgb {
  unsigned char r, g, b;
};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kRed{255, 0, 0};

void Plot(wxImage& image, long x, long y, Rgb colour) {
  if (x < 0 || y < 0 || x >= image.GetWidth() || y >= image.GetHeight()) return;
  image.SetRGB(static_cast<int>(x), static_cast<int>(y), colour.r, colour.g, colour.b);
}

// The outline of the w x h rectangle at (x, y), one pixel wide, covering
// x .. x + w - 1 as the toolkit's DrawRectangle does.
void DrawOutline(wxImage& image, const DrawRect& r, Rgb colour) {
  long left = std::min(r.x, r.x1), right = std::max(r.x, r.x1) - 1;
  long top = std::min(r.y, r.y1), bottom = std::max(r.y, r.y1) - 1;
  if (right < left) right = left;
  if (bottom < top) bottom = top;
  // Clip to the picture first so a huge rectangle costs only its visible part.
  const long w = image.GetWidth(), h = image.GetHeight();
  for (long x = std::max(left, -1L); x <= std::min(right, w); ++x) {
    Plot(image, x, top, colour);
    Plot(image, x, bottom, colour);
  }
  for (long y = std::max(top, -1L); y <= std::min(bottom, h); ++y) {
    Plot(image, left, y, colour);
    Plot(image, right, y, colour);
  }
}

void DrawLabel(wxImage& image, long x, long y, const std::string& text) {
  for (char ch : text) {
    const char* rows = GlyphRows(ch);
    for (int row = 0; row < 5; ++row) {
      for (int col = 0; col < 3; ++col) {
        if (rows[row * 3 + col] == '1') Plot(image, x + col, y + row, kBlack);
      }
    }
    x += 4;
    if (x >= image.GetWidth()) break;
  }
}

void DrawTable(wxImage& image, const std::vector<DrawRect>& rects, Rgb colour, bool second) {
  for (const DrawRect& r : rects) {
    DrawOutline(image, r, colour);
    if (r.showtext) {
      DrawLabel(image, r.x + 1, r.y + 1, std::to_string(r.order) + ":" + r.str);
    } else {
      DrawLabel(image, second ? (r.x + r.x1) / 2 : r.x + 1, r.y + 1, std::to_string(r.order));
    }
  }
}

// Pushes field `key` of the table on top of the stack. Raw access: no
// metamethod of the script runs while the rectangles are being collected.
void PushRawField(lua_State* L, const char* key) {
  lua_pushstring(L, key);
  lua_rawget(L, -2);
}

// An integer field of the table on top of the stack; `fallback` when the
// field is missing or no number.
long IntegerField(lua_State* L, const char* key, long fallback) {
  PushRawField(L, key);
  const long value = lua_isnumber(L, -1) ? static_cast<long>(lua_tointeger(L, -1)) : fallback;
  lua_pop(L, 1);
  return value;
}

// Reads the rectangles of the table at `index`. Elements that are not tables
// are skipped; a missing x, y, x1 or y1 keeps the previous rectangle's value
// (0 before the first).
std::vector<DrawRect> ReadRects(lua_State* L, int index) {
  std::vector<DrawRect> rects;
  DrawRect previous;
  const int count = static_cast<int>(lua_objlen(L, index));
  for (int i = 1; i <= count; ++i) {
    lua_rawgeti(L, index, i);
    if (lua_istable(L, -1)) {
      DrawRect r;
      r.x = IntegerField(L, "x", previous.x);
      r.y = IntegerField(L, "y", previous.y);
      r.x1 = IntegerField(L, "x1", previous.x1);
      r.y1 = IntegerField(L, "y1", previous.y1);
      r.order = IntegerField(L, "order", -1);
      PushRawField(L, "str");
      if (lua_isstring(L, -1)) {
        size_t len = 0;
        const char* s = lua_tolstring(L, -1, &len);
        r.str.assign(s, len);
      }
      lua_pop(L, 1);
      PushRawField(L, "showtext");
      r.showtext = lua_toboolean(L, -1) != 0;
      lua_pop(L, 1);
      rects.push_back(r);
      previous = r;
    }
    lua_pop(L, 1);
  }
  return rects;
}

// The part of a script-given name after its last folder separator ('/' or
// '\\') and before any NUL byte: the picture always lands in the work
// folder itself, whatever "../" a script puts into the name.
wxString PlainFileName(const char* name, size_t len) {
  std::string bytes(name, len);
  bytes = bytes.substr(0, bytes.find('\0'));
  const size_t separator = bytes.find_last_of("/\\");
  if (separator != std::string::npos) bytes.erase(0, separator + 1);
  return DecodeUtf8Lenient(bytes.data(), bytes.size());
}

}  // namespace

int EbookDbgDrawRectangles(lua_State* L) {
  CJob* job = CheckEbook(L);
  size_t nameLen = 0;
  const char* name = luaL_checklstring(L, 2, &nameLen);
  const lua_Integer width = luaL_checkinteger(L, 3);
  const lua_Integer height = luaL_checkinteger(L, 4);
  luaL_argcheck(L, width > 0 && width <= kMaxSide, 3, "width out of range");
  luaL_argcheck(L, height > 0 && height <= kMaxSide, 4, "height out of range");
  luaL_argcheck(L, width * height <= kMaxPixels, 4, "picture too large");
  luaL_checktype(L, 5, LUA_TTABLE);
  const bool hasSecond = lua_istable(L, 6);
  const std::vector<DrawRect> first = ReadRects(L, 5);
  const std::vector<DrawRect> second = hasSecond ? ReadRects(L, 6) : std::vector<DrawRect>();

  const IEbookImpl* writer = job->m_writer.Get();
  const wxString workDir = writer ? writer->GetWorkDir() : wxString();
  if (workDir.empty()) {
    WriteDebugOutput("dbg_draw_rectangles: the job has no work folder\n");
    return 0;
  }
  const wxString path = workDir + PlainFileName(name, nameLen) + ".jpg";
  std::string error;
  bool saved = false;
  RunGuarded(
      [&] {
        EnsureImageHandlers();
        wxImage image(static_cast<int>(width), static_cast<int>(height), false);
        image.SetRGB(wxRect(0, 0, image.GetWidth(), image.GetHeight()), 255, 255, 255);
        DrawTable(image, first, kBlack, false);
        DrawTable(image, second, kRed, true);
        wxLogNull quiet;  // a failure is reported below, not in a dialog
        saved = image.SaveFile(path, wxBITMAP_TYPE_JPEG);
      },
      &error);
  // A debugging aid that fails must not fail the book; the developer reads
  // the debugger output.
  if (!saved) WriteDebugOutput("dbg_draw_rectangles: could not save " + path + "\n");
  return 0;
}

int EbookRenderPages(lua_State* L) {
  CJob* job = CheckEbook(L);
  luaL_checktype(L, 2, LUA_TTABLE);
  std::vector<int> pages;
  const int count = static_cast<int>(lua_objlen(L, 2));
  for (int i = 1; i <= count; ++i) {
    lua_rawgeti(L, 2, i);
    const lua_Integer page = lua_isnumber(L, -1) ? lua_tointeger(L, -1) : 0;
    if (page >= 1 && page <= INT_MAX) pages.push_back(static_cast<int>(page));
    lua_pop(L, 1);
  }
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  bool started = false;
  std::string error;
  if (!RunGuarded(
          [&] {
            // Pages asked by an earlier call go on rendering; these join them
            // (and the run the job may have started already takes them).
            CPageRenders* renders = job->PageRenders();
            started = renders && renders->Add(pages);
          },
          &error)) {
    LogReadFailure(*job, "render_pages", error);
  }
  if (!started && !pages.empty()) {
    lua_pushnil(L);
    return 1;
  }
  lua_pushinteger(L, started ? static_cast<lua_Integer>(pages.size()) : 0);
  return 1;
}

namespace {

// The book is written all the same, its figures on those pages left to the
// script (which keeps their labels as text), but the user learns why they
// are no pictures: most often the PDF was moved or removed after the import.
void LogUnrenderedPages(CJob& job, const std::vector<int>& pages) {
  wxString list;
  for (int page : pages) list += (list.empty() ? "" : ", ") + wxString::Format("%d", page);
  const wxString missing = wxFileExists(job.m_pdfPath) ? "" : " (the file is missing)";
  job.WriteLog(wxString(pages.size() == 1 ? "FIGURE WARNING:page " : "FIGURE WARNING:pages ") +
               list + " of " + job.m_pdfPath + missing +
               " could not be rendered: the figures on them stay text in the book\n");
}

}  // namespace

int EbookCropPageRegions(lua_State* L) {
  CJob* job = CheckEbook(L);
  luaL_checktype(L, 2, LUA_TTABLE);
  // An element that is no table, or lacks its page or name, stays a crop
  // with page 0: it is reported as not written.
  std::vector<PageCrop> crops;
  const int count = static_cast<int>(lua_objlen(L, 2));
  for (int i = 1; i <= count; ++i) {
    PageCrop crop;
    lua_rawgeti(L, 2, i);
    if (lua_istable(L, -1)) {
      crop.page = static_cast<int>(IntegerField(L, "page", 0));
      crop.x = IntegerField(L, "x", 0);
      crop.y = IntegerField(L, "y", 0);
      crop.w = IntegerField(L, "w", 0);
      crop.h = IntegerField(L, "h", 0);
      PushRawField(L, "filename");
      size_t len = 0;
      const char* name = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &len) : nullptr;
      // A name that reaches into a folder is refused, not shortened: two
      // figures must not end up in one file.
      if (name) crop.fileName = DecodeUtf8Lenient(name, len);
      if (crop.fileName != PlainFileName(name ? name : "", len)) crop.fileName.clear();
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    crops.push_back(crop);
  }

  const IEbookImpl* writer = job->m_writer.Get();
  const wxString workDir = writer ? writer->GetWorkDir() : wxString();
  if (workDir.empty() || job->m_importCommand.IsEmpty()) {
    lua_pushnil(L);
    return 1;
  }
  // Each page is decoded whole to cut its figures, a few MiB at a time, and
  // the script calls this once it has read every page, when its heap holds
  // the most garbage: that goes first, and what the heaps then hold free
  // goes back to the system, so that the pages do not come on top of it.
  lua_gc(L, LUA_GCCOLLECT, 0);
  ReturnFreeHeapMemory();
  std::vector<bool> written;
  std::vector<int> unrendered;
  std::string error;
  if (!RunGuarded(
          [&] {
            if (const CPageRenders* ahead = job->m_pageRenders.get()) {
              std::vector<int> cut;
              for (const PageCrop& crop : crops) cut.push_back(crop.page);
              std::sort(cut.begin(), cut.end());
              job->CountFigurePagesAhead(ahead->Pages(), cut);
            }
            // The pages render_pages started on are waited for, not made
            // again, and their runs end here.
            written = CropRenderedPages(job->m_importCommand, workDir + "pages",
                                        writer->GetImagesDir(), crops, job->m_pageRenders.get(),
                                        nullptr, &unrendered);
            job->m_pageRenders.reset();
            if (!unrendered.empty()) LogUnrenderedPages(*job, unrendered);
            // The cut figures are deflated for the book while main goes on.
            if (auto* ebook = dynamic_cast<CEbook*>(job->m_writer.Get())) ebook->ImagesAdded();
          },
          &error)) {
    LogReadFailure(*job, "crop_page_regions", error);
    lua_pushnil(L);
    return 1;
  }
  lua_createtable(L, static_cast<int>(written.size()), 0);
  for (size_t i = 0; i < written.size(); ++i) {
    lua_pushboolean(L, written[i] ? 1 : 0);
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
  return 1;
}
