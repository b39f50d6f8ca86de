// The calling thread's error information, as COM keeps it: the source and
// the description of the last failure, set by the code that failed (an
// outside plug-in through its host's SetErrorInfo, or the compiler's own
// XSL transformation) and taken by whoever reports the failure HRESULT.
//
// Taking the record clears it, so a text is printed at most once; callers
// clear it before calling code that may set it, so an old text is never
// printed for a new failure. Thread-safe: each thread has its own record.
#ifndef COMPILER_INKBIND_COM_ERROR_INFO_H_
#define COMPILER_INKBIND_COM_ERROR_INFO_H_

#include <string>

#include "com/hresult.h"
#include "core_string.h"

// Sets the record; null texts (both) clear it, one null text is empty.
void SetErrorInfo(const char16_t* source, const char16_t* description);
void ClearErrorInfo();
// Takes and clears the record; false when there is none.
bool GetErrorInfo(std::u16string* source, std::u16string* description);

// "Error code: <hr in upper-case hex>, Description: <description>, Source:
// <source>" from the record, which is taken; false (text untouched) when
// there is none.
bool FormatComError(String& text, HRESULT hr);

#endif  // COMPILER_INKBIND_COM_ERROR_INFO_H_
