#include "core/lengths/Delays.h"

#include <cassert>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "core/drc/RuleFiles.h"
#include "core/lengths/Stackup.h"

namespace {

// A track run's delay (TUNING_PROFILE_PARAMETERS_USER_DEFINED::getPropagationDelay): its
// layer's delay per millimetre times its length in millimetres, in doubles, truncated. A
// profile without time-domain tuning gives its tracks no delay.
int64_t runDelay(const TuningProfile& profile, int layer, int64_t lengthNm) {
  if (!profile.timeDomain || layer < 0) return 0;
  const double perMm = profile.trackDelay[static_cast<size_t>(layer)];
  return static_cast<int64_t>(perMm * (static_cast<double>(lengthNm) / 1e6));
}

// A via's delay (getViaPropagationDelay): the profile's fixed delay for its signal's layers
// and its own, else the via delay per millimetre times the height between the signal's
// layers, truncated. Nothing without time-domain tuning.
int64_t viaDelay(const TuningProfile& profile, int signalTop, int signalBottom, const BoardVia& via,
                 int64_t heightNm) {
  if (!profile.timeDomain) return 0;
  for (auto o = profile.overrides.rbegin(); o != profile.overrides.rend(); ++o)
    if (o->signalTop == signalTop && o->signalBottom == signalBottom && o->viaTop == via.top &&
        o->viaBottom == via.bottom)
      return o->delay;
  const double perMm = profile.viaDelay;
  return static_cast<int64_t>(perMm * (static_cast<double>(heightNm) / 1e6));
}

}  // namespace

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
    const auto [it, added] = seen.emplace(std::make_pair(c.name, *profile),
                                          static_cast<uint32_t>(out.choices.size()));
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

std::vector<NetDelay> kicad10Delays(const BoardModel& board, const std::vector<Kicad10Net>& parts) {
  assert(board.tuning.netChoice.size() == board.nets.size() && parts.size() == board.nets.size() &&
         "kicad10Delays(): a tuning choice and KiCad 10's parts for every net");
  const std::vector<StackupLayer> stack = stackupOrDefault(board);
  std::vector<NetDelay> out(board.nets.size());
  std::vector<const TuningProfile*> profiles(board.nets.size(), nullptr);
  for (size_t n = 0; n < out.size(); ++n) {
    NetDelay& d = out[n];
    d.choice = board.tuning.netChoice[n];
    const int32_t index = board.tuning.choices[d.choice].index;
    if (index < 0) continue;  // no profile: KiCad adds nothing at all
    const TuningProfile& profile = board.tuning.profiles[static_cast<size_t>(index)];
    profiles[n] = &profile;
    for (const Kicad10Net::Run& run : parts[n].runs)
      d.tracksAs += runDelay(profile, run.layer, run.nm);
    for (const Kicad10Net::ViaSpan& span : parts[n].vias) {
      const BoardVia& via = board.vias[span.via];
      // A via nothing connects to keeps its own top layer for both ends (PCB_VIA::GetLayer).
      const int top = span.top < 0 ? via.top : span.top;
      const int bottom = span.top < 0 ? via.top : span.bottom;
      const int64_t height = top < bottom ? layerDistance(stack, top, bottom, LayerEnds::outerFull)
                                          : 0;
      ++d.vias;
      d.viasAs += viaDelay(profile, top, bottom, via, height);
    }
  }
  for (const BoardPad& pad : board.pads) {
    const size_t net = static_cast<size_t>(pad.net);
    if (profiles[net]) out[net].padToDieAs += pad.dieDelay;
  }
  for (NetDelay& d : out) d.totalAs = d.tracksAs + d.viasAs + d.padToDieAs;
  return out;
}
