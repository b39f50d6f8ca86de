// build_lines(phrases, count, page, fonts, style_of, body_size, is_note_marker,
//             column_starts_of, gaps): the lines of one page of the default
// script, built of its `count` phrases in the columns `phrases` (as
// read_phrase_columns fills them). The script's own helpers decide what is
// theirs to decide: style_of(fonts, font_num, font_size) a phrase's style
// (bold, italic, mono, space: the width of its blank), is_note_marker(text)
// whether a text is a footnote's mark, column_starts_of(lines, gaps) the
// page's column starts ({x, gap, left, lines}, or nil); `body_size` is the
// body text's size. The numbers are the script's doubles, compared and
// combined in the order the rules below give; blanks are the bytes the
// patterns' %s takes.
//
// The phrases are read in line order: phrases that follow each other on one
// baseline from left to right (the reading sorts the blocks of a column by
// their tops, so a taller piece on the right of a line may come before the
// piece on its left), and so are the pieces in another size that stand
// mostly inside such a row's height off its baseline, between its first and
// its last word (the limits and the sign of a sum, an index). A phrase joins
// the line before when it stands on its baseline, or it is a raised or
// lowered mark in another size inside the line's height, or the line so far
// is such a mark and the phrase the text it belongs to. Where the page has
// column starts, the lines with a piece at a column's edge after a wide gap
// are built again, split there.
//
// A line: pieces, x, x1, y, y1, baseline, page, font_size (its largest),
// main_size (its text's, whose baseline is the line's), char_width, text
// and all_bold, all_mono (its first piece's, true or nil), level and
// column_left (named, nil: a table with room for the fields the script
// gives it later), and where a split ended it split_left (and
// split_at_starts when no gap the reading found was there). A piece: text
// (blanks between pieces end the piece before), x, gap (from the end of
// the line before it), size, baseline, h, and bold, italic, mono only when
// true. Results: the lines, and the lines split at the column starts when
// that split made more of them (else nil).

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "ebook_methods.h"

namespace {

// The bytes that are blanks to the patterns' %s (Lua asks isspace).
bool IsBlank(unsigned char c) { return std::isspace(c) != 0; }

// Whether `text` has a blank between two bytes that are none (the pattern
// "%S%s+%S": a phrase of several words).
bool HasInnerBlank(const char* text, size_t size) {
  size_t k = 0;
  while (k < size && IsBlank(static_cast<unsigned char>(text[k]))) ++k;
  bool blankAfterWord = false;
  for (; k < size; ++k) {
    if (IsBlank(static_cast<unsigned char>(text[k]))) {
      blankAfterWord = true;
    } else if (blankAfterWord) {
      return true;
    }
  }
  return false;
}

// math.max and math.min of two numbers, by the comparisons they make.
double LuaMax(double a, double b) { return b > a ? b : a; }
double LuaMin(double a, double b) { return b < a ? b : a; }

struct Style {
  bool bold = false;
  bool italic = false;
  bool mono = false;
  double space = 0;
};

struct Piece {
  std::string text;
  double x, gap, size, baseline, h;
  bool bold, italic, mono;
};

struct Line {
  std::vector<Piece> pieces;
  double x, x1, y, y1, baseline, fontSize, mainSize, charWidth;
  std::string text;  // the first piece's, as it came
  bool allBold, allMono;
  bool split = false;  // split_left is set
  double splitLeft = 0;
  bool splitAtStarts = false;
};

struct ColumnStart {
  double x, gap;
  bool hasLeft;
  double left;
  bool lines;
};

// The page's phrases and what the script's helpers say of them.
class LineBuilder {
 public:
  LineBuilder(lua_State* L, int count) : L_(L), count_(count) {}

