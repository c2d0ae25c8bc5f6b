// A CIM client as a process of its own: connects to the provider at
// 127.0.0.1:<port> and deletes one instance. The smis-sim tests start it
// with fork and exec only, since they fork from a process whose provider
// threads may hold a lock the child would wait on for ever.
//
//   smissim_delete_one <port> <user> <password> <namespace> <object path>
//
// Exit status: 0 the provider answered (success or CIM error), 1 no answer,
// 2 usage.
#include <cim/CIMClient.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s <port> <user> <password> <namespace> <object path>\n", argv[0]);
        return 2;
    }
    char* end = nullptr;
    const long port = std::strtol(argv[1], &end, 10);
    if (*argv[1] == '\0' || *end != '\0' || port <= 0 || port > 65535) {
        std::fprintf(stderr, "%s: bad port '%s'\n", argv[0], argv[1]);
        return 2;
    }
    using namespace Pegasus;
    try {
        CIMClient client;
        client.connect("127.0.0.1", static_cast<Uint32>(port), argv[2], argv[3]);
        client.setTimeout(10000);
        client.deleteInstance(CIMNamespaceName(argv[4]), CIMObjectPath(argv[5]));
    } catch (const CIMException&) {
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
