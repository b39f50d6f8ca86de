/*
 * Holds the spelling-to-sound rules of five languages and sets up a Phonetizer with one of them.
 * The readable rule tables are packed once, on first use, into length-prefixed texts that stay in
 * a static object. Loading looks a set up by language number, fills the letter tables and output
 * maps, and indexes the packed text by the first letter of each match. The Phonetizer receives a
 * pointer to that text, not a copy, so the static object has to outlive its use.
 */
#include "phonetic_rules.h"

#include <cstring>
#include <string>

#include "index_table.h"

const int32_t kSpellParameters[kSpellParameterCount] = {130, 120, 90, 60, 40, -90,
                                                        1,   4,   7,  13, 50, 4};

namespace {

// Rules as "left|match|right|output". The groups follow the first letter of
// the match; within a group the more specific rules come first and the
// letter alone comes last. Two neighbouring rules never share both left
// context and match: the engine would read the second as an alternative
// spelling and open a second variant.
//
// Codes: A a vowel (kept only as the first sound); for the rest see the
// language's maps below.

// English. C ch, S sh, T th, G soft g and j, N ng, Y a leading glide.
const char* const kEnglishRules[] = {
    "|augh|t|A",   "|aa||A",   "|ai||A",  "|augh||Af", "|au||A",   "|aw||A",    "|ay||A",
    "|a||A",       "m|b|$|",   "|bb||b",  "|b||b",     "|cc|e|ks", "|chr||kr",  "|cc|i|ks",
    "|ck||k",      "|cc|y|ks", "|ch||C",  "|cc||k",    "|cia||S",  "|ce||s",    "|cq||k",
    "|ci||s",      "|cy||s",   "|c||k",   "|dge||G",   "|dd||d",   "|dg||G",    "|dj||G",
    "|d||d",       "|ea||A",   "|ee||A",  "|ei||A",    "|eau||A",  "|eu||A",    "|ew||A",
    "|ey||A",      "|e||A",    "|ff||f",  "|f||f",     "|gh|t|",   "$|gn||n",   "|gg||g",
    "|gn|$|n",     "|ge||G",   "|gu|A|g", "|gi||G",    "$|gh||g",  "|gy||G",    "|gh||",
    "|g||g",       "$|h||h",   "A|h|C|",  "C|h||",     "A|h|$|",   "|h||h",     "|ie||A",
    "|igh||A",     "|i||A",    "|j||G",   "$|kn||n",   "|kk||k",   "|k||k",     "|ll||l",
    "|l||l",       "|mb|$|m",  "|mm||m",  "|m||m",     "|nn||n",   "|ng|$|n",   "|nk||nk",
    "|n||n",       "|oa||A",   "|oo||A",  "|ough|t|A", "|oi||A",   "|ough||Af", "|ou||A",
    "|ow||A",      "|oy||A",   "|o||A",   "|ph||f",    "$|ps||s",  "|pp||p",    "$|pn||n",
    "|p||p",       "|qu||kw",  "|q||k",   "$|rh||r",   "|rr||r",   "|r||r",     "|sch||sk",
    "|sh||S",      "|ssio||S", "|sc|e|s", "|sio||S",   "|sc|i|s",  "|ss||s",    "|sc|y|s",
    "|sugar||Sgr", "|s||s",    "|tch||C", "|th||T",    "|tio||S",  "|tt||t",    "|tia||S",
    "|t||t",       "|ue|$|A",  "|ui||A",  "|u||A",     "|vv||v",   "|v||v",     "$|wr||r",
    "|wh||w",      "A|w||",    "|w||w",   "$|x||s",    "|x||ks",   "$|y|A|Y",   "|y||A",
    "|zz||z",      "|z||z",
};

// German. Q the ch after a, o, u; C the ch elsewhere; S sch.
const char* const kGermanRules[] = {
    "|aa||A",  "|ah|C|A",  "|ai||A",    "|au||A",   "|ay||A",  "|a||A",  "|b|$|p",   "|bb||b",
    "|b||b",   "|chs||ks", "$|ch||k",   "|ck||k",   "A|ch||Q", "|cc||k", "|ch||C",   "|ce||z",
    "|ci||z",  "|c||k",    "|dt||t",    "|d|$|t",   "|dd||d",  "|d||d",  "|eh|C|A",  "|ei||A",
    "|eu||A",  "|ee||A",   "|ey||A",    "|e||A",    "|ff||f",  "|f||f",  "i|g|$|C",  "|g|$|k",
    "|gg||g",  "|g||g",    "A|h|C|",    "$|h||h",   "A|h|$|",  "|h||h",  "|ie||A",   "|ih||A",
    "|i||A",   "|j||j",    "|kk||k",    "|k||k",    "|ll||l",  "|l||l",  "|mm||m",   "|m||m",
    "|nn||n",  "|ng||n",   "|nk||nk",   "|n||n",    "|oh|C|A", "|oo||A", "|o||A",    "|pf||f",
    "|pp||p",  "|ph||f",   "|p||p",     "|qu||kv",  "|q||k",   "|rr||r", "|rh||r",   "|r||r",
    "|sch||S", "$|sp||Sp", "|ss||s",    "$|st||St", "|sz||s",  "|s||s",  "|tsch||C", "|th||t",
    "|tz||z",  "|tt||t",   "|tion||zn", "|t||t",    "|uh|C|A", "|u||A",  "|v||f",    "|w||v",
    "|x||ks",  "|y||A",    "|zz||z",    "|z||z",
};

// French. S ch, Z the j of je and ge, J gn, N a leading nasal, Y ill.
const char* const kFrenchRules[] = {
    // clang-format off
    "|aim|C|N",
    "|ai||A",
    "|an|C|N",
    "|au||A",
    "|am|C|N",
    "|a||A",
    "|bb||b",
    "|b||b",
    "|cc|e|ks",
    "|ch||S",
    "|cc|i|ks",
    "|ck||k",
    "|cc||k",
    "|ce||s",
    "|cqu||k",
    "|ci||s",
    "|cy||s",
    "|c||k",
    "|d|$|",
    "|dd||d",
    "|d||d",
    "|eau||A",
    "|ent|$|",
    "|ei||A",
    "|en|C|N",
    "|eu||A",
    "|em|C|N",
    "|er|$|A",
    "|ez|$|A",
    "|et|$|A",
    "|e||A",
    "|ff||f",
    "|f||f",
    "|g|e|Z",
    "|gu|e|g",
    "|g|i|Z",
    "|gu|i|g",
    "|g|y|Z",
    "|gg||g",
    "|gn||J",
    "|g||g",
    "|h||",
    "|ill||Y",
    "|in|C|N",
    "|ie||A",
    "|im|C|N",
    "|i||A",
    "|j||Z",
    "|k||k",
    "|ll||l",
    "|l||l",
    "|mm||m",
    "|m||m",
    "|nn||n",
    "|n||n",
    "|oin||wN",
    "|oi||wA",
    "|on|C|N",
    "|ou||A",
    "|om|C|N",
    "|o||A",
    "|ph||f",
    "|p|$|",
    "|pp||p",
    "|p||p",
    "|qu||k",
    "|q||k",
    "|rr||r",
    "|r||r",
    "|sch||S",
    "|ss||s",
    "A|s|A|z",
    "|sc|e|s",
    "|s|$|",
    "|sc|i|s",
    "|s||s",
    "|th||t",
    "|t|$|",
    "|tt||t",
    "|tion||sjn",
    "|t||t",
    "|un|C|N",
    "|u||A",
    "|v||v",
    "|w||v",
    "|x|$|",
    "|xc|e|ks",
    "|x||ks",
    "|y||A",
    "|z|$|",
    "|zz||z",
    "|z||z",
    // clang-format on
};

// Spanish. C the s of ce, ci and z; R the trilled r; H ll.
const char* const kSpanishRules[] = {
    "|a||A",  "|b||b", "|ch||C", "|ce||C",  "|cc||ks", "|ci||C",  "|c||k", "|d||d",
    "|e||A",  "|f||f", "|ge||j", "|gu|e|g", "|gi||j",  "|gu|i|g", "|g||g", "|h||",
    "|i||A",  "|j||j", "|k||k",  "|ll||H",  "|l||l",   "|m||m",   "|n||n", "|o||A",
    "|ph||f", "|p||p", "|qu||k", "|q||k",   "$|r||R",  "|rr||R",  "|r||r", "|s||s",
    "|t||t",  "|u||A", "|v||b",  "|w||w",   "|x||ks",  "A|y|$|A", "|y||H", "|z||C",
};

// Italian. C the soft c, G the soft g, S the sc of scena.
const char* const kItalianRules[] = {
    "|a||A",    "|bb||b",   "|b||b",   "|cch||k",  "|cci|A|C", "|cce||C", "|cc|i|C", "|ch||k",
    "|cc||k",   "|ci|A|C",  "|ce||C",  "|cq||k",   "|ci||C",   "|c||k",   "|dd||d",  "|d||d",
    "|e||A",    "|ff||f",   "|f||f",   "|ggi|A|G", "|ghi||g",  "|gli||l", "|gge||G", "|gn||nj",
    "|gh||g",   "|gi|A|G",  "|ge||G",  "|gg||g",   "|gi||G",   "|g||g",   "|h||",    "|i||A",
    "|j||j",    "|k||k",    "|ll||l",  "|l||l",    "|mm||m",   "|m||m",   "|nn||n",  "|n||n",
    "|o||A",    "|pp||p",   "|ph||f",  "|p||p",    "|qu||k",   "|q||k",   "|rr||r",  "|r||r",
    "|sch||sk", "|sci|A|S", "|sce||S", "|ss||s",   "|sci||S",  "|s||s",   "|tt||t",  "|th||t",
    "|t||t",    "|u||A",    "|vv||v",  "|v||v",    "|w||v",    "|x||ks",  "|y||A",   "|zz||z",
    "|z||z",
};

// One language's tables as written in the source, before packing. The language field is a primary
// language number without the regional part, because lookup masks that part off. Each map is a
// string of two-character pairs, read by FillMap.
struct RuleSource {
  int32_t language;
  const char* name;
  const char* const* rules;
  uint32_t count;
  const char* mapA;
  const char* mapB;
};

// Expands to two initialisers, the array and its element count, filling the rules and count fields
// together. The argument must be a real array; with a pointer, sizeof would yield a wrong count.
#define RULES(array) array, sizeof array / sizeof array[0]

// The output maps: pairs of (code, letter).
const RuleSource kSources[kPhoneticRuleSetCount] = {
    {7, "German", RULES(kGermanRules), "AoCzEoIoOoQQSzUobbczdtffgghhjjkklhmnnnoopbrrszttvfzz",
     "CzQhSzbbczdzfbgkhhjjkkllmnnnpbrlszvtzzbz"},
    {9, "English", RULES(kEnglishRules),
     "AoCzDtEoGZHrIoNNOoSzTtUoYYZZbbczdtffgghhjjkkllmnnnoopbrrszttvfwwzz",
     "CzDzGZHlSzTzZZbbczdzfbgkhhjhkkllmnnnpbrlsztzvbwhzz"},
    {10, "Spanish", RULES(kSpanishRules), "AoCsEoIoOoQrRrUobbcsdtffggjjkkllmnnnoopprrssttvbww",
     "CsGZHlQrRrbbcsdsfbgkjjkklrmnnnpbrrsstsvbwb"},
    {12, "French", RULES(kFrenchRules),
     "AoCzEoGZIoJnNNOoSzUoYYZZbbczdtffggjjkkllmnnnoopbrrszttvfwfzz",
     "CzGZJnSzZZbbczdzfbgkjjkkllmnnnpbrlsztzvbwbzz"},
    {16, "Italian", RULES(kItalianRules), "AoCzEoGGIoOoSzUobbczdtffggjjkkllmnnnoopbrrszttvfzz",
     "CzGGSzbbczdtfbgkjjkkllmnnnpbrlszttvbzz"},
};

#undef RULES

// The rule text of a source, built once.
std::string BuildRuleText(const RuleSource& source) {
  // Each rule becomes one digit for the total length of its fields, then each of the four fields
  // as a length digit and its characters. "|ch||C" has the fields "", "ch", "" and "C", so it
  // packs to "302ch01C".
  std::string text;
  for (uint32_t r = 0; r < source.count; ++r) {
    std::string fields[4];
    const char* p = source.rules[r];
    for (int k = 0; k < 4; ++k) {
      const char* bar = std::strchr(p, '|');
      // The first three fields end at a bar and the fourth runs to the end of the string. Every
      // rule must therefore contain three bars, even around empty fields, or the step past the bar
      // would leave the string.
      size_t n = bar != nullptr && k < 3 ? static_cast<size_t>(bar - p) : std::strlen(p);
      fields[k].assign(p, n);
      p += n + (k < 3 ? 1 : 0);
    }
    size_t total = 0;
    for (const std::string& f : fields) total += f.size();
    // One character holds the total, so it should stay at 9 or below to remain a digit. The
    // longest rule now, "|sugar||Sgr", reaches 8.
    text += static_cast<char>('0' + total);
    for (const std::string& f : fields) {
      text += static_cast<char>('0' + f.size());
      text += f;
    }
  }
  return text;
}

// Owns the packed texts and the sets that point into them. A text must not change after its set is
// filled in, and a copy of this struct would still point at the texts of the original.
struct BuiltSets {
  std::string texts[kPhoneticRuleSetCount];
  PhoneticRuleSet sets[kPhoneticRuleSetCount];
  BuiltSets() {
    for (uint32_t i = 0; i < kPhoneticRuleSetCount; ++i) {
      const RuleSource& s = kSources[i];
      texts[i] = BuildRuleText(s);
      sets[i] = PhoneticRuleSet{s.language,
                                s.name,
                                reinterpret_cast<const uint8_t*>(texts[i].data()),
                                static_cast<uint32_t>(texts[i].size()),
                                s.count,
                                s.mapA,
                                s.mapB};
    }
  }
};

// The static is built on the first call, and C++ guarantees that this happens once even if several
// threads arrive together. Later calls return the same object, so pointers to its sets stay good
// until the program exits.
const BuiltSets& Sets() {
  static const BuiltSets sets;
  return sets;
}

// Codes without a pair stay 0. The pair "Ao" stores 'o' at index 'A'; a code listed twice would
// keep its last letter, and an odd character at the end is ignored.
void FillMap(uint8_t* map, const char* pairs) {
  std::memset(map, 0, 256);
  for (const char* p = pairs; p[0] != 0 && p[1] != 0; p += 2) {
    map[static_cast<uint8_t>(p[0])] = static_cast<uint8_t>(p[1]);
  }
}

}  // namespace

