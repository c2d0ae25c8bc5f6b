// EnumerateInstances, Associators and References answers written straight
// from the repository: each stored instance is shown through a view
// (property list, qualifiers, class origins) rather than copied, and a large
// answer goes to the transport in pieces while it is written.
#include <smissim/Provider.h>
#include <smissim/Replication.h>

#include <unordered_set>

namespace smissim {

using namespace Pegasus;
using CimXml::Operation;

namespace {

constexpr size_t kPieceBytes = 128 * 1024;

}  // namespace

bool Provider::enumerateStreamed(const CimXml::Request& req, const CimHttpRequest& in, CimHttpReply& reply,
                                 CimXml::Response& resp) {
    const CIMNamespaceName& ns = req.nameSpace;
    try {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        repo_.own(req.nameSpace);  // as Provider::run does
        if (before_) before_(repo_, req);
        replication_->observe(repo_, req, options_);
        if (!repo_.hasNamespace(ns)) throw CIMException(CIM_ERR_INVALID_NAMESPACE, "no namespace " + ns.getString());
        const bool enumeration = req.op == Operation::EnumerateInstances;
        if (enumeration && (req.className.isNull() || !repo_.findClass(ns, req.className)))
            throw CIMException(CIM_ERR_INVALID_CLASS, "no class " + req.className.getString());

        // The answer shows the listed properties (all without a list) and,
        // for an enumeration without DeepInheritance, only those the named
        // class declares.
        std::unordered_set<std::string> listed;
        const bool all = req.propertyList.isNull();
        for (Uint32 i = 0; !all && i < req.propertyList.size(); ++i)
            listed.insert(lower(req.propertyList[i].getString().str()));
        std::unordered_set<std::string> own;
        const bool deep = !enumeration || req.deepInheritance.value_or(true);
        if (!deep)
            for (const auto& e : repo_.properties(ns, req.className)) own.insert(lower(e.decl.name.getString().str()));
        CimXml::InstanceView view;
        view.includeQualifiers = req.includeQualifiers.value_or(false);
        view.includeClassOrigin = req.includeClassOrigin.value_or(false);
        if (!all || !deep) {
            view.select = [&](const CIMProperty& p) {
                std::string n = lower(p.getName().getString().str());
                return (all || listed.count(n) > 0) && (deep || own.count(n) > 0);
            };
        }

        CimXml::EnumerationWriter writer(
            req.messageId,
            [&](std::string& piece) {
                reply.streamed = true;
                in.sink->piece(piece);
            },
            kPieceBytes, req.op);
        try {
            if (enumeration) {
                for (const CIMInstance* inst : repo_.instancesOf(ns, req.className))
                    writer.namedInstance(*inst, inst->getPath(), view);
            } else {
                associated(req, String(in.host), [&](const CIMInstance* inst, const CIMObjectPath& path) {
                    writer.objectWithPath(*inst, path, view);
                });
            }
            std::string rest = writer.finish();
            if (reply.streamed) in.sink->piece(rest);
            else reply.body = std::move(rest);
            return true;
        } catch (const std::exception&) {
            if (!reply.streamed) throw;
            // Part of the answer is out: it can only be cut short.
            reply.log.cimStatus = CIM_ERR_FAILED;
            in.sink->fail();
            return true;
        }
    } catch (const CIMException& e) {
        resp = CimXml::errorResponse(req, e.getCode(), e.getMessage());
    } catch (const Exception& e) {
        resp = CimXml::errorResponse(req, CIM_ERR_FAILED, e.getMessage());
    } catch (const std::exception& e) {
        resp = CimXml::errorResponse(req, CIM_ERR_FAILED, String(e.what()));
    }
    return false;
}

}  // namespace smissim
