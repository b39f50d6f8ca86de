// The compiled script module: a CompiledScript stored as bytes, as books
// carry compiled ASP pages. Written by WriteCompiledScript, read back by a
// ScriptModuleLoader fed piece after piece.
//
// VarUInt: a value in groups of 7 bits, least significant group first, one
// group a byte; bit 7 is clear in every byte but the last and set in the
// last. 1 byte below 128, 2 up to 0x3FFF, 3 up to 0x1FFFFF, 4 up to
// 0xFFFFFFF, else 5 (the fifth holds the top 4 bits): -1 (0xFFFFFFFF) is
// 7F 7F 7F 7F 8F, 300 is 2C 82.
//
// Layout, in order:
//   version            4 bytes 00 00 00 01 (big-endian 1)
//   D                  VarUInt: declarations
//   R                  VarUInt: ranges
//   W                  VarUInt: code words
//   S                  VarUInt: strings
//   code page          VarUInt: of the strings (65002: UTF-16 little-endian)
//   total              VarUInt: the byte lengths of all strings added up
//   D declarations     4 VarUInt each: owner range (-1 at top level), kind
//                      (0 parameter, 1 variable, 2 function), name string
//                      number, own range (-1 unless a function)
//   R ranges           2 VarUInt each: start code position, length
//   W code words       4 bytes each, big-endian, jumps resolved
//   S strings          a VarUInt byte length, then the text in the code page
// Nothing follows the last string; labels are not stored.
//
// An empty script in code page 1252 is 00 00 00 01 80 80 80 80 64 89 80.
#ifndef FOLIVANE_COMPILER_SCRIPT_SCRIPT_MODULE_H_
#define FOLIVANE_COMPILER_SCRIPT_SCRIPT_MODULE_H_

#include <cstdint>
#include <memory>

#include "byte_stream.h"
#include "compiled_script.h"

// Appends the module of `script` with its strings in the code page. Writes
// nothing and returns false for a failed script or when a string cannot be
// converted to the code page (an unknown code page); failures to grow the
// stream stay in its ok flag. A character the code page lacks comes out as
// the conversion makes it ('?').
bool WriteCompiledScript(ByteStream& out, const CompiledScript& script, int32_t codePage);

// The page size, as a power of two, for a table about to hold n elements:
// 4, 8, 16 ... are tried while rounding n up to whole pages wastes less than
// n / 8 elements, and the last that did is taken (2 when 4 already wastes
// too much). Capped at 1,024 elements, so a count read from hostile bytes
// never makes a large first page.
uint8_t ModulePageShift(uint32_t n);

// Reads a module into an empty CompiledScript from bytes fed in pieces of
// any length; the result never depends on how the bytes are cut. Everything
// read is checked: a count, number or reference that does not fit what the
// module holds, a string length beyond the total, an odd UTF-16 length, a
// code word sequence that does not decode (operations 1 to 14 with their
// operand counts, jumps inside the code, string numbers below S) or a byte
// after the last string is status 18; a version above 1 is 17; a target
// that is not empty 28; no memory or a string that does not convert 1.
// Nothing is reserved from the counts: memory grows only with the bytes
// actually fed. After a failure the loader refuses every further piece and
// the target must be discarded. Not thread-safe.
class ScriptModuleLoader {
 public:
  ScriptModuleLoader();
  ~ScriptModuleLoader();
  ScriptModuleLoader(const ScriptModuleLoader&) = delete;
  ScriptModuleLoader& operator=(const ScriptModuleLoader&) = delete;

  // Takes the next piece. 0 when it was taken (the module may still be
  // incomplete), else the status of the failure. `callerCodePage` sizes the
  // text pool: the total string bytes when it equals the module's code page,
  // else an eighth of them.
  int32_t Feed(CompiledScript& target, const uint8_t* data, uint32_t length,
               int32_t callerCodePage);
  // True once the whole module has been read.
  bool Complete() const { return state_ == kComplete; }

 private:
  enum State : int32_t {
    kStart,
    kVersion,
    kHeader,
    kDeclarations,
    kRanges,
    kCode,
    kStringLength,
    kStringBytes,
    kComplete,
    kFailed,
  };
  enum Header { kD, kR, kW, kS, kCodePage, kTotal, kHeaderFields };

  // Reads one VarUInt byte; true with *value when the number is complete.
  // Sets status 18 for a number that does not fit 32 bits.
  bool VarUIntByte(uint8_t byte, uint32_t* value);
  // Moves to the first state after `from` whose count is not 0.
  void Advance(State from);
  int32_t TakeField(CompiledScript& target, uint32_t value);
  int32_t TakeString(CompiledScript& target);
  int32_t Finish(const CompiledScript& target);
  bool AppendStringBytes(const uint8_t* data, uint32_t n);

  State state_ = kStart;
  int32_t status_ = 0;
  bool finished_ = false;  // the checks of a complete module have run
  int32_t callerCodePage_ = 0;
  uint64_t bytesRead_ = 0;
  // A number being read: its bits so far and the bytes it took.
  uint64_t number_ = 0;
  uint32_t numberBytes_ = 0;
  // The item of the current state (declaration, range, word, string) and
  // the field inside it.
  uint32_t item_ = 0;
  uint32_t field_ = 0;
  uint32_t header_[kHeaderFields] = {};
  uint32_t fields_[4] = {};
  uint64_t stringBytes_ = 0;  // string lengths so far, against the total
  // The bytes of the string being read.
  std::unique_ptr<uint8_t[]> text_;
  uint32_t textLength_ = 0;
  uint32_t textCapacity_ = 0;
  uint32_t textWanted_ = 0;
};

#endif  // FOLIVANE_COMPILER_SCRIPT_SCRIPT_MODULE_H_
