#include "pdf_parser_dev.h"

#include <GfxFont.h>
#include <GfxState.h>
#include <UTF.h>
#include <XRef.h>
#include <goo/gmem.h>
#include <splash/Splash.h>
#include <splash/SplashBitmap.h>
#include <splash/SplashFont.h>
#include <splash/SplashGlyphBitmap.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "extraction_writer.h"
#include "glyph_names.h"
#include "glyph_text.h"
#include "paper_composite.h"
#include "sqlite_database.h"
#include "text_geometry.h"

namespace {

SplashColor kPaperWhite = {255, 255, 255};

// Batches are written when they hold more than this many records at the end of
// a page (and always after the last page).
constexpr size_t kBatchLimit = 8192;

// Quarter-pixel glyph phases, as the rasteriser positions glyphs.
constexpr int kGlyphFraction = 4;

int ColorComponent(GfxColorComp c) { return std::clamp(static_cast<int>(c) >> 8, 0, 255); }

}  // namespace

PDFParserDev::PDFParserDev() : SplashOutputDev(splashModeRGB8, 1, false, kPaperWhite, true) {
  // Glyph capture relies on one coverage byte per pixel; the renderer's
  // configuration must not turn this off.
  setFontAntialias(true);
  setVectorAntialias(true);
}

PDFParserDev::~PDFParserDev() {
  if (db_ && db_->isOpen()) {
    try {
      db_->close();
    } catch (const SqliteError&) {
      // Closing cannot be reported from a destructor; the file stays as is.
    }
  }
}

void PDFParserDev::setOutputMode(const wxString& mode) {
  if (mode == "database") {
    mode_ = kModeDatabase;
  } else if (mode == "image") {
    mode_ = kModeImage;
  }
}

void PDFParserDev::setOutputDirs(const wxString& folder, wxChar separator) {
  output_dir_ = folder;
  if (output_dir_.empty() || output_dir_.Last() != separator) {
    output_dir_ += separator;
  }
  images_dir_ = output_dir_ + "images" + separator;
  // The result is not looked at: a folder that cannot be made shows up when a
  // region image cannot be written.
  mkdir(images_dir_.utf8_str(), 0700);
}

bool PDFParserDev::openDatabase(const wxString& path, wxString* error, const wxString& shown_as) {
  db_path_ = shown_as.empty() ? path : shown_as;
  if (db_ || mode_ != kModeDatabase) {
    return true;
  }
  auto db = std::make_unique<SqliteDatabase>();
  try {
    db->open(path);
    // Opening is lazy in SQLite: a file that is not a database only fails at
    // the first read, so read the schema once here.
    db->scalar("select count(*) from sqlite_master;");
  } catch (const SqliteError& e) {
    if (error) {
      *error = e.message();
    }
    return false;
  }
  db_ = std::move(db);
  return true;
}

void PDFParserDev::reportFailure(const wxString& message) {
  write_failed_ = true;
  fprintf(stderr, "sheetmine: cannot write to %s: %s\n",
          static_cast<const char*>(db_path_.utf8_str()),
          static_cast<const char*>(message.utf8_str()));
}

void PDFParserDev::flushBatches(bool force) {
  ExtractionWriter writer(db_.get());
  if (!raw_chars_.empty() && (raw_chars_.size() > kBatchLimit || force)) {
    if (writer.writeRawChars(raw_chars_, &next_raw_id_)) {
      raw_chars_.clear();
    } else {
      reportFailure(writer.lastError());
    }
  }
  // Regions are cut from the current page bitmap, so they are written after
  // every page and cannot wait for a later attempt.
  if (!regions_.empty()) {
    SplashBitmap* bitmap = getBitmap();
    RgbBitmapView view;
    if (bitmap) {
      view = {bitmap->getDataPtr(), bitmap->getWidth(), bitmap->getHeight(), bitmap->getRowSize(),
              scale_};
    }
    if (!writer.writeImages(regions_, page_, view, images_dir_, &next_image_number_)) {
      reportFailure(writer.lastError());
    }
    regions_.clear();
  }
  if (!glyphs_.empty() && (glyphs_.size() > kBatchLimit || force)) {
    if (writer.writeGlyphs(glyphs_)) {
      glyphs_.clear();
    } else {
      reportFailure(writer.lastError());
    }
  }
}

