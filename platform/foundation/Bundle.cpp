/*
 * Loads application bundles and their property lists, and keeps the process-wide main bundle and
 * preferred-language list, each behind its own lock. parsePropertyList checks the raw bytes first:
 * nesting for XML, and nesting plus NUL keys for binary. It then hands them to the plist library,
 * and convert turns the library's tree into a PlatformValue. Bundle::open reads Info.plist through
 * readPropertyList, and lookups such as preferredLocalizations and path work on the stored
 * dictionary and directory.
 */
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Locale.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

namespace ostrel::platform {
namespace {

// Each shared value lives in a function-local static that is built on first use and has a mutex of
// its own.
std::mutex& mainMutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<Bundle>& mainBundle() {
  static std::shared_ptr<Bundle> b;
  return b;
}
std::mutex& languagesMutex() {
  static std::mutex m;
  return m;
}
std::vector<std::string>& languages() {
  // Until setPreferredLanguages runs, the preferred list holds English only.
  static std::vector<std::string> l{"en"};
  return l;
}

// Property-list dates count seconds from 2001-01-01.
constexpr std::int64_t kAppleEpochOffset = 978307200;

// Recursively copies a library node into a PlatformValue. Depth counts from 0 at the root, so 65
// levels pass and a deeper one throws, which backs up the checks in parsePropertyList.
PlatformValue convert(plist_t node, int depth) {
  if (depth > 64) throw BundleError("property list nested too deeply");
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      std::uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return b != 0;
    }
    case PLIST_UINT: {
      // This library version stores every integer here, negative ones as
      // their two's complement.
      std::uint64_t v = 0;
      plist_get_uint_val(node, &v);
      // The cast turns a stored two's complement back into the negative value, so all 64 bits set
      // reads as -1.
      return static_cast<std::int64_t>(v);
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      return d;
    }
    case PLIST_STRING: {
      // Read with its length: the copying accessor aborts on text with an
      // embedded NUL, which a damaged file can hold.
      std::uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      return text ? std::string(text, length) : std::string();
    }
    case PLIST_DATA: {
      char* d = nullptr;
      std::uint64_t len = 0;
      // The library hands back a copy that std::free releases once the bytes have been copied; a
      // zero-length value gives empty bytes.
      plist_get_data_val(node, &d, &len);
      Bytes out(d, d + len);
      std::free(d);
      return out;
    }
    case PLIST_DATE: {
      std::int32_t sec = 0, usec = 0;
      plist_get_date_val(node, &sec, &usec);
      return Date(std::chrono::seconds(sec + kAppleEpochOffset) + std::chrono::microseconds(usec));
    }
    case PLIST_ARRAY: {
      PlatformArray out;
      for (std::uint32_t i = 0, n = plist_array_get_size(node); i < n; ++i)
        out.push_back(convert(plist_array_get_item(node, i), depth + 1));
      return out;
    }
    case PLIST_DICT: {
      PlatformDictionary out;
      // The library allocates the iterator and each key, and both are released with std::free.
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, it, &key, &value);
        // A null key marks the end of the dictionary.
        if (!key) break;
        std::string k = key;
        std::free(key);
        out[k] = convert(value, depth + 1);
      }
      std::free(it);
      return out;
    }
    // Any other node type becomes Null.
    default: return Null{};
  }
}

// How deep the arrays and dicts of an XML property list nest, counted from
// its tags before the parser (which descends by recursion) sees them.
int xmlNesting(const std::string& text) {
  // For example, "<dict><array></array></dict>" reaches depth 2. Only the 7 characters after each
  // '<' are looked at, which is enough for "/array>".
  int depth = 0, deepest = 0;
  for (auto at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
    std::string_view tag(text.data() + at + 1, std::min<std::size_t>(7, text.size() - at - 1));
    bool closing = !tag.empty() && tag[0] == '/';
    if (closing) tag.remove_prefix(1);
    std::size_t name = tag.rfind("array", 0) == 0 ? 5 : tag.rfind("dict", 0) == 0 ? 4 : 0;
    // The name must end the tag: "<array>" counts, while "<arrayx>" and the empty "<array/>" do
    // not, since the character after the name is not '>'.
    if (name == 0 || (tag.size() > name && tag[name] != '>')) continue;
    depth += closing ? -1 : 1;
    deepest = std::max(deepest, depth);
  }
  return deepest;
}

