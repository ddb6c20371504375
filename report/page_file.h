// Writing the page (and the charts' PNG files) under the name the user gave,
// without letting that name be turned against another file: the report is
// run as root in shared folders, where anyone may leave a link under the
// name it is about to use.
#pragma once

#include <string>
#include <string_view>

namespace kx::report {

// Writes bytes as the file at path. A regular file, or a name not yet taken,
// is replaced whole: the bytes are written beside it and moved over it, so
// nobody reads half a page, and the move replaces the name itself. A pipe or
// a character device (/dev/null, a terminal) is written into and stays what
// it is. A symbolic link, a block device, a folder or anything else there is
// refused. False with *error set to why.
bool WritePageFile(const std::string& path, std::string_view bytes, std::string* error);

}  // namespace kx::report
