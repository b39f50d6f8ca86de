// The run-time value model of the script engine: the value word, the
// references through which values reach host objects, the host object
// interface itself and the value stack a call reads its arguments from.
// The heap that holds the values' cells is ValueHeap (value_heap.h).
//
// A ScriptValue is a handle: bits 0-3 the kind, bits 4-31 the index of the
// value's cell in the heap's pool of that kind. Two words with the same kind
// and index share one cell (and its reference count). Numbers live in cells
// too. 0xFFFFFFFF is the empty value (undefined, no cell) and 0xFFFFFFF7
// the failed read (a member read that gave nothing); both convert alike.
//
// Nothing on the compiler's build path evaluates a script: this is the
// contract compiled scripts run against, and the answer numbers are the
// identifier ids the compiler emits. Not thread-safe: a heap, its values
// and its objects belong to one thread.
#ifndef FOLIVANE_COMPILER_SCRIPT_SCRIPT_VALUE_H_
#define FOLIVANE_COMPILER_SCRIPT_SCRIPT_VALUE_H_

#include <cstdint>

#include "raw_storage.h"
#include "storage.h"
#include "text_slice.h"

using ScriptValue = uint32_t;

enum ScriptValueKind : uint32_t {
  kValueBoolean = 0,
  kValueNumber = 1,
  kValueObject = 2,  // a reference to a host object or one of its members
  kValueInteger = 3,
  kValueString = 4,
  kValueKindsWithCells = 5,
  kValueFailedRead = 7,
  kValueEmpty = 15,
};

inline constexpr ScriptValue kEmptyValue = 0xFFFFFFFFu;
inline constexpr ScriptValue kFailedReadValue = 0xFFFFFFF7u;

constexpr uint32_t ValueKind(ScriptValue value) { return value & 0xF; }
constexpr uint32_t ValueIndex(ScriptValue value) { return value >> 4; }
constexpr ScriptValue MakeValue(uint32_t kind, uint32_t index) { return index << 4 | kind; }

// The kinds a member read may ask for (GetMember's hint).
enum : int32_t {
  kHintBoolean = 0,
  kHintNumber = 1,
  kHintInteger = 3,
  kHintString = 4,
  kHintAny = 15,
};

// Identifier ids with a meaning of their own here: 0 is the object itself,
// 318 (an id without a name) the constructor call (new applied to it).
inline constexpr int32_t kMemberSelf = 0;
inline constexpr int32_t kMemberConstruct = 318;

// Link codes: a value of the heap starts to refer to the object, the last
// one that did has died.
enum : int32_t {
  kLinkReferenced = 0,
  kLinkReleased = 1,
};

class HostObject;
class ValueHeap;

// A name being resolved: its text and its identifier id (0 when it is no
// built-in identifier).
struct MemberName {
  TextSlice text;
  int32_t id = 0;
};

// What a name resolved to, and the payload of an object reference: the
// object, the member's index (-1 none) or identifier (0 none), and whether
// the member is read by index. An empty reference designates the object.
struct MemberRef {
  HostObject* object = nullptr;
  int32_t index = -1;
  int32_t id = 0;
  uint8_t byIndex = 0;

  bool IsEmpty() const { return index == -1 && id == 0; }
};

// The arguments of a call: the first argument deepest, the last on top.
// Argument j of n (from 0) is the word n - 1 - j below the top. The stack
// owns the words it holds (Clear releases them through the heap).
class ValueStack {
 public:
  explicit ValueStack(ValueHeap& heap) : heap_(heap) {}
  ValueStack(const ValueStack&) = delete;
  ValueStack& operator=(const ValueStack&) = delete;
  ~ValueStack() { Clear(); }

  ValueHeap& heap() const { return heap_; }
  uint32_t Count() const { return words_.Count(); }
  // Takes over the value (the word is not copied again); false out of
  // memory, when the value is released.
  bool Push(ScriptValue value);
  // The word k places below the top (0: the top); null below the bottom.
  ScriptValue* Below(uint32_t k);
  // Word i of the window of n words that ends at the top; null outside.
  ScriptValue* InWindow(uint32_t i, uint32_t n);
  // Releases and drops the top n words (all there are when fewer).
  void Pop(uint32_t n);
  void Clear() { Pop(Count()); }

 private:
  ValueHeap& heap_;
  Storage<ScriptValue> words_{4};
};

// A list of values (arguments, property values) in pages of 2^shift words,
// which owns its words: Release gives every word back to the heap first.
class ValueList {
 public:
  explicit ValueList(uint8_t shift = 4) : words_(shift, sizeof(ScriptValue)) {}
  ValueList(const ValueList&) = delete;
  ValueList& operator=(const ValueList&) = delete;

  uint32_t Count() const { return words_.Count(); }
  ScriptValue* At(uint32_t i) { return reinterpret_cast<ScriptValue*>(words_.ElementAt(i)); }
  // Appends the word as it is (the list takes it over); -1 out of memory.
  int32_t Append(ScriptValue value) { return words_.Append(&value); }
  void Release(ValueHeap& heap);

 private:
  RawStorage words_;
};

// Every object a script can reach. The base answers every operation with
// the failure given for it; classes override what they serve. Results are
// values of the heap; every operation returns an engine status
// (script_status.h), 0 for success.
class HostObject {
 public:
  HostObject() = default;
  HostObject(const HostObject&) = delete;
  HostObject& operator=(const HostObject&) = delete;
  virtual ~HostObject();

  // 0 host object, 1 function, 2 property-bag Object.
  virtual int32_t ClassCode() const { return 0; }
  // Fills *ref for the name; `create` asks a property bag to add a missing
  // name. Base: 4 (member unknown).
  virtual int32_t ResolveMember(const MemberName& name, MemberRef* ref, bool create);
  // The name and a reference of the member at `index`. Base: 4.
  virtual int32_t EnumerateMember(uint32_t index, MemberRef* ref, TextSlice* name);
  // Calls the member with `count` arguments on the stack. Base: 9.
  virtual int32_t CallMember(const MemberRef& ref, uint32_t count, ValueStack& stack,
                             ScriptValue* result);
  // Base: 6.
  virtual int32_t SetMember(const MemberRef& ref, ValueHeap& heap, ScriptValue value);
  // The member's value, of the hinted kind where the class can give one.
  // Base: 7.
  virtual int32_t GetMember(const MemberRef& ref, ValueHeap& heap, ScriptValue* result,
                            int32_t hint);
  // False in every class.
  virtual bool TestFlag(int32_t flag);
  // kLinkReferenced when a value of the heap starts to refer to the object,
  // kLinkReleased when the last one dies; objects the heap owns delete
  // themselves then. Base: nothing.
  virtual void Link(int32_t code, ValueHeap& heap);
};

#endif  // FOLIVANE_COMPILER_SCRIPT_SCRIPT_VALUE_H_
