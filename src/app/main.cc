#include "app/App.h"

int main(int argc, char** argv) { return runNetspan(argc, argv); }
