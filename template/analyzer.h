#pragma once
// Walks templates through the context machine once and records, for each print tag, its
// chain of escapers, and for each include, the analysed template it runs.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "template/context.h"
#include "template/error.h"
#include "template/escapers.h"
#include "template/nodes.h"

namespace tmpl {

/// One template analysed in one starting context; immutable once kept.
struct Instance {
  const Template* tmpl = nullptr;
  Context start;
  Context end;
  std::vector<Chain> chains;              // by print slot
  std::vector<const Instance*> callees;   // by include slot
  bool running = false;                   // under analysis: an include of it assumes end == start
  bool assumed = false;                   // such an assumption was made
};

/// The analysed instances of a set, shared by all its names.
class InstanceCache {
 public:
  /// The kept instance of `t` from `c`, or null.
  Instance* find(const Template* t, Context c) const;
  /// Keeps `inst` for good.
  void keep(std::unique_ptr<Instance> inst);

 private:
  using Key = std::pair<const Template*, std::uint64_t>;
  std::map<Key, std::unique_ptr<Instance>> instances_;
  friend class Analyzer;
  static Key keyOf(const Template* t, Context c);
};

/// Works out the escaping of one template executed by name. Not thread-safe: the caller
/// holds the set's lock.
class Analyzer {
 public:
  using Lookup = std::function<const Template*(std::string_view)>;
  Analyzer(InstanceCache& cache, Lookup lookup) : cache_(cache), lookup_(std::move(lookup)) {}

  /// The instance of `t` from element text, which must end in element text; on an error,
  /// null with `error` set, and nothing new is kept.
  const Instance* prepare(const Template& t, Error& error);

 private:
  Instance* analyze(const Template& t, Context c);
  bool walk(const std::vector<Node>& nodes, Context& c, Instance& inst);
  bool fail(const Pos& pos, std::string_view description);
  bool walkDeeper(const std::vector<Node>& nodes, Context& c, Instance& inst, const Pos& pos);
  bool walkLeaf(const Node& node, Context& c, Instance& inst);
  bool walkIf(const Node& node, Context& c, Instance& inst);
  bool walkFor(const Node& node, Context& c, Instance& inst);
  bool walkInclude(const Node& node, Context& c, Instance& inst);
  bool failEnds(const Pos& pos, std::string_view what, const Context& a, std::string_view middle, const Context& b,
                std::string_view tail);

  InstanceCache& cache_;
  Lookup lookup_;
  std::map<InstanceCache::Key, std::unique_ptr<Instance>> pending_;
  Error error_;
  int depth_ = 0;  // block bodies and includes being walked
};

/// "template: FILE:LINE:COL: " and the rest.
std::string positionPrefix(const Pos& pos);

/// `pos` moved past the bytes `skipped`.
Pos advance(Pos pos, std::string_view skipped);

}  // namespace tmpl
