// HTTPS for tests of the online update: a certificate authority of the test's own, a server
// certificate it signed for 127.0.0.1, a self-signed one nobody trusts, and Python's
// http.server with TLS serving a folder on 127.0.0.1 for a bounded time.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace kest::testing {

inline bool RunTool(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.start(program, arguments);
  return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
         process.exitCode() == 0;
}

// Certificates made with openssl in `folder`: ca.pem (the authority kest is told to trust),
// server.pem/server.key signed by it, rogue.pem/rogue.key self-signed.
inline bool MakeTestCertificates(const QString& folder) {
  const QString curve = QStringLiteral("ec_paramgen_curve:prime256v1");
  QFile extensions(folder + "/server.ext");
  if (!extensions.open(QIODevice::WriteOnly)) return false;
  extensions.write(
      "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
      "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n");
  extensions.close();
  return RunTool("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", curve, "-nodes",
                             "-keyout", folder + "/ca.key", "-out", folder + "/ca.pem", "-days",
                             "2", "-subj", "/CN=kest test authority"}) &&
         RunTool("openssl", {"req", "-newkey", "ec", "-pkeyopt", curve, "-nodes", "-keyout",
                             folder + "/server.key", "-out", folder + "/server.csr", "-subj",
                             "/CN=127.0.0.1"}) &&
         RunTool("openssl",
                 {"x509", "-req", "-in", folder + "/server.csr", "-CA", folder + "/ca.pem",
                  "-CAkey", folder + "/ca.key", "-CAcreateserial", "-out", folder + "/server.pem",
                  "-days", "2", "-extfile", folder + "/server.ext"}) &&
         RunTool("openssl",
                 {"req", "-x509", "-newkey", "ec", "-pkeyopt", curve, "-nodes", "-keyout",
                  folder + "/rogue.key", "-out", folder + "/rogue.pem", "-days", "2", "-subj",
                  "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
}

// Serves `root` over HTTPS (or plain HTTP when no certificate is given) on 127.0.0.1; the
// server ends with this object, and by itself after two minutes whatever happens.
class FolderServer {
 public:
  FolderServer(const QString& root, const QString& certificate = {}, const QString& key = {}) {
    static const char kScript[] = R"(
import functools, http.server, signal, ssl, sys
signal.alarm(120)
root, cert, key = sys.argv[1], sys.argv[2], sys.argv[3]
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass
handler = functools.partial(Quiet, directory=root)
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
if cert:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)";
    https_ = !certificate.isEmpty();
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start("python3", {"-c", kScript, root, certificate, key});
    if (process_.waitForReadyRead(10000)) port_ = process_.readLine().trimmed().toInt();
  }
  ~FolderServer() {
    process_.kill();
    process_.waitForFinished(5000);
  }

  bool Running() const { return port_ > 0; }
  QUrl Url() const {
    return QUrl(QStringLiteral("%1://127.0.0.1:%2").arg(https_ ? "https" : "http").arg(port_));
  }

 private:
  QProcess process_;
  bool https_ = false;
  int port_ = 0;
};

}  // namespace kest::testing
