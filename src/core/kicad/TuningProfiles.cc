#include "core/kicad/TuningProfiles.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/board/BoardModel.h"
#include "core/drc/RuleFiles.h"

namespace {

using Json = nlohmann::json;

// KiCad reads every value with nlohmann's conversions from the entry's key (a missing key
// reads as null): a number or a bool where it wants a number, only a string or only a bool
// where it wants those; anything else throws, which ends its reading of the profiles.
struct Unreadable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

const Json& at(const Json& object, const char* key) {
  static const Json null;
  const auto it = object.find(key);
  return it == object.end() ? null : *it;
}

std::string text(const Json& object, const char* key) {
  const Json& v = at(object, key);
  if (!v.is_string()) throw Unreadable(std::string("its ") + key + " is not a string");
  return v.get<std::string>();
}

bool flag(const Json& object, const char* key) {
  const Json& v = at(object, key);
  if (!v.is_boolean()) throw Unreadable(std::string("its ") + key + " is not true or false");
  return v.get<bool>();
}

double number(const Json& object, const char* key) {
  const Json& v = at(object, key);
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (!v.is_number()) throw Unreadable(std::string("its ") + key + " is not a number");
  return v.get<double>();
}

// An int as KiCad's int takes it: a fraction cut off, a whole number wrapped to 32 bits,
// a float beyond them as x86 converts one (the lowest int).
int32_t whole(const Json& object, const char* key) {
  const Json& v = at(object, key);
  if (v.is_number_integer() || v.is_number_unsigned())
    return static_cast<int32_t>(static_cast<uint32_t>(v.get<uint64_t>()));
  const double d = number(object, key);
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
  p.name = text(entry, "profile_name");
  whole(entry, "type");
  number(entry, "target_impedance");
  p.timeDomain = flag(entry, "enable_time_domain_tuning");
  p.viaDelay = whole(entry, "via_prop_delay");
  forEach(at(entry, "layer_entries"), [&](const Json& layer) {
    if (!layer.is_object()) return;
    const int place = copperPlace(text(layer, "signal_layer"));
    text(layer, "top_reference_layer");
    text(layer, "bottom_reference_layer");
    whole(layer, "width");
    whole(layer, "diff_pair_gap");
    const int32_t delay = whole(layer, "delay");
    if (place >= 0) p.trackDelay[static_cast<size_t>(place)] = delay;  // the last entry wins
  });
  forEach(at(entry, "via_overrides"), [&](const Json& via) {
    if (!via.is_object() || !via.contains("signal_layer_from")) return;
    const int signalFrom = copperPlace(text(via, "signal_layer_from"));
    const int signalTo = copperPlace(text(via, "signal_layer_to"));
    const int viaFrom = copperPlace(text(via, "via_layer_from"));
    const int viaTo = copperPlace(text(via, "via_layer_to"));
    const int32_t delay = whole(via, "delay");
    // KiCad looks a via up by its layers top first: an entry on another layer, or written
    // bottom first, never matches.
    if (signalFrom < 0 || signalTo < 0 || viaFrom < 0 || viaTo < 0) return;
    if (signalFrom > signalTo || viaFrom > viaTo) return;
    p.overrides.push_back({static_cast<int8_t>(signalFrom), static_cast<int8_t>(signalTo),
                           static_cast<int8_t>(viaFrom), static_cast<int8_t>(viaTo), delay});
  });
  return p;
}

}  // namespace

void readTuningProfiles(const Json& root, ProjectTuning& tuning) {
  tuning = ProjectTuning();
  if (!root.is_object()) return;
  const Json& section = at(root, "tuning_profiles");
  if (!section.is_object()) return;
  const Json& list = at(section, "tuning_profiles_impedance_geometric");
  if (!list.is_array()) return;
  size_t index = 0;
  for (const Json& entry : list) {
    ++index;
    if (!entry.is_object() || !entry.contains("profile_name")) continue;
    try {
      tuning.profiles.push_back(readProfile(entry));
    } catch (const Unreadable& e) {
      const Json& name = at(entry, "profile_name");
      tuning.stopped = "KiCad stops reading the tuning profiles at profile " +
                       std::to_string(index) +
                       (name.is_string() ? " ('" + name.get<std::string>() + "')" : "") + ": " +
                       e.what() + "; it and the profiles after it count for nothing";
      return;
    }
  }
}

BoardTuning boardTuning(const ProjectSettings& project, const std::vector<ModelNet>& nets) {
  BoardTuning out;
  out.stopped = project.tuning.stopped;
  if (project.tuning.profiles.empty()) return out;
  out.profiles = project.tuning.profiles;
  std::map<std::string, std::string> named;  // class -> the profile it names
  for (const NetClassDef& c : project.classes) named.emplace(c.name, c.tuningProfile);
  NetClassResolver resolver(project, KicadRelease::kicad10);
  const std::string& fallback = named[resolver.defaultName()];
  std::map<std::pair<std::string, std::string>, uint32_t> seen;
  out.netChoice.reserve(nets.size());
  for (const ModelNet& net : nets) {
    const EffectiveClass& c = resolver.classOf(net.stored.empty() ? net.name : net.stored);
    const std::string* profile = &fallback;
    for (const std::string& name : c.classes) {
      const auto it = named.find(name);
      if (it != named.end() && !it->second.empty()) {
        profile = &it->second;
        break;
      }
    }
    const auto [it, added] =
        seen.emplace(std::make_pair(c.name, *profile), static_cast<uint32_t>(out.choices.size()));
    if (added) {
      NetTuning choice{c.name, *profile, -1};
      for (size_t i = 0; i < out.profiles.size(); ++i)
        if (!profile->empty() && out.profiles[i].name == *profile)
          choice.index = static_cast<int32_t>(i);
      out.choices.push_back(std::move(choice));
    }
    out.netChoice.push_back(it->second);
  }
  return out;
}
