#include "server/http1/request.h"

#include <algorithm>

#include "server/http1/response_writer.h"
#include "text/ascii.h"

namespace web {

RequestHeaders& RequestHeaders::operator=(const RequestHeaders& other) {
  if (this == &other) return *this;
  own_ = other.own_;
  base_ = other.base_.data() == other.own_.data() ? std::string_view(own_) : other.base_;
  count_ = other.count_;
  nameSizes_ = other.nameSizes_;
  inline_ = other.inline_;
  more_ = other.more_;
  return *this;
}

RequestHeaders& RequestHeaders::operator=(RequestHeaders&& other) noexcept {
  if (this == &other) return *this;
  const bool own = other.base_.data() == other.own_.data();
  own_ = std::move(other.own_);
  base_ = own ? std::string_view(own_) : other.base_;
  count_ = other.count_;
  nameSizes_ = other.nameSizes_;
  inline_ = other.inline_;
  more_ = std::move(other.more_);
  other.clear();
  return *this;
}

HeaderField RequestHeaders::fieldAt(std::uint32_t offset) const {
  std::string_view line = base_.substr(offset);
  std::size_t colon = line.find(':');
  return {line.substr(0, colon), valueAt(offset + colon + 1)};
}

std::string_view RequestHeaders::valueAt(std::size_t start) const {
  std::string_view value = base_.substr(start);
  value = value.substr(0, value.find('\n'));
  if (!value.empty() && value.back() == '\r') value.remove_suffix(1);
  return text::trimBlanks(value);
}

std::size_t RequestHeaders::find(std::string_view name) const {
  // A name is a token, so it holds no ":": a line starts with `name` and a colon exactly when
  // its field has that name.
  if ((nameSizes_ & sizeBit(name.size())) == 0) return std::string_view::npos;
  for (std::size_t i = 0; i < count_; ++i) {
    std::size_t at = lineAt(i);
    if (at + name.size() < base_.size() && base_[at + name.size()] == ':' &&
        text::equalsIgnoreCase(base_.substr(at, name.size()), name))
      return at;
  }
  return std::string_view::npos;
}

std::string_view RequestHeaders::get(std::string_view name) const {
  // The value follows the name found and its colon.
  std::size_t at = find(name);
  return at == std::string_view::npos ? std::string_view() : valueAt(at + name.size() + 1);
}

bool RequestHeaders::has(std::string_view name) const { return find(name) != std::string_view::npos; }

void RequestHeaders::startHead(std::string_view head) {
  clear();
  base_ = head;
}

void RequestHeaders::push(std::size_t offset, std::size_t nameSize) {
  nameSizes_ |= sizeBit(nameSize);
  if (count_ < kInline) {
    inline_[count_++] = static_cast<std::uint32_t>(offset);
    return;
  }
  if (more_.size() == more_.capacity()) {
    // Room for every line the rest holds, so the list grows once and never beyond the head.
    std::size_t lines = static_cast<std::size_t>(std::count(base_.begin() + static_cast<std::ptrdiff_t>(offset), base_.end(), '\n'));
    more_.reserve(more_.size() + std::max<std::size_t>(lines, 1));
  }
  more_.push_back(static_cast<std::uint32_t>(offset));
  ++count_;
}

void RequestHeaders::addLine(std::size_t offset, std::size_t nameSize) { push(offset, nameSize); }

void RequestHeaders::add(std::string_view name, std::string_view value) {
  if (base_.data() != own_.data()) {
    // Fields of a parsed head and fields added by hand do not mix: start over.
    clear();
  }
  std::size_t offset = own_.size();
  own_.append(name).append(":").append(value).append("\n");
  base_ = own_;
  push(offset, name.size());
}

void RequestHeaders::clear() {
  count_ = 0;
  nameSizes_ = 0;
  base_ = {};
  std::string().swap(own_);
  std::vector<std::uint32_t>().swap(more_);
}

namespace {

/// Kept slots of a cleared ResponseHeaders, and the longest string a kept slot holds on to.
constexpr std::size_t kKeptFields = 8;
constexpr std::size_t kKeptFieldCapacity = 64;

using FieldSlots = std::vector<std::pair<std::string, std::string>>;

/// The slots that the released header maps of this thread's connections gave back, for the
/// next answers of the thread's loop; as many as the loop's connections answer at once, up to
/// a bound.
constexpr std::size_t kSpareSlotSets = 64;
thread_local std::vector<FieldSlots> spareSlots;

}  // namespace

std::string_view ResponseHeaders::get(std::string_view name) const {
  for (const auto& f : fields())
    if (text::equalsIgnoreCase(f.first, name)) return f.second;
  return {};
}

bool ResponseHeaders::has(std::string_view name) const {
  for (const auto& f : fields())
    if (text::equalsIgnoreCase(f.first, name)) return true;
  return false;
}

void ResponseHeaders::set(std::string_view name, std::string_view value) {
  del(name);
  push(name, value);
}

void ResponseHeaders::add(std::string_view name, std::string_view value) { push(name, value); }

void ResponseHeaders::push(std::string_view name, std::string_view value) {
  if (fields_.empty() && !spareSlots.empty()) {
    fields_ = std::move(spareSlots.back());
    spareSlots.pop_back();
  }
  if (count_ == fields_.size()) fields_.emplace_back();
  auto& [n, v] = fields_[count_++];
  n.assign(name);
  v.assign(value);
  if (fields_.size() > kKeptFields || n.capacity() > kKeptFieldCapacity || v.capacity() > kKeptFieldCapacity)
    outgrown_ = true;
}

void ResponseHeaders::del(std::string_view name) {
  // The fields that stay move up in order; the slots of those removed go behind them.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count_; ++i) {
    if (text::equalsIgnoreCase(fields_[i].first, name)) continue;
    if (kept != i) std::swap(fields_[kept], fields_[i]);
    ++kept;
  }
  count_ = kept;
}

void ResponseHeaders::clear() {
  count_ = 0;
  if (!outgrown_) return;
  outgrown_ = false;
  if (fields_.size() > kKeptFields) {
    fields_.resize(kKeptFields);
    fields_.shrink_to_fit();
  }
  for (auto& [n, v] : fields_) {
    if (n.capacity() > kKeptFieldCapacity) std::string().swap(n);
    if (v.capacity() > kKeptFieldCapacity) std::string().swap(v);
  }
}

void ResponseHeaders::release() {
  clear();
  if (fields_.empty()) return;
  for (auto& [n, v] : fields_) {
    n.clear();
    v.clear();
  }
  if (spareSlots.size() < kSpareSlotSets) spareSlots.push_back(std::move(fields_));
  FieldSlots().swap(fields_);
}

}  // namespace web
