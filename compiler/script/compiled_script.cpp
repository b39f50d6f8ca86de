/*
 * Collects the tables of a script while it is compiled or loaded: code words, function ranges,
 * declarations and strings, which refer to each other by index. Jumps are emitted with label
 * numbers, labels are placed as the code grows, and ResolveLabels turns the numbers into code
 * positions once all code is there. Errors are gathered in failed_, which nothing here resets, so
 * a caller can emit a long run of code and test the flag once at the end.
 */
#include "compiled_script.h"

#include <cstring>

namespace {

// Strings an added one is compared with before it is stored again.
constexpr uint32_t kReuseWindow = 3;

}  // namespace

CompiledScript::CompiledScript() = default;

CodeRange CompiledScript::Range(uint32_t i) const {
  CodeRange range;
  std::memcpy(&range, ranges_.ElementAt(i), sizeof range);
  return range;
}

void CompiledScript::SetRange(uint32_t i, CodeRange range) {
  std::memcpy(ranges_.ElementAt(i), &range, sizeof range);
}

Declaration CompiledScript::GetDeclaration(uint32_t i) const {
  Declaration declaration;
  std::memcpy(&declaration, declarations_.ElementAt(i), sizeof declaration);
  return declaration;
}

// Labels are not counted: a script that has only made labels is still empty.
bool CompiledScript::IsEmpty() const {
  return !failed_ && code_.Count() == 0 && ranges_.Count() == 0 && declarations_.Count() == 0 &&
         strings_.Count() == 0;
}

void CompiledScript::EmitWord(uint32_t word) {
  if (code_.Append(word) < 0) failed_ = true;
}

int32_t CompiledScript::NewLabel() {
  int32_t label = labels_.Append(kUnplaced);
  if (label < 0) failed_ = true;
  return label;
}

int32_t CompiledScript::NewLabelHere() {
  int32_t label = labels_.Append(code_.Count());
  if (label < 0) failed_ = true;
  return label;
}

void CompiledScript::PlaceLabel(int32_t label) {
  if (label < 0 || static_cast<uint32_t>(label) >= labels_.Count()) {
    failed_ = true;
    return;
  }
  labels_[label] = code_.Count();
}

void CompiledScript::ResolveLabels() {
  const uint32_t n = code_.Count();
  if (n == 0 || failed_) return;
  // Stepping over the operands keeps a value that happens to look like a jump from being patched.
  // The word 0x0100000B at position 4 is a jump whose label is at 5, and the next operation is at
  // 6.
  for (uint32_t at = 0; at < n; at += 1 + WordOperands(code_[at])) {
    uint32_t operation = WordOperation(code_[at]);
    if (operation < kOpJump || operation > kOpJumpIfTrue) continue;
    if (at + 1 >= n) {
      failed_ = true;
      break;
    }
    uint32_t label = code_[at + 1];
    // An unplaced label holds 0xFFFFFFFF and so fails the same test as a position past the end.
    if (label >= labels_.Count() || labels_[label] > n) {
      failed_ = true;
      break;
    }
    code_[at + 1] = labels_[label];
  }
  // With the table empty, a second run over code with jumps would find each label out of range and
  // set the failed flag, so resolve once, after the last jump.
  labels_.Clear();
}

int32_t CompiledScript::AddString(const TextSlice& text, bool reuse, bool pool) {
  const uint32_t count = strings_.Count();
  if (reuse) {
    // With 10 strings this looks at indices 9, 8 and 7. Adding the window to i, not subtracting it
    // from count, avoids unsigned wrap-around when there are fewer than three.
    for (uint32_t i = count; i > 0 && i + kReuseWindow > count; --i) {
      const TextSlice& other = strings_[i - 1];
      if (other.Length() == text.Length() &&
          (text.Length() == 0 || text.CompareUnits(other.Data(), other.Length(), false) == 0)) {
        return static_cast<int32_t>(i - 1);
      }
    }
  }
  TextSlice copy;
  bool ok = pool ? (copy = text, InternText(copy)) : copy.InitFromUnits(text.Length(), text.Data());
  int32_t number = ok ? strings_.Append(copy) : -1;
  if (number < 0) failed_ = true;
  return number;
}

bool CompiledScript::InternText(TextSlice& text) {
  const uint32_t n = text.Length();
  if (chunkData_ != nullptr && text.SharesBufferWith(chunk_)) return true;
  if (n >= chunkUnits_) {
    TextSlice own;
    if (!own.InitFromUnits(n, text.Data())) return false;
    text = own;
    return true;
  }
  // The current chunk keeps the size it was made with, whatever the chunk
  // size has become since.
  if (chunkData_ == nullptr || chunkUsed_ + n > chunkCapacity_) {
    TextSlice chunk;
    char16_t* data = chunk.GetBuffer(chunkUnits_);
    if (data == nullptr) return false;
    chunk_ = chunk;
    chunkData_ = data;
    chunkCapacity_ = chunkUnits_;
    chunkUsed_ = 0;
  }
  if (n > 0) std::memcpy(chunkData_ + chunkUsed_, text.Data(), n * sizeof(char16_t));
  TextSlice::GetSubSlice(chunk_, text, chunkUsed_, n);
  chunkUsed_ += n;
  return true;
}

int32_t CompiledScript::AddRange(CodeRange range) {
  int32_t number = ranges_.Append(&range);
  if (number < 0) failed_ = true;
  return number;
}

int32_t CompiledScript::AddDeclaration(Declaration declaration, int32_t* range) {
  *range = -1;
  // The range is made first so that its number can go into the record; the compiler fills in the
  // positions later through SetRange.
  if (declaration.kind == kDeclareFunction) {
    *range = AddRange({0, 0});
    if (*range < 0) return -1;
  }
  declaration.range = *range;
  int32_t number = declarations_.Append(&declaration);
  if (number < 0) failed_ = true;
  return number;
}

bool CompiledScript::AddDeclarationAsRead(const Declaration& declaration) {
  if (declarations_.Append(&declaration) >= 0) return true;
  failed_ = true;
  return false;
}

void CompiledScript::SetPageShifts(uint8_t declarations, uint8_t ranges, uint8_t code,
                                   uint8_t strings) {
  // The tables are replaced, not resized, so anything already stored would be lost.
  if (!IsEmpty()) return;
  RawStorage newDeclarations(declarations, sizeof(Declaration));
  declarations_.TakeFrom(newDeclarations);
  RawStorage newRanges(ranges, sizeof(CodeRange));
  ranges_.TakeFrom(newRanges);
  code_ = Storage<uint32_t>(code);
  strings_ = Storage<TextSlice>(strings);
}
