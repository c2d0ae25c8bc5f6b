// What the CIM-XML codec needs of CIMValue beyond its public API: building
// values straight from the text of a message, without intermediate copies.
#pragma once

#include <cim/Model.h>

#include <string_view>

namespace Pegasus {
namespace cimvalue {

// A scalar of the type from its CIM-XML text; false when the text is not a
// valid literal of the type.
bool parseScalar(CIMType type, std::string_view text, CIMValue& out);
// Makes out a (non-null, empty) array of the type and returns its storage.
CIMValue::Rep* startArray(CIMType type, CIMValue& out, size_t reserve);
bool appendElement(CIMType type, std::string_view text, CIMValue& array, CIMValue::Rep* rep);
void appendReference(CIMValue::Rep* rep, CIMObjectPath&& p);
void setReference(CIMValue& out, CIMObjectPath&& p);
void setText(CIMValue& out, CIMType type, String&& text);
// The text of a scalar string-like value (no copy), or nullptr.
const String* scalarText(const CIMValue& v);

// Moves instead of copies while objects are built.
void setKeyValue(CIMKeyBinding& key, String&& value);
void reserveProperties(CIMInstance& inst, Uint32 n);
void appendProperty(CIMInstance& inst, CIMProperty&& p);
void setValue(CIMProperty& p, CIMValue&& v);
void setPath(CIMInstance& inst, CIMObjectPath&& path);
CIMObject makeObject(CIMInstance&& inst);

}  // namespace cimvalue
}  // namespace Pegasus
