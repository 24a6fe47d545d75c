// KiCad's S-expression text in its two dialects, side by side: the board file's, read in one
// streaming pass without a copy of any token, and the rule file's, whose tokens carry their
// lines for the messages of a file KiCad would refuse.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sexpr {

// What a backslash and e stand for in a quoted text of both dialects, where e is one of the
// letter or quote escapes (\n, \", ...); -1 for the numeric escapes and the rest, which the
// two dialects read differently.
int escapedCharacter(char e);

// ---- the board file's dialect ----

enum class Tok { Open, Close, Atom, String, End, BadString };

struct Token {
  Tok kind = Tok::End;
  std::string_view text;  // an atom, or a string's raw contents between the quotes
  bool escaped = false;   // the string holds a backslash, so text is not yet its value
  const char* at = nullptr;
};

// KiCad's lexer separates tokens by these (NUL too: some converted files hold it).
enum : unsigned char { kOther, kBlank, kOpen, kClose, kQuote };

struct CharClasses {
  unsigned char of[256] = {};
  constexpr CharClasses() {
    of[static_cast<unsigned char>(' ')] = kBlank;
    of[static_cast<unsigned char>('\t')] = kBlank;
    of[static_cast<unsigned char>('\r')] = kBlank;
    of[static_cast<unsigned char>('\n')] = kBlank;
    of[0] = kBlank;
    of[static_cast<unsigned char>('(')] = kOpen;
    of[static_cast<unsigned char>(')')] = kClose;
    of[static_cast<unsigned char>('"')] = kQuote;
  }
};
inline constexpr CharClasses kClasses;

inline unsigned char classOf(char c) { return kClasses.of[static_cast<unsigned char>(c)]; }

class BoardLexer {
 public:
  explicit BoardLexer(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  Token next() {
    while (p_ < end_ && classOf(*p_) == kBlank) ++p_;
    Token t;
    t.at = p_;
    if (p_ == end_) return t;
    switch (classOf(*p_)) {
      case kOpen:
        ++p_;
        t.kind = Tok::Open;
        return t;
      case kClose:
        ++p_;
        t.kind = Tok::Close;
        return t;
      case kQuote:
        return quoted(t);
      default: {
        const char* start = p_;
        while (p_ < end_ && classOf(*p_) == kOther) ++p_;
        t.kind = Tok::Atom;
        t.text = std::string_view(start, static_cast<size_t>(p_ - start));
        return t;
      }
    }
  }

  const char* position() const { return p_; }

 private:
  // A string ends at the first unescaped quote and never runs past its line, as in
  // KiCad's own lexer; a backslash always takes the next character with it.
  Token quoted(Token t) {
    const char* start = ++p_;
    while (p_ < end_) {
      const char c = *p_;
      if (c == '"') {
        t.kind = Tok::String;
        t.text = std::string_view(start, static_cast<size_t>(p_ - start));
        ++p_;
        return t;
      }
      if (c == '\n') break;
      if (c == '\\') {
        t.escaped = true;
        if (p_ + 1 == end_) {
          p_ = end_;
          break;
        }
        if (p_[1] == '\n') break;
        p_ += 2;
        continue;
      }
      ++p_;
    }
    t.kind = Tok::BadString;
    return t;
  }

  const char* p_;
  const char* end_;
};

// The value of a board file's quoted string with backslashes (Token::escaped), decoded as
// KiCad's lexer does: C escapes, \x with up to two hex digits, up to three octal digits;
// a backslash before anything else stays.
void decodeString(std::string_view raw, std::string& out);

// ---- the rule file's dialect ----

// The rule file's dialect, as KiCad's lexer reads it a line at a time: ( ) "quoted" and bare
// tokens, each with its line; a line whose first non-blank is '#' is a comment. A quoted
// text decodes \" \\ \a \b \f \n \r \t \v, \x with one or two hex digits and one to three
// octal digits, and keeps a backslash before anything else; one that does not close on its
// own line is an unclosed token, the end of what can be read.
class RuleLexer {
  static bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; }

 public:
  explicit RuleLexer(std::string_view text) : text_(text) {}

  enum Kind { left, right, quoted, bare, end, unclosed };
  struct Token {
    Kind kind = end;
    std::string text;
    int line = 1;
    size_t begin = 0, finish = 0;  // byte range in the text
  };

  Token next() {
    skip();
    Token t;
    t.line = line_;
    t.begin = pos_;
    if (pos_ >= text_.size()) {
      t.finish = pos_;
      return t;
    }
    const char c = text_[pos_];
    if (c == '(' || c == ')') {
      t.kind = c == '(' ? left : right;
      t.text = std::string(1, c);
      ++pos_;
    } else if (c == '"') {
      ++pos_;
      t.kind = quotedText(t.text) ? quoted : unclosed;
    } else {
      t.kind = bare;
      // At least the first character: skip() left no blank, and ( ) " are handled above.
      do {
        t.text += text_[pos_++];
      } while (pos_ < text_.size() && !blank(text_[pos_]) && text_[pos_] != '(' &&
               text_[pos_] != ')');
    }
    t.finish = pos_;
    return t;
  }

 private:
  // The rest of a quoted text into out; false when its line ends first.
  bool quotedText(std::string& out) {
    while (pos_ < text_.size() && text_[pos_] != '\n') {
      const char d = text_[pos_++];
      if (d == '"') return true;
      if (d != '\\') {
        out += d;
        continue;
      }
      if (pos_ >= text_.size() || text_[pos_] == '\n') return false;
      const char e = text_[pos_++];
      if (const int c = escapedCharacter(e); c >= 0) {
        out += static_cast<char>(c);
        continue;
      }
      switch (e) {
        case 'x':
          out += char(digits(16, 2, 'x'));
          break;
        default:
          --pos_;
          out += char(digits(8, 3, '\\'));
      }
    }
    return false;
  }

  // Up to most digits of base at pos_ as one byte, or otherwise when there is none.
  int digits(int base, int most, char otherwise) {
    int value = 0, n = 0;
    for (; n < most && pos_ < text_.size(); ++n, ++pos_) {
      const char c = text_[pos_];
      int d = -1;
      if (c >= '0' && c <= '9') d = c - '0';
      if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
      if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      if (d < 0 || d >= base) break;
      value = value * base + d;
    }
    return n ? value : static_cast<unsigned char>(otherwise);
  }

 private:
  void skip() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
        lineStart_ = true;
      } else if (blank(c)) {
        ++pos_;
      } else if (c == '#' && lineStart_) {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else {
        break;
      }
    }
    lineStart_ = false;
  }

  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 1;
  bool lineStart_ = true;
};

}  // namespace sexpr
