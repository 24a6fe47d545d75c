#include "core/files/FileKind.h"

#include <algorithm>
#include <cstring>

namespace {

bool isXmlBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The head without a UTF-8 byte order mark (or the start of one, all a short head holds)
// and leading blanks.
std::string_view content(std::string_view head) {
  if (std::string_view("\xEF\xBB\xBF").substr(0, head.size()) == head.substr(0, 3))
    head.remove_prefix(std::min<size_t>(head.size(), 3));
  while (!head.empty() &&
         (isXmlBlank(head.front()) || head.front() == '\f' || head.front() == '\v'))
    head.remove_prefix(1);
  return head;
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// s starts with word, and word ends there: a blank, a closing bracket or the end follows.
bool startsWithWord(std::string_view s, std::string_view word, std::string_view enders) {
  if (!startsWith(s, word)) return false;
  return s.size() == word.size() || enders.find(s[word.size()]) != std::string_view::npos;
}

bool isPrefixOf(std::string_view s, std::string_view whole) { return startsWith(whole, s); }

// How far the start of an XML document told its root element.
enum class Root { found, none, cut };

// The root element of an XML document, stepping over its prolog however long it is: the
// declaration, processing instructions, comments, blanks and a DOCTYPE with its internal
// subset (whose literals, comments and instructions may hold '>' and ']'). cut: s ends
// before the root's name does, so more of the file decides. The document itself is the
// XML library's to read.
Root xmlRoot(std::string_view s, std::string_view& name) {
  for (;;) {
    while (!s.empty() && isXmlBlank(s.front())) s.remove_prefix(1);
    if (s.empty()) return Root::cut;
    if (startsWith(s, "<?")) {
      const size_t end = s.find("?>", 2);
      if (end == std::string_view::npos) return Root::cut;
      s.remove_prefix(end + 2);
    } else if (startsWith(s, "<!--")) {
      const size_t end = s.find("-->", 4);
      if (end == std::string_view::npos) return Root::cut;
      s.remove_prefix(end + 3);
    } else if (startsWith(s, "<!DOCTYPE")) {
      bool subset = false;
      size_t i = 9;
      for (;;) {
        if (i >= s.size()) return Root::cut;
        const char c = s[i];
        if (c == '"' || c == '\'') {
          const size_t end = s.find(c, i + 1);
          if (end == std::string_view::npos) return Root::cut;
          i = end + 1;
        } else if (subset && startsWith(s.substr(i), "<!--")) {
          const size_t end = s.find("-->", i + 4);
          if (end == std::string_view::npos) return Root::cut;
          i = end + 3;
        } else if (subset && startsWith(s.substr(i), "<?")) {
          const size_t end = s.find("?>", i + 2);
          if (end == std::string_view::npos) return Root::cut;
          i = end + 2;
        } else if (c == '[' || c == ']') {
          subset = c == '[';
          ++i;
        } else if (c == '>' && !subset) {
          break;
        } else {
          ++i;
        }
      }
      s.remove_prefix(i + 1);
    } else if (isPrefixOf(s, "<!--") || isPrefixOf(s, "<!DOCTYPE")) {
      return Root::cut;
    } else if (s.front() == '<' && s.size() > 1 && s[1] != '!' && s[1] != '?') {
      size_t end = 1;
      while (end < s.size() && !isXmlBlank(s[end]) && s[end] != '>' && s[end] != '/') ++end;
      if (end == s.size()) return Root::cut;
      name = s.substr(1, end - 1);
      return Root::found;
    } else {
      return s == "<" ? Root::cut : Root::none;
    }
  }
}

// The root's name, "" when the text does not reach it or is no XML document.
std::string_view xmlRootName(std::string_view s) {
  std::string_view name;
  return xmlRoot(s, name) == Root::found ? name : std::string_view();
}

// What to pick instead, for every kind that is not one.
constexpr const char* pickKicad = "pick the board (.kicad_pcb) instead.";
constexpr const char* pickAny =
    "pick a KiCad board (.kicad_pcb), an EAGLE board (.brd) or a lengths file instead.";
constexpr const char* notOurs = "not a board or a lengths file: ";

}  // namespace

std::optional<FileKind> fileKind(std::string_view head, bool whole) {
  const std::string_view s = content(head);
  constexpr std::string_view kicad = "(kicad_pcb";
  // A head of blanks, or one that ends on the keyword ("(kicad_pcb" or "(kicad_pcbx"?),
  // cannot tell.
  if (!whole && s.size() <= kicad.size() && isPrefixOf(s, kicad)) return std::nullopt;
  if (startsWithWord(s, kicad, " \t\r\n()")) return FileKind::kicadBoard;
  if (s.empty() || s.front() != '<') return FileKind::lengths;
  std::string_view root;
  switch (xmlRoot(s, root)) {
    case Root::found:
      return root == "eagle" ? FileKind::eagleBoard : FileKind::lengths;
    case Root::none:
      return FileKind::lengths;
    case Root::cut:
      break;
  }
  // XML holds no NUL byte: a prolog that runs past the head with one in it starts no
  // EAGLE file, however long the rest.
  if (whole || s.find('\0') != std::string_view::npos) return FileKind::lengths;
  return std::nullopt;
}

namespace {

// A text format's file picked by mistake, by its first word or element (s: the start with
// the byte order mark and blanks stepped over); "" for none of them.
std::string textKindMessage(std::string_view s) {
  const std::string_view enders = " \t\r\n()";
  static const struct {
    const char* word;
    const char* what;
    const char* pick;
  } kicad[] = {
      {"(kicad_sch", "a KiCad schematic, not a board", pickKicad},
      {"(kicad_symbol_lib", "a KiCad symbol library, not a board", pickKicad},
      {"(footprint", "a KiCad footprint (library part), not a board", pickKicad},
      {"(module", "a KiCad footprint (library part), not a board", pickKicad},
      {"(kicad_wks", "a KiCad drawing sheet, not a board", pickKicad},
      {"(fp_lib_table", "a KiCad library table, not a board", pickKicad},
      {"(sym_lib_table", "a KiCad library table, not a board", pickKicad},
  };
  for (const auto& k : kicad)
    if (startsWithWord(s, k.word, enders)) return std::string("This is ") + k.what + ": " + k.pick;

  // Text formats with a fixed first word.
  static const struct {
    const char* prefix;
    const char* what;
    const char* pick;
  } text[] = {
      {"PCBNEW-BOARD Version", "a KiCad board in the format before KiCad 4",
       "open it in a current KiCad, save it, and pick the saved .kicad_pcb."},
      {"EESchema Schematic File", "a KiCad schematic in the format before KiCad 6, not a board",
       pickKicad},
      {"EESchema-LIBRARY", "a KiCad symbol library in the format before KiCad 6, not a board",
       pickKicad},
      {"|RECORD=", "an Altium Designer file (ASCII), which netspan does not read", pickAny},
  };
  for (const auto& t : text)
    if (startsWith(s, t.prefix)) return std::string("This is ") + t.what + ": " + t.pick;

  if (!s.empty() && s.front() == '{' && startsWith(content(s.substr(1)), "\"board\""))
    return std::string("This is a KiCad project file: ") +
           "pick the board (.kicad_pcb) beside it instead.";
  if (!s.empty() && s.front() == '<') {
    const std::string_view root = xmlRootName(s);
    if (root == "IPC-2581")
      return std::string("This is an IPC-2581 file, which netspan does not read: ") + pickAny;
    if (root == "svg") return std::string("This is an SVG picture, ") + notOurs + pickAny;
    if (root == "html" || root == "HTML")
      return std::string("This is a web page (HTML), ") + notOurs + pickAny;
  }
  // Gerber: an extended command in percent signs, or a G04 comment, each ending in '*'.
  if (startsWith(s, "%FS") || startsWith(s, "%MO") || startsWith(s, "%TF") ||
      (startsWith(s, "G04") && s.substr(0, s.find('\n')).find('*') != std::string_view::npos))
    return std::string("This is a Gerber file (fabrication output), not a board: ") +
           "pick the board it was made from instead.";
  return {};
}

// A binary file picked by mistake, by its magic bytes at the very start of whole; "" for
// none of them.
std::string binaryKindMessage(std::string_view whole) {
  if (whole.size() >= 24 && whole[0] == '\x10' && std::memchr(whole.data(), 0, 24))
    return std::string("This is an EAGLE file in the binary format of EAGLE 5 and earlier: ") +
           "open it in EAGLE 6 or later, save it, and pick the saved .brd.";
  if (startsWith(whole, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
    return std::string(
               "This is a binary compound document (as Altium Designer's .PcbDoc, "
               "or an office file), which netspan does not read: ") +
           pickAny;
  if (startsWith(whole, "\x1F\x8B") || startsWith(whole, "PK\x03\x04"))
    return std::string(
               "This is a compressed file or archive (gzip or zip, as ODB++ comes): "
               "unpack it, or ") +
           pickAny;
  // Pictures, documents and programs picked by mistake, by their magic bytes.
  static const struct {
    std::string_view magic;
    const char* what;
  } foreign[] = {
      {"\x89PNG\r\n\x1A\n", "a PNG picture"},
      {"\xFF\xD8\xFF", "a JPEG picture"},
      {"GIF87a", "a GIF picture"},
      {"GIF89a", "a GIF picture"},
      {std::string_view("II*\0", 4), "a TIFF picture"},
      {std::string_view("MM\0*", 4), "a TIFF picture"},
      {"%PDF-", "a PDF document"},
      {"%!PS", "a PostScript document"},
      {"\x7F"
       "ELF",
       "a program (an ELF binary)"},
  };
  for (const auto& f : foreign)
    if (startsWith(whole, f.magic))
      return std::string("This is ") + f.what + ", " + notOurs + pickAny;
  if (startsWith(whole, "RIFF") && whole.size() >= 12 && whole.substr(8, 4) == "WEBP")
    return std::string("This is a WebP picture, ") + notOurs + pickAny;
  if (startsWith(whole, "BM") && whole.size() >= 10 &&
      whole.substr(6, 4) == std::string_view("\0\0\0\0", 4))
    return std::string("This is a BMP picture, ") + notOurs + pickAny;
  if (startsWith(whole, "\xFF\xFE") || startsWith(whole, "\xFE\xFF"))
    return "This is a text file in UTF-16: save it as UTF-8 (or plain ASCII) and pick it again.";
  // Text has no NUL bytes; whatever this is, netspan cannot read it.
  if (whole.find('\0') != std::string_view::npos)
    return std::string("This is binary data, not text: ") + pickAny;
  return {};
}

}  // namespace

std::string otherKindMessage(std::string_view head) {
  const std::string what = textKindMessage(content(head));
  return what.empty() ? binaryKindMessage(head) : what;
}
