// The header every reporting object of the compiler carries, and the entry
// points through which those objects report.
//
// An operation that fails never throws: it hands a numbered code (error,
// warning or info, each its own number space; texts in message_catalogue.cpp)
// with up to three 32-bit arguments to Reporter::ReportError,
// Reporter::ReportWarning or Reporter::ReportInfo (reporter.h), naming the
// object concerned. The code is recorded in that object's Reportable and the
// message goes to the process-wide current reporter. Callers learn whether an
// operation failed by testing last_error (or last_warning) afterwards.
//
// Arguments are either numbers (a line, a count, a size) or message-argument
// slots obtained from Reporter::RegisterText; -1 (kNoArgument) means absent.
//
// Typical use inside a core object that starts with (or derives from)
// Reportable:
//
//   Reporter::ReportError(7, this, file_slot, -1, -1);   // "Could not access file."
//   if (text.last_error != 0) ...
#ifndef COMPILER_CORE_REPORTABLE_H_
#define COMPILER_CORE_REPORTABLE_H_

#include <cstdint>

// The first fields of every reporting object (String, Storage, Stack, the XML
// parser, the build context...), in this order. Plain data: objects either
// derive from it or hold it as their first member, and some callers set or
// clear the codes directly.
struct Reportable {
  // When set nothing is printed for this object, and errors (only errors) are
  // not even recorded; warnings and infos are still recorded.
  bool mute = false;
  int32_t last_error = 0;    // 0 = none
  int32_t last_warning = 0;  // 0 = none; 2 = end of text (recorded, never printed)
  int32_t last_info = 0;     // 0 = none
};

// Absent report argument / no slot.
constexpr int32_t kNoArgument = -1;

// Kinds of message-argument slots (Reporter::RegisterText). File names are the
// last texts to be recycled when all slots are taken.
constexpr int kSlotKindFree = 0;
constexpr int kSlotKindFileName = 1;
constexpr int kSlotKindText = 2;

// The entry points themselves are static members of Reporter:
//   static void Reporter::ReportError(int32_t code, Reportable* target,
//                                     int32_t a, int32_t b, int32_t c);
//   static void Reporter::ReportWarning(int32_t code, Reportable* target,
//                                       int32_t a, int32_t b, int32_t c);
//   static void Reporter::ReportInfo(int32_t code, Reportable* target,
//                                    int32_t a, int32_t b);
//   static int32_t Reporter::RegisterText(const String& text, int kind);
//   static int32_t Reporter::RegisterWideText(const char16_t* text,
//                                             std::size_t units, int kind);
// reporter.h includes this header back; the include guards make either order
// of inclusion work, since everything reporter.h needs is defined above.
#include "reporter.h"

#endif  // COMPILER_CORE_REPORTABLE_H_