  void ReadPhrases(int columns) {
    auto readNumbers = [&](const char* key, std::vector<double>* out) {
      PushColumn(columns, key);
      out->resize(count_);
      for (int i = 0; i < count_; ++i) {
        lua_rawgeti(L_, -1, i + 1);
        (*out)[i] = lua_tonumber(L_, -1);
        lua_pop(L_, 1);
      }
      lua_pop(L_, 1);
    };
    // The texts stay in the columns' table while the lines are built.
    PushColumn(columns, "str");
    str_.resize(count_);
    strLen_.resize(count_);
    for (int i = 0; i < count_; ++i) {
      lua_rawgeti(L_, -1, i + 1);
      if (lua_type(L_, -1) != LUA_TSTRING)
        luaL_error(L_, "build_lines: phrase %d has no text", i + 1);
      str_[i] = lua_tolstring(L_, -1, &strLen_[i]);
      lua_pop(L_, 1);
    }
    lua_pop(L_, 1);
    readNumbers("x", &x_);
    readNumbers("x1", &x1_);
    readNumbers("y", &y_);
    readNumbers("y1", &y1_);
    readNumbers("h", &h_);
    readNumbers("baseline", &baseline_);
    readNumbers("font_num", &fontNum_);
    readNumbers("font_size", &fontSize_);
  }

  // The array `key` of the table at `columns`, on the stack.
  void PushColumn(int columns, const char* key) {
    lua_getfield(L_, columns, key);
    if (!lua_istable(L_, -1)) luaL_error(L_, "build_lines: the phrases have no column %s", key);
  }

  // The arguments the helpers are called with.
  void SetHelpers(int fonts, int styleOf, double bodySize, int isNoteMarker) {
    fonts_ = fonts;
    styleOf_ = styleOf;
    bodySize_ = bodySize;
    isNoteMarker_ = isNoteMarker;
  }

  void OrderPhrases();
  void BuildLines();
  // The lines split at `starts`, as positions: a line built before (its
  // index in lines_, from 0) or a new one (-1 - its index in newLines_).
  std::vector<int> SplitAtColumns(const std::vector<ColumnStart>& starts);

  const std::vector<Line>& lines() const { return lines_; }
  const std::vector<Line>& newLines() const { return newLines_; }

 private:
  Style StyleOf(int k);
  bool SharesLine(const Line& line, double x, double h, double size, double baseline, int k);
  bool IsNoteMarker(const std::string& text);
  Line NewLine(double x, double x1, double y, double y1, double h, double size, double baseline,
               std::string text, const Style& style);
  void AddToLine(Line& line, double x, double x1, double y, double y1, double h, double size,
                 double baseline, std::string text, const Style& style, bool blankBefore);
  // The row that starts at position i (of the phrases as they came).
  struct Row {
    int last, main;
    bool inOrder, off;
  };
  Row RowOf(int i, bool piecesOff);
  // The text of phrase k without its trailing blanks, and whether it had any.
  std::string TextOf(int k, bool* blankAfter) const;
  int PhraseAt(int i) const { return order_.empty() ? i : order_[i]; }

