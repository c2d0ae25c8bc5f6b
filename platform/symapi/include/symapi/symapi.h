// SYMAPI calls, records and constants used by the plug-in.
#pragma once
#include "symapi/symapi_enums.h"
