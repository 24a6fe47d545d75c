// The conditions of KiCad's custom rules ("A.NetClass == 'DDR' && !A.inDiffPair('/CLK*')"), as
// far as a length or skew rule reaches: parsed once, then asked for each item of a net, as
// KiCad's DRC asks it for each track, via and pad.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The KiCad release whose rules apply: the meaning of some conditions, of the net classes
// and of the skew limit changed between releases.
enum class KicadRelease { kicad6 = 6, kicad7 = 7, kicad8 = 8, kicad9 = 9, kicad10 = 10 };

// What KiCad's DRC measures a net by, item by item: A.Type says 'Track' (arcs too), 'Via' or
// 'Pad'.
enum class ItemKind { track, via, pad };

// What a condition sees of a net; the caller works it out once per net.
struct ConditionNet {
  std::string_view name;  // as KiCad stores it ({slash} escapes kept), so patterns see that
  std::string_view netClass;                    // the effective class, as A.NetClass reads
  const std::vector<std::string>* classes = nullptr;  // the classes it is made of (KiCad 8+)
  bool pairSuffix = false;       // the name ends like one half of a differential pair
  bool diffPair = false;         // ... and the other half is a net of the board too
  std::string_view diffPairBase;  // the name without that suffix, for inDiffPair()
};

// One item (or one kind of item) of that net, and what is being decided for it.
struct ConditionItem {
  ItemKind kind = ItemKind::track;
  bool viaCount = false;  // asked for a via_count constraint (isCoupledDiffPair() differs)
};

class RuleCondition {
 public:
  // An empty condition: every item.
  RuleCondition();
  ~RuleCondition();
  RuleCondition(RuleCondition&&) noexcept;
  RuleCondition& operator=(RuleCondition&&) noexcept;

  // Reads text as release reads it. Text KiCad's parser cannot read makes syntaxError()
  // true: KiCad then compiles nothing, and the condition holds for no item (the rule file
  // still counts). A form netspan cannot evaluate (another property, a geometry function,
  // nesting deeper than KiCad's parser takes) makes understood() false. Both say why().
  static RuleCondition parse(std::string_view text, KicadRelease release);

  bool understood() const { return why_.empty(); }
  bool syntaxError() const { return syntaxError_; }
  const std::string& why() const { return syntaxError_ ? error_ : why_; }
  // A remark that changes nothing but the user should know: a function this release of
  // KiCad lacks, or a syntax error, either of which KiCad evaluates as false ("" when
  // none).
  const std::string& note() const { return note_; }

  // True when the answer depends on the item's kind (A.Type), not only on its net.
  bool asksItemKind() const { return asksItemKind_; }

  // The condition for one item. Only for an understood condition.
  bool evaluate(const ConditionNet& net, const ConditionItem& item) const;

  struct Node;

 private:
  std::vector<Node> nodes_;  // the expression tree
  int root_ = -1;
  KicadRelease release_ = KicadRelease::kicad9;
  std::string why_, error_, note_;
  bool syntaxError_ = false;
  bool asksItemKind_ = false;
};

// KiCad's pairing of differential nets by name (its MatchDpSuffix): +1 for the positive half,
// -1 for the negative, 0 for none; partner and base get the other half's name and the stem.
// KiCad 7 and later look past trailing digits and '_' for one of + - P N ("USB_DP", "CLK_P_1",
// "TX+"); KiCad 6 takes + - P N at the very end or P/N before one or two digits.
int diffPairSuffix(std::string_view name, KicadRelease release, std::string* partner,
                   std::string* base);

// KiCad's wildcard comparison of rule conditions: '*' any run, '?' one character, letters
// of either case alike (ASCII).
bool wildcardMatch(std::string_view pattern, std::string_view text);

// wxString::Matches as KiCad's layer clauses use it: '*' and '?', case counts.
bool wildcardMatchCase(std::string_view pattern, std::string_view text);
