// The CIM session of the VMAX array interface.
//
// CIMUtils connects to the EMC SMI-S provider in the namespace "root/emc"
// (init), fetches instances, reads typed property values, invokes extrinsic
// methods on provider services and follows the jobs those methods start.
// It derives from OmCimUtil, so every lookup of that class runs on its
// connection, and carries the connection in an OM_SMIS_SNAP::Snapshot. All
// output goes to the OmSnapLogger given at construction.
//
// Operations that catch do so in three tiers, each one error line:
//   "[%s: %d] Caught CIMException [%s: %s]"  (source unit, line, status text, message)
//   "[%s: %d] Caught exception [%s]"          (any other CIM library exception)
//   "[%s: %d] Caught unknown exception"
// and then return their failure value.
//
// Job waits poll every 1000 ms through the host sleep and give up after the
// number of polls in the host value OM_SMIS_JOB_MAX_POLLS (default 3600).
//
// The printers write CIM objects to the logger at level 4 under an empty
// tag, each line led by the caller's indentation; values of properties and
// keys whose name reads as a secret (OmIsSecretName) are shown masked. The
// three querying printers catch nothing.
#pragma once

#include "OmCimUtil.h"
#include "OmSmisSnapshot.h"
#include "OmSnapLogger.h"

#include <cim/Pegasus.h>

#include <cstdint>
#include <string>

// Host value (section ~Hostmod): polls of one job before waitForJob gives up.
constexpr const char OM_SMIS_JOB_MAX_POLLS[] = "OM_SMIS_JOB_MAX_POLLS";
constexpr unsigned long OM_SMIS_JOB_DEFAULT_MAX_POLLS = 3600;

// One value of a job's OperationalStatus.
typedef std::uint32_t JobOpStatus;

class CIMUtils : public OmCimUtil {
public:
    explicit CIMUtils(OmSnapLogger& logger);
    // Does not disconnect: the owner calls disconnectCimom first.
    ~CIMUtils();
    CIMUtils(const CIMUtils&) = delete;
    CIMUtils& operator=(const CIMUtils&) = delete;

    // Connects to the provider (port 0: 5988). A connection that is up to
    // the same address, port, user, password and SSL flag is kept; one to
    // another target is closed and the new one made. A port above 65535 is
    // refused.
    bool init(std::string host, std::uint32_t port, std::string user, std::string password, bool useSSL);

    OmCimConnection& getConnection();
    Pegasus::CIMNamespaceName getNamespace();

    // The property's value, a null value when the instance has none.
    Pegasus::CIMValue GetCIMPropGeneric(const Pegasus::CIMInstance& instance, const char* propName);
    // Typed reads: a value of another type throws TypeMismatchException (a
    // missing property is a null boolean: false for GetCIMPropBool, a throw
    // for the others); a null value of the right type gives the zero value.
    bool GetCIMPropBool(const Pegasus::CIMInstance& instance, const char* propName);
    Pegasus::Uint16 GetCIMPropUInt16(const Pegasus::CIMInstance& instance, const char* propName);
    Pegasus::Uint32 GetCIMPropUInt32(const Pegasus::CIMInstance& instance, const char* propName);
    Pegasus::Uint64 GetCIMPropUInt64(const Pegasus::CIMInstance& instance, const char* propName);
    std::string GetCIMPropString(const Pegasus::CIMInstance& instance, const char* propName);
    Pegasus::Array<Pegasus::Uint16> GetCIMPropArrayOfUInt16(const Pegasus::CIMInstance& instance,
                                                            const char* propName);
    Pegasus::Array<Pegasus::String> GetCIMPropArrayOfString(const Pegasus::CIMInstance& instance,
                                                           const char* propName);

    // Empty array / instance when the fetch fails (reconnecting a closed
    // connection first). The text form throws for a text that is no path.
    Pegasus::Array<Pegasus::CIMInstance> GetInstancesByClassName(const char* className);
    Pegasus::CIMInstance GetInstanceByPath(const Pegasus::CIMObjectPath& path, bool print);
    Pegasus::CIMInstance GetInstanceByPath(const char* pathText, bool print);

    // One poll of the SE_ConcreteJob whose InstanceID is the id: true while
    // it runs (0, 0) or when it ended well (17, 2). False for an empty id.
    bool jobshow(std::string jobId, JobOpStatus& status1, JobOpStatus& status2);
    // Polls the job until it ends; true when it ended well.
    bool waitForJob(std::string jobId);
    // Invokes the method on the service and follows the job it may start;
    // true when it returned 0 or its job ended well.
    bool invokeMethod(const char* servicePath, const char* methodName,
                      const Pegasus::Array<Pegasus::CIMParamValue>& inParams,
                      Pegasus::Array<Pegasus::CIMParamValue>& outParams);
    int disconnectCimom();

    // ---- printers ----------------------------------------------------------
    void printProperties(const Pegasus::CIMObject& object, const char* indent);
    void printProperties(const Pegasus::CIMInstance& instance, const char* indent);
    void printQualifiers(const Pegasus::CIMInstance& instance, const char* indent);
    void printObject(const Pegasus::CIMObject& object, const char* indent);
    void printInstance(const Pegasus::CIMInstance& instance, const char* indent);
    void printObjects(const Pegasus::Array<Pegasus::CIMObject>& objects, const char* indent);
    void printInstances(const Pegasus::Array<Pegasus::CIMInstance>& instances, const char* indent);
    void printObjPathDetails(const Pegasus::CIMObjectPath& path, const char* indent);
    void printAssociatorNamesInternal(Pegasus::Array<Pegasus::CIMObjectPath>& paths, const char* indent);
    // Class names may be null: a null association class asks for all
    // associators (the result class is then ignored).
    void printAssociatorNames(const Pegasus::CIMInstance& instance, const char* indent, const char* assocClass,
                              const char* resultClass);
    void printAssociatorNames(Pegasus::CIMObjectPath path, const char* indent, const char* assocClass,
                              const char* resultClass);
    void printAssociators(Pegasus::CIMObjectPath path, const char* indent, const char* assocClass,
                          const char* resultClass);
    void printInstanceAtPath(const char* pathText, const char* indent);

    // Runs body (returning bool) under the three tiers; false after a
    // handled exception. label: the source unit named in the lines.
    template <class Body>
    bool RunCaught(const char* label, const char* tag, Body&& body);

    static constexpr const char* kSourceLabel = "OmSnapVMAX/CIMUtils";

private:
    template <class Object>
    void printPropertiesOf(const Object& object, const char* indent);
    void printAssociatorNamesOf(const Pegasus::CIMObjectPath& path, const char* what, const char* indent,
                                const char* assocClass, const char* resultClass);

    OmSnapLogger* m_pLogger;
    OM_SMIS_SNAP::Snapshot m_Snapshot;
};

template <class Body>
bool CIMUtils::RunCaught(const char* label, const char* tag, Body&& body) {
    try {
        return body();
    } catch (const Pegasus::CIMException& e) {
        m_pLogger->printError(tag, "[%s: %d] Caught CIMException [%s: %s]", label, __LINE__,
                              Pegasus::cimStatusCodeToString(e.getCode()).c_str(), e.getMessage().c_str());
    } catch (const Pegasus::Exception& e) {
        m_pLogger->printError(tag, "[%s: %d] Caught exception [%s]", label, __LINE__, e.getMessage().c_str());
    } catch (...) {
        m_pLogger->printError(tag, "[%s: %d] Caught unknown exception", label, __LINE__);
    }
    return false;
}
