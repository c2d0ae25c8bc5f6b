// Umbrella header of the CIM client library (namespace Pegasus).
#pragma once

#include <cim/Base.h>
#include <cim/Model.h>
#include <cim/CimXml.h>
#include <cim/CIMClient.h>
