#pragma once
// The decoded path and the raw path of a request, and the routed path made from them.

#include <string>
#include <string_view>

namespace web {

/// True when encoding the decoded form of `sent` the standard way gives `sent` back: every byte
/// but ASCII letters, digits and - _ . ~ $ & + , / : ; = @ as "%" and two upper-case hex digits.
bool isStandardEncoding(std::string_view sent);

/// Sets `path` to the decoded form of `sent` (a view of `sent` itself when it has no escape, else
/// of `storage`) and `rawPath` to `sent` where its standard encoding differs, else empty.
/// False on a malformed escape.
bool setRequestPaths(std::string_view sent, std::string& storage, std::string_view& path,
                     std::string_view& rawPath);

}  // namespace web
