/*
 * Forwards each call to the File; a null file_ gives false or 0 instead.
 */
#include "file_byte_sink.h"

#include "file.h"

bool FileByteSink::IsOpen() { return file_ != nullptr && file_->IsOpen(); }

uint32_t FileByteSink::Write(const void* bytes, uint32_t count) {
  return file_ != nullptr ? file_->Write(count, bytes) : 0;
}

bool FileByteSink::Rewind() { return file_ != nullptr && file_->SetPosition(0); }