  lua_State* L_;
  int count_;
  std::vector<const char*> str_;
  std::vector<size_t> strLen_;
  std::vector<double> x_, x1_, y_, y1_, h_, baseline_, fontNum_, fontSize_;
  int fonts_ = 0, styleOf_ = 0, isNoteMarker_ = 0;
  double bodySize_ = 0;
  struct KnownStyle {
    double fontNum, size;
    Style style;
  };
  std::vector<KnownStyle> styles_;
  std::vector<int> order_;  // empty: as they came
  std::vector<Line> lines_;
  std::vector<int> firsts_;  // the position of each line's first phrase
  std::vector<Line> newLines_;
};

// style_of(fonts, font_num, font_size), asked once for each font and size.
Style LineBuilder::StyleOf(int k) {
  const double fontNum = fontNum_[k], size = fontSize_[k];
  for (const KnownStyle& known : styles_) {
    if (known.fontNum == fontNum && known.size == size) return known.style;
  }
  lua_pushvalue(L_, styleOf_);
  lua_pushvalue(L_, fonts_);
  lua_pushnumber(L_, fontNum);
  lua_pushnumber(L_, size);
  lua_call(L_, 3, 1);
  if (!lua_istable(L_, -1)) luaL_error(L_, "build_lines: style_of gave no style");
  Style style;
  lua_getfield(L_, -1, "bold");
  style.bold = lua_toboolean(L_, -1) != 0;
  lua_getfield(L_, -2, "italic");
  style.italic = lua_toboolean(L_, -1) != 0;
  lua_getfield(L_, -3, "mono");
  style.mono = lua_toboolean(L_, -1) != 0;
  lua_getfield(L_, -4, "space");
  style.space = lua_tonumber(L_, -1);
  lua_pop(L_, 5);
  styles_.push_back({fontNum, size, style});
  return styles_.back().style;
}

bool LineBuilder::IsNoteMarker(const std::string& text) {
  lua_pushvalue(L_, isNoteMarker_);
  lua_pushlstring(L_, text.data(), text.size());
  lua_call(L_, 1, 1);
  const bool marker = lua_toboolean(L_, -1) != 0;
  lua_pop(L_, 1);
  return marker;
}

std::string LineBuilder::TextOf(int k, bool* blankAfter) const {
  size_t end = strLen_[k];
  const char* s = str_[k];
  *blankAfter = end > 0 && IsBlank(static_cast<unsigned char>(s[end - 1]));
  while (end > 0 && IsBlank(static_cast<unsigned char>(s[end - 1]))) --end;
  return std::string(s, end);
}

LineBuilder::Row LineBuilder::RowOf(int i, bool piecesOff) {
  double h = h_[i];
  if (1 > h) h = 1;
  double reach = 0.3 * h;
  double baseline = baseline_[i];
  int main = i;
  bool off = false;
  int j = i;
  bool inOrder = true;
  double x = x_[i];
  while (j < count_ - 1) {
    const int after = j + 1;
    double rise = baseline_[after] - baseline;
    if (rise < 0) rise = -rise;
    if (!(rise < reach)) {
      const double size = fontSize_[after], mainSize = fontSize_[main];
      if (!piecesOff || size == mainSize || size < 0.5 * mainSize || mainSize < 0.5 * size ||
          StyleOf(after).mono || StyleOf(main).mono || HasInnerBlank(str_[after], strLen_[after])) {
        break;
      }
      double top = y_[after], bottom = y1_[after];
      const double ah = h_[after], mh = h_[main];
      if (y_[main] > top) top = y_[main];
      if (y1_[main] < bottom) bottom = y1_[main];
      if (!(bottom - top > 0.5 * (ah < mh ? ah : mh))) break;
      // (A piece larger than the text, a tall bracket round a matrix, is no
      // line's text: the row keeps its baseline.)
      if (size > mainSize && size <= bodySize_) {
        main = after;
        baseline = baseline_[after];
        reach = 0.3 * (ah > 1 ? ah : 1);
      }
      off = true;
    }
    const double afterX = x_[after];
    if (afterX < x) inOrder = false;
    x = afterX;
    ++j;
  }
  return {j, main, inOrder, off};
}

void LineBuilder::OrderPhrases() {
  order_.clear();
  bool sorting = false;
  int i = 0;
  while (i < count_) {
    Row row = RowOf(i, true);
    if (row.off) {
      // The pieces off the row's baseline stand between its first and its
      // last word on it (a mark or an index may reach a little past them).
      const double mh = h_[row.main] > 1 ? h_[row.main] : 1;
      const double reach = 0.3 * mh, baseline = baseline_[row.main];
      double left = HUGE_VAL, right = -HUGE_VAL;
      for (int k = i; k <= row.last; ++k) {
        double rise = baseline_[k] - baseline;
        if (rise < 0) rise = -rise;
        if (rise < reach) {
          if (x_[k] < left) left = x_[k];
          if (x1_[k] > right) right = x1_[k];
        }
      }
      for (int k = i; k <= row.last; ++k) {
        double rise = baseline_[k] - baseline;
        if (rise < 0) rise = -rise;
        if (!(rise < reach) && (x_[k] < left - mh || x1_[k] > right + mh)) {
          const Row plain = RowOf(i, false);
          row.last = plain.last;
          row.inOrder = plain.inOrder;
          break;
        }
      }
    }
    if (row.inOrder) {
      if (sorting) {
        for (int k = i; k <= row.last; ++k) order_.push_back(k);
      }
    } else {
      if (!sorting) {
        sorting = true;
        for (int k = 0; k < i; ++k) order_.push_back(k);
      }
      const size_t from = order_.size();
      for (int k = i; k <= row.last; ++k) order_.push_back(k);
      std::sort(order_.begin() + from, order_.end(), [this](int a, int b) {
        const double xa = x_[a], xb = x_[b];
        if (xa != xb) return xa < xb;
        return a < b;
      });
    }
    i = row.last + 1;
  }
}

bool LineBuilder::SharesLine(const Line& line, double x, double h, double size, double baseline,
                             int k) {
  if (x < line.x1 - (h > 1 ? h : 1)) {
    if (!(size < line.mainSize)) return false;
    const Piece& last = line.pieces.back();
    double apart = baseline - last.baseline;
    const double lh = last.h, off = x - last.x;
    if (apart < 0) apart = -apart;
    if (off < -1 || off > 0.5 * h || apart < 0.8 * (h < lh ? h : lh) || last.size != size ||
        HasInnerBlank(str_[k], strLen_[k])) {
      return false;
    }
  }
  double rise = baseline - line.baseline;
  if (rise < 0) rise = -rise;
  if (rise < 0.3 * (1 > h ? 1 : h)) return true;
  if (size == line.mainSize) return false;
  // A footnote's mark before its text, raised by up to half a line.
  if (line.pieces.size() == 1 && line.mainSize < size && IsNoteMarker(line.pieces[0].text) &&
      baseline > line.baseline && baseline - line.baseline < 0.6 * h) {
    return true;
  }
  const double overlap = LuaMin(y1_[k], line.y1) - LuaMax(y_[k], line.y);
  return overlap > 0.5 * LuaMin(h, line.y1 - line.y);
}

Line LineBuilder::NewLine(double x, double x1, double y, double y1, double h, double size,
                          double baseline, std::string text, const Style& style) {
  size_t first = 0;
  while (first < text.size() && IsBlank(static_cast<unsigned char>(text[first]))) ++first;
  if (first > 0) text.erase(0, first);
  Line line;
  line.pieces.push_back({text, x, 0, size, baseline, h, style.bold, style.italic, style.mono});
  line.x = x;
  line.x1 = x1;
  line.y = y;
  line.y1 = y1;
  line.baseline = baseline;
  line.fontSize = size;
  line.mainSize = size;
  line.charWidth = style.space;
  line.text = std::move(text);
  line.allBold = style.bold;
  line.allMono = style.mono;
  return line;
}

void LineBuilder::AddToLine(Line& line, double x, double x1, double y, double y1, double h,
                            double size, double baseline, std::string text, const Style& style,
                            bool blankBefore) {
  const double lineX1 = line.x1;
  const double gap = x - lineX1;
  if ((blankBefore || gap > 0.2 * style.space) && !IsBlank(static_cast<unsigned char>(text[0]))) {
    // Between two pieces of code the gap keeps its width in blanks (the
    // comments of a listing aligned in a column); elsewhere it is one.
    Piece& last = line.pieces.back();
    double blanks = 1;
    if (style.mono && last.mono) blanks = LuaMax(1, std::floor(gap / style.space + 0.5));
    last.text.append(blanks == 1 ? 1 : static_cast<size_t>(static_cast<int>(blanks)), ' ');
  }
  line.pieces.push_back(
      {std::move(text), x, gap, size, baseline, h, style.bold, style.italic, style.mono});
  if (size > line.mainSize) {
    // The mark came first; the line is where its text is.
    line.mainSize = size;
    line.baseline = baseline;
  }
  if (x1 > lineX1) line.x1 = x1;
  if (y < line.y) line.y = y;
  if (y1 > line.y1) line.y1 = y1;
  if (size > line.fontSize) line.fontSize = size;
}

void LineBuilder::BuildLines() {
  bool current = false;      // a line is being built
  bool blankBefore = false;  // the last phrase of `current` ended in one
  for (int i = 0; i < count_; ++i) {
    const int k = PhraseAt(i);
    bool blankAfter = false;
    std::string text = TextOf(k, &blankAfter);
    if (text.empty()) continue;
    const Style style = StyleOf(k);
    const double x = x_[k], h = h_[k], baseline = baseline_[k];
    if (current && SharesLine(lines_.back(), x, h, fontSize_[k], baseline, k)) {
      AddToLine(lines_.back(), x, x1_[k], y_[k], y1_[k], h, fontSize_[k], baseline, std::move(text),
                style, blankBefore);
    } else {
      lines_.push_back(
          NewLine(x, x1_[k], y_[k], y1_[k], h, fontSize_[k], baseline, std::move(text), style));
      firsts_.push_back(i);
    }
    current = true;
    blankBefore = blankAfter;
  }
}

// Whether the phrase x..x1, which would go on with `current`, stands at one
// of the `starts` far right of the line so far, so that it begins a line of
// its own (the second result: at a gap the reading found). (The indents of
// a listing's lines are no columns for code after code.)
bool StartsColumn(const Line& current, double x, double x1, const Style& style,
                  const std::vector<ColumnStart>& starts, bool* atGap) {
  const double cw = LuaMax(current.charWidth, 1);
  bool atEdge = false;
  *atGap = false;
  const bool code = style.mono && current.pieces.back().mono;
  for (const ColumnStart& edge : starts) {
    double off = x - edge.x;
    if (off < 0) off = -off;
    if ((off <= 1.5 * cw || (edge.hasLeft && x > edge.x && current.x1 <= edge.left + cw &&
                             current.x1 >= edge.left - 2 * cw && x1 - x >= 10 * cw)) &&
        x - current.x1 >= edge.gap * cw && !(code && edge.lines)) {
      atEdge = true;
      if (!edge.lines) *atGap = true;
    }
  }
  return atEdge && x - current.x > 0.25 * (x1 - current.x);
}

// Whether a piece after the first of a built line stands where StartsColumn
// might have split the line there.
bool MayStartColumn(const Line& line, const std::vector<ColumnStart>& starts) {
  const double cw = LuaMax(line.charWidth, 1);
  const double reach = 1.5 * cw;
  for (size_t k = 1; k < line.pieces.size(); ++k) {
    const Piece& piece = line.pieces[k];
    const double x = piece.x, gap = piece.gap;
    for (const ColumnStart& edge : starts) {
      double off = x - edge.x;
      if (off < 0) off = -off;
      if ((off <= reach || (edge.hasLeft && x > edge.x && x - gap <= edge.left + cw &&
                            x - gap >= edge.left - 2 * cw)) &&
          gap >= edge.gap * cw && !(edge.lines && piece.mono && line.pieces[k - 1].mono)) {
        return true;
      }
    }
  }
  return false;
}

// Up to the first line that may be split, the lines are the same; from that
// line's first phrase they are built anew until a phrase that began a built
// line begins one here too, after which the two agree again.
std::vector<int> LineBuilder::SplitAtColumns(const std::vector<ColumnStart>& starts) {
  std::vector<int> split;
  const int built = static_cast<int>(lines_.size());
  int m = 0;
  while (m < built) {
    if (!MayStartColumn(lines_[m], starts)) {
      split.push_back(m);
      ++m;
      continue;
    }
    int current = -1;  // in newLines_
    bool blankBefore = false;
    int i = firsts_[m];
    ++m;
    bool inStep = false;
    while (i < count_ && !inStep) {
      const int k = PhraseAt(i);
      bool blankAfter = false;
      std::string text = TextOf(k, &blankAfter);
      if (!text.empty()) {
        const double x = x_[k], x1 = x1_[k], h = h_[k], size = fontSize_[k];
        const double baseline = baseline_[k];
        const Style style = StyleOf(k);
        bool joins = current >= 0 && SharesLine(newLines_[current], x, h, size, baseline, k);
        if (joins) {
          bool atGap = false;
          Line& line = newLines_[current];
          if (StartsColumn(line, x, x1, style, starts, &atGap)) {
            joins = false;
            line.split = true;
            line.splitLeft = x;
            // (Where lines start again and again, no gap the reading found.)
            if (!atGap) line.splitAtStarts = true;
          }
        }
        if (joins) {
          AddToLine(newLines_[current], x, x1, y_[k], y1_[k], h, size, baseline, std::move(text),
                    style, blankBefore);
        } else {
          while (m < built && firsts_[m] < i) ++m;
          if (m < built && firsts_[m] == i) {
            inStep = true;
          } else {
            newLines_.push_back(
                NewLine(x, x1, y_[k], y1_[k], h, size, baseline, std::move(text), style));
            current = static_cast<int>(newLines_.size()) - 1;
            split.push_back(-1 - current);
          }
        }
        blankBefore = blankAfter;
      }
      ++i;
    }
    if (!inStep) m = built;
  }
  return split;
}

// The names of the fields, pushed once per call: a line's and a piece's
// fields are set in the order of these lists, as the script made them.
enum Key {
  kPieces,
  kX,
  kX1,
  kY,
  kY1,
  kBaseline,
  kPage,
  kFontSize,
  kMainSize,
  kCharWidth,
  kText,
  kAllBold,
  kAllMono,
  kLevel,
  kColumnLeft,
  kGap,
  kSize,
  kH,
  kBold,
  kItalic,
  kMono,
  kSplitLeft,
  kSplitAtStarts,
  kKeyCount
};
const char* const kKeyNames[kKeyCount] = {"pieces",
                                          "x",
                                          "x1",
                                          "y",
                                          "y1",
                                          "baseline",
                                          "page",
                                          "font_size",
                                          "main_size",
                                          "char_width",
                                          "text",
                                          "all_bold",
                                          "all_mono",
                                          "level",
                                          "column_left",
                                          "gap",
                                          "size",
                                          "h",
                                          "bold",
                                          "italic",
                                          "mono",
                                          "split_left",
                                          "split_at_starts"};

class LinePusher {
 public:
  LinePusher(lua_State* L, int page) : L_(L), page_(page) {
    luaL_checkstack(L, kKeyCount + 8, "no room for the lines");
    keys_ = lua_gettop(L) + 1;
    for (const char* name : kKeyNames) lua_pushstring(L, name);
  }
  // The names go; what was pushed after them stays.
  void Done() {
    for (int k = 0; k < kKeyCount; ++k) lua_remove(L_, keys_);
  }

