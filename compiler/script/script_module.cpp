/*
 * Turns a CompiledScript into a flat byte sequence and rebuilds one from such bytes arriving in
 * arbitrary pieces. The writer emits version, counts, declarations, ranges, code words and strings
 * in one fixed order, and the loader is a state machine that expects that same order, so a change
 * on one side needs its mirror on the other. Feed splits the input by state: VarUInt bytes pass
 * through VarUIntByte into TakeField, string bytes through AppendStringBytes into TakeString, and
 * Advance picks the next section. Half-read numbers, words and strings stay in members between
 * calls. Finish runs when the last item is in, because only then can the code be checked as a
 * whole.
 */
#include "script_module.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "byte_order.h"
#include "code_page.h"
#include "script_status.h"

namespace {

constexpr uint32_t kModuleVersion = 1;
constexpr uint32_t kNone = 0xFFFFFFFFu;  // -1 as the module writes it
constexpr uint8_t kMaxPageShift = 10;

// The bytes of a string in the code page into *out (replaced); false when
// the code page cannot take it.
bool EncodeString(const TextSlice& text, int32_t codePage, std::unique_ptr<uint8_t[]>* out,
                  uint32_t* size) {
  const uint32_t units = text.Length();
  if (codePage == kCodePageUtf16) {
    *size = units * 2;
    // The extra byte keeps the allocation from being empty when the string has no units.
    out->reset(new (std::nothrow) uint8_t[*size + 1]);
    if (*out == nullptr) return false;
    for (uint32_t i = 0; i < units; ++i) {
      (*out)[2 * i] = static_cast<uint8_t>(text.Data()[i]);
      (*out)[2 * i + 1] = static_cast<uint8_t>(text.Data()[i] >> 8);
    }
    return true;
  }
  *size = 0;
  // An empty string leaves *out as it was, so the caller must look at the size before using the
  // bytes.
  if (units == 0) return true;
  bool inexact;
  // The call without a buffer only measures. A true result counts as failure here only when no
  // size came back, whereas the second call, which has its buffer, must return false.
  if (Utf16ToMultiByte(size, &inexact, text.Data(), units * 2, codePage, nullptr) && *size == 0) {
    return false;
  }
  out->reset(new (std::nothrow) uint8_t[*size + 1]);
  return *out != nullptr &&
         !Utf16ToMultiByte(size, &inexact, text.Data(), units * 2, codePage, out->get());
}

void WriteWordBigEndian(ByteStream& out, uint32_t word) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
                            static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
  out.WriteBytes(bytes, 4);
}

}  // namespace

bool WriteCompiledScript(ByteStream& out, const CompiledScript& script, int32_t codePage) {
  if (script.failed()) return false;
  // Every string is converted once to learn the total and once to write it,
  // so nothing is written when one of them cannot be.
  uint32_t total = 0;
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t size;
  for (uint32_t i = 0; i < script.StringCount(); ++i) {
    if (!EncodeString(script.String(i), codePage, &bytes, &size)) return false;
    total += size;
  }
  WriteWordBigEndian(out, kModuleVersion);
  out.WriteVarUIntLE(script.DeclarationCount());
  out.WriteVarUIntLE(script.RangeCount());
  out.WriteVarUIntLE(script.CodeCount());
  out.WriteVarUIntLE(script.StringCount());
  out.WriteVarUIntLE(static_cast<uint32_t>(codePage));
  out.WriteVarUIntLE(total);
  for (uint32_t i = 0; i < script.DeclarationCount(); ++i) {
    Declaration declaration = script.GetDeclaration(i);
    // An owner of -1 becomes 0xFFFFFFFF and takes five bytes; the loader compares the unsigned
    // value with kNone before it checks it as a range number.
    out.WriteVarUIntLE(static_cast<uint32_t>(declaration.owner));
    out.WriteVarUIntLE(declaration.kind);
    out.WriteVarUIntLE(declaration.name);
    out.WriteVarUIntLE(static_cast<uint32_t>(declaration.range));
  }
  for (uint32_t i = 0; i < script.RangeCount(); ++i) {
    CodeRange range = script.Range(i);
    out.WriteVarUIntLE(range.start);
    // The length is stored instead of the end: a range from 10 to 25 is written as 10, 15, and
    // TakeField adds the two again.
    out.WriteVarUIntLE(range.end - range.start);
  }
  for (uint32_t i = 0; i < script.CodeCount(); ++i) WriteWordBigEndian(out, script.Code(i));
  for (uint32_t i = 0; i < script.StringCount(); ++i) {
    if (!EncodeString(script.String(i), codePage, &bytes, &size)) return false;
    out.WriteVarUIntLE(size);
    if (size > 0) out.WriteBytes(bytes.get(), size);
  }
  return true;
}

