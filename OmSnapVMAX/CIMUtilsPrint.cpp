// The printers of CIMUtils: CIM objects, instances, qualifiers, object paths
// and association results, one line per item at level 4 under an empty tag.
#include "CIMUtils.h"

using namespace Pegasus;

namespace {

const char kNoTag[] = "";
const char kMasked[] = "********";

// Handing a null pointer to a %s conversion is undefined behaviour, so null indents and path texts
// become "" before they reach a format string.
const char* orEmpty(const char* text) {
    return text ? text : "";
}

// A value as printed: masked when its name reads as a secret.
std::string shownValue(const std::string& name, const String& value) {
    // The name alone decides. A masked value shows as eight asterisks whatever its length, so the
    // log does not even tell how long it was.
    return OmIsSecretName(name) ? std::string(kMasked) : value.str();
}

// A path as printed: the values of keys named like secrets masked.
std::string shownPath(const CIMObjectPath& path) {
    const Array<CIMKeyBinding>& keys = path.getKeyBindings();
    bool secret = false;
    // The scan stops at the first secret name, since one is enough to need the masked copy. A path
    // without one is printed directly, with nothing copied.
    for (Uint32 i = 0; i < keys.size() && !secret; ++i) secret = OmIsSecretName(keys[i].getName().getString().str());
    if (!secret) return path.toString().str();
    // Masking works on copies of the path and of its key array, because the caller may still use
    // the path, as printAssociatorNamesOf does for its query.
    CIMObjectPath shown(path);
    Array<CIMKeyBinding> masked = keys;
    for (Uint32 i = 0; i < masked.size(); ++i) {
        if (!OmIsSecretName(masked[i].getName().getString().str())) continue;
        masked[i].setValue(kMasked);
        // Asterisks are no valid value for a numeric, boolean or reference key. Typed as STRING, a
        // masked key k prints as k="********" and the path text stays well formed.
        masked[i].setType(CIMKeyBinding::STRING);
    }
    shown.setKeyBindings(std::move(masked));
    return shown.toString().str();
}

}  // namespace

// Shared body of the two printProperties overloads, which differ only in the argument type. The
// template is defined in this source, so other sources cannot instantiate it for a further type.
template <class Object>
void CIMUtils::printPropertiesOf(const Object& object, const char* indent) {
    indent = orEmpty(indent);
    for (Uint32 i = 0; i < object.getPropertyCount(); ++i) {
        // The heading is written together with the first item, so an object without properties
        // leaves no line at all. The other lists in these printers follow the same pattern.
        if (i == 0) m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kNoTag, "%sProperties:", indent);
        const CIMProperty& p = object.getProperty(i);
        const std::string name = p.getName().getString().str();
        // shownValue returns a temporary that lives until the end of this full expression, so its
        // c_str() stays valid during the call. Storing that pointer in a variable for later use
        // would leave it dangling.
        m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kNoTag, "%s    %s: %s", indent, name.c_str(),
                              shownValue(name, p.getValue().toString()).c_str());
    }
}

void CIMUtils::printProperties(const CIMObject& object, const char* indent) {
    printPropertiesOf(object, indent);
}

void CIMUtils::printProperties(const CIMInstance& instance, const char* indent) {
    printPropertiesOf(instance, indent);
}

// Qualifiers are printed only on a direct call, as printInstance does not include them. The
// secret-name rule applies to a qualifier's value, while its flavor is shown as it is.
void CIMUtils::printQualifiers(const CIMInstance& instance, const char* indent) {
    indent = orEmpty(indent);
    for (Uint32 i = 0; i < instance.getQualifierCount(); ++i) {
        if (i == 0) m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kNoTag, "%sQualifiers:", indent);
        const CIMQualifier& q = instance.getQualifier(i);
        const std::string name = q.getName().getString().str();
        m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kNoTag, "%s    %s: %s [Flavor: %s]", indent, name.c_str(),
                              shownValue(name, q.getValue().toString()).c_str(), q.getFlavor().toString().c_str());
    }
}

void CIMUtils::printObject(const CIMObject& object, const char* indent) {
    m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kNoTag, "%sObject Path [%s]", orEmpty(indent),
                          shownPath(object.getPath()).c_str());
    // The property block has a fixed indent of four spaces, independent of the caller's. With an
    // indent of eight spaces the path line starts after eight, "Properties:" after four and each
    // property after eight.
    printProperties(object, "    ");
}

void CIMUtils::printInstance(const CIMInstance& instance, const char* indent) {
    m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kNoTag, "%sInstance Path [%s]", orEmpty(indent),
                          shownPath(instance.getPath()).c_str());
    printProperties(instance, "    ");
}

void CIMUtils::printObjects(const Array<CIMObject>& objects, const char* indent) {
    for (Uint32 i = 0; i < objects.size(); ++i) printObject(objects[i], indent);
}

void CIMUtils::printInstances(const Array<CIMInstance>& instances, const char* indent) {
    for (Uint32 i = 0; i < instances.size(); ++i) printInstance(instances[i], indent);
}

