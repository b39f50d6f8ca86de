/*
 * Turns a language tag into a Windows locale identifier by a linear search through a constant
 * table. A row is compared by length first and then unit by unit, and the first full match ends
 * the search. Only whole tags match, with no fallback from a region to its language: "pt" gives
 * 2070, but "pt-pt" has no row and gives 0. There is no mutable state, so calls need no order or
 * locking.
 */
#include "language_tags.h"

namespace {

// The length is written by hand beside the tag and must equal its number of UTF-16 units. Too
// small a number would let a shorter input match a prefix of the tag, and too large a number would
// let the comparison run past the literal.
struct LanguageRow {
  const char16_t* tag;
  int length;
  // 0 in the "neutral" row equals the result for an unknown tag, so a caller can't tell the two
  // apart by the return value.
  uint16_t lcid;
};

// Searched in order, so the order is part of the result where a tag repeats.
const LanguageRow kLanguageTags[] = {
    {u"neutral", 7, 0},   {u"af", 2, 54},       {u"sq", 2, 28},       {u"ar-dz", 5, 5121},
    {u"ar-bh", 5, 15361}, {u"ar-eg", 5, 3073},  {u"ar-eg", 5, 2049},  {u"ar-jo", 5, 11265},
    {u"ar-kw", 5, 13313}, {u"ar-lb", 5, 12289}, {u"ar-lb", 5, 4097},  {u"ar-ma", 5, 6145},
    {u"ar-om", 5, 8193},  {u"ar-qa", 5, 16385}, {u"ar-sa", 5, 1025},  {u"ar-sy", 5, 10241},
    {u"ar-tn", 5, 7169},  {u"ar-ae", 5, 14337}, {u"ar-ye", 5, 9217},  {u"ar", 2, 1},
    {u"hy", 2, 43},       {u"az", 2, 2092},     {u"az", 2, 1068},     {u"eu", 2, 45},
    {u"be", 2, 35},       {u"bn", 2, 69},       {u"bg", 2, 2},        {u"ca", 2, 3},
    {u"zh-hk", 5, 3076},  {u"zh-cn", 5, 2052},  {u"zh-sg", 5, 4100},  {u"zh-tw", 5, 1028},
    {u"zh", 2, 4},        {u"hr", 2, 26},       {u"cs", 2, 5},        {u"da", 2, 6},
    {u"nl-be", 5, 2067},  {u"nl", 2, 1043},     {u"en-au", 5, 3081},  {u"en-bz", 5, 10249},
    {u"en-ca", 5, 4105},  {u"en-ie", 5, 6153},  {u"en-jm", 5, 8201},  {u"en-nz", 5, 5129},
    {u"en-ph", 5, 13321}, {u"en-za", 5, 7177},  {u"en-tt", 5, 11273}, {u"en-gb", 5, 2057},
    {u"en-us", 5, 1033},  {u"en-zw", 5, 12297}, {u"en", 2, 9},        {u"et", 2, 37},
    {u"fo", 2, 56},       {u"fa", 2, 41},       {u"fi", 2, 11},       {u"fr-be", 5, 2060},
    {u"fr-ca", 5, 3084},  {u"fr", 2, 1036},     {u"fr-lu", 5, 5132},  {u"fr-mc", 5, 6156},
    {u"fr-ch", 5, 4108},  {u"ka", 2, 55},       {u"de-at", 5, 3079},  {u"de", 2, 1031},
    {u"de-li", 5, 5127},  {u"de-lu", 5, 4103},  {u"de-ch", 5, 2055},  {u"el", 2, 8},
    {u"gu", 2, 71},       {u"he", 2, 13},       {u"hi", 2, 57},       {u"hu", 2, 14},
    {u"is", 2, 15},       {u"id", 2, 33},       {u"it", 2, 1040},     {u"it-ch", 5, 2064},
    {u"ja", 2, 17},       {u"kn", 2, 75},       {u"kk", 2, 63},       {u"x-kok", 5, 87},
    {u"ko", 2, 1042},     {u"lv", 2, 38},       {u"lt", 2, 1063},     {u"mk", 2, 47},
    {u"ms", 2, 2110},     {u"ms", 2, 1086},     {u"ml", 2, 76},       {u"mt", 2, 58},
    {u"mr", 2, 78},       {u"ne", 2, 97},       {u"no", 2, 1044},     {u"no", 2, 2068},
    {u"or", 2, 72},       {u"pl", 2, 21},       {u"pt-br", 5, 1046},  {u"pt", 2, 2070},
    {u"pa", 2, 70},       {u"rm", 2, 23},       {u"ro-mo", 5, 24},    {u"ro", 2, 24},
    {u"ru-mo", 5, 25},    {u"ru", 2, 25},       {u"sz", 2, 59},       {u"sa", 2, 79},
    {u"sr", 2, 3098},     {u"sr", 2, 2074},     {u"sk", 2, 27},       {u"sl", 2, 36},
    {u"sb", 2, 46},       {u"es-ar", 5, 11274}, {u"es-bo", 5, 16394}, {u"es-cl", 5, 13322},
    {u"es-co", 5, 9226},  {u"es-cr", 5, 5130},  {u"es-do", 5, 7178},  {u"es-ec", 5, 12298},
    {u"es-sv", 5, 17418}, {u"es-gt", 5, 4106},  {u"es-hn", 5, 18442}, {u"es-mx", 5, 2058},
    {u"es-ni", 5, 19466}, {u"es-pa", 5, 6154},  {u"es-py", 5, 15370}, {u"es-pe", 5, 10250},
    {u"es-pr", 5, 20490}, {u"es", 2, 1034},     {u"es-uy", 5, 14346}, {u"es-ve", 5, 8202},
    {u"sx", 2, 48},       {u"sw", 2, 65},       {u"sv-fi", 5, 2077},  {u"sv", 2, 1053},
    {u"ta", 2, 73},       {u"tt", 2, 68},       {u"te", 2, 74},       {u"th", 2, 30},
    {u"ts", 2, 49},       {u"tn", 2, 50},       {u"tr", 2, 31},       {u"uk", 2, 34},
    {u"ur", 2, 32},       {u"uz", 2, 2115},     {u"uz", 2, 1091},     {u"vi", 2, 42},
    {u"xh", 2, 52},       {u"zu", 2, 53},
};
// Stops the build when a row is lost or added by accident; a deliberate change has to update this
// number and the count given in the header.
static_assert(sizeof(kLanguageTags) / sizeof(kLanguageTags[0]) == 146);

}  // namespace

uint16_t LanguageTagToLcid(int length, const char16_t* tag) {
  // A length of 0 passes this test but matches no row, since the shortest tag has two units, and
  // so ends at the final return with 0.
  if (tag == nullptr || length < 0) return 0;
  for (const LanguageRow& row : kLanguageTags) {
    // Equal lengths keep the loop below inside both strings and let the caller's tag go without a
    // terminator. They also stop "en" from matching the start of "en-us".
    if (row.length != length) continue;
    int i = 0;
    while (i < length && row.tag[i] == tag[i]) ++i;
    // Returning at once is what makes the first of two equal tags win: "ar-lb" gives 12289, and
    // the later row with 4097 is not reached.
    if (i == length) return row.lcid;
  }
  return 0;
}
