#include "core/kicad/KicadProject.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "core/files/FileText.h"

std::string projectPathFor(const std::string& boardPath) {
  const std::string suffix = ".kicad_pcb";
  if (boardPath.size() >= suffix.size() &&
      boardPath.compare(boardPath.size() - suffix.size(), suffix.size(), suffix) == 0)
    return boardPath.substr(0, boardPath.size() - suffix.size()) + ".kicad_pro";
  return boardPath + ".kicad_pro";
}

bool projectCountsViaHeight(const std::string& projectPath) {
  FileText text;
  if (!text.read(projectPath)) return true;
  const nlohmann::json project = nlohmann::json::parse(text.view(), nullptr, false);
  if (project.is_discarded()) return true;
  const nlohmann::json::json_pointer where("/board/design_settings/rules/use_height_for_length_calcs");
  if (!project.contains(where)) return true;
  const nlohmann::json& value = project.at(where);
  return !value.is_boolean() || value.get<bool>();
}

int32_t projectMaxError(const std::string& projectPath) {
  constexpr int32_t kicadDefault = 5000;
  FileText text;
  if (!text.read(projectPath)) return kicadDefault;
  const nlohmann::json project = nlohmann::json::parse(text.view(), nullptr, false);
  if (project.is_discarded()) return kicadDefault;
  const nlohmann::json::json_pointer where("/board/design_settings/rules/max_error");
  if (!project.contains(where) || !project.at(where).is_number()) return kicadDefault;
  const double millimetres = project.at(where).get<double>();
  if (!(millimetres > 0.0 && millimetres < 1.0)) return kicadDefault;
  return static_cast<int32_t>(std::llround(millimetres * 1e6));
}
