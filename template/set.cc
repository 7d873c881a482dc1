#include <atomic>
#include <deque>
#include <map>
#include <mutex>

#include "template/analyzer.h"
#include "template/executor.h"
#include "template/parser.h"
#include "template/template.h"

namespace tmpl {

struct Set::Impl {
  // One name of the set and the outcome of its escaping, worked out on first execution.
  // `instance` and `error` are written once, under the mutex, before `prepared` is set; from
  // then on they are only read, without the lock.
  struct Name {
    const Template* tmpl = nullptr;
    std::atomic<bool> prepared{false};
    const Instance* instance = nullptr;
    Error error;
  };

  std::deque<std::string> texts;  // file texts and base names; never move
  std::deque<std::string> strings;  // decoded literals
  std::vector<std::unique_ptr<Template>> templates;
  std::map<std::string, Name, std::less<>> names;
  std::string root;
  bool hasRoot = false;
  std::uint32_t sites = 0;  // field read sites of every template, numbered across the set

  mutable std::mutex mutex;  // guards the preparation of Name outcomes and the cache
  mutable InstanceCache cache;

  // Takes no lock: the analyzer's callback uses it while execute() already holds the non-recursive
  // mutex.
  const Template* lookup(std::string_view name) const {
    auto it = names.find(name);
    return it == names.end() ? nullptr : it->second.tmpl;
  }
};

Set::Set(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Set::~Set() = default;

const std::string& Set::root() const { return impl_->root; }

bool Set::contains(std::string_view name) const { return impl_->names.find(name) != impl_->names.end(); }

Error Set::execute(std::string_view name, const Value& data, std::string& out) const {
  // The map of names is not changed after the set is built, so it is read without the lock;
  // only a name's first execution takes it, to work out the escaping once.
  auto it = impl_->names.find(name);
  if (it == impl_->names.end()) return undefinedError(name);
  Impl::Name& entry = it->second;
  if (!entry.prepared.load(std::memory_order_acquire)) {
    std::lock_guard lock(impl_->mutex);
    if (!entry.prepared.load(std::memory_order_relaxed)) {
      if (!entry.tmpl) return incompleteError(name);
      Analyzer analyzer(impl_->cache, [this](std::string_view n) { return impl_->lookup(n); });
      entry.instance = analyzer.prepare(*entry.tmpl, entry.error);
      entry.prepared.store(true, std::memory_order_release);
    }
  }
  if (entry.error) return entry.error;
  return Executor(out, impl_->sites).run(*entry.instance, data);
}

SetBuilder::SetBuilder() : impl_(std::make_unique<Set::Impl>()) {}
SetBuilder::~SetBuilder() = default;

Error SetBuilder::add(std::string_view path, std::string text) {
  Set::Impl& s = *impl_;
  std::size_t slash = path.rfind('/');
  s.texts.emplace_back(path.substr(slash == std::string_view::npos ? 0 : slash + 1));
  std::string_view base = s.texts.back();
  s.texts.push_back(std::move(text));
  std::vector<std::unique_ptr<Template>> parsed;
  if (Error e = parseFile(base, s.texts.back(), s.strings, parsed)) return e;
  if (!s.hasRoot) {
    s.root = std::string(base);
    s.hasRoot = true;
  }
  for (auto& t : parsed) {
    t->siteBase = s.sites;
    s.sites += t->sites;
    // Across files a later definition wins unless it is empty.
    auto [it, fresh] = s.names.try_emplace(t->name);
    if (fresh || !t->empty) it->second.tmpl = t.get();
    s.templates.push_back(std::move(t));
  }
  return {};
}

std::shared_ptr<const Set> SetBuilder::finish() {
  // The constructor is private, so std::make_shared could not call it.
  return std::shared_ptr<const Set>(new Set(std::move(impl_)));
}

Error buildSet(std::vector<SourceFile> files, std::shared_ptr<const Set>& out) {
  SetBuilder builder;
  for (auto& f : files)
    if (Error e = builder.add(f.path, std::move(f.text))) return e;
  out = builder.finish();
  return {};
}

}  // namespace tmpl
