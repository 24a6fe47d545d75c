#include "diagnostics/Diagnostics.h"
