#pragma once
// Parses one template file into its named templates.

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "template/error.h"
#include "template/nodes.h"

namespace tmpl {

/// Parses `src`, the text of the file with base name `file`, into `out`: the template named
/// after the file (its text outside definitions) and every definition, one per name after the
/// collision rule of one file (a non-empty definition wins over an empty one; two non-empty
/// ones are an error). Decoded literals go to `strings`; node views refer to `src`, `file` and
/// `strings`, which must outlive them.
Error parseFile(std::string_view file, std::string_view src, std::deque<std::string>& strings,
                std::vector<std::unique_ptr<Template>>& out);

}  // namespace tmpl