// For n = 100 the limit is 12: pages of 4 waste 0, pages of 8 waste 4, pages of 16 waste 12 and
// stop the loop, so the shift is 3. Below 8 elements the limit is 0 and the result is always 1.
// Stopping at the first miss is enough, since doubling the page never lowers the waste.
uint8_t ModulePageShift(uint32_t n) {
  uint8_t shift = 1;  // pages of 2 when pages of 4 already waste too much
  for (uint8_t next = 2; next <= kMaxPageShift; ++next) {
    uint64_t page = uint64_t{1} << next;
    uint64_t waste = (n + page - 1) / page * page - n;
    if (waste >= n / 8) break;
    shift = next;
  }
  return shift;
}

ScriptModuleLoader::ScriptModuleLoader() = default;
ScriptModuleLoader::~ScriptModuleLoader() = default;

bool ScriptModuleLoader::VarUIntByte(uint8_t byte, uint32_t* value) {
  // A fifth byte may hold only the top 4 bits of 32.
  if (numberBytes_ == 4 && (byte & 0x7F) > 0x0F) {
    state_ = kFailed;
    status_ = kStatusCorrupted;
    return false;
  }
  // Groups arrive lowest first, so each is shifted by 7 bits for every byte before it: 2C 82 gives
  // 0x2C + (2 << 7) = 300.
  number_ |= uint64_t{byte & 0x7Fu} << (7 * numberBytes_);
  ++numberBytes_;
  if ((byte & 0x80) != 0) {
    *value = static_cast<uint32_t>(number_);
    number_ = 0;
    numberBytes_ = 0;
    return true;
  }
  // Failure is reported through state_ and status_, not through the return value, which is also
  // false for a number that merely needs more bytes.
  if (numberBytes_ == 5) {  // a sixth byte would follow
    state_ = kFailed;
    status_ = kStatusCorrupted;
  }
  return false;
}

// Sections with a count of 0 are skipped because no byte would arrive to leave them. The
// comparison relies on the State values being declared in module order. With every remaining count
// 0 the module is complete, which is how an empty script ends straight after its header.
void ScriptModuleLoader::Advance(State from) {
  item_ = 0;
  field_ = 0;
  const struct {
    State state;
    Header count;
  } order[] = {{kDeclarations, kD}, {kRanges, kR}, {kCode, kW}, {kStringLength, kS}};
  for (const auto& next : order) {
    if (next.state > from && header_[next.count] != 0) {
      state_ = next.state;
      return;
    }
  }
  state_ = kComplete;
}

int32_t ScriptModuleLoader::TakeField(CompiledScript& target, uint32_t value) {
  switch (state_) {
    case kHeader:
      // The index follows the Header enumeration, so its order has to match the order in which
      // WriteCompiledScript writes the counts.
      header_[field_++] = value;
      if (field_ == kHeaderFields) {
        // The page sizes are set here, before the first element is added to the target.
        target.SetPageShifts(ModulePageShift(header_[kD]), ModulePageShift(header_[kR]),
                             ModulePageShift(header_[kW]), ModulePageShift(header_[kS]));
        Advance(kHeader);
      }
      return kStatusOk;
    case kDeclarations: {
      fields_[field_++] = value;
      if (field_ < 4) return kStatusOk;
      const Declaration declaration = {static_cast<int32_t>(fields_[0]), fields_[1], fields_[2],
                                       static_cast<int32_t>(fields_[3])};
      const bool function = declaration.kind == kDeclareFunction;
      // Ranges and strings come later in the stream, so references to them are checked against the
      // header's counts. A function must name an existing range, and any other kind must carry
      // kNone.
      if ((fields_[0] != kNone && fields_[0] >= header_[kR]) || declaration.kind > 2 ||
          declaration.name >= header_[kS] ||
          (function ? fields_[3] >= header_[kR] : fields_[3] != kNone)) {
        return kStatusCorrupted;
      }
      if (!target.AddDeclarationAsRead(declaration)) return kStatusNoMemory;
      field_ = 0;
      if (++item_ == header_[kD]) Advance(kDeclarations);
      return kStatusOk;
    }
    case kRanges:
      fields_[field_++] = value;
      if (field_ < 2) return kStatusOk;
      // A range may end at the end of the code (a function that ends it).
      if (uint64_t{fields_[0]} + fields_[1] > header_[kW]) return kStatusCorrupted;
      // The check above was made in 64 bits, so a start of 0xFFFFFFFF with length 2 cannot wrap to
      // 1 and pass. Once it has passed, this 32-bit sum is exact.
      if (target.AddRange({fields_[0], fields_[0] + fields_[1]}) < 0) return kStatusNoMemory;
      field_ = 0;
      if (++item_ == header_[kR]) Advance(kRanges);
      return kStatusOk;
    case kStringLength:
      // stringBytes_ never exceeds the total, because this test guards each addition, so the
      // subtraction cannot wrap. With a total of 10 and 6 bytes already counted, a length of 5 is
      // refused.
      if (value > header_[kTotal] - stringBytes_ ||
          (header_[kCodePage] == static_cast<uint32_t>(kCodePageUtf16) && value % 2 != 0)) {
        return kStatusCorrupted;
      }
      stringBytes_ += value;
      textWanted_ = value;
      textLength_ = 0;
      // An empty string has no bytes to wait for. Entering kStringBytes would stall until another
      // byte came, and a module ending in an empty string would never complete.
      if (value == 0) return TakeString(target);
      state_ = kStringBytes;
      return kStatusOk;
    default:
      return kStatusBadState;
  }
}