bool PDFParserDev::endDocument() {
  if (!databaseMode()) return true;
  // A document whose stated page count exceeds its real pages never reaches
  // its last page: whatever is still buffered is written here.
  flushBatches(true);
  ExtractionWriter writer(db_.get());
  if (!writer.writeFontsAndChars(fonts_, chars_)) {
    reportFailure(writer.lastError());
  } else if (!writer.writeColors(colors_)) {
    reportFailure(writer.lastError());
  }
  return !write_failed_;
}

//----- pages

void PDFParserDev::startPage(int pageNum, GfxState* state, XRef* xref) {
  page_ = pageNum;
  xref_ = xref;
  // A broken page box can be larger than an int holds (or not a number).
  auto whole = [](double pixels) {
    return pixels > 0 ? static_cast<int>(std::min(pixels, double(INT_MAX))) : 0;
  };
  page_width_ = state ? whole(state->getPageWidth() * scale_) : 0;
  page_height_ = state ? whole(state->getPageHeight() * scale_) : 0;
  font_pending_ = true;
  untracked_depth_ = 0;
  group_is_soft_mask_.clear();
  if (state) tracker_.setResolution(state->getVDPI());
  SplashOutputDev::startPage(pageNum, state, xref);
  bitmap_width_ = getBitmapWidth();
  bitmap_height_ = getBitmapHeight();
  // When the memory for the page's bitmap cannot be had, the base class
  // falls back to a bitmap of 1 x 1 pixels.
  page_bitmap_complete_ = !state || bitmap_width_ > 1 || bitmap_height_ > 1 ||
                          (state->getPageWidth() < 1.5 && state->getPageHeight() < 1.5);
}

void PDFParserDev::endPage() {
  harvestRegion();
  if (!databaseMode()) {
    SplashOutputDev::endPage();  // the page image: the whole page on paper
    return;
  }
  // Only the region images are cut out of the page bitmap: their pixels alone
  // are laid over the paper, as the base class would lay the whole page.
  if (SplashBitmap* bitmap = getBitmap()) {
    for (const DrawnRegion& r : regions_) {
      if (!CompositeOverPaper(bitmap, kPaperWhite, PixelBox{r.xMin, r.yMin, r.xMax, r.yMax})) {
        SplashOutputDev::endPage();
        break;
      }
    }
  }
  flushBatches(page_ == last_page_);
}

void PDFParserDev::restoreState(GfxState* state) {
  SplashOutputDev::restoreState(state);
  font_pending_ = true;
}

void PDFParserDev::updateAll(GfxState* state) {
  SplashOutputDev::updateAll(state);
  font_pending_ = true;
}

//----- text

void PDFParserDev::updateFont(GfxState* state) {
  const std::shared_ptr<GfxFont>& font = state->getFont();
  if (font) {
    font_num_ = fontNumber(*font);
    font_size_ = TruncateFontSize(state->getTransformedFontSize() * scale_);
    if (databaseMode()) {
      FontKey key(font_num_, font_size_);
      if (fonts_.find(key) == fonts_.end()) {
        FontRecord record;
        const std::optional<std::string>& name = font->getName();
        record.name =
            name ? *name : std::string(wxString::Format("Unknown%d", font_num_).utf8_str());
        record.bold = (font->getFlags() & fontBold) != 0;
        record.italic =
            (font->getFlags() & fontItalic) != 0 || IsSlanted(state->getTextMat(), state->getCTM());
        fonts_.emplace(key, std::move(record));
      }
    }
  }
  SplashOutputDev::updateFont(state);
  font_pending_ = true;
}

void PDFParserDev::beginStringOp(GfxState*) { char_flag_ = 1; }