  void PushLine(const Line& line) {
    lua_createtable(L_, 0, 15);
    // (Room for three pieces: most lines have no more.)
    Key(kPieces);
    lua_createtable(L_, 3, 0);
    int n = 0;
    for (const Piece& piece : line.pieces) {
      PushPiece(piece);
      lua_rawseti(L_, -2, ++n);
    }
    lua_rawset(L_, -3);
    SetNumber(kX, line.x);
    SetNumber(kX1, line.x1);
    SetNumber(kY, line.y);
    SetNumber(kY1, line.y1);
    SetNumber(kBaseline, line.baseline);
    Key(kPage);
    lua_pushvalue(L_, page_);
    lua_rawset(L_, -3);
    SetNumber(kFontSize, line.fontSize);
    SetNumber(kMainSize, line.mainSize);
    SetNumber(kCharWidth, line.charWidth);
    SetText(kText, line.text);
    SetTrueOrNil(kAllBold, line.allBold);
    SetTrueOrNil(kAllMono, line.allMono);
    SetTrueOrNil(kLevel, false);
    SetTrueOrNil(kColumnLeft, false);
    if (line.split) {
      SetNumber(kSplitLeft, line.splitLeft);
      if (line.splitAtStarts) SetTrueOrNil(kSplitAtStarts, true);
    }
  }