bool ScriptModuleLoader::AppendStringBytes(const uint8_t* data, uint32_t n) {
  if (textLength_ + n > textCapacity_) {
    // Grows with the bytes that arrive, never ahead of them to the length
    // the module claims.
    uint64_t capacity =
        std::max<uint64_t>({uint64_t{textLength_} + n, uint64_t{textCapacity_} * 2, 64});
    // Feed never passes more than the string still lacks, so the capped capacity still holds
    // textLength_ + n. For a string of 1,000 bytes, a first piece of 10 allocates 64, and 100 more
    // bring it to 128.
    capacity = std::min<uint64_t>(capacity, textWanted_);
    uint8_t* grown = new (std::nothrow) uint8_t[capacity];
    if (grown == nullptr) return false;
    if (textLength_ > 0) std::memcpy(grown, text_.get(), textLength_);
    text_.reset(grown);
    textCapacity_ = static_cast<uint32_t>(capacity);
  }
  std::memcpy(text_.get() + textLength_, data, n);
  textLength_ += n;
  return true;
}

int32_t ScriptModuleLoader::TakeString(CompiledScript& target) {
  const int32_t codePage = static_cast<int32_t>(header_[kCodePage]);
  const uint8_t* bytes = text_.get();
  TextSlice text;
  bool pooled = false;
  if (textLength_ > 0) {
    if (codePage == kCodePageUtf16) {
      char16_t* units = text.GetBuffer(textLength_ / 2);
      if (units == nullptr) return kStatusNoMemory;
      for (uint32_t i = 0; i < textLength_ / 2; ++i) {
        // Low byte first, whatever the host's byte order: AC 20 becomes 0x20AC. TakeField has
        // already refused odd lengths, so halving loses nothing.
        units[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
      }
      pooled = true;
    } else {
      uint32_t size = 0;
      if (MultiByteToUtf16(textLength_, bytes, codePage, nullptr, &size) && size == 0) {
        return kStatusNoMemory;
      }
      char16_t* units = text.GetBuffer(size / 2);
      // The size counts bytes, hence the halving. The second conversion sets it again, and units
      // past what it reports are cut from the buffer.
      if (units == nullptr || MultiByteToUtf16(textLength_, bytes, codePage, units, &size) ||
          !text.EraseRange(size / 2, text.Length() - size / 2)) {
        return kStatusNoMemory;
      }
    }
  }
  if (pooled) {
    // The pool's chunks are sized from the module's total, but never beyond
    // the bytes that have really arrived.
    const uint32_t total = header_[kTotal];
    // With a total of 8,000 and a different caller code page the plan is 1,001 units; if only 300
    // bytes have been read so far, 300 is used.
    uint64_t planned = codePage == callerCodePage_ ? total : total / 8 + 1;
    target.SetChunkUnits(
        static_cast<uint32_t>(std::max<uint64_t>(1, std::min(planned, bytesRead_))));
  }
  if (target.AddString(text, false, pooled) < 0) return kStatusNoMemory;
  // Only the length is reset; the buffer and its capacity serve the next string.
  textLength_ = 0;
  if (++item_ == header_[kS]) {
    Advance(kStringLength);
  } else {
    state_ = kStringLength;
  }
  return kStatusOk;
}

int32_t ScriptModuleLoader::Finish(const CompiledScript& target) {
  // Only a sum that is too small can be caught here, as TakeField refuses lengths that would
  // exceed the total.
  if (stringBytes_ != header_[kTotal]) return kStatusCorrupted;
  // The code must decode: known operations with their operand counts, jumps
  // that land inside it (or at its end), strings that exist.
  const uint32_t words = target.CodeCount();
  for (uint32_t at = 0; at < words;) {
    const uint32_t word = target.Code(at);
    const uint32_t operation = WordOperation(word);
    const uint32_t operands = WordOperands(word);
    const bool countOk = operation == kOpLookup     ? operands == 0
                         : operation == kOpPushReal ? operands == 2
                         : operation == kOpApply    ? operands == 1 || operands == 2
                                                    : operands == 1;
    // An instruction takes one word plus its operands, all of which must lie before the end: with
    // 10 words and at = 8, one operand fits and two do not. This also keeps the read of the first
    // operand below within the code.
    if (operation < kOpReturn || operation > kOpLast || !countOk || operands >= words - at) {
      return kStatusCorrupted;
    }
    const uint32_t operand = operands > 0 ? target.Code(at + 1) : 0;
    // An operand equal to the word count is accepted, since a jump may go to the end of the code.
    if (operation >= kOpJump && operation <= kOpJumpIfTrue && operand > words) {
      return kStatusCorrupted;
    }
    if ((operation == kOpPushString || operation == kOpPushName) && operand >= header_[kS]) {
      return kStatusCorrupted;
    }
    at += 1 + operands;
  }
  return kStatusOk;
}

int32_t ScriptModuleLoader::Feed(CompiledScript& target, const uint8_t* data, uint32_t length,
                                 int32_t callerCodePage) {
  if (state_ == kFailed) return status_;
  callerCodePage_ = callerCodePage;
  int32_t status = kStatusOk;
  // The target is tested on the first call only, even if that piece is empty; later calls find it
  // partly filled.
  if (state_ == kStart) {
    if (!target.IsEmpty()) status = kStatusUnhandledException;
    state_ = kVersion;
  }
  for (uint32_t at = 0; at < length && status == kStatusOk && state_ != kFailed;) {
    switch (state_) {
      case kVersion:
        number_ = number_ << 8 | data[at++];
        ++bytesRead_;
        if (++numberBytes_ == 4) {
          if (number_ != kModuleVersion) status = kStatusFormatTooRecent;
          number_ = 0;
          numberBytes_ = 0;
          state_ = kHeader;
        }
        break;
      case kHeader:
      case kDeclarations:
      case kRanges:
      case kStringLength: {
        uint32_t value;
        ++bytesRead_;
        if (VarUIntByte(data[at++], &value)) status = TakeField(target, value);
        break;
      }
      case kCode: {
        uint32_t word;
        // The short cut needs a word boundary, so no earlier bytes may be pending. Otherwise bytes
        // collect in number_, which carries a word cut by the end of a piece into the next call. A
        // piece of 10 bytes gives one word here, one byte by byte, and leaves 2 bytes waiting.
        if (numberBytes_ == 0 && length - at > 8) {
          word = LoadUInt32BigEndian(data + at);  // a whole word in the piece
          at += 4;
          bytesRead_ += 4;
        } else {
          number_ = number_ << 8 | data[at++];
          ++bytesRead_;
          if (++numberBytes_ < 4) break;
          word = static_cast<uint32_t>(number_);
          number_ = 0;
          numberBytes_ = 0;
        }
        target.EmitWord(word);
        // Running out of memory shows in the target's failed flag, so it is read after each word.
        if (target.failed()) status = kStatusNoMemory;
        if (++item_ == header_[kW]) Advance(kCode);
        break;
      }
      case kStringBytes: {
        uint32_t n = std::min(length - at, textWanted_ - textLength_);
        if (!AppendStringBytes(data + at, n)) {
          status = kStatusNoMemory;
          break;
        }
        at += n;
        bytesRead_ += n;
        if (textLength_ == textWanted_) status = TakeString(target);
        break;
      }
      case kComplete:
        status = kStatusCorrupted;  // nothing may follow the last string
        break;
      default:
        status = kStatusBadState;
        break;
    }
    // This runs inside the loop, so the checks happen in the call that delivers the last byte. If
    // the piece goes on, the next pass reaches kComplete and refuses the extra byte.
    if (status == kStatusOk && state_ == kComplete && at <= length) {
      // Checked once, as the last field arrives.
      if (!finished_) {
        finished_ = true;
        status = Finish(target);
      }
    }
  }
  // VarUIntByte fails without touching the local status, so its stored status has to be returned
  // before the local one is considered.
  if (state_ == kFailed) return status_;
  if (status != kStatusOk) {
    state_ = kFailed;
    status_ = status;
  }
  return status;
}
