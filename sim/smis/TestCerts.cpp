/*
 * Makes a short-lived test CA and a server certificate for localhost signed by it, by running the
 * openssl program in a folder the caller names. The folder is checked first, then the extension
 * file is written, and three openssl runs follow: CA, server key with request, signed certificate.
 * That order matters because the last run reads what the earlier steps left on disk. A failed
 * check or run ends in std::runtime_error, and files already written stay in the folder.
 */
#include <smissim/TestCerts.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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
    // execvp takes non-const char pointers, so they point into this copy. It must not change once
    // the pointers are taken, and must live until the child has called execvp.
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error(std::string("cannot start openssl: ") + std::strerror(errno));
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        execvp("openssl", argv.data());
        // Reached only if execvp failed. 127 is the shell's code for a command not found, which
        // the parent turns into its "not installed" message. _exit keeps the child from running
        // the parent's exit handlers and flushing its buffers a second time.
        _exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait while openssl is still running, so EINTR means wait again.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error(std::string("lost the openssl process: ") + std::strerror(errno));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(WIFEXITED(status) && WEXITSTATUS(status) == 127
                                     ? std::string("cannot make the test certificates: openssl is not installed")
                                     : "cannot make the test certificates: openssl " + args.at(0) + " failed");
}

}  // namespace

TestCertificates makeTestCertificates(const std::string& dir) {
    // The folder is the user's to make: what is wrong with it, in their words.
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) {
        if (errno == ENOENT)
            throw std::runtime_error("cannot make the test certificates: the folder " + dir +
                                     " does not exist (make it first, e.g. mkdir -p " + dir + ")");
        throw std::runtime_error("cannot make the test certificates in " + dir + ": " + std::strerror(errno));
    }
    if (!S_ISDIR(st.st_mode))
        throw std::runtime_error("cannot make the test certificates: " + dir + " is not a folder (name a folder)");
    // Creating a file in a folder takes search permission as well as write permission.
    if (::access(dir.c_str(), W_OK | X_OK) != 0)
        throw std::runtime_error("cannot make the test certificates: cannot write in the folder " + dir + ": " +
                                 std::strerror(errno));
    TestCertificates c{dir + "/ca.pem", dir + "/server.pem", dir + "/server.key"};
    const std::string caKey = dir + "/ca.key";
    const std::string csr = dir + "/server.csr";
    const std::string ext = dir + "/server.ext";
    {
        // The block ends the stream's life, so the file is flushed and closed before openssl reads
        // it.
        std::ofstream f(ext);
        f << "basicConstraints=CA:FALSE\n"
             "keyUsage=critical,digitalSignature,keyEncipherment\n"
             "extendedKeyUsage=serverAuth\n"
             "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
        if (!f) throw std::runtime_error("cannot make the test certificates: cannot write " + ext);
    }
    // -nodes leaves the key without a passphrase; openssl could not ask for one with its input on
    // /dev/null.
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