// Everything is set one step deeper than the given indent: with "" the path fields start after
// four spaces and the keys after eight. A secret key is masked twice, in the whole path by
// shownPath and in its own line by shownValue.
void CIMUtils::printObjPathDetails(const CIMObjectPath& path, const char* indent) {
    indent = orEmpty(indent);
    m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kNoTag, "%s    Object Path: %s", indent, shownPath(path).c_str());
    m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kNoTag, "%s    Namespace: %s", indent,
                          path.getNameSpace().getString().c_str());
    m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kNoTag, "%s    Host: %s", indent, path.getHost().c_str());
    m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kNoTag, "%s    ClassName: %s", indent,
                          path.getClassName().getString().c_str());
    const Array<CIMKeyBinding>& keys = path.getKeyBindings();
    for (Uint32 i = 0; i < keys.size(); ++i) {
        if (i == 0) m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kNoTag, "%s    Key Bindings:", indent);
        const std::string name = keys[i].getName().getString().str();
        m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kNoTag, "%s        %s : %s", indent, name.c_str(),
                              shownValue(name, keys[i].getValue()).c_str());
    }
}

// The array is only read, but the non-const reference refuses a temporary, so a caller must hold
// the result in a named variable first.
void CIMUtils::printAssociatorNamesInternal(Array<CIMObjectPath>& paths, const char* indent) {
    indent = orEmpty(indent);
    for (Uint32 i = 0; i < paths.size(); ++i) {
        const CIMObjectPath& path = paths[i];
        if (i == 0) m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kNoTag, "%sAssociators [Namespace, Host, Class]:", indent);
        m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kNoTag, "%s    Associator [%s, %s, %s]", indent,
                              path.getNameSpace().getString().c_str(), path.getHost().c_str(),
                              path.getClassName().getString().c_str());
        const Array<CIMKeyBinding>& keys = path.getKeyBindings();
        for (Uint32 k = 0; k < keys.size(); ++k) {
            if (k == 0) m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kNoTag, "%s        Key Bindings:", indent);
            const std::string name = keys[k].getName().getString().str();
            m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kNoTag, "%s            %s : %s", indent, name.c_str(),
                                  shownValue(name, keys[k].getValue()).c_str());
        }
    }
}

// Common part of both printAssociatorNames overloads; what is the word that tells in the log where
// the path came from.
void CIMUtils::printAssociatorNamesOf(const CIMObjectPath& path, const char* what, const char* indent,
                                      const char* assocClass, const char* resultClass) {
    indent = orEmpty(indent);
    // This masked text is for the log lines only. The query below must get the real path, or the
    // provider would look for an object whose key is asterisks.
    const std::string pathText = shownPath(path);
    // A null CIMName means no restriction in a CIM association query, so a name left unset here
    // widens the result instead of emptying it.
    CIMName assoc;
    CIMName result;
    if (assocClass && resultClass) {
        // The line is written before the names are built: the CIMName constructor throws
        // InvalidNameException for an illegal class name, and the log then already holds the
        // refused text.
        m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kNoTag, "%sGetting [%s -> %s] associator names for %s [%s]", indent,
                              assocClass, resultClass, what, pathText.c_str());
        assoc = CIMName(assocClass);
        result = CIMName(resultClass);
    } else if (assocClass) {
        m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kNoTag, "%sGetting [%s] associator names for %s [%s]", indent,
                              assocClass, what, pathText.c_str());
        assoc = CIMName(assocClass);
    } else {
        // Without an association class the result class is not used either.
        m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kNoTag, "%sGetting all associator names for %s [%s]", indent, what,
                              pathText.c_str());
    }
    Array<CIMObjectPath> names =
        getConnection().GetClient().associatorNames(getNamespace(), path, assoc, result, String::EMPTY, String::EMPTY);
    printAssociatorNamesInternal(names, indent);
}

void CIMUtils::printAssociatorNames(const CIMInstance& instance, const char* indent, const char* assocClass,
                                    const char* resultClass) {
    // The query starts from the path stored in the instance, so an instance built by hand needs
    // its path set before it comes here.
    printAssociatorNamesOf(instance.getPath(), "instance", indent, assocClass, resultClass);
}

void CIMUtils::printAssociatorNames(CIMObjectPath path, const char* indent, const char* assocClass,
                                    const char* resultClass) {
    printAssociatorNamesOf(path, "object path", indent, assocClass, resultClass);
}

// Fetches the associated objects themselves, with their properties, where printAssociatorNames
// asks for paths only. The class filters are applied but not named in the log line.
void CIMUtils::printAssociators(CIMObjectPath path, const char* indent, const char* assocClass,
                                const char* resultClass) {
    indent = orEmpty(indent);
    m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kNoTag, "%sGetting associators for object path [%s]", indent,
                          shownPath(path).c_str());
    CIMName assoc;
    CIMName result;
    if (assocClass) {
        assoc = CIMName(assocClass);
        if (resultClass) result = CIMName(resultClass);
    }
    // The two false flags leave out qualifiers and class origin, and the default CIMPropertyList
    // is null, which asks for all properties rather than for none.
    const Array<CIMObject> objects = getConnection().GetClient().associators(
        getNamespace(), path, assoc, result, String::EMPTY, String::EMPTY, false, false, CIMPropertyList());
    printObjects(objects, indent);
}

void CIMUtils::printInstanceAtPath(const char* pathText, const char* indent) {
    const CIMInstance instance = GetInstanceByPath(pathText, false);
    // This test has to come before printInstance, because reading the path or properties of an
    // uninitialized CIMInstance throws UninitializedObjectException.
    if (instance.isUninitialized()) {
        // The fetch has already said why; an empty instance has nothing to show.
        m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kNoTag, "%sNo instance at path [%s]", orEmpty(indent),
                              orEmpty(pathText));
        return;
    }
    printInstance(instance, indent);
}
