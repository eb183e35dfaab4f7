// Build-time packer for the embedded pages: reads each page file, writes the service
// origin into the start page, hashes every inline script of the text as it will be
// stored, compresses that same text into one bare brotli stream and emits C++ constant
// data (a perfect-hash table) for the program's embedded-pages record.
//
//   pack_pages --origin <service origin> --out <file.cpp> --page <key>=<file> ...

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/base64.h"
#include "base/sha256.h"
#include "config/builtin_pages.h"

namespace {

using parlune::HashKind;

// The start page holds this token where the service origin goes.
constexpr std::string_view kOriginPlaceholder = "__PARLUNE_SERVICE_ORIGIN__";

struct Failure {
  std::string text;
};

struct Page {
  std::string key;
  std::string file;
  std::string text;  // as stored
  std::vector<std::string> script_hashes;
  std::vector<std::uint8_t> compressed;
};

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::size_t count(std::string_view text, std::string_view token) {
  std::size_t n = 0;
  for (std::size_t at = text.find(token); at != std::string_view::npos; at = text.find(token, at + token.size())) {
    ++n;
  }
  return n;
}

// The origin ends up inside a script string literal: accept only the shapes the build
// setting allows, so nothing can break out of the literal.
void check_origin(const std::string& origin) {
  static const std::regex https_origin(R"(https://[a-z0-9]([a-z0-9-]*[a-z0-9])?(\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)*)");
  static const std::regex loopback_origin(R"(http://(127\.0\.0\.1|localhost):[0-9]{1,5})");
  if (!std::regex_match(origin, https_origin) && !std::regex_match(origin, loopback_origin)) {
    throw Failure{"'" + origin + "' is not a service origin (https://<host>, or http://127.0.0.1:<port> for tests)"};
  }
}

struct Element {
  std::string start_tag;  // from '<' to '>' inclusive, as written
  std::size_t content_begin = 0;
  std::size_t content_end = 0;
};

// Elements named `name` in document order. Good enough for our own pages: the
// packer rejects anything it cannot read plainly.
std::vector<Element> elements(const std::string& text, const std::string& name, const Page& page) {
  const std::string folded = lower(text);
  const std::string open = "<" + name;
  const std::string close = "</" + name;
  std::vector<Element> out;
  std::size_t at = 0;
  while ((at = folded.find(open, at)) != std::string::npos) {
    const std::size_t after = at + open.size();
    if (after >= folded.size() || !(folded[after] == '>' || folded[after] == ' ' || folded[after] == '\n' ||
                                    folded[after] == '\t' || folded[after] == '\r')) {
      at = after;
      continue;
    }
    const std::size_t tag_end = folded.find('>', after);
    if (tag_end == std::string::npos) throw Failure{page.file + ": unterminated <" + name + "> start tag"};
    const std::size_t end = folded.find(close, tag_end + 1);
    if (end == std::string::npos) throw Failure{page.file + ": <" + name + "> without its end tag"};
    out.push_back({text.substr(at, tag_end + 1 - at), tag_end + 1, end});
    at = end + close.size();
  }
  return out;
}

void prepare(Page& page, const std::string& origin) {
  std::string& text = page.text;
  if (text.rfind("<!DOCTYPE html>", 0) != 0) throw Failure{page.file + ": must begin with <!DOCTYPE html>"};
  if (text.find("<meta charset=\"UTF-8\">") == std::string::npos) {
    throw Failure{page.file + ": must declare <meta charset=\"UTF-8\">"};
  }
  for (std::size_t at = text.find(kOriginPlaceholder); at != std::string::npos;
       at = text.find(kOriginPlaceholder, at + origin.size())) {
    text.replace(at, kOriginPlaceholder.size(), origin);
  }

  const std::vector<Element> styles = elements(text, "style", page);
  const std::string nonce_attribute = "nonce=\"" + std::string(parlune::kStyleNoncePlaceholder) + "\"";
  for (const Element& style : styles) {
    if (style.start_tag.find(nonce_attribute) == std::string::npos) {
      throw Failure{page.file + ": a <style> element lacks " + nonce_attribute};
    }
  }
  if (count(text, parlune::kStyleNoncePlaceholder) != styles.size()) {
    throw Failure{page.file + ": the style-nonce placeholder may appear only as a style element's nonce"};
  }

  for (const Element& script : elements(text, "script", page)) {
    const std::string tag = lower(script.start_tag);
    if (tag.find("src") != std::string::npos) throw Failure{page.file + ": pages load no external script"};
    if (tag.find("nonce") != std::string::npos) throw Failure{page.file + ": scripts are admitted by hash, not nonce"};
    const std::string_view body(text.data() + script.content_begin, script.content_end - script.content_begin);
    page.script_hashes.push_back("'sha256-" + parlune::base64_encode(parlune::sha256(body)) + "'");
  }

  std::size_t size = BrotliEncoderMaxCompressedSize(text.size());
  page.compressed.resize(size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                             reinterpret_cast<const std::uint8_t*>(text.data()), &size, page.compressed.data())) {
    throw Failure{page.file + ": brotli compression failed"};
  }
  page.compressed.resize(size);

