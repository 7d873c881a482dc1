#pragma once
// The template engine's public face: build a set of named templates from files, look a name
// up, execute a name with a value into a byte buffer.
//
// A set is safe to execute from many threads at once. The first execution of a name works out
// its escaping under the set's lock and keeps the outcome, error included; executions run
// outside the lock.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "template/error.h"
#include "template/value.h"

namespace tmpl {

/// One template file: its path (the base name names its template) and its text.
struct SourceFile {
  std::string path;
  std::string text;
};

/// A parsed set of named templates; made by a SetBuilder, immutable but for its escaping cache.
class Set {
 public:
  ~Set();
  Set(const Set&) = delete;
  Set& operator=(const Set&) = delete;

  /// The name of the root template: the first file's.
  const std::string& root() const;
  /// Whether the set has a template called `name`.
  bool contains(std::string_view name) const;
  /// Executes the template `name` with `data`, appending to `out`. On an execution error what
  /// was written before stays written.
  Error execute(std::string_view name, const Value& data, std::string& out) const;

 private:
  struct Impl;
  explicit Set(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  friend class SetBuilder;
};

/// Builds a set file by file, in loading order.
class SetBuilder {
 public:
  SetBuilder();
  ~SetBuilder();

  /// Parses one more file; its templates join the set (a later file's non-empty definition
  /// replaces an earlier one; an empty one never does). The first file's template is the root.
  Error add(std::string_view path, std::string text);
  /// The set of every file added; the builder is spent.
  std::shared_ptr<const Set> finish();

 private:
  std::unique_ptr<Set::Impl> impl_;
};

/// Builds a set from `files` in order, stopping at the first parse error (`out` stays null).
Error buildSet(std::vector<SourceFile> files, std::shared_ptr<const Set>& out);

}  // namespace tmpl
