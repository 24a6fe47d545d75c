#include "core/kicad/KicadProject.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include <climits>
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "core/board/BoardModel.h"
#include "core/files/FileText.h"
#include "core/files/ReadFile.h"

namespace {

// The path with its extension replaced by ext, as wxFileName::SetExt replaces it: the
// extension follows the last dot of the file's name, unless that dot begins the name.
std::string withExtension(const std::string& path, const char* ext) {
  const size_t slash = path.find_last_of('/');
  const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.find_last_of('.');
  const bool hasExtension = dot != std::string::npos && dot > nameAt;
  return (hasExtension ? path.substr(0, dot) : path) + "." + ext;
}

using Json = nlohmann::json;

// The values a class can leave to the Default class (KiCad 8 on); one bit each.
const char* const classValues[] = {
    "clearance",      "track_width",     "via_diameter",  "via_drill",  "microvia_diameter",
    "microvia_drill", "diff_pair_width", "diff_pair_gap", "wire_width", "bus_width"};
constexpr unsigned allValues = (1u << (sizeof classValues / sizeof *classValues)) - 1;

const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> stringAt(const Json& object, const char* key) {
  const Json* v = member(object, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

Severity severityOf(const Json& settings, const char* key) {
  const std::optional<std::string> s = stringAt(settings, key);
  if (!s) return Severity::unset;
  if (*s == "error") return Severity::error;
  if (*s == "warning") return Severity::warning;
  if (*s == "ignore") return Severity::ignore;
  if (*s == "exclusion") return Severity::exclusion;
  return Severity::unset;
}

// net_settings' classes, the Default class first (made up when the file has none), and the
// nets each lists (KiCad 6).
void readClasses(const Json& net, ProjectSettings& p) {
  int order = 0;
  bool haveDefault = false;
  std::vector<NetClassDef> others;
  if (const Json* classes = member(net, "classes"); classes && classes->is_array()) {
    for (const Json& entry : *classes) {
      // A class with no name is no class: nothing could name it, and the nets it lists
      // stay with Default.
      const std::optional<std::string> name = stringAt(entry, "name");
      if (!name || name->empty()) continue;
      NetClassDef c;
      c.name = *name;
      const bool isDefault = c.name == "Default";
      const Json* priority = member(entry, "priority");
      if (priority && priority->is_number_integer())
        c.priority = priority->get<int>();
      else
        c.priority = isDefault ? INT_MAX : order;  // as KiCad's migration numbers them
      if (!isDefault) ++order;
      unsigned values = 0;
      for (size_t i = 0; i < sizeof classValues / sizeof *classValues; ++i)
        if (const Json* v = member(entry, classValues[i]); v && v->is_number()) values |= 1u << i;
      // Before KiCad 8 every class carried every value.
      c.complete = p.schema < 4 || values == allValues;
      if (const auto profile = stringAt(entry, "tuning_profile"); profile && p.schema >= 5)
        c.tuningProfile = *profile;
      if (const Json* nets = member(entry, "nets"); nets && nets->is_array())
        for (const Json& n : *nets)
          if (n.is_string()) p.listedNets.emplace_back(n.get<std::string>(), c.name);
      if (isDefault) {
        if (!haveDefault) p.classes.insert(p.classes.begin(), c);
        haveDefault = true;
      } else {
        others.push_back(c);
      }
    }
  }
  if (!haveDefault) p.classes.insert(p.classes.begin(), NetClassDef{"Default", INT_MAX, true, ""});
  p.classes.insert(p.classes.end(), others.begin(), others.end());
}

// net_settings' patterns and explicit assignments (KiCad 7 on).
void readAssignments(const Json& net, ProjectSettings& p) {
  if (const Json* patterns = member(net, "netclass_patterns"); patterns && patterns->is_array())
    for (const Json& entry : *patterns) {
      const auto pattern = stringAt(entry, "pattern");
      const auto netclass = stringAt(entry, "netclass");
      if (pattern && netclass && !netclass->empty()) p.patterns.emplace_back(*pattern, *netclass);
    }
  if (const Json* assigned = member(net, "netclass_assignments"); assigned && assigned->is_object())
    for (const auto& [name, value] : assigned->items()) {
      std::vector<std::string>& classes = p.assignments[name];
      if (value.is_string() && !value.get<std::string>().empty()) {
        classes.push_back(value.get<std::string>());
      } else if (value.is_array()) {
        for (const Json& c : value)
          if (c.is_string() && !c.get<std::string>().empty())
            classes.push_back(c.get<std::string>());
      }
    }
}

// The board's design settings: the severities of length and skew violations, and whether
// vias have a height.
void readDesignSettings(const Json& root, ProjectSettings& p) {
  const Json* board = member(root, "board");
  const Json* design = board ? member(*board, "design_settings") : nullptr;
  if (!design) return;
  if (const Json* severities = member(*design, "rule_severities")) {
    p.lengthSeverity = severityOf(*severities, "length_out_of_range");
    p.skewSeverity = severityOf(*severities, "skew_out_of_range");
  }
  if (const Json* rules = member(*design, "rules")) {
    if (const Json* v = member(*rules, "use_height_for_length_calcs"); v && v->is_boolean())
      p.viaHeights = v->get<bool>();
    if (const Json* v = member(*rules, "max_error"); v && v->is_number()) {
      const double millimetres = v->get<double>();
      if (millimetres > 0.0 && millimetres < 1.0)
        p.maxError = static_cast<int32_t>(std::llround(millimetres * 1e6));
    }
  }
}

// KiCad reads every value with nlohmann's conversions from the entry's key (a missing key
// reads as null): a number or a bool where it wants a number, only a string or only a bool
// where it wants those; anything else throws, which ends its reading of the profiles.
struct Unreadable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

const Json& field(const Json& object, const char* key) {
  static const Json null;
  const auto it = object.find(key);
  return it == object.end() ? null : *it;
}

std::string fieldText(const Json& object, const char* key) {
  const Json& v = field(object, key);
  if (!v.is_string()) throw Unreadable(std::string("its ") + key + " is not a string");
  return v.get<std::string>();
}

bool fieldFlag(const Json& object, const char* key) {
  const Json& v = field(object, key);
  if (!v.is_boolean()) throw Unreadable(std::string("its ") + key + " is not true or false");
  return v.get<bool>();
}

double fieldNumber(const Json& object, const char* key) {
  const Json& v = field(object, key);
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (!v.is_number()) throw Unreadable(std::string("its ") + key + " is not a number");
  return v.get<double>();
}

// An int as KiCad's int takes it: a fraction cut off, a whole number wrapped to 32 bits,
// a float beyond them as x86 converts one (the lowest int).
int32_t fieldInt(const Json& object, const char* key) {
  const Json& v = field(object, key);
  if (v.is_number_integer() || v.is_number_unsigned())
    return static_cast<int32_t>(static_cast<uint32_t>(v.get<uint64_t>()));
  const double d = fieldNumber(object, key);
  if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(d);
}

// What KiCad iterates over for a list: an array's elements, an object's values, nothing for
// null, the value itself otherwise (which then is no object and is passed over).
template <typename Each>
void forEach(const Json& list, Each each) {
  if (list.is_null()) return;
  if (list.is_array() || list.is_object()) {
    for (const Json& item : list) each(item);
    return;
  }
  each(list);
}

TuningProfile readProfile(const Json& entry) {
  TuningProfile p;
  p.name = fieldText(entry, "profile_name");
  fieldInt(entry, "type");
  fieldNumber(entry, "target_impedance");
  p.timeDomain = fieldFlag(entry, "enable_time_domain_tuning");
  p.viaDelay = fieldInt(entry, "via_prop_delay");
  forEach(field(entry, "layer_entries"), [&](const Json& layer) {
    if (!layer.is_object()) return;
    const int place = copperPlace(fieldText(layer, "signal_layer"));
    fieldText(layer, "top_reference_layer");
    fieldText(layer, "bottom_reference_layer");
    fieldInt(layer, "width");
    fieldInt(layer, "diff_pair_gap");
    const int32_t delay = fieldInt(layer, "delay");
    if (place >= 0) p.trackDelay[static_cast<size_t>(place)] = delay;  // the last entry wins
  });
  forEach(field(entry, "via_overrides"), [&](const Json& via) {
    if (!via.is_object() || !via.contains("signal_layer_from")) return;
    const int signalFrom = copperPlace(fieldText(via, "signal_layer_from"));
    const int signalTo = copperPlace(fieldText(via, "signal_layer_to"));
    const int viaFrom = copperPlace(fieldText(via, "via_layer_from"));
    const int viaTo = copperPlace(fieldText(via, "via_layer_to"));
    const int32_t delay = fieldInt(via, "delay");
    // KiCad looks a via up by its layers top first: an entry on another layer, or written
    // bottom first, never matches.
    if (signalFrom < 0 || signalTo < 0 || viaFrom < 0 || viaTo < 0) return;
    if (signalFrom > signalTo || viaFrom > viaTo) return;
    p.overrides.push_back({static_cast<int8_t>(signalFrom), static_cast<int8_t>(signalTo),
                           static_cast<int8_t>(viaFrom), static_cast<int8_t>(viaTo), delay});
  });
  return p;
}

// KiCad 10's tuning profiles; see ProjectTuning.
void readTuningProfiles(const Json& root, ProjectTuning& tuning) {
  tuning = ProjectTuning();
  if (!root.is_object()) return;
  const Json& section = field(root, "tuning_profiles");
  if (!section.is_object()) return;
  const Json& list = field(section, "tuning_profiles_impedance_geometric");
  if (!list.is_array()) return;
  size_t index = 0;
  for (const Json& entry : list) {
    ++index;
    if (!entry.is_object() || !entry.contains("profile_name")) continue;
    try {
      tuning.profiles.push_back(readProfile(entry));
    } catch (const Unreadable& e) {
      const Json& name = field(entry, "profile_name");
      tuning.stopped = "KiCad stops reading the tuning profiles at profile " +
                       std::to_string(index) +
                       (name.is_string() ? " ('" + name.get<std::string>() + "')" : "") + ": " +
                       e.what() + "; it and the profiles after it count for nothing";
      return;
    }
  }
}

// Where JSON text stops parsing and why: the line and column of the byte nlohmann's parser
// stopped at, and its reason without its own prefix, cut to a readable length.
std::string jsonError(std::string_view text, const Json::parse_error& e) {
  const size_t at = std::min<size_t>(e.byte == 0 ? 0 : e.byte - 1, text.size());
  const std::string_view before = text.substr(0, at);
  const size_t line = 1 + size_t(std::count(before.begin(), before.end(), '\n'));
  const size_t lineStart = before.rfind('\n');
  const size_t column = at - (lineStart == std::string_view::npos ? 0 : lineStart + 1) + 1;
  std::string why = e.what();
  const size_t columnWord = why.find(", column ");
  const size_t colon = why.find(": ", columnWord == std::string::npos ? 0 : columnWord);
  if (colon != std::string::npos) why.erase(0, colon + 2);
  // The text it quotes is the file's: no control characters, no broken UTF-8, no more than
  // a line's worth.
  std::string shown;
  for (size_t i = 0; i < why.size() && shown.size() < 200;) {
    const auto c = static_cast<unsigned char>(why[i]);
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool whole = n != 0 && i + n <= why.size();
    for (size_t k = 1; whole && k < n; ++k)
      whole = (static_cast<unsigned char>(why[i + k]) >> 6) == 2;
    if (!whole) {
      shown += '?';
      ++i;
    } else {
      shown += c < ' ' ? std::string(" ") : why.substr(i, n);
      i += n;
    }
    if (shown.size() >= 200 && i < why.size()) shown += "...";
  }
  why = shown;
  return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + why;
}

}  // namespace

RuleFilePaths ruleFilesOf(const std::string& boardPath) {
  return RuleFilePaths{withExtension(boardPath, "kicad_pro"),
                       withExtension(boardPath, "kicad_dru")};
}

ProjectSettings readProjectFile(std::string_view text) {
  ProjectSettings p;
  p.present = true;
  try {
    Json root;
    try {
      root = Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& e) {
      p.error = "not a KiCad project file: " + jsonError(text, e);
      return p;
    }
    if (!root.is_object()) {
      const std::string type = root.type_name();
      p.error = "not a KiCad project file: the JSON text is " +
                (type == "array"  ? "an array"
                 : type == "null" ? type
                                  : "a " + type) +
                ", not an object";
      return p;
    }
    const Json empty = Json::object();
    const Json* ns = member(root, "net_settings");
    const Json& net = ns && ns->is_object() ? *ns : empty;
    if (const Json* meta = member(net, "meta"))
      if (const Json* v = member(*meta, "version"); v && v->is_number_integer())
        p.schema = v->get<int>();
    readClasses(net, p);
    readAssignments(net, p);
    if (const Json* vars = member(root, "text_variables"); vars && vars->is_object())
      for (const auto& [name, value] : vars->items())
        if (value.is_string()) p.textVariables[name] = value.get<std::string>();
    readDesignSettings(root, p);
    readTuningProfiles(root, p.tuning);
  } catch (const std::exception& e) {  // nothing above should throw; never let it out
    ProjectSettings failed;
    failed.present = true;
    failed.error = std::string("the project file could not be read: ") + e.what();
    return failed;
  }
  return p;
}

ProjectSettings readProjectFileAt(const std::string& path) {
  ProjectSettings project;
  if (!pathStands(path)) return project;
  FileText text;
  if (!text.read(path, settingsFileLimit)) {
    project.present = true;
    project.error = text.tooLarge() ? tooLargeText("the project file")
                                    : cannotBeRead("the project file", path);
    return project;
  }
  return readProjectFile(text.view());
}
