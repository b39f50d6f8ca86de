// A Lua value and every table it reaches, as bytes, and back: how a rule
// script keeps a page's lines outside its heap between the passes that read
// them (see CKeptPages). The bytes live only as long as the run that made
// them, in the same process, so numbers go as the host stores them.
//
// The layout: the count of tables and strings the value holds (4 bytes,
// host byte order), so that the unpacking knows before it begins where it
// can keep them, then the value, one part after the other:
//   'n'                 nil
//   'f' / 't'           false / true
//   'd' <8 bytes>       a number (a double, host byte order)
//   's' <len> <bytes>   a string met for the first time
//   'T' <narr> <nhash> <narr values> <nhash key-value pairs>
//                       a table met for the first time
//   'R' <id>            a table or string met before (shared parts and
//                       cycles stay so; a key repeated in every line of a
//                       page is written once)
// Tables and strings take ids in the order they are first met, from 1.
// <len> and <id> are unsigned LEB128 numbers; <narr> and <nhash> are 4 bytes
// each (host byte order), so that a table is written in one traversal and
// its counts put in place after it. A table's entries are written in the
// order next() gives them: the leading keys 1, 2, 3 ... go as the array
// part (narr), all others as pairs, so that the table made again has the
// same array and hash sizes and # gives the same length.
//
// Only nil, booleans, numbers, strings and plain tables can be packed: a
// function, userdata, thread or a table with a metatable makes the packing
// fail (the script would get back something else than it kept).
#pragma once

#include <cstddef>
#include <string>

struct lua_State;

// Appends the value at `index` to *out. False, with *error set and *out
// unspecified, for a value that cannot be packed or nesting deeper than
// kMaxPackDepth tables. Leaves the stack as it found it.
bool PackLuaValue(lua_State* L, int index, std::string* out, std::string* error);

// Pushes the value that `bytes` hold (as PackLuaValue wrote them). False,
// with nothing pushed and *error set, for bytes that end early, hold an
// unknown tag, refer to a table not yet made, or carry bytes after the value.
bool UnpackLuaValue(lua_State* L, const char* bytes, size_t size, std::string* error);

inline constexpr int kMaxPackDepth = 200;
