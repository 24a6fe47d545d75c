/*
 * Asks the user for a file and reports a failed load: chooseFile shortens the picked path through
 * pathAsGiven, and start-up opens that same string and hands it to alertLoadError on failure.
 */
#include "app/Chooser.h"

#include <FL/Fl_File_Chooser.H>
#include <FL/fl_ask.H>
#include <unistd.h>

#include <vector>

#include "app/ChooserTyping.h"
#include "core/files/SignalList.h"
#include "tables/Labels.h"

std::string loadErrorText(const std::string& path, const ReadInfo& info) {
  std::string text = loadErrorFormat;
  // loadErrorFormat must contain "%s", or replace throws std::out_of_range.
  text.replace(text.find("%s"), 2, alertPath(path));
  if (!info.why.empty()) text += "\n" + escapeLabel(info.why, LabelUse::box);
  if (info.asLengths) text += "\n" + escapeLabel(lengthsFileShape, LabelUse::box);
  return text;
}

void alertLoadError(const std::string& path, const ReadInfo& info) {
  // The text goes in as an argument, so a '%' in a path is not read as a format.
  fl_alert("%s", loadErrorText(path, info).c_str());
}

std::string pathAsGiven(const std::string& absolute, const std::string& workingDirectory) {
  const std::string& dir = workingDirectory;
  if (dir.empty() || dir == "/" || absolute.size() <= dir.size() + 1) return absolute;
  // The slash test keeps siblings whole: with "/home/a", "/home/a/x" gives "x" but "/home/ab/x"
  // stays.
  if (absolute.compare(0, dir.size(), dir) != 0 || absolute[dir.size()] != '/') return absolute;
  return absolute.substr(dir.size() + 1);
}

std::string chooseFile() {
  // Not the chooser's own relative form: it climbs out of the working directory with
  // "../../usr/...", which no user typed.
  const char* const title = "Load an eagle signal lengths file";
  const ChooserTyping typing(title);
  const char* chosen = fl_file_chooser(title, "*", "", 0);
  if (chosen == nullptr) return {};
  const std::string path = chosen;  // the chooser's buffer is reused by the next chooser
  std::vector<char> cwd(4096);
  // If getcwd fails, the empty directory makes pathAsGiven return the path unchanged.
  return pathAsGiven(path, ::getcwd(cwd.data(), cwd.size()) != nullptr ? cwd.data() : "");
}
