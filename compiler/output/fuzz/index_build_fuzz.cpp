// Fuzz target: the index builder. The input chooses the key collation, the
// spell and wildcard settings, then adds keys (UTF-8 or 1252 bytes), tag
// values, links, styles, strings, label formats and edit programs taken from
// the input, and writes the index into a memory database. Nothing may read
// or write outside its buffers, and a written index must lie within the
// record limits.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "index_table.h"
#include "inflection_table.h"
#include "record_database.h"
#include "record_view.h"

namespace {

// Reads the input from front to back. Past the end Byte gives zeros, so callers can take numbers
// without checking what is left, and `at` never passes `size`.
struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool Done() const { return at >= size; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  uint32_t Word() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
    return v;
  }
  // A run of up to 255 bytes (fewer at the end of the input).
  const uint8_t* Run(uint32_t* length) {
    uint32_t n = Byte();
    // The length byte is already consumed here, so the run is cut to what follows it. The pointer
    // returned points into the input itself.
    if (n > size - at) n = static_cast<uint32_t>(size - at);
    const uint8_t* run = data + at;
    at += n;
    *length = n;
    return run;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  Input in{data, size};
  // One byte sets up the whole run, and some bits serve twice. 0x4D picks the UTF-8 language table
  // (low bits 1), exact keys (4) and spell without the 0x80 flag (8); its high half, 4, picks
  // language 0x0410, and bit 0x40 makes the text page 1252.
  uint8_t setup = in.Byte();
  static const int32_t kLanguages[] = {0x0407, 0x0409, 0x040A, 0x040C, 0x0410, 0x0413, 0x0411};
  int32_t language = kLanguages[(setup >> 4) % 7];
  int32_t text_page = (setup & 0x40) != 0 ? 1252 : kCodePageUtf8;
  std::unique_ptr<IndexTable> table;
  switch (setup & 3) {
    case 0:
      table = IndexTable::ConstructForLanguage(1252, language);
      break;
    case 1:
      table = IndexTable::ConstructForLanguage(kCodePageUtf8, language);
      break;
    case 2:
      table = IndexTable::ConstructForCodePage(kCodePageUtf8);
      break;
    default:
      table.reset(new StringTableIndex(1252));
      break;
  }
  table->mute = true;
  if ((setup & 4) != 0) table->SetExactKeys();
  if ((setup & 8) != 0) table->SetSpellAndWildcard(true, (setup & 0x80) != 0, -1, -1);
  InflectionTable inflections(1252);
  inflections.mute = true;
  uint32_t length = 0;
  const uint8_t* name = in.Run(&length);
  table->SetName(name, length);

  // The entry of the latest key that was added, which later steps modify. It is -1 until a key
  // succeeds, so those calls are also tried without a valid entry.
  int32_t last = -1;
  // Each step takes at least its selector byte, so the loop ends with the input; the cap of 400
  // bounds the work on long inputs.
  for (int steps = 0; steps < 400 && !in.Done(); ++steps) {
    switch (in.Byte() % 8) {
      case 0: {
        const uint8_t* key = in.Run(&length);
        int32_t entry = -1;
        // A zero result counts as success here, and only then does `last` move on.
        if (!table->AddKeyText(length, key, (in.Byte() & 1) != 0, nullptr, 0, &entry, text_page)) {
          last = entry;
        }
        break;
      }
      case 1: {
        uint32_t tag = in.Byte() | (static_cast<uint32_t>(in.Byte() % 4) << 8);
        // A braced list is evaluated left to right, so the three words are taken in input order.
        uint32_t values[3] = {in.Word(), in.Word(), in.Word()};
        table->SetEntryTagValue(values, last, tag);
        break;
      }
      case 2: {  // a same-index link, sometimes to a missing entry
        uint32_t target = in.Byte();
        // The tag lies between 0x115 and 0x124: a byte of 18 gives 21 + 2 = 23, so 0x117.
        table->SetEntryTagValue(&target, last, 0x100 | (21 + in.Byte() % 16));
        break;
      }
      case 3:
        table->SetEntryStyle(last, in.Byte() & 1, in.Byte() & 1, false, false, in.Byte() & 1);
        table->SetEntryIndent(last, in.Byte() & 1);
        break;
      case 4: {
        const uint8_t* bytes = in.Run(&length);
        String text(bytes, length, text_page);
        uint32_t reference = static_cast<uint32_t>(table->InternCountedString(text));
        table->SetEntryTagValue(&reference, last, 262);
        break;
      }
      case 5: {
        const uint8_t* bytes = in.Run(&length);
        char16_t label[128];
        // A run has at most 255 bytes, so at most 127 units, which fit in `label`. An odd last
        // byte is left out.
        uint32_t units = length / 2;
        for (uint32_t i = 0; i < units; ++i)
          label[i] = static_cast<char16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
        IndexTokenBuffer tokens;
        TokenizeIndexFormat(label, units, &tokens);
        CompareKeywordOrth(label, units);
        uint8_t out[255];
        // One byte can't claim more room than the 255 bytes of `out`; the same bound is checked
        // after the call.
        uint32_t room = in.Byte();
        ApplyCharacterSubstitutions(out, bytes, length, &room, kLigatures1252, kLigatureCount1252);
        if (room > 255) std::abort();
        break;
      }
      case 6: {
        uint32_t first_length = 0, second_length = 0;
        const uint8_t* first = in.Run(&first_length);
        const uint8_t* second = in.Run(&second_length);
        int32_t rule = inflections.AddEditRule(first, first_length, second, second_length, 1252);
        if (rule >= 0 && inflections.ProgramLength() > 255) std::abort();
        int added = 0;
        // Called even when `rule` is negative, so a form whose edit rule was refused is tried as
        // well.
        inflections.AddInflectedForm(first, first_length, second, second_length, &added, rule);
        break;
      }
      default: {
        // The rule number comes straight from the input and need not belong to a rule added
        // before.
        uint32_t rule = in.Byte(), value = in.Word();
        inflections.AddRuleGroup(&rule, &value, 1, 0, last);
        break;
      }
    }
  }

  auto db = OpenRecordDatabase(nullptr, kOpenInMemoryOnly | 0x03, "TAVR", "TEMP");
  int32_t master = table->WriteIndex(db.get());
  if (master < 0 && db->GetRecordCount() != 0) std::abort();  // failures leave nothing
  for (uint32_t i = 0; i < db->GetRecordCount(); ++i) {
    uint32_t record_size = 0;
    // A record whose size can't be read counts as a failure, just like one over the limit.
    if (!db->GetRecordSize(i, &record_size) || record_size > kIndexRecordLimit) std::abort();
  }
  IndexTable* tables[] = {table.get()};
  inflections.CompileOldRules();
  // The rules are compiled against the same table, after its index has been written.
  inflections.CompileRules(tables, 1);
  auto rules_db = OpenRecordDatabase(nullptr, kOpenInMemoryOnly | 0x03, "TAVR", "TEMP");
  inflections.rule_index()->mute = true;
  // The result is not looked at: this write only has to run without a memory error.
  inflections.rule_index()->WriteIndex(rules_db.get());
  return 0;
}
