// Fuzz target: a damaged Palm database (merged databases come from users).
// The input is written to a file and opened by every reader: mapped, in
// memory (every record read, then changed and saved to a second file) and
// record by record from the file; every record is read through each.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "file.h"
#include "pdb_database.h"
#include "record_database.h"

namespace {

std::u16string Wide(const std::string& path) { return std::u16string(path.begin(), path.end()); }

// Reads every record through views, sizes and ids; sums bytes so the reads
// cannot be left out.
uint32_t ReadAll(RecordDatabase* db) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i <= db->GetRecordCount(); ++i) {
    RecordView* view = db->GetRecord(i, false);
    uint32_t size = 0, id = 0;
    db->GetRecordSize(i, &size);
    db->GetRecordInfo(i, nullptr, &id);
    if (!view) continue;
    const uint8_t* bytes = view->Lock();
    for (uint32_t k = 0; k < view->Size(); ++k) sum += bytes[k];
    db->ReleaseRecord(view);
    uint8_t buffer[64];
    db->ReadBytes(i, size / 2, size - size / 2 < 64 ? size - size / 2 : 64, buffer);
  }
  uint64_t total = 0;
  db->SumRecordSizes(0, db->GetRecordCount(), &total);
  return sum + static_cast<uint32_t>(total);
}

const std::string& Folder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/pdb_open_fuzz.XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::string(made ? made : "/tmp");
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  const std::string input = Folder() + "/input.pdb";
  const std::string copy = Folder() + "/copy.pdb";
  std::FILE* f = std::fopen(input.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::u16string inputPath = Wide(input);
  std::u16string copyPath = Wide(copy);
  volatile uint32_t sink = 0;

  if (auto db = OpenRecordDatabase(inputPath.c_str(), kOpenForReading, nullptr, nullptr)) {
    sink = sink + ReadAll(db.get());
  }
  // Read and write, open existing: the in-memory reader loads every record.
  if (auto db = OpenRecordDatabase(inputPath.c_str(), 0x0B, nullptr, nullptr)) {
    sink = sink + ReadAll(db.get());
    db->Discard();
  }
  {
    auto file = std::make_unique<File>();
    if (file->Open(inputPath.c_str(), kOpenForReading)) {
      PdbDatabase lazy(std::move(file), PdbDatabase::kOnDemand);
      if (lazy.ReadHeader()) sink = sink + ReadAll(&lazy);
    }
  }
  // A valid database survives a change and a save: the copy reads back.
  {
    auto source = OpenRecordDatabase(inputPath.c_str(), kOpenForReading, nullptr, nullptr);
    auto target = OpenRecordDatabase(copyPath.c_str(), kOpenForTemporary, "TAVR", "TEMP");
    if (source && target) {
      for (uint32_t i = 0; i < source->GetRecordCount(); ++i) {
        RecordView* from = source->GetRecord(i, false);
        RecordView* to = target->AddRecord(kPdbAppend, from->Size());
        if (!to) std::abort();
        to->Write(0, from->Lock(), from->Size());
        source->ReleaseRecord(from);
        target->ReleaseRecord(to);
      }
      if (!target->Save()) std::abort();
      target->Discard();
      target.reset();
      auto again = OpenRecordDatabase(copyPath.c_str(), kOpenForReading, nullptr, nullptr);
      if (!again || again->GetRecordCount() != source->GetRecordCount()) std::abort();
    }
  }
  return 0;
}