  // What is stored must give back exactly the text that was hashed.
  std::string back(text.size(), '\0');
  std::size_t back_size = back.size();
  if (BrotliDecoderDecompress(page.compressed.size(), page.compressed.data(), &back_size,
                              reinterpret_cast<std::uint8_t*>(back.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
      back_size != text.size() || back != text) {
    throw Failure{page.file + ": brotli round trip does not give back the page"};
  }
}

struct Layout {
  std::vector<std::size_t> slot_of_page;
  std::uint64_t hash_key = 0;
  std::uint32_t d1 = 0, d2 = 0;
};

Layout find_layout(const std::vector<Page>& pages) {
  const std::size_t n = pages.size();
  for (std::uint64_t key = 0; key < 4096; ++key) {
    for (std::uint32_t d1 = 0; d1 < 16; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n; ++d2) {
        Layout layout{{}, key, d1, d2};
        std::set<std::size_t> used;
        for (const Page& page : pages) {
          const std::size_t slot = parlune::packed_page_slot(page.key, key, d1, d2, n);
          if (!used.insert(slot).second) break;
          layout.slot_of_page.push_back(slot);
        }
        if (layout.slot_of_page.size() == n) return layout;
      }
    }
  }
  throw Failure{"no perfect-hash layout found for the page keys"};
}

std::string cpp_string(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string emit(const std::vector<Page>& pages, const Layout& layout) {
  std::ostringstream out;
  out << "// Generated by pack_pages from the page files; do not edit.\n"
         "#include \"config/builtin_pages.h\"\n\n"
         "namespace parlune {\nnamespace {\n\n";
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const Page& page = pages[i];
    out << "// " << page.key << ": " << page.text.size() << " bytes, " << page.compressed.size()
        << " compressed\nconstexpr std::uint8_t kPage" << i << "[] = {";
    for (std::size_t b = 0; b < page.compressed.size(); ++b) {
      if (b % 16 == 0) out << "\n   ";
      char hex[8];
      std::snprintf(hex, sizeof hex, " 0x%02x,", page.compressed[b]);
      out << hex;
    }
    out << "\n};\n";
    if (!page.script_hashes.empty()) {
      out << "constexpr PageHash kPage" << i << "Hashes[] = {\n";
      for (const std::string& hash : page.script_hashes) {
        out << "    {HashKind::script, " << cpp_string(hash) << "},\n";
      }
      out << "};\n";
    }
    out << "\n";
  }
  std::vector<std::size_t> page_in_slot(pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) page_in_slot[layout.slot_of_page[i]] = i;
  out << "constexpr PackedPage kSlots[] = {\n";
  for (std::size_t i : page_in_slot) {
    out << "    {" << cpp_string(pages[i].key) << ", kPage" << i << ", ";
    out << (pages[i].script_hashes.empty() ? std::string("{}") : "kPage" + std::to_string(i) + "Hashes") << "},\n";
  }
  out << "};\n\n"
      << "constexpr PackedPageTable kTable{kSlots, 0x" << std::hex << layout.hash_key << std::dec << "ull, "
      << layout.d1 << "u, " << layout.d2 << "u, {}};\n\n"
      << "}  // namespace\n\n"
         "std::unique_ptr<const EmbeddedPages> builtin_embedded_pages() { return packed_embedded_pages(kTable); }\n\n"
         "}  // namespace parlune\n";
  return out.str();
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure{path + ": cannot read"};
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const std::string& content) {
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out.flush()) throw Failure{temp + ": cannot write"};
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) throw Failure{path + ": cannot replace"};
}

int run(int argc, char** argv) {
  std::optional<std::string> origin, output;
  std::vector<Page> pages;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) throw Failure{"missing value after " + arg};
    const std::string value = argv[++i];
    if (arg == "--origin") {
      origin = value;
    } else if (arg == "--out") {
      output = value;
    } else if (arg == "--page") {
      const std::size_t eq = value.find('=');
      if (eq == std::string::npos || eq == 0 || value[0] != '/') throw Failure{"--page wants /<key>=<file>"};
      pages.push_back({value.substr(0, eq), value.substr(eq + 1), {}, {}, {}});
    } else {
      throw Failure{"unknown option " + arg};
    }
  }
  if (!origin || !output || pages.empty()) {
    throw Failure{"usage: pack_pages --origin <origin> --out <file.cpp> --page /<key>=<file> ..."};
  }
  check_origin(*origin);
  std::set<std::string> keys;
  for (Page& page : pages) {
    if (!keys.insert(page.key).second) throw Failure{"page key " + page.key + " given twice"};
    page.text = read_file(page.file);
    prepare(page, *origin);
  }
  write_file(*output, emit(pages, find_layout(pages)));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const Failure& failure) {
    std::cerr << "pack_pages: " << failure.text << "\n";
    return 1;
  }
}
