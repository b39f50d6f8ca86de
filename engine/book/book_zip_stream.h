// CBookZipStream: the EPUB writer's zip stream, which deflates an entry's
// bytes on a thread of its own while the rule script goes on writing.
//
// Level 9 deflate is the costliest step of writing a book, and it ran on the
// job's worker thread, in line with the script. Here the zip stream hands
// the text of a deflated entry, in blocks, to a thread that compresses it
// with the toolkit's own deflater (the same class and settings the zip
// stream uses), so the book holds the same bytes. Only the compressing moves:
// every write to the file below stays on the caller's thread, which writes
// out what the thread compressed so far at its next write and the rest when
// the entry closes. A full disk therefore shows at one of those writes, as
// the file's buffering already made it show late before.
//
// An entry shorter than one block (16 KiB) is deflated on the caller's thread
// when it closes: a thread would cost more than it saves. The method and
// flags of every entry stay the toolkit's choice (stored entries stay
// stored).
//
// An entry's bytes may also be deflated beforehand, on any thread
// (DeflateAhead), and offered for the entry (OfferDeflated): the book's
// images are deflated ahead that way while the rule script runs.
//
// Owned and used by one thread, like any stream; the deflating thread of an
// entry ends when the entry closes (or when the stream is destroyed).
#pragma once

#include <wx/zipstrm.h>

#include <optional>
#include <string>

class CBookZipStream : public wxZipOutputStream {
 public:
  // Over `file` (not owned), as wxZipOutputStream(file, level, conv).
  CBookZipStream(wxOutputStream& file, int level, wxMBConv& conv);
  // Closes the zip as the toolkit's destructor would, but while this class's
  // compressors can still be closed: the entry in progress is written out.
  ~CBookZipStream() override;

  // As the toolkit's, and false as well when an entry failed its offer (see
  // OfferDeflated) or its deflater failed.
  bool Close() override;

  // Entries shorter than this are deflated by the toolkit itself, at once,
  // when they end.
  static constexpr size_t kWholeEntryBytes = 4096;

  // `size` bytes deflated as an entry of them is deflated at `level`: the
  // same bytes. Empty when the deflater failed.
  static std::string DeflateAhead(const char* bytes, size_t size, int level);
  // The entry just started will be given exactly `sourceBytes` bytes, whose
  // DeflateAhead at this stream's level is `deflated`: when the toolkit
  // deflates the entry (and it reaches kWholeEntryBytes), its bytes are
  // summed and counted as they are written, and `deflated` goes to the file
  // in their place. The offer holds only until the entry opens its
  // compressor; an entry given another number of bytes is left empty, and
  // Close fails.
  void OfferDeflated(std::string deflated, size_t sourceBytes);

 protected:
  wxOutputStream* OpenCompressor(wxOutputStream& stream, wxZipEntry& entry,
                                 const Buffer bufs[]) override;
  bool CloseCompressor(wxOutputStream* comp) override;

 private:
  // Where the toolkit's own deflater writes the nothing it is given when an
  // entry is opened only to learn its method (see OpenCompressor).
  wxCountingOutputStream m_discard;
  // What OfferDeflated offered, until the next compressor opens.
  std::optional<std::string> m_offered;
  size_t m_offeredSourceBytes = 0;
  // An entry was given other bytes than its offer, or its deflater failed.
  bool m_entryFailed = false;
};
