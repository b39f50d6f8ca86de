// EPUB writer: one zip container per book.
//
// Layout written (the EPUB container rules): the entry "mimetype" with the 20
// bytes "application/epub+zip", stored (not compressed) and first; every later
// entry deflated at level 9. Entry names use '/' (a '\\' given by the rule
// script is turned into '/') and are UTF-8 encoded. The rule script makes
// every entry through NewFile/WriteText; CopyImages adds the work folder's
// images under "OEBPS/images/".
//
// The destructor closes the book and removes the work folder: an EPUB job
// keeps nothing in the temporary folder once its writer is replaced.
#pragma once

#include <memory>

#include "ebook_impl.h"

class CBookZipStream;
class CImageDeflater;

// Why `name` (UTF-8, as the rule script gives it; '\\' counts as '/') may not
// name an entry of the book, or null when it may. Refused: an empty name, a
// NUL byte, an absolute path, a ".." step (a reader that unpacks the book
// would write outside its folder) and a name longer than the 65535 bytes a
// zip entry name can hold.
const char* UnsafeEntryNameReason(const char* name, size_t length);

class CEbook : public IEbookImpl {
 public:
  CEbook();
  ~CEbook() override;

  // Closes the current entry, the zip (writing its central directory) and
  // the file. False when any of these failed.
  bool Close() override;
  bool WriteText(const wxString& text) override;
  bool WriteUtf8(std::string_view bytes) override;
  // Adds one "OEBPS/images/<name>" entry per regular file of the work images
  // folder; nothing (and true) when no book is open. False when a file could
  // not be copied.
  // Images deflated ahead (DeflateImagesAhead) are taken as they were
  // deflated when unchanged.
  bool CopyImages() override;
  // Starts deflating the images of the work images folder on a thread of
  // their own, for CopyImages (see image_deflater.h): called as the rule
  // script's main begins, and again (ImagesAdded) when the script has added
  // images. StopImagesAhead stops it; CopyImages and the destructor let go
  // of it.
  void DeflateImagesAhead();
  void ImagesAdded();
  void StopImagesAhead();
  // The images deflated ahead so far, and how many of them the last
  // CopyImages took.
  size_t ImagesDeflatedAhead() const;
  size_t ImagesTakenAhead() const { return m_imagesTaken; }
  // Starts the zip entry `name`, dated now; writes `text` when not empty.
  // False when no book is open (CreateNewEbook was not called) or the name
  // is refused by UnsafeEntryNameReason.
  bool NewFile(const wxString& name, const wxString& text) override;
  // Opens `path` (created or emptied) as a zip and writes the "mimetype"
  // entry.
  bool CreateNewEbook(const wxString& path) override;
  bool IsOpen() const override { return m_zip != nullptr; }

 private:
  std::unique_ptr<CBookZipStream> m_zip;  // over m_file; null until opened
  std::unique_ptr<CImageDeflater> m_imagesAhead;  // null while none
  size_t m_imagesTaken = 0;
};