// Checks a binary property list before the parser sees it: how deep its
// arrays and dicts nest, following object references with a stack of our own
// (the parser descends by recursion, and references can even form a loop),
// and that no dict key holds a NUL character (the parser's key accessor
// aborts on one). Values it cannot follow are left for the parser to refuse.
void checkBinary(const std::string& text, int limit) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t size = text.size();
  // Data too short for the 8-byte header and the 32-byte trailer of the format is left for the
  // parser to refuse.
  if (size < 8 + 32) return;
  // Reads a big-endian integer of 1 to 8 bytes at `at`, or gives nullopt when it would run past
  // the end.
  auto readInt = [&](std::size_t at, unsigned width) -> std::optional<std::uint64_t> {
    if (width == 0 || width > 8 || at > size || size - at < width) return std::nullopt;
    std::uint64_t v = 0;
    for (unsigned i = 0; i < width; ++i) v = v << 8 | data[at + i];
    return v;
  };
  const std::uint8_t* trailer = data + size - 32;
  // The trailer holds the offset width and the reference width, then the object count, the top
  // object and the offset table's position as 8-byte integers.
  const unsigned offsetSize = trailer[6], refSize = trailer[7];
  auto count = readInt(size - 24, 8), top = readInt(size - 16, 8), table = readInt(size - 8, 8);
  // A top object outside the count, or more objects than bytes, is left to the parser.
  if (!count || !top || !table || *top >= *count || *count > size) return;
  auto objectAt = [&](std::uint64_t ref) -> std::optional<std::size_t> {
    if (ref >= *count) return std::nullopt;
    auto offset = readInt(*table + ref * offsetSize, offsetSize);
    if (!offset || *offset >= size) return std::nullopt;
    return static_cast<std::size_t>(*offset);
  };
  // An object's element count and where its contents start.
  auto contents = [&](std::size_t at) -> std::optional<std::pair<std::uint64_t, std::size_t>> {
    // The low nibble of the marker is the count. 0xF means the count follows as an integer object
    // whose own low nibble gives its width as a power of two, so a marker of 0x11 means a 2-byte
    // count.
    std::uint64_t n = data[at] & 0x0F;
    std::size_t start = at + 1;
    if (n == 0x0F) {
      if (start >= size || (data[start] >> 4) != 0x1) return std::nullopt;
      const unsigned width = 1u << (data[start] & 0x0F);
      auto length = readInt(start + 1, width);
      if (!length) return std::nullopt;
      n = *length;
      start += 1 + width;
    }
    return std::pair{n, start};
  };
  auto keyHoldsNul = [&](std::uint64_t ref) {
    auto at = objectAt(ref);
    if (!at) return false;
    // Type 0x5 stores one byte per character and 0x6 two, so a UTF-16 character counts as NUL only
    // when both of its bytes are zero.
    const unsigned type = data[*at] >> 4, unit = type == 0x6 ? 2 : 1;
    if (type != 0x5 && type != 0x6) return false;
    auto shape = contents(*at);
    // Dividing the remaining bytes avoids overflowing count times width when the count is huge.
    if (!shape || shape->first > (size - shape->second) / unit) return false;
    for (std::uint64_t i = 0; i < shape->first; ++i) {
      const std::uint8_t* c = data + shape->second + i * unit;
      if (c[0] == 0 && (unit == 1 || c[1] == 0)) return true;
    }
    return false;
  };
  // Shared references let one object be reached many times, so visits are capped separately from
  // depth.
  std::size_t budget = 1'000'000;  // visits; a legitimate list needs a few hundred
  // Each entry pairs an object reference with its depth, and the top object starts at depth 1.
  std::vector<std::pair<std::uint64_t, int>> stack{{*top, 1}};
  while (!stack.empty()) {
    auto [ref, depth] = stack.back();
    stack.pop_back();
    if (--budget == 0) throw BundleError("property list nested too deeply");
    auto at = objectAt(ref);
    if (!at) continue;
    const unsigned type = data[*at] >> 4;
    // Only arrays (0xA), sets (0xC) and dicts (0xD) hold references; any other object ends the
    // path.
    if (type != 0xA && type != 0xC && type != 0xD) continue;
    // A reference loop gains one level each time around, so a loop also ends here.
    if (depth > limit) throw BundleError("property list nested too deeply");
    auto shape = contents(*at);
    if (!shape) continue;
    auto [n, refs] = *shape;
    if (n > size) continue;  // cannot fit; the parser refuses it
    // A dict's keys come first; its values are the ones that may nest.
    if (type == 0xD) {
      for (std::uint64_t i = 0; i < n; ++i) {
        auto key = readInt(refs + i * refSize, refSize);
        if (!key) break;
        if (keyHoldsNul(*key)) throw BundleError("property list key holds a NUL character");
      }
      // Skips the key references to reach the values; since n is at most the data size, this
      // addition cannot overflow.
      refs += n * refSize;
    }
    for (std::uint64_t i = 0; i < n; ++i) {
      auto child = readInt(refs + i * refSize, refSize);
      if (!child) break;
      stack.emplace_back(*child, depth + 1);
    }
  }
}

}  // namespace

// Throws BundleError for input that is empty, oversized, too deeply nested or unparsable. The
// library takes a 32-bit length, which is why the size is limited.
PlatformValue parsePropertyList(const std::string& bytes) {
  plist_t root = nullptr;
  if (bytes.empty()) throw BundleError("empty file");
  if (bytes.size() > UINT32_MAX) throw BundleError("property list too large");
  constexpr int kMaxNesting = 64;
  // The prefix alone decides the format here; anything else is checked as XML.
  const bool binary = bytes.rfind("bplist", 0) == 0;
  if (binary)
    checkBinary(bytes, kMaxNesting);
  else if (xmlNesting(bytes) > kMaxNesting)
    throw BundleError("property list nested too deeply");
  plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
  // A failed parse leaves root null.
  if (!root) throw BundleError("not a property list");
  // Frees the library tree on every exit, including when convert throws.
  struct Free {
    plist_t p;
    ~Free() { plist_free(p); }
  } guard{root};
  return convert(root, 0);
}

