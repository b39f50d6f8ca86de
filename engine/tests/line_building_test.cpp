// build_lines from Lua: which phrases of a page join into one line, in what
// order, what the line's pieces and fields become, and where a line that
// holds two columns' rows is split.

#include <gtest/gtest.h>

#include <string>

#include "lua_fixture.h"
#include "lua_state.h"

namespace {

// Feeds small hand-made pages to `book:build_lines` and compares what comes back as text. A test
// case holds Lua source for the phrases or the call. The phrase tests go through `Run`, which puts
// the shared helpers in front, and `Eval` runs the chunk and prints its results with `show`. SetUp
// makes one EPUB job per test, so the cases of a test share its Lua state, while the helpers,
// being locals, start afresh with each chunk.
class LineBuildingTest : public fixture::LuaHostTest {
 protected:
  void SetUp() override {
    fixture::LuaHostTest::SetUp();
    // Needs the base SetUp first, which readies wxWidgets. Without this job the global `book` that
    // the helpers call would be nil.
    MakeJob(OUTPUT_EPUB);
  }
  std::string Run(const std::string& body);
};

// The helpers the script passes, a page's phrases as columns from a list of
// {str, x, x1, y, y1, baseline, font_num, font_size} (h is y1 - y), and the
// lines told as text: each line its pieces' texts joined by "|", its left
// and right edges, its baseline and main size, and what else it has.
// Font 1 is the body's, 2 sets code (blanks 6 wide), 3 is bold.
constexpr char kPrelude[] = R"LUA(
local styles = {
  [1] = {bold = false, italic = false, mono = false, space = 5},
  [2] = {bold = false, italic = false, mono = true, space = 6},
  [3] = {bold = true, italic = false, mono = false, space = 5},
}
local asked = 0
local function style_of(fonts, font_num, font_size)
  asked = asked + 1
  return styles[font_num]
end
local function is_note_marker(text) return text:find("^%d+$") ~= nil end
local function build(list, starts, page)
  local c = {str = {}, x = {}, x1 = {}, y = {}, y1 = {}, h = {}, baseline = {},
             font_num = {}, font_size = {}}
  for i, p in ipairs(list) do
    c.str[i], c.x[i], c.x1[i], c.y[i], c.y1[i] = p[1], p[2], p[3], p[4], p[5]
    c.h[i], c.baseline[i], c.font_num[i], c.font_size[i] = p[5] - p[4], p[6], p[7], p[8]
  end
  return book:build_lines(c, #list, page or 1, {}, style_of, 10, is_note_marker,
                          function(lines, gaps) return starts end, nil)
end
local function told(lines)
  if not lines then return "nil" end
  local out = {}
  for _, line in ipairs(lines) do
    local texts = {}
    for _, piece in ipairs(line.pieces) do texts[#texts + 1] = piece.text end
    local s = table.concat(texts, "|") .. string.format(" %g-%g b%g s%g", line.x, line.x1,
                                                        line.baseline, line.main_size)
    if line.split_left then s = s .. " split@" .. line.split_left end
    if line.split_at_starts then s = s .. " starts" end
    out[#out + 1] = s
  end
  return table.concat(out, "; ")
end
)LUA";

// The helpers are Lua locals, so they reach `body` only as part of the same chunk. `body` must
// return what is to be compared. A failed Lua assert comes back as "error: ..." text and shows up
// as a mismatch; because the prelude fills the first lines, such a message keeps its line
// position.
std::string LineBuildingTest::Run(const std::string& body) {
  return Eval(std::string(kPrelude) + body);
}

// The numbers decide each case. 'Hello' ends at 40 and 'world' starts at 43, so a blank is added;
// 'touch' and 'ing ' meet at 40, so none is. In the code case the gap is 76 - 40 = 36, which at 6
// per blank gives six blanks. The raised '2' has baseline 4 against 8 but spans -2 to 5,
// overlapping the text's 0 to 10.
TEST_F(LineBuildingTest, PhrasesJoinIntoLinesByTheirBaselines) {
  struct Case {
    const char* name;
    const char* phrases;  // the list for build()
    // The text from `told` as `show` quotes it, hence the escaped quotes inside the literal.
    const char* expected;
  } cases[] = {
      {"a word gap joins with one blank, another baseline starts a line",
       "{{'Hello', 10, 40, 0, 10, 8, 1, 10}, {'world', 43, 70, 0, 10, 8, 1, 10},"
       " {'next', 10, 30, 12, 22, 20, 1, 10}}",
       "\"Hello |world 10-70 b8 s10; next 10-30 b20 s10\""},
      {"touching phrases join without a blank; a trailing blank gives one",
       "{{'touch', 10, 40, 0, 10, 8, 1, 10}, {'ing ', 40, 60, 0, 10, 8, 1, 10},"
       " {'word', 60, 80, 0, 10, 8, 1, 10}}",
       "\"touch|ing |word 10-80 b8 s10\""},
      {"a line's first piece loses its leading blanks, a blank phrase is none",
       "{{'  lead', 10, 40, 0, 10, 8, 1, 10}, {'   ', 40, 50, 0, 10, 8, 1, 10}}",
       "\"lead 10-40 b8 s10\""},
      {"phrases of one baseline that came right to left are read left to right",
       "{{'right', 50, 80, 0, 10, 8, 1, 10}, {'left', 10, 40, 0, 10, 8, 1, 10}}",
       "\"left |right 10-80 b8 s10\""},
      {"a phrase starting well left of the line's end begins a line",
       "{{'long line', 10, 200, 0, 10, 8, 1, 10}, {'back', 20, 40, 0, 10, 8, 1, 10}}",
       "\"long line 10-200 b8 s10; back 20-40 b8 s10\""},
      {"a raised mark in a smaller size inside the line's height joins it",
       "{{'text', 10, 40, 0, 10, 8, 1, 10}, {'2', 40, 44, -2, 5, 4, 1, 6}}",
       "\"text|2 10-44 b8 s10\""},
      {"a note's mark before its text: the line takes the text's baseline",
       "{{'3', 10, 14, 0, 4, 4, 1, 6}, {'Note', 16, 40, 3, 13, 9, 1, 10}}",
       "\"3 |Note 10-40 b9 s10\""},
      {"a mark that is no note's stays a line of its own",
       "{{'a', 10, 14, 0, 4, 4, 1, 6}, {'Note', 16, 40, 3, 13, 9, 1, 10}}",
       "\"a 10-14 b4 s6; Note 16-40 b9 s10\""},
      {"between two pieces of code the gap keeps its width in blanks",
       "{{'x = 1', 10, 40, 0, 10, 8, 2, 10}, {'# one', 76, 106, 0, 10, 8, 2, 10}}",
       "\"x = 1      |# one 10-106 b8 s10\""},
  };
  for (const Case& c : cases) {
    // With nil for the column starts there must be no second result, so each joining case also
    // checks that nothing is split.
    EXPECT_EQ(Run(std::string("local lines, split = build(") + c.phrases +
                  ", nil) assert(split == nil) return told(lines)"),
              c.expected)
        << c.name;
  }
}

// The line takes its text, `all_bold` and `char_width` 5 from the bold first phrase although code
// follows it, while `font_size` 12 and `y1` 11 are the second phrase's. Styles that are off read
// as nil, not false. The second piece's gap is 42 - 40 = 2, and `asked` shows that two phrases in
// two fonts cost two style lookups.
TEST_F(LineBuildingTest, LinesKeepTheFieldsOfTheirFirstPiece) {
  EXPECT_EQ(Run("local lines = build({{'Bold', 10, 40, 0, 10, 8, 3, 10},"
                " {'code', 42, 70, 0, 11, 8, 2, 12}}, nil, 7)\n"
                "local l = lines[1]\n"
                "local p1, p2 = l.pieces[1], l.pieces[2]\n"
                "return l.page, l.text, l.all_bold, l.all_mono, l.char_width, l.font_size,"
                " l.y, l.y1, p1.bold, p1.mono, p2.mono, p2.bold, p2.gap, p2.h, asked"),
            "7, \"Bold\", true, nil, 5, 12, 0, 11, true, nil, true, nil, 2, 11, 2");
}

// The columns share baseline 8, so they first join into one line in spite of the gap from 240 to
// 300. A start at 300 matches the right piece's left edge and cuts there; one at 400 does not, and
// the split result is nil.
TEST_F(LineBuildingTest, RowsOfTwoColumnsAreSplitAtAColumnStart) {
  struct Case {
    const char* name;
    // Lua source for what the callback given to `build_lines` returns.
    const char* starts;
    const char* expected;
  } cases[] = {
      {"no column starts: nothing to split", "nil", "\"nil\""},
      {"a start at a gap the reading found", "{{x = 300, gap = 2, left = 250}}",
       "\"left column 10-240 b8 s10 split@300; right column 300-500 b8 s10; "
       "below 10-40 b20 s10\""},
      {"a start where lines start again and again", "{{x = 300, gap = 2, lines = true}}",
       "\"left column 10-240 b8 s10 split@300 starts; right column 300-500 b8 s10; "
       "below 10-40 b20 s10\""},
      {"a start far from the piece", "{{x = 400, gap = 2}}", "\"nil\""},
  };
  for (const Case& c : cases) {
    // `lines` must hold two entries in every case, the joined row and the one below, even when
    // `split` lists three: the split comes as a separate result and leaves the first list's count
    // alone.
    EXPECT_EQ(Run(std::string("local lines, split = build({"
                              "{'left column', 10, 240, 0, 10, 8, 1, 10},"
                              " {'right column', 300, 500, 0, 10, 8, 1, 10},"
                              " {'below', 10, 40, 12, 22, 20, 1, 10}}, ") +
                  c.starts + ")\nassert(#lines == 2) return told(split)"),
              c.expected)
        << c.name;
  }
}

// Calls `Eval` directly, since no helper is needed. Argument numbers leave out `book` itself, so
// the style function counts as #5. The last case uses a dot instead of a colon, which puts a plain
// table where the book belongs, and the message names the expected type.
TEST_F(LineBuildingTest, ArgumentsAreChecked) {
  const struct {
    const char* call;
    const char* expected;
  } cases[] = {
      {"book:build_lines(nil, 0, 1, {}, print, 10, print, print)", "bad argument #1"},
      {"book:build_lines({}, 0, 1, {}, nil, 10, print, print)", "bad argument #5"},
      {"book:build_lines({str = {'a'}}, 1, 1, {}, print, 10, print, print)", "no column x"},
      {"book.build_lines({}, {}, 0, 1, {}, print, 10, print, print)", "Corvadel.ebook"},
  };
  for (const auto& c : cases) {
    const std::string result = Eval(std::string("return ") + c.call);
    // Only a part of the message is compared, as Lua adds the function's name and details around
    // it. A call that raised no error would lack that part and fail here too.
    EXPECT_NE(result.find(c.expected), std::string::npos) << c.call << ": " << result;
  }
}

}  // namespace
