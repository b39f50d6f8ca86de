// Books written by the test driver (make_test_book) from a text, and read
// back field by field.
#ifndef COMPILER_OUTPUT_TESTS_BOOK_TEST_UTIL_H_
#define COMPILER_OUTPUT_TESTS_BOOK_TEST_UTIL_H_

#include <cstdint>
#include <string>

#include "inspect_util.h"
#include "pdb_test_util.h"

// The test driver on a text, with its options; the book goes to `book`.
inline CommandResult MakeBook(const std::string& text, const std::string& options,
                              const std::string& book, const ScratchDir& dir) {
  std::string textFile = dir / "book.txt";
  WriteBytes(textFile, text);
  return RunCommand(std::string(FOLIVANE_BINARY_DIR) + "/tests/make_test_book " + options + " " +
                    textFile + " " + book);
}

// A 32-bit field of a book's record 0.
inline uint32_t Record0Field(const std::string& book, uint32_t offset) {
  std::string bytes = ReadBytes(book);
  return GetBigEndian(bytes, GetBigEndian(bytes, 78, 4) + offset, 4);
}

#endif  // COMPILER_OUTPUT_TESTS_BOOK_TEST_UTIL_H_
