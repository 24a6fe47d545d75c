// Diagnostics: an indented call trace on stderr and value-to-text conversions.
#pragma once
