#pragma once
// Small helpers for the template engine tests: build a set from fixture texts, render a name.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "template/template.h"

namespace tmpl_test {

/// The set built from `files`; a parse error fails the test.
inline std::shared_ptr<const tmpl::Set> makeSet(std::vector<tmpl::SourceFile> files) {
  std::shared_ptr<const tmpl::Set> set;
  tmpl::Error e = tmpl::buildSet(std::move(files), set);
  EXPECT_FALSE(e) << e.text();
  return set;
}

/// What one execution gave: its output and its error text (empty on success).
struct Rendered {
  std::string out;
  std::string error;
};

inline Rendered execute(const tmpl::Set& set, std::string_view name, const tmpl::Value& data) {
  Rendered r;
  r.error = set.execute(name, data, r.out).text();
  return r;
}

/// Renders the one file "t.html" holding `text` with `data`.
inline Rendered render(std::string text, const tmpl::Value& data = {}) {
  auto set = makeSet({{"views/t.html", std::move(text)}});
  if (!set) return {"", "no set"};
  return execute(*set, "t.html", data);
}

/// The parse error of the one file "t.html" holding `text` (empty when it parses).
inline std::string parseError(std::string text) {
  std::shared_ptr<const tmpl::Set> set;
  return tmpl::buildSet({{"views/t.html", std::move(text)}}, set).text();
}

}  // namespace tmpl_test
