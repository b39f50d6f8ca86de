// The message catalogue: the text of every numbered error, warning and info
// of the compiler, and the fixed fragments the reporter assembles messages
// from.
//
// The catalogue is an array of 537 text pointers (entries numbered from 1):
// error c at entry c + 1, warning w at entry w + 286, info i at entry i + 422,
// fragments at entries 505-537. Entries without text stay null. Texts carry
// their own kind and component tag ("Error(core): " ...), trailing spaces that
// line numbers up, and, for some warnings, their own trailing line feed.
// The numbers are the console interface: reporter_format.cpp keys its layouts
// and filters on them.
#ifndef COMPILER_CORE_MESSAGE_CATALOGUE_H_
#define COMPILER_CORE_MESSAGE_CATALOGUE_H_

// Stores the pointer of every text at its entry; entries without text are left
// as they are (the caller clears the array first). The texts are static.
void FillMessageCatalogue(const char16_t* (&catalogue)[537]);

#endif  // COMPILER_CORE_MESSAGE_CATALOGUE_H_