 private:
  void Key(int key) { lua_pushvalue(L_, keys_ + key); }
  void SetNumber(int key, double value) {
    Key(key);
    lua_pushnumber(L_, value);
    lua_rawset(L_, -3);
  }
  void SetText(int key, const std::string& text) {
    Key(key);
    lua_pushlstring(L_, text.data(), text.size());
    lua_rawset(L_, -3);
  }
  // (A field named with nil still takes its room, as in the script's table
  // constructor.)
  void SetTrueOrNil(int key, bool value) {
    Key(key);
    if (value) {
      lua_pushboolean(L_, 1);
    } else {
      lua_pushnil(L_);
    }
    lua_rawset(L_, -3);
  }
  // A piece names only the styles it has.
  void PushPiece(const Piece& piece) {
    lua_createtable(L_, 0, 6);
    SetText(kText, piece.text);
    SetNumber(kX, piece.x);
    SetNumber(kGap, piece.gap);
    SetNumber(kSize, piece.size);
    SetNumber(kBaseline, piece.baseline);
    SetNumber(kH, piece.h);
    if (piece.bold) SetTrueOrNil(kBold, true);
    if (piece.italic) SetTrueOrNil(kItalic, true);
    if (piece.mono) SetTrueOrNil(kMono, true);
  }

