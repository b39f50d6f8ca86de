// The epub road of inkbind: the container is unpacked into a fresh private
// work folder (EpubSource), the package document found there is built by
// the opf road with every read confined to that folder, and the folder is
// removed on every way out, errors included. The book lies beside the EPUB.
#ifndef COMPILER_INKBIND_BUILD_FROM_EPUB_H_
#define COMPILER_INKBIND_BUILD_FROM_EPUB_H_

#include "build_options.h"
#include "core_string.h"

// 0, 1 or 2 as the opf road gives; 2 after error 191 (with the source path)
// when the container cannot be opened, passes the unpacking limits or holds
// no usable package document.
int BuildFromEpub(const String& source, const String& output, const BuildOptions& options);

#endif  // COMPILER_INKBIND_BUILD_FROM_EPUB_H_