void PDFParserDev::beginString(GfxState* state, const GooString*) {
  if (!databaseMode()) return;
  double x, y;
  state->transform(state->getCurX(), state->getCurY(), &x, &y);
  y *= scale_;
  double ascent = 0, descent = 0;
  if (const std::shared_ptr<GfxFont>& font = state->getFont()) {
    ascent = font->getAscent();
    descent = font->getDescent();
  }
  string_baseline_ = y;
  string_top_ = y - font_size_ * ascent;
  string_height_ = (ascent - descent) * font_size_;
  if (string_height_ == 0) string_height_ = 1;
  string_count_ = 0;
  string_font_num_ = font_num_;
  GfxRGB rgb;
  state->getFillRGB(&rgb);
  color_ = (ColorComponent(rgb.r) << 16) | (ColorComponent(rgb.g) << 8) | ColorComponent(rgb.b);
  std::copy(state->getCTM(), state->getCTM() + 6, string_ctm_);
}

void PDFParserDev::endString(GfxState*) {
  if (!databaseMode() || string_count_ == 0) return;
  char_flag_ = 2;
  auto font = fonts_.find(FontKey(string_font_num_, font_size_));
  if (font != fonts_.end()) font->second.count += string_count_;
  colors_[color_] += string_count_;
  string_count_ = 0;
}

void PDFParserDev::drawChar(GfxState* state, double x, double y, double dx, double dy,
                            double originX, double originY, CharCode code, int nBytes,
                            const Unicode* u, int uLen) {
  if (type3_.active || !databaseMode()) {
    // Image mode, or text inside a Type 3 glyph procedure being captured.
    SplashOutputDev::drawChar(state, x, y, dx, dy, originX, originY, code, nBytes, u, uLen);
    return;
  }
  harvestRegion();
  x -= originX;
  y -= originY;
  double tx, ty;
  state->transform(x, y, &tx, &ty);
  double cx, cy;
  state->textTransformDelta(state->getCharSpace() * state->getHorizScaling(), 0, &cx, &cy);
  double wx, wy;
  state->transformDelta(dx - cx, dy - cy, &wx, &wy);
  recordChar(state, x, y, tx * scale_, wx * scale_, code, u, uLen, GlyphSource::kRasterFont);
}

namespace {

// The text of a glyph whose mapping yields more than one character (the
// ligatures fi, fl, ffi of most typeset books), as UTF-8; empty otherwise.
// Only the first character fits the character columns, so the whole text is
// offered as the character's replacement: without it every "fi" of a book
// would read as "f". Values that are no Unicode scalar are left out.
std::string LigatureText(const Unicode* u, int uLen) {
  if (uLen < 2) return std::string();
  wxString text;
  for (int i = 0; i < uLen; ++i) {
    if (u[i] < 32 || u[i] > 0x10FFFF || (u[i] >= 0xD800 && u[i] <= 0xDFFF)) continue;
    text += wxUniChar(static_cast<unsigned>(u[i]));
  }
  if (text.length() < 2) return std::string();
  return std::string(text.utf8_str());
}

std::string Utf8(const std::u32string& text) {
  wxString wide;
  for (char32_t c : text) wide += wxUniChar(static_cast<unsigned>(c));
  return std::string(wide.utf8_str());
}

}  // namespace

void PDFParserDev::beginMarkedContent(const char*, Dict* properties) {
  MarkedContent entry;
  if (properties) {
    const Object actual = properties->lookup("ActualText");
    if (actual.isString()) {
      entry.has_text = true;
      Unicode* ucs4 = nullptr;
      const int length = TextStringToUCS4(actual.getString()->toStr(), &ucs4);
      wxString text;
      for (int i = 0; i < length; ++i) {
        if (ucs4[i] < 32 || ucs4[i] > 0x10FFFF || (ucs4[i] >= 0xD800 && ucs4[i] <= 0xDFFF)) {
          continue;
        }
        text += wxUniChar(static_cast<unsigned>(ucs4[i]));
      }
      gfree(ucs4);
      entry.text = std::string(text.utf8_str());
    }
  }
  marked_content_.push_back(std::move(entry));
}

void PDFParserDev::endMarkedContent(GfxState*) {
  // poppler reports the end of a sequence whose properties are named in
  // the resources without having reported its beginning: never pop more
  // than was pushed.
  if (!marked_content_.empty()) marked_content_.pop_back();
}

namespace {

// A glyph has no text of its own when the font maps it to nothing or to the
// replacement character.
bool HasOwnText(const Unicode* u, int uLen) { return uLen > 0 && !(uLen == 1 && u[0] == 0xFFFD); }

}  // namespace