  lua_State* L_;
  int page_;
  int keys_ = 0;
};

// The column starts column_starts_of gave (the table on the top), read.
std::vector<ColumnStart> ReadStarts(lua_State* L) {
  std::vector<ColumnStart> starts;
  const int table = lua_gettop(L);
  const int n = static_cast<int>(lua_objlen(L, table));
  for (int e = 1; e <= n; ++e) {
    lua_rawgeti(L, table, e);
    ColumnStart start{};
    lua_getfield(L, -1, "x");
    start.x = lua_tonumber(L, -1);
    lua_getfield(L, -2, "gap");
    start.gap = lua_tonumber(L, -1);
    lua_getfield(L, -3, "left");
    start.hasLeft = lua_toboolean(L, -1) != 0;
    start.left = lua_tonumber(L, -1);
    lua_getfield(L, -4, "lines");
    start.lines = lua_toboolean(L, -1) != 0;
    lua_pop(L, 5);
    starts.push_back(start);
  }
  return starts;
}

}  // namespace

int EbookBuildLines(lua_State* L) {
  CheckEbook(L);
  constexpr int kPhrasesArg = 2, kCountArg = 3, kPageArg = 4, kFontsArg = 5, kStyleOfArg = 6,
                kBodySizeArg = 7, kIsNoteMarkerArg = 8, kColumnStartsOfArg = 9, kGapsArg = 10;
  luaL_checktype(L, kPhrasesArg, LUA_TTABLE);
  const int count = static_cast<int>(luaL_checkinteger(L, kCountArg));
  luaL_checkany(L, kPageArg);
  luaL_checktype(L, kStyleOfArg, LUA_TFUNCTION);
  const double bodySize = luaL_checknumber(L, kBodySizeArg);
  luaL_checktype(L, kIsNoteMarkerArg, LUA_TFUNCTION);
  luaL_checktype(L, kColumnStartsOfArg, LUA_TFUNCTION);
  lua_settop(L, kGapsArg);

  LineBuilder builder(L, count < 0 ? 0 : count);
  builder.ReadPhrases(kPhrasesArg);
  builder.SetHelpers(kFontsArg, kStyleOfArg, bodySize, kIsNoteMarkerArg);
  builder.OrderPhrases();
  builder.BuildLines();

  LinePusher pusher(L, kPageArg);
  const std::vector<Line>& lines = builder.lines();
  lua_createtable(L, static_cast<int>(lines.size()), 0);
  const int linesTable = lua_gettop(L);
  for (size_t m = 0; m < lines.size(); ++m) {
    pusher.PushLine(lines[m]);
    lua_rawseti(L, linesTable, static_cast<int>(m) + 1);
  }
  // Lines with a piece at a column's edge after a wide gap hold two
  // columns' rows: they are split there.
  lua_pushvalue(L, kColumnStartsOfArg);
  lua_pushvalue(L, linesTable);
  lua_pushvalue(L, kGapsArg);
  lua_call(L, 2, 1);
  if (!lua_toboolean(L, -1)) {
    lua_pop(L, 1);
    lua_pushnil(L);
  } else {
    const std::vector<ColumnStart> starts = ReadStarts(L);
    lua_pop(L, 1);
    const std::vector<int> split = builder.SplitAtColumns(starts);
    if (split.size() > lines.size()) {
      const std::vector<Line>& made = builder.newLines();
      lua_createtable(L, static_cast<int>(split.size()), 0);
      int n = 0;
      for (const int at : split) {
        if (at >= 0) {
          lua_rawgeti(L, linesTable, at + 1);
        } else {
          pusher.PushLine(made[-1 - at]);
        }
        lua_rawseti(L, -2, ++n);
      }
    } else {
      lua_pushnil(L);
    }
  }
  pusher.Done();
  return 2;
}
