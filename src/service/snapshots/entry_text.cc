#include "service/snapshots/entry_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_set>

namespace service::snapshots {

namespace {

// The text of the joined names with what a membership test needs: every
// substring of fewer than kGram bytes that is one of the request's short
// names is recorded exactly as it appears, and every kGram-byte substring
// sets a bit of a filter, so a long name with a gram the text lacks is ruled
// out without a search. Appending is linear in the bytes appended.
class JoinedNames {
 public:
  static constexpr size_t kGram = 8;

  explicit JoinedNames(const std::vector<dto::ImagesDTO>& images) {
    size_t total = 0;
    for (const auto& image : images) {
      total += image.CameraName.size() + 1;
      if (image.CameraName.size() < kGram) {
        watched_.insert(Pack(image.CameraName));
        lengths_ |= 1u << image.CameraName.size();
      }
    }
    size_t bits = 1024;
    while (bits < total * 8 && bits < (size_t{1} << 27)) bits *= 2;
    shift_ = 64;
    for (size_t b = bits; b > 1; b /= 2) --shift_;
    filter_.assign(bits / 64, 0);
  }

  const std::string& Text() const { return text_; }

  void Append(std::string_view piece) {
    const size_t from = text_.size();
    text_ += piece;
    // Substrings that end in the new bytes, starting up to kGram-1 bytes before them.
    const size_t start = from >= kGram - 1 ? from - (kGram - 1) : 0;
    for (size_t p = start; p < text_.size(); ++p) {
      const size_t left = text_.size() - p;
      for (size_t len = 1; lengths_ != 0 && len < kGram && len <= left; ++len) {
        if (p + len <= from || (lengths_ & (1u << len)) == 0) continue;
        const uint64_t key = Pack(std::string_view(text_).substr(p, len));
        if (watched_.count(key) > 0) found_.insert(key);
      }
      if (left >= kGram && p + kGram > from) SetBit(Hash(text_.data() + p));
    }
  }

  bool Occurs(std::string_view name) const {
    if (name.size() < kGram) return found_.count(Pack(name)) > 0;
    for (size_t p = 0; p + kGram <= name.size(); ++p)
      if (!TestBit(Hash(name.data() + p))) return false;
    // Every gram is in the text (or collides in the filter): search it.
    return std::search(text_.begin(), text_.end(),
                       std::boyer_moore_horspool_searcher(name.begin(), name.end())) != text_.end();
  }

 private:
  // A text of fewer than kGram bytes, with its length, as one exact key.
  static uint64_t Pack(std::string_view s) {
    uint64_t k = s.size();
    for (char c : s) k = (k << 8) | static_cast<unsigned char>(c);
    return k;
  }
  uint64_t Hash(const char* p) const {
    uint64_t v = 0;
    std::memcpy(&v, p, kGram);
    return (v * 0x9E3779B97F4A7C15ull) >> shift_;
  }
  void SetBit(uint64_t h) { filter_[h / 64] |= uint64_t{1} << (h % 64); }
  bool TestBit(uint64_t h) const { return (filter_[h / 64] >> (h % 64)) & 1u; }

  std::string text_;
  std::unordered_set<uint64_t> watched_;  // the request's names shorter than kGram
  std::unordered_set<uint64_t> found_;    // those of them that occur in text_
  unsigned lengths_ = 0;                  // bit n: a watched name has n bytes
  std::vector<uint64_t> filter_;
  int shift_ = 54;
};

}  // namespace

std::string JoinCameraNames(const std::vector<dto::ImagesDTO>& images) {
  if (images.empty()) return "";
  JoinedNames joined(images);
  joined.Append(images[0].CameraName);
  // Names already appended: a repeated name (the usual case) needs no test.
  std::unordered_set<std::string_view> taken{images[0].CameraName};
  for (size_t i = 1; i < images.size(); ++i) {
    const std::string& name = images[i].CameraName;
    if (name.empty() || taken.count(name) > 0 || joined.Occurs(name)) continue;
    joined.Append(",");
    joined.Append(name);
    taken.insert(name);
  }
  return joined.Text();
}

std::string TrimSpaces(std::string_view text) {
  size_t begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return "";
  size_t end = text.find_last_not_of(' ');
  return std::string(text.substr(begin, end - begin + 1));
}

std::string RemoveSpaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != ' ') out.push_back(c);
  return out;
}

}  // namespace service::snapshots