bool PDFParserDev::recordChar(GfxState* state, double x, double y, double tx, double w,
                              CharCode code, const Unicode* u, int uLen, GlyphSource source) {
  const Unicode u0 = uLen > 0 ? u[0] : static_cast<Unicode>(code);
  if ((state->getRender() & 3) == 3) return false;  // invisible
  // The string's top, not the character's own y, decides vertically.
  if (tx < 0 || string_top_ < 0 || tx > page_width_ || string_top_ > page_height_) return false;
  if (u0 != 32 && !captureGlyph(state, x, y, code, u0, false, source)) return false;

  // The text of an /ActualText span for a glyph that has none: the span's
  // first such glyph carries the whole text, the others an empty one. A
  // character row holds one replacement per glyph, so a glyph met in two
  // spans keeps the text of the first (the row is made once).
  MarkedContent* span = nullptr;
  if (!HasOwnText(u, uLen)) {
    for (auto m = marked_content_.rbegin(); m != marked_content_.rend(); ++m) {
      if (m->has_text) {
        span = &*m;
        break;
      }
    }
  }
  std::string span_text;
  if (span) {
    if (!span->text_given) span_text = span->text;
    span->text_given = true;
  }
  // A code of no script is a wrong letter; the glyph's name may spell the
  // letters it stands for. So is the code itself where a font without a
  // ToUnicode map names the glyph by a name the renderer does not know (it
  // passes the code through: a TeX symbol font's angle bracket at 0x68 read
  // "h").
  const std::u32string* spelled = nullptr;
  const bool passed_through = u0 == code && (uLen == 0 || uLen == 1) && state->getFont() &&
                              !state->getFont()->hasToUnicodeCMap();
  if (!span && (IsFromNoScript(u0) || passed_through)) {
    spelled = &spelledName(state, code);
    if (spelled->empty() || *spelled == std::u32string(1, static_cast<char32_t>(u0))) {
      spelled = nullptr;
    }
  }

  RawCharRecord r;
  r.charcode = static_cast<uint16_t>(code);
  r.font_num = font_num_;
  r.unicode = spelled ? (*spelled)[0] : u0;
  r.flag = char_flag_;
  char_flag_ = 0;
  r.x = tx;
  r.y = string_top_;
  r.w = w;
  r.h = string_height_;
  r.page = page_;
  r.font_size = font_size_;
  r.color = color_;
  r.baseline = string_baseline_;
  raw_chars_.push_back(r);
  ++string_count_;

  CharKey key(static_cast<uint16_t>(code), font_num_);
  auto it = chars_.find(key);
  if (it != chars_.end()) {
    if (it->second.sizes.count(font_size_) == 0 &&
        captureGlyph(state, x, y, code, u0, true, source)) {
      it->second.sizes.insert(font_size_);
    }
  } else if (captureGlyph(state, x, y, code, u0, true, source)) {
    CharEntry entry;
    entry.unicode = static_cast<uint16_t>(u0);
    entry.replacement = LigatureText(u, uLen);
    if (!entry.replacement.empty()) entry.flag = 1;  // replace by the whole text
    if (span) {
      entry.replacement = span_text;
      entry.flag = 1;
    } else if (spelled) {
      entry.unicode = static_cast<uint16_t>((*spelled)[0]);
      entry.replacement = spelled->size() > 1 ? Utf8(*spelled) : std::string();
      entry.flag = entry.replacement.empty() ? 0 : 1;
    }
    entry.x = tx;
    entry.y = string_top_;
    entry.w = w;
    entry.h = string_height_;
    entry.page = page_;
    entry.sizes.insert(font_size_);
    chars_.emplace(key, std::move(entry));
  }
  return true;
}

int PDFParserDev::fontNumber(const GfxFont& font) {
  if (IsFontObject(font)) return font.getID()->num;
  // The renderer's numbers for listed fonts are list places or hashes,
  // which can equal a real font's. Theirs start past the file's objects and
  // past 2^23, the most objects a conforming file has, so that they stay
  // clear of an object found later by a repair of the file's table.
  if (listed_font_nums_.empty()) {
    first_listed_font_num_ = std::max(1 << 23, xref_ ? xref_->getNumObjects() : 0);
  }
  const std::pair<int, int> made_up(font.getID()->num, font.getID()->gen);
  auto it = listed_font_nums_.find(made_up);
  if (it == listed_font_nums_.end()) {
    const int next = first_listed_font_num_ + static_cast<int>(listed_font_nums_.size());
    it = listed_font_nums_.emplace(made_up, next).first;
  }
  return it->second;
}

