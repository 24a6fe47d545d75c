#include "core/kicad/KicadProject.h"

#include <nlohmann/json.hpp>

#include <climits>
#include <cmath>
#include <optional>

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
  if (!haveDefault) p.classes.insert(p.classes.begin(), NetClassDef{"Default", INT_MAX, true});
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

}  // namespace

RuleFilePaths ruleFilesOf(const std::string& boardPath) {
  return RuleFilePaths{withExtension(boardPath, "kicad_pro"),
                       withExtension(boardPath, "kicad_dru")};
}

ProjectSettings readProjectFile(std::string_view text) {
  ProjectSettings p;
  p.present = true;
  try {
    const Json root = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded() || !root.is_object()) {
      p.error = "not a KiCad project file: the text is not one JSON object";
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
