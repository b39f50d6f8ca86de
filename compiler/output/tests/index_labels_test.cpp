// Label formats, the "orth" keyword, key substitution and the phonetic
// rule sets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console_capture.h"
#include "index_table.h"
#include "index_test_util.h"
#include "phonetic_rules.h"
#include "record_database.h"

namespace {

// Widens char by char without decoding, so it suits ASCII text only.
std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

TEST(IndexLabelTest, FormatTokens) {
  // Bars enclose literal text and are dropped, and a doubled apostrophe yields one, inside quotes
  // or outside. Result 1 goes with a bar or quote left open. Result 2 goes with a label whose name
  // is followed by a space before the bar; its tokens are then the label unchanged.
  struct Case {
    const char* label;
    int result;
    const char* tokens;  // checked when the result is not 1
  } const cases[] = {
      {"title|Title: |", 0, "titleTitle: "},
      {"title |x", 2, "title |x"},
      {"title|x", 1, ""},
      {"'it''s'", 0, "it's"},
      {"it''s", 0, "it's"},
      {"'open", 1, ""},
      {"a, b_2 (c)", 0, "a, b_2 (c)"},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    std::u16string label = U16(c.label);
    IndexTokenBuffer tokens;
    int result = TokenizeIndexFormat(label.data(), static_cast<uint32_t>(label.size()), &tokens);
    EXPECT_EQ(result, c.result) << c.label;
    if (c.result != 1) {
      // The tokens are compared by count, as the buffer is not assumed to end in a zero.
      EXPECT_EQ(std::u16string(tokens.Chars(), tokens.Count()), U16(c.tokens)) << c.label;
    }
  }
}

TEST(IndexLabelTest, KeywordOrth) {
  // The result is an ordering, not a yes or no: 0 for a match, 2 for a word that sorts before
  // "orth" (a prefix or the empty word included) and 1 for one that sorts after it.
  struct Case {
    const char* word;
    int result;
  } const cases[] = {{"orth", 0}, {"ort", 2}, {"orta", 2}, {"orths", 1}, {"p", 1}, {"", 2}};
  for (const Case& c : cases) {
    std::u16string word = U16(c.word);
    EXPECT_EQ(CompareKeywordOrth(word.data(), static_cast<uint32_t>(word.size())), c.result)
        << c.word;
  }
}

TEST(IndexLabelTest, LigatureSubstitution) {
  // A ligature byte turns into two bytes, a control code and a letter, so DF becomes 05 and s.
  // When only one byte of room is left, the pair does not fit and the original byte is kept. Some
  // literals are split because a hex escape would otherwise swallow a following letter such as e.
  struct Case {
    std::string source;
    uint32_t room;
    std::string written;
  } const cases[] = {
      {"Stra\xDF"
       "e",
       10, std::string("Stra\x05se")},
      {"\x8Cuvre", 10,
       std::string("\x01"
                   "Euvre")},
      {"\xE6on", 10,
       std::string("\x04"
                   "eon")},
      {"a\xDF", 2, std::string("a\xDF")},  // one byte of room: copied as it is
      {"abc", 2, "ab"},
  };
  for (const Case& c : cases) {
    uint8_t out[16];
    // Goes in as the capacity and comes back as the number of bytes written, hence the copy of the
    // constant case's value and its use as the length below.
    uint32_t room = c.room;
    ApplyCharacterSubstitutions(out, Bytes(c.source), static_cast<uint32_t>(c.source.size()), &room,
                                kLigatures1252, kLigatureCount1252);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), room), c.written) << c.source;
  }
}