const std::u32string& PDFParserDev::spelledName(GfxState* state, CharCode code) {
  const auto key = std::make_pair(font_num_, code);
  auto it = spelled_names_.find(key);
  if (it == spelled_names_.end()) {
    const std::string& name = glyph_names_.nameOf(state->getFont().get(), font_num_, xref_, code);
    it = spelled_names_.emplace(key, name.empty() ? std::u32string() : SpellGlyphName(name)).first;
  }
  return it->second;
}

// poppler exports no type information for SplashFont, which the vptr check of
// the undefined-behaviour sanitizer would need for the virtual call.
__attribute__((no_sanitize("vptr"))) bool PDFParserDev::captureGlyph(GfxState* state, double x,
                                                                     double y, CharCode code,
                                                                     Unicode u0, bool record,
                                                                     GlyphSource source) {
  int render = state->getRender();
  if ((render & 3) == 3) return false;
  if (u0 == 32) return true;  // a space never needs a glyph
  if (source == GlyphSource::kType3) {
    if (!type3GlyphDrawable(state, code)) return false;
    // The glyph is painted by the base class after this returns; the
    // capture is finished in finishType3Capture.
    if (record) type3_capture_wanted_ = true;
    return true;
  }
  if (render & 1) return false;  // stroke only
  if (state->getFillColorSpace()->isNonMarking()) return false;
  double xt, yt;
  state->transform(x, y, &xt, &yt);
  if (!std::isfinite(xt) || !std::isfinite(yt) || std::fabs(xt) > 1e8 || std::fabs(yt) > 1e8) {
    return false;
  }
  int x0 = static_cast<int>(std::floor(xt));
  int y0 = static_cast<int>(std::floor(yt));
  int xFrac = static_cast<int>(std::floor((xt - x0) * kGlyphFraction));
  int yFrac = static_cast<int>(std::floor((yt - y0) * kGlyphFraction));
  // A glyph met before is answered without the rasteriser, whose font is
  // then left as it is (it is brought up to date when a glyph needs it).
  // The rasteriser's fonts place glyphs at quarter pixels across only: the
  // vertical phase is dropped before the glyph is made, so it is no part of
  // the answer, and keying on it would ask for the same glyph four times.
  uint64_t test_key = 0;
  if (!record) {
    test_key = glyph_tests_.key(state, code, xFrac, 0);
    const int known = test_key != 0 ? glyph_tests_.find(test_key) : -1;
    if (known >= 0) return known == 1;
  }
  if (font_pending_) {
    doUpdateFont(state);
    font_pending_ = false;
    ++font_updates_;
  }
  SplashFont* font = getCurrentFont();
  if (!font) {
    glyph_tests_.store(test_key, false);
    return false;
  }
  SplashGlyphBitmap glyph{};
  SplashClipResult clip_result = splashClipAllInside;
  Splash* splash = getSplash();
  if (!splash) return false;
  ++glyph_renders_;
  if (!font->getGlyph(static_cast<int>(code), xFrac, yFrac, &glyph, x0, y0, splash->getClip(),
                      &clip_result)) {
    glyph_tests_.store(test_key, false);
    return false;
  }
  if (!glyph.data && clip_result == splashClipAllOutside) {
    // A glyph wholly outside the current clip comes back as success with its
    // bitmap unset. The capture does not depend on the clip: ask again under
    // a clip that contains everything.
    splash->saveState();
    splash->clipResetToRect(-1e9, -1e9, 1e9, 1e9);
    glyph = SplashGlyphBitmap{};
    ++glyph_renders_;
    bool ok = font->getGlyph(static_cast<int>(code), xFrac, yFrac, &glyph, x0, y0,
                             splash->getClip(), &clip_result);
    splash->restoreState();
    if (!ok) {
      glyph_tests_.store(test_key, false);
      return false;
    }
  }
  bool result = true;
  if (glyph.w < 1 || glyph.h < 1 || !glyph.data) {
    result = record;  // an empty glyph: not drawable, yet nothing to record
  } else if (record) {
    GlyphRecord g;
    g.charcode = code;
    g.font_num = font_num_;
    g.font_size = font_size_;
    g.color = color_;
    g.w = glyph.w;
    g.h = glyph.h;
    g.data = EncodeGlyphText(GlyphCoverage(glyph.data, glyph.w, glyph.h, glyph.aa));
    glyphs_.push_back(std::move(g));
  }
  if (glyph.freeData) gfree(glyph.data);
  glyph_tests_.store(test_key, result);
  return result;
}

