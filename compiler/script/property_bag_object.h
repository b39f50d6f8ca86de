// PropertyBagObject: the script's Object class, a bag of named properties.
// The constructor object (the global Object) resolves only the constructor
// call; an instance resolves any name by its text, and adds it with the
// empty value when the caller asks to create it.
//
// A property is read and written through the reference its name resolved
// to ({object, index, 0, by-index}); identifiers and indexes out of range
// answer 25, a property holding no value 7. Calling the constructor makes
// an Object (no argument, an Integer or the empty value), wraps a String in
// a String object, returns an object reference unchanged, and answers 15
// for a Boolean or Number and 13 for more than one argument.
//
// Objects made with `ownedByHeap` set live as long as a value of the heap
// refers to them: the last release deletes them (they must come from new).
// Destroying one releases its property values through the heap it is
// attached to, then its names. Not thread-safe.
#ifndef FOLIVANE_COMPILER_SCRIPT_PROPERTY_BAG_OBJECT_H_
#define FOLIVANE_COMPILER_SCRIPT_PROPERTY_BAG_OBJECT_H_

#include <cstdint>

#include "script_value.h"
#include "storage.h"
#include "text_slice.h"

class PropertyBagObject : public HostObject {
 public:
  PropertyBagObject(ValueHeap& heap, bool constructor, bool ownedByHeap = true);
  ~PropertyBagObject() override;

  int32_t ClassCode() const override { return 2; }
  int32_t ResolveMember(const MemberName& name, MemberRef* ref, bool create) override;
  int32_t EnumerateMember(uint32_t index, MemberRef* ref, TextSlice* name) override;
  int32_t CallMember(const MemberRef& ref, uint32_t count, ValueStack& stack,
                     ScriptValue* result) override;
  int32_t SetMember(const MemberRef& ref, ValueHeap& heap, ScriptValue value) override;
  int32_t GetMember(const MemberRef& ref, ValueHeap& heap, ScriptValue* result,
                    int32_t hint) override;
  void Link(int32_t code, ValueHeap& heap) override;

  uint32_t PropertyCount() const { return names_.Count(); }

 private:
  // The property a reference designates; -1 when it designates none.
  int32_t PropertyOf(const MemberRef& ref) const;

  bool constructor_;
  Storage<TextSlice> names_{3};
  ValueList values_{3};  // parallel to names_
  ValueHeap& heap_;
  bool ownedByHeap_;
};

#endif  // FOLIVANE_COMPILER_SCRIPT_PROPERTY_BAG_OBJECT_H_