// Every set: its rules in the stated form, a rule for each letter alone, the
// first-character index, and no two neighbours that would read as
// alternatives.
TEST(PhoneticRulesTest, EverySetParsesAndIndexesItsLetters) {
  for (uint32_t s = 0; s < kPhoneticRuleSetCount; ++s) {
    const PhoneticRuleSet& set = PhoneticRuleSetAt(s);
    Phonetizer p;
    LoadPhoneticRuleSet(set, &p);
    std::vector<std::string> fields_of_previous;
    bool letters[26] = {};
    uint32_t rules = 0;
    uint32_t first_of[256];
    // Fills the table with 0xFFFFFFFF for "no rule yet"; zero would not do, because it is the
    // offset of the first rule.
    std::memset(first_of, 0xFF, sizeof first_of);
    // A rule is one digit for the total text length, then four fields, each a length digit and its
    // text. With the texts empty, c, empty and k it reads 201c01k: 5 digits plus 2 letters, 7
    // bytes, which is the step of 5 + n at the end of the loop.
    for (uint32_t at = 0; at < set.length; ++rules) {
      // A byte below '0' would wrap to a huge unsigned count and defeat the bounds check that
      // follows.
      ASSERT_GE(set.text[at], '0') << set.name;
      uint32_t n = set.text[at] - '0';
      ASSERT_LE(at + 5 + n, set.length) << set.name;
      std::vector<std::string> fields;
      uint32_t k = at + 1, total = 0;
      for (int f = 0; f < 4; ++f) {
        uint32_t l = set.text[k] - '0';
        fields.emplace_back(reinterpret_cast<const char*>(set.text + k + 1), l);
        k += 1 + l;
        total += l;
      }
      // The field lengths have to add up to the leading digit, or the step to the next rule would
      // land in the middle of some text.
      ASSERT_EQ(total, n) << set.name << " rule at " << at;
      // The checks below read the first character of this field, so it must not be empty.
      ASSERT_FALSE(fields[1].empty()) << set.name << " rule at " << at;
      if (fields[0].empty() && fields[2].empty() && fields[1].size() == 1 && fields[1][0] >= 'a' &&
          fields[1][0] <= 'z') {
        letters[fields[1][0] - 'a'] = true;
      }
      // The cast keeps bytes above 7F in the range 128 to 255 rather than letting them become
      // negative.
      uint8_t first = static_cast<uint8_t>(fields[1][0]);
      if (first_of[first] == 0xFFFFFFFFu) first_of[first] = at;
      if (!fields_of_previous.empty()) {
        EXPECT_FALSE(fields[0] == fields_of_previous[0] && fields[1] == fields_of_previous[1])
            << set.name << ": " << fields[1] << " follows a rule of the same start";
      }
      fields_of_previous = fields;
      at += 5 + n;
    }
    EXPECT_EQ(rules, set.ruleCount) << set.name;
    for (int c = 0; c < 26; ++c) EXPECT_TRUE(letters[c]) << set.name << " " << char('a' + c);
    for (uint32_t c = 0; c < 256; ++c) {
      // firstRule stores a big-endian 16-bit offset for each of the 256 byte values, so 01 2C
      // means 300, and FFFF marks a character that starts no rule.
      uint32_t offset = uint32_t{p.firstRule[2 * c]} << 8 | p.firstRule[2 * c + 1];
      EXPECT_EQ(offset, first_of[c] == 0xFFFFFFFFu ? 0xFFFFu : first_of[c]) << set.name << " " << c;
    }
  }
}

// The first variant of a word under the language's rules, cut to 4 bytes
// as the index keeps it.
std::string PhoneticKey(int32_t language, const std::string& word) {
  Phonetizer p;
  // The result is dereferenced at once, so the language must be one for which the lookup finds a
  // set.
  LoadPhoneticRuleSet(*FindPhoneticRuleSet(language), &p);
  uint8_t key[256];
  uint32_t key_length = sizeof key;
  ApplyCharacterSubstitutions(key, Bytes(word), static_cast<uint32_t>(word.size()), &key_length,
                              kLigatures1252, kLigatureCount1252);
  uint8_t output[2040] = {};
  uint32_t at = 0;
  bool overflow = false, fault = false;
  // At most 15 bytes are transcribed, counted after substitution, so a ligature uses up two of
  // them.
  uint32_t used = key_length < 15 ? key_length : 15;
  int variants =
      p.Transcribe(key, key + used, key, output, sizeof output, &at, 3, &overflow, &fault);
  // The text returned here has six characters while a real key has at most four, so it can never
  // pass for a key.
  if (variants < 1 || fault) return "<none>";
  // The first output byte is the length of the first variant and its text follows: a length of 6
  // is cut to 4, a length of 3 stays.
  uint32_t n = output[0] < 4 ? output[0] : 4;
  return std::string(reinterpret_cast<char*>(output + 1), n);
}

