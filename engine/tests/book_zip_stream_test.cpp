// CBookZipStream against the toolkit's own zip stream: the same bytes for
// entries of every size and however they are written, and write failures
// still reported.

#include "book_zip_stream.h"

#include <gtest/gtest.h>
#include <wx/datetime.h>
#include <wx/mstream.h>
#include <wx/zipstrm.h>

#include <algorithm>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "file_sink.h"
#include "temp_tree.h"

namespace {

// Text that deflates as a book's markup does, with a little noise so that
// the deflater's blocks differ.
std::string Markup(size_t size, unsigned seed) {
  std::string text;
  text.reserve(size + 64);
  unsigned state = seed;
  while (text.size() < size) {
    state = state * 1103515245u + 12345u;
    text += "<p class=\"body\">Paragraph " + std::to_string(state >> 20) + " of the manual.</p>\n";
  }
  text.resize(size);
  return text;
}

struct Entry {
  const char* name;
  size_t size;
  size_t writeBytes;  // written in pieces of this many bytes
};

// The entries as the EPUB writer makes them: "mimetype" stored, the rest at
// level 9, dated alike so that only the compressing can differ. With
// `ahead`, each entry is offered its bytes deflated beforehand.
template <typename Zip>
std::string WriteBook(const wxString& path, const std::vector<Entry>& entries,
                      bool ahead = false) {
  {
    CFileSink file(path.fn_str());
    Zip zip(file, 0, wxConvUTF8);
    const wxDateTime date(1, wxDateTime::Jan, 2024, 12, 0, 0);
    zip.PutNextEntry("mimetype", date);
    zip.Write("application/epub+zip", 20);
    zip.SetLevel(9);
    unsigned seed = 1;
    for (const Entry& e : entries) {
      zip.PutNextEntry(e.name, date);
      const std::string text = Markup(e.size, seed++);
      if constexpr (std::is_same_v<Zip, CBookZipStream>) {
        if (ahead) {
          zip.OfferDeflated(CBookZipStream::DeflateAhead(text.data(), text.size(), 9),
                            text.size());
        }
      }
      for (size_t at = 0; at < text.size(); at += e.writeBytes) {
        zip.Write(text.data() + at, std::min(e.writeBytes, text.size() - at));
      }
    }
    EXPECT_TRUE(zip.Close());
    EXPECT_TRUE(file.CloseFile());
  }
  return fixture::ReadBytes(path);
}

TEST(BookZipStream, SameBytesAsTheToolkitsZipStream) {
  // Sizes around the toolkit's 4 KiB of collecting, the thread's 16 KiB
  // blocks and its queue of blocks; written whole and in small pieces.
  const std::vector<Entry> entries = {
      {"empty.xhtml", 0, 1},          {"tiny.xhtml", 5, 5},
      {"short.xhtml", 4095, 4095},    {"four.xhtml", 4096, 7},
      {"block.xhtml", 16384, 16384},  {"block1.xhtml", 16385, 100},
      {"pieces.xhtml", 100000, 333},  {"whole.xhtml", 300000, 300000},
      {"queue.xhtml", 2000000, 4096}, {"last.xhtml", 50000, 50000},
  };
  fixture::TempTree tree;
  const std::string theirs = WriteBook<wxZipOutputStream>(tree / "theirs.epub", entries);
  const std::string ours = WriteBook<CBookZipStream>(tree / "ours.epub", entries);
  ASSERT_GT(theirs.size(), 1000u);
  EXPECT_TRUE(ours == theirs) << "sizes " << ours.size() << " and " << theirs.size();
  // Deflated beforehand (the offers for entries the toolkit deflates itself
  // are dropped).
  const std::string ahead = WriteBook<CBookZipStream>(tree / "ahead.epub", entries, true);
  EXPECT_TRUE(ahead == theirs) << "sizes " << ahead.size() << " and " << theirs.size();
}

// Bytes deflated beforehand stand for the entry's own only when the entry
// is given as many bytes as they were deflated from: otherwise the book
// fails instead of holding an entry whose data do not match its sums.
TEST(BookZipStream, AnOfferForOtherBytesFailsTheBook) {
  fixture::TempTree tree;
  CFileSink file((tree / "book.epub").fn_str());
  CBookZipStream zip(file, 9, wxConvUTF8);
  const std::string text = Markup(20000, 3);
  ASSERT_TRUE(zip.PutNextEntry("a.xhtml"));
  zip.OfferDeflated(CBookZipStream::DeflateAhead(text.data(), text.size() - 1, 9),
                    text.size() - 1);
  zip.Write(text.data(), text.size());
  EXPECT_FALSE(zip.Close());
  EXPECT_FALSE(zip.IsOk());
  file.CloseFile();
}

// A file below that stops taking bytes after `room` of them.
class FillingStream : public wxOutputStream {
 public:
  explicit FillingStream(size_t room) : m_room(room) {}

 protected:
  size_t OnSysWrite(const void*, size_t size) override {
    if (size > m_room) {
      m_room = 0;
      m_lasterror = wxSTREAM_WRITE_ERROR;
      return 0;
    }
    m_room -= size;
    return size;
  }

 private:
  size_t m_room;
};

TEST(BookZipStream, AFileThatFillsUpFailsTheBook) {
  for (const size_t room : {size_t{100}, size_t{20000}, size_t{200000}}) {
    FillingStream file(room);
    CBookZipStream zip(file, 9, wxConvUTF8);
    bool ok = zip.PutNextEntry("big.xhtml");
    const std::string text = Markup(4000000, 7);
    for (size_t at = 0; ok && at < text.size(); at += 8192) {
      ok = zip.Write(text.data() + at, std::min<size_t>(8192, text.size() - at)).IsOk();
    }
    ok = zip.Close() && ok;
    EXPECT_FALSE(ok) << room << " bytes of room";
  }
}

// Destroyed in the middle of a long entry, the stream still writes the
// entry out (as the toolkit's does) and lets its thread go.
template <typename Zip>
std::string DestroyMidEntry() {
  wxMemoryOutputStream file;
  {
    Zip zip(file, 9, wxConvUTF8);
    zip.PutNextEntry("big.xhtml", wxDateTime(1, wxDateTime::Jan, 2024, 12, 0, 0));
    const std::string text = Markup(500000, 3);
    EXPECT_TRUE(zip.Write(text.data(), text.size()).IsOk());
  }
  std::string bytes(file.GetSize(), '\0');
  file.CopyTo(bytes.data(), bytes.size());
  return bytes;
}

TEST(BookZipStream, DestroyedMidEntry) {
  const std::string theirs = DestroyMidEntry<wxZipOutputStream>();
  ASSERT_GT(theirs.size(), 1000u);
  EXPECT_TRUE(DestroyMidEntry<CBookZipStream>() == theirs);
}

}  // namespace
