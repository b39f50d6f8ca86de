// PDFParserDev: sheetmine's output device. The renderer interprets each page
// and calls the device; the base class SplashOutputDev rasterises the page into
// an RGB8 bitmap (rows top-down, paper white).
//
// Database mode: text is not painted. Every visible character is recorded with
// its position, font, size and colour (t_raw_chars), one glyph bitmap is
// captured per (code, font, size) (t_glyphs), characters are counted per font
// and size (t_fonts) and per colour (t_colors), and each distinct (code, font)
// keeps its first occurrence (t_chars). The drawn regions of the page (vector
// drawing and raster images, see RegionTracker) are cut out of the page bitmap
// into "images/p%d_%d.jpg" with a t_images row each. Rows are buffered and
// written in batches; endDocument writes whatever is still buffered and the
// per-document tables.
//
// Image mode: the device is its base class; only the page bitmap matters.
//
// Type 3 text is interpreted by the base class, so page images show it; in
// database mode its characters are recorded like any other and their glyphs
// are captured from the base class's rendering of the glyph procedure.
//
// Failures: a database or region-image write that fails is reported on
// standard error at once, rolled back as a whole, and makes endDocument return
// false. Character and glyph batches that failed are offered again at the
// next flush; region batches cannot be (they belong to a page bitmap that is
// gone) and are dropped.
//
// Ownership: the device owns its database connection (closed by the
// destructor). Single-threaded: only the renderer's thread calls it.
#pragma once

#include <SplashOutputDev.h>
#include <wx/string.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "extraction_records.h"
#include "glyph_names.h"
#include "glyph_test_cache.h"
#include "region_tracker.h"

