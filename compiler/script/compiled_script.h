// CompiledScript: what the script compiler makes of a text. A flat code of
// 32-bit words, the ranges of code that form the declared functions, the
// declarations (functions, variables, parameters) and the strings (constants
// and names) the code refers to by number. script_module.h stores exactly
// these tables.
//
// A code word holds an operation in its low 24 bits and the number of
// operand words after it in its top 8 bits (0x01000008: operation 8 with one
// operand). Jumps carry a label number while compiling and the code position
// of the label once ResolveLabels has run.
//
// The caller owns the script. Any emission or table change that runs out of
// memory (or meets a bad label) sets the failed flag; a failed script is not
// resolved further nor written. Not thread-safe.
#ifndef FOLIVANE_COMPILER_SCRIPT_COMPILED_SCRIPT_H_
#define FOLIVANE_COMPILER_SCRIPT_COMPILED_SCRIPT_H_

#include <cstdint>

#include "raw_storage.h"
#include "storage.h"
#include "text_slice.h"

// Operations of the code, with their operand counts.
enum ScriptOperation : uint32_t {
  kOpReturn = 1,        // 1: 1 with the value on top, 0 without
  kOpApply = 2,         // 1: an operator's token code; 2: 28 (call) or 71 (creation), count
  kOpLookup = 3,        // 0: look up the name or built-in just pushed
  kOpDiscard = 4,       // 1: the number of values (1)
  kOpPushBoolean = 5,   // 1: 1 true, 0 false
  kOpPushReal = 6,      // 2: the low, then the high 32 bits of the double
  kOpPushInteger = 7,   // 1: the value
  kOpPushString = 8,    // 1: a string number
  kOpPushName = 9,      // 1: a string number
  kOpPushBuiltin = 10,  // 1: a built-in identifier id
  kOpJump = 11,         // 1: a label, then a code position
  kOpJumpIfFalse = 12,  // 1: the same
  kOpJumpIfTrue = 13,   // 1: the same
  kOpLineMarker = 14,   // 1: the number of the line that begins here
  kOpLast = 14,
};

constexpr uint32_t CodeWord(uint32_t operation, uint32_t operands) {
  return operands << 24 | operation;
}
constexpr uint32_t WordOperation(uint32_t word) { return word & 0xFFFFFF; }
constexpr uint32_t WordOperands(uint32_t word) { return word >> 24; }

// The code of a function's body: positions [start, end).
struct CodeRange {
  uint32_t start;
  uint32_t end;
};

enum DeclarationKind : uint32_t {
  kDeclareParameter = 0,
  kDeclareVariable = 1,
  kDeclareFunction = 2,
};

struct Declaration {
  int32_t owner;  // the range of the enclosing function, -1 at top level
  uint32_t kind;
  uint32_t name;  // a string number
  int32_t range;  // a function's own range, else -1
};

class CompiledScript {
 public:
  // The chunk size of the text pool unless a loader sets another.
  static constexpr uint32_t kDefaultChunkUnits = 60;

  CompiledScript();
  CompiledScript(const CompiledScript&) = delete;
  CompiledScript& operator=(const CompiledScript&) = delete;

  uint32_t CodeCount() const { return code_.Count(); }
  uint32_t Code(uint32_t i) const { return code_[i]; }
  uint32_t RangeCount() const { return ranges_.Count(); }
  CodeRange Range(uint32_t i) const;
  void SetRange(uint32_t i, CodeRange range);
  uint32_t DeclarationCount() const { return declarations_.Count(); }
  Declaration GetDeclaration(uint32_t i) const;
  uint32_t StringCount() const { return strings_.Count(); }
  const TextSlice& String(uint32_t i) const { return strings_[i]; }
  // True while nothing has been added and nothing failed.
  bool IsEmpty() const;
  bool failed() const { return failed_; }
  void SetFailed() { failed_ = true; }

  void EmitWord(uint32_t word);
  // A new label, not placed; -1 (and failed) out of memory.
  int32_t NewLabel();
  // A new label placed at the current code position.
  int32_t NewLabelHere();
  // Places the label at the current code position.
  void PlaceLabel(int32_t label);
  // Replaces the label number of every jump by its code position and
  // empties the label table. A label outside the table or never placed sets
  // the failed flag; a jump to the end of the code is valid. Nothing happens
  // for empty code or a failed script.
  void ResolveLabels();

  // Appends a string and gives its number (-1 and failed out of memory).
  // With `reuse` an equal string among the last three is given instead; with
  // `pool` the copy goes into the text pool.
  int32_t AddString(const TextSlice& text, bool reuse, bool pool);
  // Appends a declaration and gives its number; a function (kind 2) also
  // gets a new empty range, whose number goes into its record and *range.
  // -1 (and failed) out of memory.
  int32_t AddDeclaration(Declaration declaration, int32_t* range);
  // Makes `text` share a chunk of the text pool: a text shorter than the
  // chunk size is copied into the current chunk (or a new one), a longer one
  // into a buffer of its own; a text already in the current chunk stays.
  bool InternText(TextSlice& text);
  // The size of chunks made from now on; the current chunk keeps its own.
  void SetChunkUnits(uint32_t units) { chunkUnits_ = units; }

  // For the module loader: appends a range or a code word as read. -1 or
  // false (and failed) out of memory.
  int32_t AddRange(CodeRange range);
  bool AddDeclarationAsRead(const Declaration& declaration);
  // For the module loader, while the script is empty: page sizes (as
  // powers of two) for the tables it is about to fill.
  void SetPageShifts(uint8_t declarations, uint8_t ranges, uint8_t code, uint8_t strings);

 private:
  // Label numbers to code positions; kUnplaced until placed.
  static constexpr uint32_t kUnplaced = 0xFFFFFFFFu;

  Storage<uint32_t> labels_{4};
  RawStorage ranges_{4, sizeof(CodeRange)};
  RawStorage declarations_{4, sizeof(Declaration)};
  // Code grows by hundreds of thousands of words in a large script: pages
  // of 256 keep the page table small.
  Storage<uint32_t> code_{8};
  Storage<TextSlice> strings_{4};
  // The text pool: the current chunk, its writable units (the chunk slice
  // owns them; strings share it by sub-slices of the part written) and the
  // units used.
  TextSlice chunk_;
  char16_t* chunkData_ = nullptr;
  uint32_t chunkCapacity_ = 0;  // the units of the current chunk
  uint32_t chunkUsed_ = 0;
  uint32_t chunkUnits_ = kDefaultChunkUnits;  // the size of the next chunk
  bool failed_ = false;
};

#endif  // FOLIVANE_COMPILER_SCRIPT_COMPILED_SCRIPT_H_
