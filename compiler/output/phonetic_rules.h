// The phonetic spell rules of the index builder: one rule set per language
// (German, English, Spanish, French, Italian), the tables a Phonetizer needs
// to apply them, and the look-up parameters written beside them.
//
// A rule is "N L1 left L2 match L3 right L4 output" with every length one
// digit and N = L1 + L2 + L3 + L4; upper-case letters in contexts are the
// classes 'A' (vowels) and 'C' (consonants), '$' the word's start (first in
// a left context) or end (last in a right context). Rules for one first
// letter stand together, specific before general, and end with the rule for
// the letter alone, so every letter finds a rule. Output letters are mapped
// through the language's two output maps (the first sound of a key through
// the first, the rest through the second, which drops vowels).
#ifndef COMPILER_OUTPUT_PHONETIC_RULES_H_
#define COMPILER_OUTPUT_PHONETIC_RULES_H_

#include <cstdint>

#include "phonetizer.h"

// The spell look-up parameters of the master header (offsets 100-144).
constexpr uint32_t kSpellParameterCount = 12;
extern const int32_t kSpellParameters[kSpellParameterCount];

struct PhoneticRuleSet {
  int32_t primaryLanguage;  // low 10 bits of a Windows language identifier
  const char* name;
  const uint8_t* text;  // the rules back to back
  uint32_t length;
  uint32_t ruleCount;
  const char* mapA;  // "Xy" pairs: code X gives letter y
  const char* mapB;
};

// The rule set of the primary language of `language`; null when it has none.
const PhoneticRuleSet* FindPhoneticRuleSet(int32_t language);
// The five sets, for inspection: i from 0 to 4.
const PhoneticRuleSet& PhoneticRuleSetAt(uint32_t i);
constexpr uint32_t kPhoneticRuleSetCount = 5;

// Fills every table of `phonetizer` for the set: normalise, classOf, the
// output maps, the rules, the first-rule index, the class range 'A'-'Z'
// and the boundary '$'.
void LoadPhoneticRuleSet(const PhoneticRuleSet& set, Phonetizer* phonetizer);

#endif  // COMPILER_OUTPUT_PHONETIC_RULES_H_