// Reads the whole file into memory. Parse errors are rethrown with the file's path in front, and
// other exceptions pass through unchanged.
PlatformValue readPropertyList(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw BundleError(file.string() + ": cannot be read");
  std::stringstream buf;
  buf << in.rdbuf();
  try {
    return parsePropertyList(buf.str());
  } catch (const BundleError& e) {
    throw BundleError(file.string() + ": " + e.what());
  }
}

Bundle::Bundle(std::filesystem::path path, std::optional<PlatformDictionary> info)
    : path_(std::move(path)), info_(std::move(info)) {}

// The checks run in order, so a missing directory is reported before a missing Info.plist. The
// stored path is made absolute against the current directory at the time of opening.
std::shared_ptr<Bundle> Bundle::open(const std::filesystem::path& directory) {
  auto plist = directory / "Info.plist";
  if (!std::filesystem::is_directory(directory))
    throw BundleError(directory.string() + ": not an app bundle directory");
  if (!std::filesystem::exists(plist)) throw BundleError(plist.string() + ": missing");
  auto root = readPropertyList(plist);
  // A property list whose root is an array or a string is refused.
  if (!root.dictionary()) throw BundleError(plist.string() + ": the top level is not a dictionary");
  return std::make_shared<Bundle>(std::filesystem::absolute(directory), *root.dictionary());
}

std::shared_ptr<Bundle> Bundle::main() {
  // Returns a copy of the shared pointer under the lock, so a caller keeps the bundle alive even
  // if setMain replaces it.
  std::lock_guard lock(mainMutex());
  return mainBundle();
}

void Bundle::setMain(std::shared_ptr<Bundle> bundle) {
  std::lock_guard lock(mainMutex());
  mainBundle() = std::move(bundle);
}

// Returns a copy of the value, or nullopt when there is no dictionary or no such key.
std::optional<PlatformValue> Bundle::object(const std::string& key) const {
  if (!info_) return std::nullopt;
  auto it = info_->find(key);
  if (it == info_->end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> Bundle::bundleIdentifier() const {
  auto v = object("CFBundleIdentifier");
  // An identifier that is not a string is treated as absent.
  if (v && v->string()) return *v->string();
  return std::nullopt;
}

std::vector<std::string> Locale::preferredLanguages() {
  std::lock_guard lock(languagesMutex());
  return languages();
}

void Locale::setPreferredLanguages(std::vector<std::string> list) {
  std::lock_guard lock(languagesMutex());
  languages() = std::move(list);
}

std::vector<std::string> Bundle::preferredLocalizations() const {
  // Entries in CFBundleLocalizations that are not strings are skipped.
  std::vector<std::string> offered;
  if (auto list = object("CFBundleLocalizations"); list && list->array())
    for (const auto& v : *list->array())
      if (v.string()) offered.push_back(*v.string());
  std::optional<std::string> region;
  if (auto r = object("CFBundleDevelopmentRegion"); r && r->string()) region = *r->string();
  // The development region counts as offered even when the list leaves it out, so a user language
  // equal to it matches.
  if (region && std::find(offered.begin(), offered.end(), *region) == offered.end()) offered.push_back(*region);

  // The user's languages in their order, each matched exactly or by its base
  // language ("fr-CA" finds "fr"); the development region when none matches.
  std::vector<std::string> out;
  auto add = [&out](const std::string& l) {
    if (std::find(out.begin(), out.end(), l) == out.end()) out.push_back(l);
  };
  for (const auto& wanted : Locale::preferredLanguages()) {
    // Without '-' or '_' the base is the whole tag.
    auto base = wanted.substr(0, wanted.find_first_of("-_"));
    // Example: with en and fr offered, region en, and the user wanting fr-CA then de, fr-CA is not
    // offered but fr is, and de matches nothing, so the result is fr. If only de is wanted, the
    // result falls back to en. add drops repeats, so fr-CA and fr-BE give fr once.
    if (std::find(offered.begin(), offered.end(), wanted) != offered.end())
      add(wanted);
    else if (std::find(offered.begin(), offered.end(), base) != offered.end())
      add(base);
  }
  if (out.empty() && region) add(*region);
  return out;
}

std::optional<std::filesystem::path> Bundle::path(const std::string& resource, const std::string& extension) const {
  auto name = extension.empty() ? resource : resource + "." + extension;
  // Any name containing ".." is refused, even one such as "a..b".
  if (name.find("..") != std::string::npos) return std::nullopt;
  auto p = path_ / name;
  // Only existence is checked, so a directory with that name is returned too.
  if (std::filesystem::exists(p)) return p;
  return std::nullopt;
}

}  // namespace ostrel::platform