// The index follows the order of kSources and is not checked; it must be below
// kPhoneticRuleSetCount.
const PhoneticRuleSet& PhoneticRuleSetAt(uint32_t i) { return Sets().sets[i]; }

const PhoneticRuleSet* FindPhoneticRuleSet(int32_t language) {
  // Keeps the low ten bits, the primary language of a Windows language identifier. 1033 (0x409, US
  // English) gives 9, so regional variants share one set. A language without a set yields null.
  int32_t primary = language & 0x3FF;
  for (const PhoneticRuleSet& set : Sets().sets) {
    if (set.primaryLanguage == primary) return &set;
  }
  return nullptr;
}

void LoadPhoneticRuleSet(const PhoneticRuleSet& set, Phonetizer* p) {
  // Letters fold as in the 1252 sort table, without spaces and digits.
  for (uint32_t b = 0; b < 256; ++b) {
    // A byte that does not fold to a letter from a to z becomes 0.
    uint8_t folded = kSortTable1252[b];
    p->normalise[b] = (folded >= 'a' && folded <= 'z') ? folded : 0;
  }
  // Classes are laid down in layers: every byte that folds to a letter starts as consonant C, then
  // the vowel passes overwrite some of them with A. Running the vowel passes first would lose
  // their result. Bytes no pass touches keep class 0.
  std::memset(p->classOf, 0, sizeof p->classOf);
  for (uint32_t b = 0; b < 256; ++b) {
    uint8_t folded = kSortTable1252[b];
    if (folded >= 'a' && folded <= 'z') p->classOf[b] = 'C';
  }
  // The letter y counts as a vowel in every language, so a context of A in a rule also accepts it.
  static constexpr uint8_t kVowels[] = {'a', 'e', 'i',  'o',  'u',  'y',  'A',  'E',  'I',  'O',
                                        'U', 'Y', 0x9F, 0x8C, 0x9C, 0x01, 0x02, 0x03, 0x04, 0xFF};
  for (uint8_t v : kVowels) p->classOf[v] = 'A';
  for (uint32_t b = 0xC0; b <= 0xFD; ++b) {
    // The ranges leave out the consonants among the accented letters, such as 0xC7 and 0xD1, and
    // the signs 0xD7 and 0xF7 (multiplication and division in Windows-1252). The loop stops at
    // 0xFD because 0xFE is a consonant and 0xFF is already in kVowels.
    bool vowel = (b <= 0xC6) || (b >= 0xC8 && b <= 0xCF) || (b >= 0xD2 && b <= 0xD6) ||
                 (b >= 0xD8 && b <= 0xDD) || (b >= 0xE0 && b <= 0xE6) || (b >= 0xE8 && b <= 0xEF) ||
                 (b >= 0xF2 && b <= 0xF6) || (b >= 0xF8);
    if (vowel) p->classOf[b] = 'A';
  }
  static constexpr uint8_t kConsonants[] = {0x05, 0x83, 0x8A, 0x8E, 0x9A, 0x9E, 0xB5, 0xC7,
                                            0xD0, 0xD1, 0xDE, 0xDF, 0xE7, 0xF0, 0xF1, 0xFE};
  // Gives these bytes class C whatever the sort table folds them to. None of them lies in the
  // vowel list or ranges above, so this pass undoes nothing.
  for (uint8_t c : kConsonants) p->classOf[c] = 'C';
  // The two maps group sounds differently. In English, map A keeps f as f and turns p into b,
  // while map B turns both into b.
  FillMap(p->outputMapA, set.mapA);
  FillMap(p->outputMapB, set.mapB);
  p->rules = set.text;
  p->rulesLength = set.length;
  // Each first letter has a two-byte, big-endian offset into the rule text. 0xFFFF means that no
  // rule starts with the letter, and being larger than any real offset it also lets the first rule
  // found pass the comparison below. Rule texts must stay shorter than that.
  std::memset(p->firstRule, 0xFF, sizeof p->firstRule);
  for (uint32_t at = 0; at + 2 < set.length;) {
    // The left context comes before the match, so its length decides where the match is. "$|kn||n"
    // packs to "41$2kn01n": left is 1, the match length 2 stands at offset 3, and the first letter
    // k at offset 4.
    uint32_t left = set.text[at + 1] - '0';
    uint32_t match_length = set.text[at + 2 + left] - '0';
    // An empty match has no first letter to be indexed under.
    if (match_length != 0) {
      uint8_t first = set.text[at + 3 + left];
      uint32_t old = uint32_t{p->firstRule[2 * first]} << 8 | p->firstRule[2 * first + 1];
      // The walk goes upwards, so only the first rule of each letter is stored. Since the tables
      // keep rules with the same first letter together, this offset is the start of the letter's
      // group; a rule placed elsewhere would not be covered by that.
      if (at < old) {
        p->firstRule[2 * first] = static_cast<uint8_t>(at >> 8);
        p->firstRule[2 * first + 1] = static_cast<uint8_t>(at);
      }
    }
    // Five length digits plus the field characters: "302ch01C" advances by 5 + 3 = 8 to the next
    // rule's total.
    at += 5 + (set.text[at] - '0');
  }
  // These match the marks used in the rule tables: the classes A and C fall between the two
  // bounds, while lower-case letters and the boundary sign $ fall outside them.
  p->lowClass = 'A';
  p->highClass = 'Z';
  p->boundary = '$';
}

bool IndexTable::LoadPhoneticRules() {
  const PhoneticRuleSet* set = FindPhoneticRuleSet(language_);
  if (set == nullptr) {
    // An unsupported language is reported, then served with the English rules. Set 9 must stay in
    // kSources, because the result of the second lookup is dereferenced without a check.
    Reporter::ReportWarning(120, this, kNoArgument, kNoArgument, kNoArgument);
    set = FindPhoneticRuleSet(9);
  }
  LoadPhoneticRuleSet(*set, &phonetics_);
  phoneticsActive_ = true;
  // The result is false on both paths, so it does not tell the caller whether the fallback was
  // used.
  return false;
}