TEST(PhoneticRulesTest, MisspellingsShareTheirWordsKey) {
  // Pairs marked false guard the other side: rules that merged too many sounds would satisfy the
  // misspellings but give "cat" and "bat" one key.
  struct Case {
    int32_t language;
    const char* word;
    const char* other;
    bool same;
  } const cases[] = {
      {0x0409, "physics", "fysiks", true},
      {0x0409, "night", "nite", true},
      {0x0409, "photo", "foto", true},
      {0x0409, "knowledge", "nolledge", true},
      {0x0409, "write", "rite", true},
      {0x0409, "cat", "kat", true},
      {0x0409, "science", "sience", true},
      {0x0409, "receive", "recieve", true},
      {0x0409, "church", "chirch", true},
      {0x0409, "cat", "bat", false},
      {0x0409, "night", "light", false},
      {0x0409, "house", "mouse", false},
      {0x0407, "Vater", "Fater", true},
      {0x0407, "Philosophie", "Filosofie", true},
      {0x0407, "Thema", "Tema", true},
      {0x0407,
       "Stra\xDF"
       "e",
       "Strase", true},
      {0x0407, "Haus", "Hauss", true},
      {0x0407, "Zimmer", "Zimer", true},
      {0x0407, "Haus", "Maus", false},
      {0x0407, "Tisch", "Fisch", false},
      {0x040C, "photo", "foto", true},
      {0x040C, "chateau", "shato", true},
      {0x040C, "philosophie", "filosofie", true},
      {0x040C, "gendarme", "jendarme", true},
      {0x040C, "beaucoup", "bocou", true},
      {0x040C, "pain", "main", false},
      {0x040C, "rouge", "bouge", false},
      {0x040A, "vaca", "baca", true},
      {0x040A, "hola", "ola", true},
      {0x040A, "cielo", "sielo", true},
      {0x040A, "llave", "yave", true},
      {0x040A, "queso", "keso", true},
      {0x040A, "casa", "masa", false},
      {0x040A, "gato", "pato", false},
      {0x0410, "cuore", "quore", true},
      {0x0410, "scienza", "sienza", true},
      {0x0410, "hotel", "otel", true},
      {0x0410, "fisica", "physica", true},
      {0x0410, "pane", "cane", false},
      {0x0410, "gatto", "ratto", false},
  };
  for (const Case& c : cases) {
    std::string a = PhoneticKey(c.language, c.word), b = PhoneticKey(c.language, c.other);
    // Without this check, two words that both failed to transcribe would compare as equal and
    // satisfy a row that expects the same key.
    EXPECT_NE(a, "<none>") << c.word;
    EXPECT_EQ(a == b, c.same) << std::hex << c.language << " " << c.word << " [" << a << "] "
                              << c.other << " [" << b << "]";
  }
}

TEST(PhoneticRulesTest, LanguagesAndTheEnglishDefault) {
  ConsoleCapture console;
  // Two language codes share the German set, 0x0407 and 0x0807, which have the same low byte.
  // 0x0413 has no set of its own: it gets the English rules and warning 120.
  struct Case {
    int32_t language;
    const char* set;
    int32_t warning;
  } const cases[] = {{0x0407, "German", 0},   {0x0807, "German", 0}, {0x0409, "English", 0},
                     {0x040A, "Spanish", 0},  {0x040C, "French", 0}, {0x0410, "Italian", 0},
                     {0x0413, "English", 120}};
  for (const Case& c : cases) {
    auto table = IndexTable::ConstructForLanguage(1252, c.language);
    // A false result means success here, and the rule set is read from the table only after this
    // call.
    ASSERT_FALSE(table->SetSpellAndWildcard(false, true, kNoArgument, kNoArgument));
    EXPECT_EQ(table->last_warning, c.warning) << c.language;
    const PhoneticRuleSet* expected = nullptr;
    for (uint32_t s = 0; s < kPhoneticRuleSetCount; ++s) {
      if (std::strcmp(PhoneticRuleSetAt(s).name, c.set) == 0) expected = &PhoneticRuleSetAt(s);
    }
    ASSERT_NE(expected, nullptr);
    // Compares addresses, not contents, so the table has to point at the shared rule text itself.
    // The assertion above keeps a misspelt set name from being dereferenced as null.
    EXPECT_EQ(table->phonetics().rules, expected->text) << c.language;
  }
}

TEST(PhoneticRulesTest, ShortKeysGetNoPhoneticKey) {
  ConsoleCapture console;
  auto table = IndexTable::ConstructForLanguage(1252, 0x0409);
  ASSERT_FALSE(table->SetSpellAndWildcard(false, true, kNoArgument, kNoArgument));
  int32_t an = -1, answer = -1;
  table->AddKeyText(2, Bytes("an"), false, nullptr, 0, &an, 1252);
  table->AddKeyText(6, Bytes("answer"), false, nullptr, 0, &answer, 1252);
  auto db = OpenRecordDatabase(nullptr, kOpenInMemoryOnly | 0x03, "TAVR", "TEMP");
  // The phonetic links are read from the companion table after this call has written the index.
  ASSERT_EQ(table->WriteIndex(db.get()), 0);
  // Only "answer" (rank 1) is linked from a phonetic key (tag 38).
  IndexTable& companion = *table->companion();
  std::vector<uint32_t> linked;
  for (uint32_t e = 0; e < companion.KeyCount(); ++e) {
    for (uint32_t v : Values(companion, e, 294)) linked.push_back(v);
  }
  // Exactly one link is expected: a 0 would mean that "an" had been given a phonetic key, and a
  // second 1 that "answer" was linked twice.
  EXPECT_EQ(linked, std::vector<uint32_t>{1});
  // Leaving out the short key is normal and must not raise a warning.
  EXPECT_EQ(table->last_warning, 0);
}

}  // namespace