//----- Type 3 text

bool PDFParserDev::type3GlyphDrawable(GfxState* state, CharCode code) {
  const std::shared_ptr<GfxFont>& font = state->getFont();
  if (!font || font->getType() != fontType3) return false;
  if (state->getRender() & 1) return false;
  if (state->getFillColorSpace()->isNonMarking()) return false;
  Object proc = static_cast<Gfx8BitFont*>(font.get())->getCharProc(static_cast<int>(code & 0xff));
  return proc.isStream();
}

bool PDFParserDev::beginType3Char(GfxState* state, double x, double y, double dx, double dy,
                                  CharCode code, const Unicode* u, int uLen) {
  if (!databaseMode() || type3_.active) {
    return SplashOutputDev::beginType3Char(state, x, y, dx, dy, code, u, uLen);
  }
  harvestRegion();
  const std::shared_ptr<GfxFont>& font = state->getFont();
  if (!font || font->getType() != fontType3) return true;
  // The renderer has replaced the CTM by the glyph's own matrix, whose
  // translation is the glyph origin on the page; the advance is measured with
  // the CTM the string began with.
  const double* glyph_ctm = state->getCTM();
  double tx = glyph_ctm[4];
  double advance =
      static_cast<Gfx8BitFont*>(font.get())->getWidth(code & 0xff) * state->getFontSize();
  if (code == 32) advance += state->getWordSpace();
  advance *= state->getHorizScaling();
  double ux, uy;
  state->textTransformDelta(advance, 0, &ux, &uy);
  double w = string_ctm_[0] * ux + string_ctm_[2] * uy;
  tx *= scale_;
  w *= scale_;

  type3_capture_wanted_ = false;
  recordChar(state, x, y, tx, w, code, u, uLen, GlyphSource::kType3);
  if (!type3_capture_wanted_) return true;  // nothing to paint in database mode
  type3_capture_wanted_ = false;
  type3_.glyph = GlyphRecord();
  type3_.glyph.charcode = code;
  type3_.glyph.font_num = font_num_;
  type3_.glyph.font_size = font_size_;
  type3_.glyph.color = color_;
  startType3Capture(state);
  if (!type3_.active) return true;
  if (SplashOutputDev::beginType3Char(state, x, y, dx, dy, code, u, uLen)) {
    finishType3Capture();  // drawn from the base class's glyph cache
    return true;
  }
  return false;  // the renderer runs the glyph procedure; endType3Char finishes
}

void PDFParserDev::endType3Char(GfxState* state) {
  SplashOutputDev::endType3Char(state);
  if (type3_.active) finishType3Capture();
}

