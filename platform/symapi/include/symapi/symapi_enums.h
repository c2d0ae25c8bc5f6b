// SYMAPI enumerations used by the plug-in's enumeration maps.
#pragma once
