// A band of a rendered page decoded from its JPEG file: only the rows and
// columns that the page's crops need. A figure cut for the book is a small
// part of its page, but the toolkit's reader decodes the whole page (a
// quarter of main's work on a manual of slides); the decoder can leave out
// the rows under the band, skip the rows over it, and keep to a range of
// columns. Its pixels are the ones the whole page decodes to (the toolkit
// reads with the decoder's defaults, in RGB), so a crop cut from the band
// and saved is the same file, byte for byte.
#pragma once

#include <wx/image.h>
#include <wx/string.h>

struct PageBand {
  int pageWidth = 0, pageHeight = 0;  // of the whole page
  int left = 0, top = 0;              // where `pixels` lies on the page
  wxImage pixels;                     // RGB; not ok when the band holds none of the page
};

// Decodes from the page image at `path` the band that holds the page pixels
// from (left, top) to (right, bottom), clamped to the page, and a little
// more left and right of it: the smooth upsampling of colour reads a band's
// side edges as the page's, so the band reaches a block further on each
// side than asked (the rows over and under it are decoded as the whole page
// decodes them). False when the file is missing
// or no JPEG the decoder reads in RGB (libjpeg's error; a page cut short
// still decodes, grey where its data ends, as the toolkit reads it).
bool DecodePageBand(const wxString& path, long left, long top, long right, long bottom,
                    PageBand* band);
