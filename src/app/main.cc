/*
 * Attaches standard error, then returns what runNetspan makes of the command line.
 */
#include "app/App.h"
#include "core/files/Platform.h"

int main(int argc, char** argv) {
  platform::attachStandardError();
  return runNetspan(argc, argv);
}
