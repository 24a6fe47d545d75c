// Choosing the file to show, as start-up and File/Open do: the chooser, the path as the user
// sees it, and the alert for a file that gives no record.
#pragma once

#include <string>

struct ReadInfo;

// The file chooser of start-up and File/Open; "" when cancelled. The path comes back as the
// user sees it (pathAsGiven).
std::string chooseFile();
// A chosen absolute path as alerts and reports show it: relative to the working directory
// when the file lies below it, otherwise whole, never climbing out with "../".
std::string pathAsGiven(const std::string& absolute, const std::string& workingDirectory);

// The alert of a failed load at start-up or File/Open: the usual first line, then why in
// the user's words, then, for a file read as a lengths file, what one looks like.
void alertLoadError(const std::string& path, const ReadInfo& info);
// That alert's text, as the alert box is given it.
std::string loadErrorText(const std::string& path, const ReadInfo& info);
