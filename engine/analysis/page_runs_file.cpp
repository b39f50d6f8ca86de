/*
 * Packs each page of text runs into one flat string of bytes for CKeptPages and rebuilds the page
 * from those bytes on reading. Append and Read share the buffer m_bytes, which both overwrite.
 * Writing and reading must keep the same field order, since the bytes carry no tags. Each read is
 * checked against the end of the bytes, and a page that does not fill them exactly is refused.
 */
#include "page_runs_file.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace {

// A page's bytes: its number and run count, then each run's numbers (in
// the order of Numbers below) and its text's length and bytes.
struct RunNumbers {
  double x, y, w, h, baseline;
  int32_t strLen, fontNum, fontSize, color;
  uint32_t textBytes;
  uint8_t isWord;
  uint8_t unused[3];  // zeros: no byte of the file is left to chance
};
// Five doubles (40 bytes), five 4-byte integers (20), the flag and three spare bytes (4) make 64.
static_assert(sizeof(RunNumbers) == 64, "RunNumbers holds no padding");

template <typename T>
void Put(std::string& out, const T& value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T>
bool Get(const char** at, const char* end, T* value) {
  if (static_cast<size_t>(end - *at) < sizeof *value) return false;
  // Copied rather than cast, because texts of any length leave the next numbers unaligned.
  std::memcpy(value, *at, sizeof *value);
  *at += sizeof *value;
  return true;
}

}  // namespace

void AppendRunBytes(std::string& out, const TextRun& run) {
  const RunNumbers numbers{run.x,
                           run.y,
                           run.w,
                           run.h,
                           run.baseline,
                           run.strLen,
                           run.fontNum,
                           run.fontSize,
                           run.color,
                           static_cast<uint32_t>(run.text.size()),
                           run.isWord ? uint8_t{1} : uint8_t{0},
                           {}};
  Put(out, numbers);
  out += run.text;
}

bool ReadRunBytes(const char** at, const char* end, TextRun* run) {
  RunNumbers numbers;
  // On false, *at may already stand past the numbers, so the caller must give up on the rest.
  if (!Get(at, end, &numbers) || static_cast<size_t>(end - *at) < numbers.textBytes) return false;
  run->text.assign(*at, numbers.textBytes);
  *at += numbers.textBytes;
  run->x = numbers.x;
  run->y = numbers.y;
  run->w = numbers.w;
  run->h = numbers.h;
  run->baseline = numbers.baseline;
  run->strLen = numbers.strLen;
  run->fontNum = numbers.fontNum;
  run->fontSize = numbers.fontSize;
  run->color = numbers.color;
  run->isWord = numbers.isWord != 0;
  return true;
}

CPageRunsFile::CPageRunsFile(std::string folder) : m_pages(std::move(folder)) {}

bool CPageRunsFile::Append(const PageRuns& page, std::string* error) {
  m_bytes.clear();
  Put(m_bytes, static_cast<int32_t>(page.page));
  Put(m_bytes, static_cast<uint64_t>(page.runs.size()));
  for (const TextRun& run : page.runs) AppendRunBytes(m_bytes, run);
  // CKeptPages numbers its pages from 1.
  if (!m_pages.Keep(static_cast<int>(m_count) + 1, m_bytes, error)) return false;
  // A failed Keep leaves the count alone, so the next Append uses the same number again.
  ++m_count;
  return true;
}

bool CPageRunsFile::Read(size_t index, PageRuns* page, std::string* error) {
  if (!m_pages.Read(static_cast<int>(index) + 1, &m_bytes, error)) {
    if (error->empty()) *error = "no page of runs kept as number " + std::to_string(index);
    return false;
  }
  const char* at = m_bytes.data();
  const char* const end = at + m_bytes.size();
  int32_t number = 0;
  uint64_t count = 0;
  // A run takes at least 64 bytes, so a count above the byte total must be damage, and refusing it
  // here bounds the resize below. A page with one run of 5 text bytes takes 4 + 8 + 64 + 5 = 81
  // bytes.
  bool ok = Get(&at, end, &number) && Get(&at, end, &count) && count <= m_bytes.size();
  page->page = number;
  page->runs.clear();
  if (ok) page->runs.resize(count);
  for (size_t i = 0; ok && i < count; ++i) ok = ReadRunBytes(&at, end, &page->runs[i]);
  if (!ok || at != end) {
    page->runs.clear();
    *error = "the kept runs of page " + std::to_string(number) + " are damaged";
    return false;
  }
  return true;
}

void CPageRunsFile::Forget(size_t index) { m_pages.Forget(static_cast<int>(index) + 1); }
