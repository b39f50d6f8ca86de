// The words a rule script learns outside its heap: learn_words and
// knows_word from Lua (which words come out of a text, what its marks
// leave), and the store's growth and room counted in bytes.

#include "learnt_words.h"

#include <gtest/gtest.h>

#include <lua.hpp>
#include <string>
#include <vector>

#include "lua_fixture.h"
#include "lua_state.h"

namespace {

class LearntWordsTest : public fixture::LuaHostTest {
 protected:
  void SetUp() override {
    fixture::LuaHostTest::SetUp();
    MakeJob(OUTPUT_EPUB);
  }
};

struct Case {
  const char* body;  // Lua: learns, then asks
  const char* expected;
};

// The marks the default rule script takes off its words.
#define MARKS "'([\"\\'`', '.,;:!?)]\"\\'`'"

// (The cases run in order in one state: what one learnt, the next knows.)
TEST_F(LearntWordsTest, WordsComeOutOfTheirMarksAndBlanks) {
  const std::vector<Case> cases = {
      {"book:learn_words('see  the\\tdocs\\nnow', " MARKS ")"
       " return book:knows_word('see'), book:knows_word('the'), book:knows_word('docs'),"
       " book:knows_word('now'), book:knows_word('the docs'), book:knows_word('')",
       "true, true, true, true, false, false"},
      // Marks come off the start, then off the end of what is left; those
      // inside stay.
      {"book:learn_words('(value), \"quoted\" f(x)', " MARKS ")"
       " return book:knows_word('value'), book:knows_word('(value),'), book:knows_word('quoted'),"
       " book:knows_word('f(x'), book:knows_word('f(x)')",
       "true, false, true, true, false"},
      // A word of marks only leaves an empty word.
      {"book:learn_words('x (( y', " MARKS ") return book:knows_word(''), book:knows_word('((')",
       "true, false"},
      // Bytes count as they are: no case folding, other scripts' bytes and
      // a zero byte are word bytes.
      {"book:learn_words('Word caf\\195\\169 a\\0b', " MARKS ")"
       " return book:knows_word('word'), book:knows_word('Word'), book:knows_word('caf\\195\\169'),"
       " book:knows_word('a\\0b'), book:knows_word('a')",
       "false, true, true, true, false"},
      // Words learnt stay learnt over later texts; other marks, other words.
      {"book:learn_words('one, two', " MARKS ") book:learn_words('three', '', '')"
       " book:learn_words('-four-', '-', '')"
       " return book:knows_word('one'), book:knows_word('three'), book:knows_word('four-')",
       "true, true, true"},
      {"return book:knows_word('anything')", "false"},
      {"book:learn_words(nil, '', '')",
       "error: bad argument #1 to 'learn_words' (string expected, got nil)"},
      {"return book:knows_word()",
       "error: bad argument #1 to 'knows_word' (string expected, got no value)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Eval(c.body), c.expected) << c.body;
  }
}

// The words belong to the script's state: the next run of the job (a new
// state) starts without them.
TEST_F(LearntWordsTest, ANewStateKnowsNoWords) {
  EXPECT_EQ(Eval("book:learn_words('kept', '', '') return book:knows_word('kept')"), "true");
  CLuaState next;
  ASSERT_TRUE(next.IsOk());
  next.PushEbook(&m_job);
  lua_setglobal(next.GetState(), "book");
  wxString error;
  ASSERT_TRUE(next.RunString("assert(not book:knows_word('kept'))", "next", &error)) << error;
}

TEST(LearntWordsStoreTest, ManyWordsStayKnownInLittleRoom) {
  CLearntWords words;
  const CLearntWords::Marks none;
  std::string text;
  for (int k = 1; k <= 20000; ++k) text += "w" + std::to_string(k) + " ";
  // A word longer than one byte of length can tell, learnt twice.
  const std::string long_word(300, 'x');
  text += long_word + " " + long_word + " w1 w2";
  words.Learn(text, none, none);
  EXPECT_EQ(words.Count(), 20001u);
  for (int k = 1; k <= 20000; k += 997) EXPECT_TRUE(words.Knows("w" + std::to_string(k))) << k;
  EXPECT_TRUE(words.Knows(long_word));
  EXPECT_FALSE(words.Knows(std::string(299, 'x')));
  EXPECT_FALSE(words.Knows("w20001"));
  EXPECT_FALSE(words.Knows("w0"));
  // The words' bytes, their lengths and a table of places at most four
  // times their count, each of 4 bytes: about 25 bytes a word here, where
  // a Lua table of strings takes some 90.
  EXPECT_LT(words.HeldBytes(), 20001u * 32u);
}

}  // namespace
