// StringObject: the script's String class. The constructor object (the
// global String) resolves fromCharCode and the constructor call; an
// instance resolves toString .. toUpperCase (185-195), replace (114) and
// length (282). Reading the object itself gives its text, length its
// number of UTF-16 units.
//
// Calls (the last argument is the one on top of the stack): the
// constructor called plainly gives the text of its last argument, with
// new a String object holding it; fromCharCode makes one unit of each
// argument (its low 16 bits). charAt, charCodeAt, indexOf, lastIndexOf,
// slice, substring and replace work as their names say on UTF-16 units
// (replace ignores ASCII letter case, replaces the first occurrence unless
// given a count, and takes 2 or 3 arguments); fold, toLowerCase and
// toUpperCase map every unit through the Windows-1252 character table.
// Statuses: 13 for a wrong argument count, 12 for an argument ToInteger
// cannot read, 15 for split, 9 for a member it does not serve, 1 out of
// memory; on any failure the result is left empty.
//
// Heap-owned objects delete themselves with their last reference (see
// PropertyBagObject). Not thread-safe.
#ifndef FOLIVANE_COMPILER_SCRIPT_STRING_OBJECT_H_
#define FOLIVANE_COMPILER_SCRIPT_STRING_OBJECT_H_

#include <cstdint>

#include "script_value.h"
#include "text_slice.h"

// Ids of the members (identifier_table.h).
enum StringMemberId : int32_t {
  kStringReplace = 114,
  kStringToString = 185,
  kStringCharAt,
  kStringCharCodeAt,
  kStringIndexOf,
  kStringLastIndexOf,
  kStringSlice,
  kStringSplit,
  kStringSubstring,
  kStringFold,
  kStringToLowerCase,
  kStringToUpperCase,
  kStringFromCharCode = 196,
  kStringLength = 282,
};

class StringObject : public HostObject {
 public:
  StringObject(const TextSlice& text, bool constructor, bool ownedByHeap = true);

  int32_t ResolveMember(const MemberName& name, MemberRef* ref, bool create) override;
  int32_t CallMember(const MemberRef& ref, uint32_t count, ValueStack& stack,
                     ScriptValue* result) override;
  int32_t GetMember(const MemberRef& ref, ValueHeap& heap, ScriptValue* result,
                    int32_t hint) override;
  void Link(int32_t code, ValueHeap& heap) override;

  const TextSlice& text() const { return text_; }

 private:
  int32_t Call(int32_t id, uint32_t count, ValueStack& stack, ScriptValue result);

  TextSlice text_;
  bool constructor_;
  bool ownedByHeap_;
};

// Reads through a by-index reference (value_access.h), then replaces a
// String value by a reference to a new String object holding its text.
// 1 when the object cannot be made or registered.
int32_t WrapStringValue(ScriptValue* value, ValueHeap& heap);

#endif  // FOLIVANE_COMPILER_SCRIPT_STRING_OBJECT_H_
