#include <smissim/TestCerts.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <vector>

namespace smissim {

namespace {

// Runs openssl with a fixed argument vector (no shell), its output discarded.
void runOpenssl(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string prog = "openssl";
    argv.push_back(&prog[0]);
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("makeTestCertificates: fork failed");
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        execvp("openssl", argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("makeTestCertificates: waitpid failed");
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("makeTestCertificates: openssl " + args.at(0) + " failed");
}

}  // namespace

TestCertificates makeTestCertificates(const std::string& dir) {
    TestCertificates c{dir + "/ca.pem", dir + "/server.pem", dir + "/server.key"};
    const std::string caKey = dir + "/ca.key";
    const std::string csr = dir + "/server.csr";
    const std::string ext = dir + "/server.ext";
    {
        std::ofstream f(ext);
        f << "basicConstraints=CA:FALSE\n"
             "keyUsage=critical,digitalSignature,keyEncipherment\n"
             "extendedKeyUsage=serverAuth\n"
             "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
        if (!f) throw std::runtime_error("makeTestCertificates: cannot write " + ext);
    }
    runOpenssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                "-nodes", "-keyout", caKey, "-out", c.caCert, "-days", "2", "-subj",
                "/CN=smis-sim test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    runOpenssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                "-nodes", "-keyout", c.serverKey, "-out", csr, "-subj", "/CN=localhost"});
    runOpenssl({"x509", "-req", "-in", csr, "-CA", c.caCert, "-CAkey", caKey, "-CAcreateserial",
                "-out", c.serverCert, "-days", "2", "-extfile", ext});
    chmod(c.serverKey.c_str(), 0600);
    chmod(caKey.c_str(), 0600);
    return c;
}

}  // namespace smissim
