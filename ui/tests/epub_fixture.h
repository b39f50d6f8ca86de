// A small EPUB written by the tests: one chapter, valid for the validator
// and the e-book compiler, or broken on purpose.
#pragma once

#include <wx/string.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <string>
#include <utility>

namespace gui {

// A one-chapter EPUB 3; `broken` lists a chapter that is not in the book.
inline void WriteEpub(const wxString& path, bool broken) {
  // The zip stream holds a reference to this file stream, so the file is declared first and
  // destroyed last. An existing file at `path` is overwritten, but a missing folder is not
  // created.
  wxFFileOutputStream file(path);
  wxZipOutputStream zip(file);
  // The EPUB container format wants this entry first and uncompressed, so that the type can be
  // read at a fixed place near the start of the file.
  auto stored = new wxZipEntry("mimetype");
  stored->SetMethod(wxZIP_METHOD_STORE);
  // The zip stream takes ownership of the entry here, hence no delete.
  zip.PutNextEntry(stored);
  // 20 is the length of the text without its terminating zero, which must not get into the entry.
  zip.Write("application/epub+zip", 20);
  // `broken` changes only content.opf: c2 joins both the manifest and the spine, yet ch2.xhtml has
  // no entry below, so the package names a file the archive lacks.
  const std::pair<const char*, std::string> entries[] = {
      {"META-INF/container.xml",
       "<?xml version=\"1.0\"?>\n"
       "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
       "<rootfiles><rootfile full-path=\"OEBPS/content.opf\" "
       "media-type=\"application/oebps-package+xml\"/></rootfiles></container>\n"},
      {"OEBPS/content.opf",
       std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" "
                   "unique-identifier=\"id\"><metadata "
                   "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                   "<dc:identifier id=\"id\">urn:uuid:6d3c1a34-1f2b-4c5d-8e9f-0a1b2c3d4e5f"
                   "</dc:identifier><dc:title>Check</dc:title><dc:language>en</dc:language>"
                   "<meta property=\"dcterms:modified\">2024-01-01T00:00:00Z</meta></metadata>"
                   "<manifest><item id=\"nav\" href=\"nav.xhtml\" "
                   "media-type=\"application/xhtml+xml\" properties=\"nav\"/>"
                   "<item id=\"c1\" href=\"ch1.xhtml\" media-type=\"application/xhtml+xml\"/>") +
           (broken ? "<item id=\"c2\" href=\"ch2.xhtml\" media-type=\"application/xhtml+xml\"/>"
                   : "") +
           "</manifest><spine><itemref idref=\"c1\"/>" + (broken ? "<itemref idref=\"c2\"/>" : "") +
           "</spine></package>\n"},
      {"OEBPS/nav.xhtml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
       "<html xmlns=\"http://www.w3.org/1999/xhtml\" "
       "xmlns:epub=\"http://www.idpf.org/2007/ops\"><head><title>Contents</title></head>"
       "<body><nav epub:type=\"toc\"><ol><li><a href=\"ch1.xhtml\">One</a></li></ol></nav>"
       "</body></html>\n"},
      {"OEBPS/ch1.xhtml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
       "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>One</title></head>"
       "<body><p>Text.</p></body></html>\n"},
  };
  for (const auto& [name, text] : entries) {
    // Starting an entry also closes the one before it.
    zip.PutNextEntry(name);
    zip.Write(text.data(), text.size());
  }
  // Closing ends the last entry and writes the zip's central directory, which readers need to find
  // the entries.
  zip.Close();
}

}  // namespace gui
