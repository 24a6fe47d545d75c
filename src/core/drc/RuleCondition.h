// The conditions of KiCad's custom rules ("A.NetClass == 'DDR' && !A.inDiffPair('/CLK*')"), as
// far as a length or skew rule reaches: parsed once, then asked for each item of a net, as
// KiCad's DRC asks it for each track, via and pad.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/kicad/KicadNames.h"
#include "core/kicad/KicadRelease.h"

// What KiCad's DRC measures a net by, item by item: A.Type says 'Track' (arcs too), 'Via' or
// 'Pad'.
enum class ItemKind { track, via, pad };

// What a condition sees of a net; the caller works it out once per net.
struct ConditionNet {
  std::string_view name;      // as KiCad stores it ({slash} escapes kept), so patterns see that
  std::string_view netClass;  // the effective class, as A.NetClass reads
  const std::vector<std::string>* classes = nullptr;  // the classes it is made of (KiCad 8+)
  bool pairSuffix = false;        // the name ends like one half of a differential pair
  bool diffPair = false;          // ... and the other half is a net of the board too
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