void PDFParserDev::startType3Capture(GfxState* state) {
  SplashBitmap* bitmap = getBitmap();
  // Inside a transparency group the current bitmap is the group's, not the
  // page's; such glyphs are recorded without a glyph image.
  if (!bitmap || bitmap->getDataPtr() == nullptr || !group_is_soft_mask_.empty()) return;
  // The patch covers the font's box and, since many Type 3 fonts give an
  // empty box, two font sizes around the origin.
  const double* m = state->getCTM();
  const double* bbox = state->getFont()->getFontBBox();
  const double* fm = state->getFont()->getFontMatrix();
  double xs[6], ys[6];
  int n = 0;
  double corners[4][2] = {
      {bbox[0], bbox[1]}, {bbox[0], bbox[3]}, {bbox[2], bbox[1]}, {bbox[2], bbox[3]}};
  for (auto& c : corners) {
    // Glyph space -> text space (font matrix) -> device (glyph CTM).
    double gx = fm[0] * c[0] + fm[2] * c[1] + fm[4];
    double gy = fm[1] * c[0] + fm[3] * c[1] + fm[5];
    xs[n] = m[0] * gx + m[2] * gy + m[4];
    ys[n] = m[1] * gx + m[3] * gy + m[5];
    ++n;
  }
  double reach = 2.0 * std::max(1, font_size_);
  xs[n] = m[4] - reach;
  ys[n] = m[5] - reach;
  ++n;
  xs[n] = m[4] + reach;
  ys[n] = m[5] + reach;
  ++n;
  double x0 = *std::min_element(xs, xs + n) - 2, x1 = *std::max_element(xs, xs + n) + 2;
  double y0 = *std::min_element(ys, ys + n) - 2, y1 = *std::max_element(ys, ys + n) + 2;
  // A glyph larger than this is not a character worth a glyph image.
  constexpr double kMaxPatch = 2048;
  if (x1 - x0 > kMaxPatch || y1 - y0 > kMaxPatch) return;
  PixelBox patch =
      PixelBoxOf(x0, y0, x1, y1, -1e9, -1e9, 1e9, 1e9, bitmap->getWidth(), bitmap->getHeight());
  if (patch.empty()) return;

  type3_.bitmap = bitmap;
  type3_.patch = patch;
  int w = patch.x1 - patch.x0 + 1;
  int h = patch.y1 - patch.y0 + 1;
  type3_.saved.resize(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = bitmap->getDataPtr() + static_cast<size_t>(patch.y0 + y) * bitmap->getRowSize() +
                   static_cast<size_t>(patch.x0) * 3;
    std::copy(row, row + w * 3, type3_.saved.begin() + static_cast<size_t>(y) * w * 3);
    std::fill(row, row + w * 3, 255);
  }
  // Paint in black on white, so coverage can be read straight off the pixels.
  // The renderer restores the graphics state after the character.
  state->setFillColorSpace(new GfxDeviceGrayColorSpace());
  GfxColor black;
  black.c[0] = 0;
  state->setFillColor(&black);
  updateFillColorSpace(state);
  updateFillColor(state);
  type3_.active = true;
  ++untracked_depth_;
}

void PDFParserDev::finishType3Capture() {
  type3_.active = false;
  --untracked_depth_;
  SplashBitmap* bitmap = type3_.bitmap;
  const PixelBox& p = type3_.patch;
  int w = p.x1 - p.x0 + 1;
  int h = p.y1 - p.y0 + 1;
  std::vector<uint8_t> coverage(static_cast<size_t>(w) * h);
  int gx0 = w, gy0 = h, gx1 = -1, gy1 = -1;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = bitmap->getDataPtr() + static_cast<size_t>(p.y0 + y) * bitmap->getRowSize() +
                   static_cast<size_t>(p.x0) * 3;
    for (int x = 0; x < w; ++x) {
      uint8_t c = 255 - std::min({row[x * 3], row[x * 3 + 1], row[x * 3 + 2]});
      coverage[static_cast<size_t>(y) * w + x] = c;
      if (c) {
        gx0 = std::min(gx0, x);
        gx1 = std::max(gx1, x);
        gy0 = std::min(gy0, y);
        gy1 = std::max(gy1, y);
      }
    }
    std::copy(type3_.saved.begin() + static_cast<size_t>(y) * w * 3,
              type3_.saved.begin() + static_cast<size_t>(y + 1) * w * 3, row);
  }
  if (gx1 < 0) return;  // an empty glyph: nothing to record
  GlyphRecord& g = type3_.glyph;
  g.w = gx1 - gx0 + 1;
  g.h = gy1 - gy0 + 1;
  std::vector<uint8_t> trimmed(static_cast<size_t>(g.w) * g.h);
  for (int y = 0; y < g.h; ++y) {
    std::copy(coverage.begin() + static_cast<size_t>(gy0 + y) * w + gx0,
              coverage.begin() + static_cast<size_t>(gy0 + y) * w + gx0 + g.w,
              trimmed.begin() + static_cast<size_t>(y) * g.w);
  }
  g.data = EncodeGlyphText(trimmed);
  glyphs_.push_back(std::move(g));
}