class SqliteDatabase;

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
  // that is not a database); the device then has no connection. Write
  // failures name the database `shown_as` (`path` when empty): the file
  // written may be a stand-in that becomes the database at the end.
  bool openDatabase(const wxString& path, wxString* error, const wxString& shown_as = wxString());
  // The open connection, or nullptr when none is open.
  SqliteDatabase* getDatabase() { return db_.get(); }

  // Whether the current page's bitmap has the page's full size. When the
  // memory for it cannot be had, the base class renders into a bitmap of
  // 1 x 1 pixels instead; such a page has no page image and no regions.
  bool pageBitmapComplete() const { return page_bitmap_complete_; }

  // How many images were refused as too large to draw (see imageFits): their
  // pages lack them, so the run cannot count as complete.
  int skippedImages() const { return skipped_images_; }

  // Job pixels per rendered pixel for the pages rendered from now on (1
  // after construction). A page too large to render at the job's resolution
  // is rendered at a lower one; every position, size and font size the
  // device records is then multiplied by `scale`, so that all tables stay in
  // the job's pixel units. The page bitmap, the region and glyph images keep
  // the rendered resolution.
  void setCoordinateScale(double scale) { scale_ = scale; }

  // Work done for the glyph tests and captures so far: glyph bitmaps asked
  // of the rasteriser, and updates of its font.
  int64_t glyphRenders() const { return glyph_renders_; }
  int64_t fontUpdates() const { return font_updates_; }

  // Switches the drawn-region harvest on or off (off after construction).
  void setRegionCapture(bool on) { region_capture_ = on; }

  // Ends the document. In database mode writes the batches still buffered,
  // then fonts and characters and, when those succeeded, colours. Returns
  // true when every write of the run succeeded (always true in image mode).
  bool endDocument();

  //----- OutputDev
  bool interpretType3Chars() override { return true; }
  void startPage(int pageNum, GfxState* state, XRef* xref) override;
  void endPage() override;
  void restoreState(GfxState* state) override;
  void updateAll(GfxState* state) override;
  void updateFont(GfxState* state) override;
  void beginStringOp(GfxState* state) override;
  void beginString(GfxState* state, const GooString* s) override;
  void endString(GfxState* state) override;
  void drawChar(GfxState* state, double x, double y, double dx, double dy, double originX,
                double originY, CharCode code, int nBytes, const Unicode* u, int uLen) override;
  bool beginType3Char(GfxState* state, double x, double y, double dx, double dy, CharCode code,
                      const Unicode* u, int uLen) override;
  void endType3Char(GfxState* state) override;
  // Marked content: an /ActualText span gives the text of glyphs that have
  // none of their own (composed syllables, ligatures and logos as LuaTeX
  // and pdfTeX write them).
  void beginMarkedContent(const char* name, Dict* properties) override;
  void endMarkedContent(GfxState* state) override;

  void stroke(GfxState* state) override;
  void fill(GfxState* state) override;
  void eoFill(GfxState* state) override;
  bool tilingPatternFill(GfxState* state, Gfx* gfx, Catalog* cat, GfxTilingPattern* tPat,
                         const double* mat, int x0, int y0, int x1, int y1, double xStep,
                         double yStep) override;
  bool functionShadedFill(GfxState* state, GfxFunctionShading* shading) override;
  bool axialShadedFill(GfxState* state, GfxAxialShading* shading, double tMin,
                       double tMax) override;
  bool radialShadedFill(GfxState* state, GfxRadialShading* shading, double tMin,
                        double tMax) override;
  bool gouraudTriangleShadedFill(GfxState* state, GfxGouraudTriangleShading* shading) override;
  void drawImageMask(GfxState* state, Object* ref, Stream* str, int width, int height, bool invert,
                     bool interpolate, bool inlineImg) override;
  void drawImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                 GfxImageColorMap* colorMap, bool interpolate, const int* maskColors,
                 bool inlineImg) override;
  void drawMaskedImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                       GfxImageColorMap* colorMap, bool interpolate, Stream* maskStr, int maskWidth,
                       int maskHeight, bool maskInvert, bool maskInterpolate) override;
  void drawSoftMaskedImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                           GfxImageColorMap* colorMap, bool interpolate, Stream* maskStr,
                           int maskWidth, int maskHeight, GfxImageColorMap* maskColorMap,
                           bool maskInterpolate) override;
  void beginTransparencyGroup(GfxState* state, const double* bbox,
                              GfxColorSpace* blendingColorSpace, bool isolated, bool knockout,
                              bool forSoftMask) override;
  void endTransparencyGroup(GfxState* state) override;

 private:
  // Where a character's glyph comes from: the rasteriser's font, or the
  // base class's rendering of a Type 3 glyph procedure.
  enum class GlyphSource { kRasterFont, kType3 };

  bool databaseMode() const { return mode_ == kModeDatabase; }
  bool tracking() const;
  void harvestRegion();
  PixelBox clippedBox(GfxState* state, double x0, double y0, double x1, double y1);
  // The device box of the current path (curves by their own extent), widened
  // by pad_x and pad_y, limited to the clip and the bitmap.
  PixelBox pathBox(GfxState* state, double pad_x, double pad_y);
  // The device box of the stroke of the current path: straight pieces as
  // the rectangles the pen sweeps, with the caps, joins (miters within the
  // limit) and line width of the state; curves by their extent widened by
  // the pen. Limited to the clip and the bitmap.
  PixelBox strokeBox(GfxState* state);
  // Whether the stroke whose box is `box` draws a shape rather than a rule
  // (see RegionTracker): a lone rule between texts is no picture, a lone
  // curve is.
  bool strokeDrawsShape(GfxState* state, const PixelBox& box);
  PixelBox unitSquareBox(GfxState* state);
  // Tracks a pattern or shading fill (it paints the clip area); returns `done`.
  bool clipAreaFilled(GfxState* state, bool done);
  // Whether an image of width x height samples, drawn into the unit square
  // of the current matrix, is within the bounds the renderer can draw in
  // reasonable time. An image beyond them is reported on standard error (one
  // line), counted and must not be drawn.
  bool imageFits(GfxState* state, int width, int height);
  // Tracks an image just drawn and harvests it as a region of its own.
  void imageDrawn(GfxState* state);

  // Steps shared by drawChar and beginType3Char: visibility, page bounds, the
  // raw record, the string count and the character map. (tx, ty) is the
  // device origin of the glyph, w its device advance without character
  // spacing. Returns false when the character was skipped.
  // (u, uLen) is the character's text mapping; the code stands in for an
  // empty one.
  bool recordChar(GfxState* state, double x, double y, double tx, double w, CharCode code,
                  const Unicode* u, int uLen, GlyphSource source);
  // Test mode (record == false): whether the glyph can be drawn. Record mode:
  // appends the glyph record (for Type 3 the capture is armed and finished
  // once the glyph is painted). (x, y) are user coordinates of the origin.
  bool captureGlyph(GfxState* state, double x, double y, CharCode code, Unicode u0, bool record,
                    GlyphSource source);
  // The text the name of the current font's glyph `code` spells, or empty
  // (see glyph_names.h); kept per font and code for the document.
  const std::u32string& spelledName(GfxState* state, CharCode code);
  // The font's number in the extraction: the object number of its
  // reference, or, for a font written directly in a font list (whose
  // reference the renderer makes up), a number past the file's object
  // numbers, one per such font in the order they are met.
  int fontNumber(const GfxFont& font);
  bool type3GlyphDrawable(GfxState* state, CharCode code);
  void startType3Capture(GfxState* state);
  void finishType3Capture();

  void flushBatches(bool force);
  void reportFailure(const wxString& message);

  Mode mode_ = kModeDatabase;
  int last_page_ = 0;
  bool region_capture_ = false;
  wxString db_path_;
  wxString output_dir_;
  wxString images_dir_;
  std::unique_ptr<SqliteDatabase> db_;
  bool write_failed_ = false;
  int skipped_images_ = 0;

  double scale_ = 1;  // see setCoordinateScale

  // Current page and text state.
  int page_ = 0;
  int page_width_ = 0;   // in job pixels
  int page_height_ = 0;
  int bitmap_width_ = 0;   // the page bitmap's size; inside a transparency
  int bitmap_height_ = 0;  // group the base class's current bitmap is another
  bool page_bitmap_complete_ = false;
  int font_num_ = 0;
  int font_size_ = 0;
  bool font_pending_ = true;  // the base class's rasteriser font may be stale
  int char_flag_ = 0;
  // Open marked-content sequences, innermost last. A glyph without text of
  // its own inside a sequence with /ActualText takes that text: the first
  // such glyph the whole text, the others none.
  struct MarkedContent {
    bool has_text = false;
    std::string text;  // UTF-8
    bool text_given = false;
  };
  std::vector<MarkedContent> marked_content_;
  double string_top_ = 0;
  double string_height_ = 1;
  double string_baseline_ = 0;
  int string_count_ = 0;
  int string_font_num_ = 0;
  int color_ = 0;
  double string_ctm_[6] = {1, 0, 0, 1, 0, 0};  // CTM when the string began

  XRef* xref_ = nullptr;  // the document's, from startPage
  GlyphNames glyph_names_;
  std::map<std::pair<int, int>, int> listed_font_nums_;  // by made-up (num, gen)
  int first_listed_font_num_ = 0;
  std::map<std::pair<int, CharCode>, std::u32string> spelled_names_;

  // Per-document maps and per-flush batches.
  FontMap fonts_;
  CharMap chars_;
  ColorMap colors_;
  std::vector<RawCharRecord> raw_chars_;
  std::vector<GlyphRecord> glyphs_;
  std::vector<DrawnRegion> regions_;
  int64_t next_raw_id_ = 0;
  int next_image_number_ = 0;
  // Whether each glyph met so far can be drawn (test mode of captureGlyph).
  GlyphTestCache glyph_tests_;
  int64_t glyph_renders_ = 0;
  int64_t font_updates_ = 0;

  // Drawn-region tracking. Painting that is not page content (Type 3 glyph
  // procedures, soft-mask groups, pattern tiles) is not tracked.
  class ImageScope;
  RegionTracker tracker_;
  int untracked_depth_ = 0;
  int image_nesting_ = 0;
  std::vector<bool> group_is_soft_mask_;

  // The Type 3 glyph being captured: the page pixels under it are saved and
  // painted white, the glyph is painted in black by the base class, read
  // back as coverage, and the pixels are put back.
  struct Type3Capture {
    bool active = false;
    SplashBitmap* bitmap = nullptr;
    PixelBox patch;
    std::vector<uint8_t> saved;
    GlyphRecord glyph;
  };
  Type3Capture type3_;
  bool type3_capture_wanted_ = false;
};
