// FunctionObject: a script function as a value: its name, its compiled
// script (shared: the script goes when its last holder does) and the values
// it captured. It resolves only the constructor call and has no members to
// read (7); calling and setting keep the host object's answers.
//
// FunctionCall is the record of one call of a function: the value it
// works on, its argument values, the name, the script and the heap;
// Release gives them back in that order (value, script, name, arguments).
//
// Heap-owned functions delete themselves with their last reference (see
// PropertyBagObject); destroying one releases the captured values, then
// the script, then the name. Not thread-safe.
#ifndef FOLIVANE_COMPILER_SCRIPT_FUNCTION_OBJECT_H_
#define FOLIVANE_COMPILER_SCRIPT_FUNCTION_OBJECT_H_

#include <cstdint>
#include <memory>

#include "compiled_script.h"
#include "script_value.h"
#include "text_slice.h"

using SharedScript = std::shared_ptr<CompiledScript>;

class FunctionObject : public HostObject {
 public:
  FunctionObject(ValueHeap& heap, const TextSlice& name, SharedScript script,
                 bool ownedByHeap = true);
  ~FunctionObject() override;

  int32_t ClassCode() const override { return 1; }
  int32_t ResolveMember(const MemberName& name, MemberRef* ref, bool create) override;
  int32_t GetMember(const MemberRef& ref, ValueHeap& heap, ScriptValue* result,
                    int32_t hint) override;
  void Link(int32_t code, ValueHeap& heap) override;

  const TextSlice& name() const { return name_; }
  const SharedScript& script() const { return script_; }
  // The captured values; the function releases them.
  ValueList& captured() { return captured_; }

 private:
  ValueHeap& heap_;
  TextSlice name_;
  SharedScript script_;
  ValueList captured_;
  bool ownedByHeap_;
};

struct FunctionCall {
  explicit FunctionCall(ValueHeap& heap) : heap(heap) {}
  FunctionCall(const FunctionCall&) = delete;
  FunctionCall& operator=(const FunctionCall&) = delete;
  ~FunctionCall() { Release(); }
  void Release();

  ScriptValue value = kEmptyValue;
  ValueList arguments;
  TextSlice name;
  SharedScript script;
  ValueHeap& heap;
};

#endif  // FOLIVANE_COMPILER_SCRIPT_FUNCTION_OBJECT_H_
