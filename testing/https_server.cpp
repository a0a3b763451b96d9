/*
 * Runs a scripted HTTPS server on the loopback address for tests, with one background thread
 * serving all connections as coroutines. The constructor makes a test authority and a server
 * certificate, writes the authority's certificate to a temporary directory and starts accepting.
 * Each session then reads requests, records them, looks up the scripted answer for the path and
 * sends it with the delays and framing asked for. Test threads set scripts and read counters under
 * one mutex; the set of held sockets is instead touched only on the server's thread. The
 * destructor stops the loop, joins the thread and removes the directory.
 */
#include "testing/https_server.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fmt/format.h>

#include <strings.h>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace testing_support {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;

namespace {

// ---- The throw-away certificates ----------------------------------------------------------------

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// Throws, so a failed step ends the HttpsServer constructor instead of leaving a server with a
// broken certificate.
void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

void add_extension(X509* issuer, X509* subject, int nid, const char* value) {
  X509V3_CTX ctx;
  // No configuration database is used: each value must be complete in the string passed in.
  X509V3_set_ctx_nodb(&ctx);
  // Both certificates are needed because some extensions draw on them: the authority key
  // identifier is taken from the issuer, the subject key identifier from the subject.
  X509V3_set_ctx(&ctx, issuer, subject, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  require(ext != nullptr, "extension");
  X509_add_ext(subject, ext, -1);
  // X509_add_ext stored a copy, so this one is still ours to free.
  X509_EXTENSION_free(ext);
}

// Returns a certificate without issuer, extensions or signature; the caller adds them in that
// order.
Cert make_cert(EVP_PKEY* key, long serial, const char* common_name) {
  Cert cert(X509_new());
  require(cert != nullptr, "X509_new");
  // The field counts from zero, so 2 means X.509 version 3, the one that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Valid from an hour ago, which tolerates a clock slightly behind, until 7 * 86400 = 604800
  // seconds (seven days) from now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  return cert;
}

std::string pem_of(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  // `data` points into the BIO's own memory, so it must be copied before BIO_free.
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return out;
}

std::string pem_of(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  // Without a cipher or passphrase the key is written unencrypted, so it can be loaded without a
  // prompt.
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return out;
}

struct Certificates {
  std::string ca_pem;
  std::string server_cert_pem;
  std::string server_key_pem;
};

Certificates make_certificates() {
  Key ca_key(EVP_EC_gen("P-256"));
  Key server_key(EVP_EC_gen("P-256"));
  require(ca_key && server_key, "key generation");

  Cert ca = make_cert(ca_key.get(), 1, "Quorvel test authority");
  // Issuer and subject are the same: the authority signs itself and is the root that clients are
  // told to trust.
  X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
  add_extension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // Must come before the server's authority key identifier is made, because "keyid:always" reads
  // this value from the CA certificate and fails without it.
  add_extension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  require(X509_sign(ca.get(), ca_key.get(), EVP_sha256()) > 0, "CA signature");

  Cert server = make_cert(server_key.get(), 2, "localhost");
  X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
  add_extension(ca.get(), server.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_extension(ca.get(), server.get(), NID_key_usage, "critical,digitalSignature");
  add_extension(ca.get(), server.get(), NID_ext_key_usage, "serverAuth");
  add_extension(ca.get(), server.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  add_extension(ca.get(), server.get(), NID_authority_key_identifier, "keyid:always");
  // Signed last, since the signature covers the issuer and extensions set above; a later change
  // would make it invalid.
  require(X509_sign(server.get(), ca_key.get(), EVP_sha256()) > 0, "server signature");

  return {pem_of(ca.get()), pem_of(server.get()), pem_of(server_key.get())};
}

std::string reason_of(unsigned status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

}  // namespace

// Returns the first field whose name matches without regard to case. The sizes are compared first,
// because strncasecmp alone would accept a longer name with the same beginning. A missing header
// and an empty one both give an empty string.
std::string RecordedRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (k.size() == name.size() && strncasecmp(k.data(), name.data(), name.size()) == 0) return v;
  return {};
}

struct HttpsServer::Impl {
  // Declared before the io_context so the sessions (destroyed with it) go first.
  asio::ssl::context tls{asio::ssl::context::tls_server};
  // The connections held open, touched only on the server's thread; outlives the sessions.
  std::set<tcp::socket*> held;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread thread;
  std::filesystem::path ca_path;
  std::string ca_pem;
  uint16_t port = 0;

  // Guards the members below it, which the server's thread and the test threads share.
  mutable std::mutex mutex;
  std::map<std::string, std::vector<ScriptedResponse>, std::less<>> scripts;
  std::map<std::string, std::size_t, std::less<>> served;  // answers given per path
  std::vector<RecordedRequest> received;
  std::size_t connections = 0;
  std::map<std::string, uint64_t, std::less<>> body_bytes;    // per path
  std::map<std::string, std::size_t, std::less<>> abandoned;  // per path

  // Called after a write has completed, with the payload size alone: chunk framing and headers are
  // not counted.
  void count_body(const std::string& path, std::size_t n) {
    std::lock_guard lock(mutex);
    body_bytes[path] += n;
  }

  // Answers follow the script in order and the last one repeats: with two responses, requests 1, 2
  // and 3 get index 0, 1 and min(2, 1) = 1. A path with no script or an empty one gets a 404. The
  // response is returned by value, so a script replaced meanwhile does not disturb an answer under
  // way.
  ScriptedResponse answer_for(const std::string& path) {
    std::lock_guard lock(mutex);
    auto it = scripts.find(path);
    if (it == scripts.end() || it->second.empty()) return ScriptedResponse{.status = 404};
    std::size_t& n = served[path];
    const std::size_t index = std::min(n, it->second.size() - 1);
    ++n;
    return it->second[index];
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
      {
        std::lock_guard lock(mutex);
        // Counted before the TLS handshake, so a connection that fails it is included.
        ++connections;
      }
      // The session runs on its own and owns the socket, so a slow or held client does not keep
      // the loop from accepting the next one.
      asio::co_spawn(io, session(std::move(socket)), asio::detached);
    }
  }

  asio::awaitable<void> session(tcp::socket socket) {
    asio::ssl::stream<tcp::socket> stream(std::move(socket), tls);
    std::string answering;  // the path whose body is being sent, if any
    try {
      co_await stream.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
      // Outlives the single request: a read may take in bytes of the next one, which the following
      // round must find here.
      boost::beast::flat_buffer buffer;
      for (;;) {
        http::request<http::string_body> request;
        co_await http::async_read(stream, buffer, request, asio::use_awaitable);
        RecordedRequest record;
        record.method = std::string(request.method_string());
        record.target = std::string(request.target());
        for (const auto& field : request) record.headers.emplace_back(field.name_string(), field.value());
        // Scripts and counters go by the path without its query: "/a?x=1" becomes "/a", and a
        // target without '?' stays whole. Taken before `record` is moved away below.
        const std::string path = record.target.substr(0, record.target.find('?'));
        {
          std::lock_guard lock(mutex);
          // Recorded before the delay, gate and hold below, so a test can see that a request
          // arrived while its answer is still kept back.
          received.push_back(std::move(record));
        }
        const ScriptedResponse response = answer_for(path);
        asio::steady_timer timer(io);
        if (response.delay.count() > 0) {
          timer.expires_after(response.delay);
          co_await timer.async_wait(asio::use_awaitable);
        }
        // Polls the gate every 5 ms. Awaiting the timer frees the thread for other sessions, which
        // a blocking wait would stop.
        while (response.gate && !response.gate->load()) {
          timer.expires_after(std::chrono::milliseconds(5));
          co_await timer.async_wait(asio::use_awaitable);
        }
        if (response.hold_open) {
          // Until the client gives up or the test lets it go.
          tcp::socket* socket = &stream.next_layer();
          held.insert(socket);
          struct Forget {
            std::set<tcp::socket*>& held;
            tcp::socket* socket;
            // Runs on every way out, exceptions included, so no pointer to a dead socket stays in
            // the set. After release_held() has emptied the set, the erase finds nothing and does
            // no harm.
            ~Forget() { held.erase(socket); }
          } forget{held, socket};
          char byte;
          // Ends when the client closes, sends a byte, or release_held() closes the socket.
          // `answering` is still empty, so a held request does not count as abandoned.
          co_await stream.async_read_some(asio::buffer(&byte, 1), asio::use_awaitable);
          co_return;
        }
        // Set before the head is written: from here until the body is complete, a failure counts
        // as an abandoned answer.
        answering = path;
        // A shared body is served from the one copy, however many requests read it.
        const std::string& body = response.shared_body ? *response.shared_body : response.body;
        std::string head = fmt::format("HTTP/1.1 {} {}\r\n", response.status, reason_of(response.status));
        for (const auto& [k, v] : response.headers) head += fmt::format("{}: {}\r\n", k, v);
        // A chunked answer announces no length; the other two forms promise the full size, even
        // when the body then goes out in parts.
        if (response.chunk_size > 0)
          head += "Transfer-Encoding: chunked\r\n";
        else
          head += fmt::format("Content-Length: {}\r\n", body.size());
        head += "\r\n";
        co_await asio::async_write(stream, asio::buffer(head), asio::use_awaitable);
        // Waits before each piece of the body. It captures locals of this session by reference,
        // which works because it is awaited only while they live.
        auto pause = [&]() -> asio::awaitable<void> {
          if (response.body_delay.count() == 0) co_return;
          timer.expires_after(response.body_delay);
          co_await timer.async_wait(asio::use_awaitable);
        };
        if (response.chunk_size > 0) {
          // The last chunk may be shorter: 10 bytes with a chunk_size of 4 go out as 4, 4 and 2.
          // Sizes are written in hex, so 26 bytes are announced as "1a".
          for (std::size_t at = 0; at < body.size(); at += response.chunk_size) {
            co_await pause();
            const std::string_view chunk = std::string_view(body).substr(at, response.chunk_size);
            std::string framed = fmt::format("{:x}\r\n{}\r\n", chunk.size(), chunk);
            co_await asio::async_write(stream, asio::buffer(framed), asio::use_awaitable);
            count_body(path, chunk.size());
          }
          if (!response.endless_chunk.empty()) {
            const std::string framed =
                fmt::format("{:x}\r\n{}\r\n", response.endless_chunk.size(), response.endless_chunk);
            // Left only by an exception from a wait or write, or when the server is torn down, so
            // the closing chunk is never sent and a client that leaves is counted as abandoned.
            for (;;) {
              co_await pause();
              co_await asio::async_write(stream, asio::buffer(framed), asio::use_awaitable);
              count_body(path, response.endless_chunk.size());
            }
          }
          // The chunk of size zero ends the body; an empty body consists of this alone.
          co_await asio::async_write(stream, asio::buffer(std::string_view("0\r\n\r\n")), asio::use_awaitable);
        } else if (response.paced_part > 0) {
          for (std::size_t at = 0; at < body.size(); at += response.paced_part) {
            co_await pause();
            const std::string_view part = std::string_view(body).substr(at, response.paced_part);
            co_await asio::async_write(stream, asio::buffer(part), asio::use_awaitable);
            count_body(path, part.size());
          }
        } else {
          co_await pause();
          co_await asio::async_write(stream, asio::buffer(body), asio::use_awaitable);
          count_body(path, body.size());
        }
        // The answer is complete. A client that closes now makes the next read throw, and that
        // must not count as abandoned.
        answering.clear();
        if (!request.keep_alive()) break;
      }
      boost::system::error_code ignored;
      stream.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
    } catch (const std::exception&) {
      // The client went away or the handshake failed: nothing more to answer.
      if (!answering.empty()) {
        std::lock_guard lock(mutex);
        ++abandoned[answering];
      }
    }
  }
};

HttpsServer::HttpsServer() : impl_(std::make_unique<Impl>()) {
  const Certificates certs = make_certificates();
  impl_->ca_pem = certs.ca_pem;
  impl_->tls.use_certificate_chain(asio::buffer(certs.server_cert_pem));
  impl_->tls.use_private_key(asio::buffer(certs.server_key_pem), asio::ssl::context::pem);

  // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
  // literal.
  char dir_template[] = "/tmp/quorvel-https-XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (dir == nullptr) throw std::runtime_error("mkdtemp failed");
  impl_->ca_path = std::filesystem::path(dir) / "ca.pem";
  // The temporary stream is closed at the end of this statement, so the file is complete before a
  // client can read it.
  std::ofstream(impl_->ca_path) << certs.ca_pem;

  // Port 0 lets the system choose a free one, so servers can run side by side; the number is read
  // back after the bind.
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  impl_->port = impl_->acceptor.local_endpoint().port();
  // Queued before the thread starts, because io.run() returns at once when it has no work.
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

// The thread must be joined before impl_ goes, since it runs on the io_context inside. Sessions
// still suspended are then destroyed with that context. The error code overload keeps a failed
// removal from throwing out of the destructor.
HttpsServer::~HttpsServer() {
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  std::error_code ignored;
  std::filesystem::remove_all(impl_->ca_path.parent_path(), ignored);
}

uint16_t HttpsServer::port() const { return impl_->port; }
std::string HttpsServer::origin() const { return fmt::format("https://127.0.0.1:{}", impl_->port); }
const std::filesystem::path& HttpsServer::ca_file() const { return impl_->ca_path; }
const std::string& HttpsServer::ca_pem() const { return impl_->ca_pem; }

// A sequence of one, so the same response answers every request for the path.
void HttpsServer::on(std::string path, ScriptedResponse response) {
  on_sequence(std::move(path), {std::move(response)});
}

void HttpsServer::on_sequence(std::string path, std::vector<ScriptedResponse> responses) {
  std::lock_guard lock(impl_->mutex);
  // Restarts the count, so a new script begins with its first response. Done before `path` is
  // moved from on the next line.
  impl_->served.erase(path);
  impl_->scripts[std::move(path)] = std::move(responses);
}

std::size_t HttpsServer::request_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->received.size();
}

// Compares without the query, so "/a?x=1" and "/a" both count for "/a"; a `path` that itself
// contains '?' matches nothing.
std::size_t HttpsServer::request_count(std::string_view path) const {
  std::lock_guard lock(impl_->mutex);
  std::size_t n = 0;
  for (const auto& r : impl_->received)
    if (std::string_view(r.target).substr(0, r.target.find('?')) == path) ++n;
  return n;
}

std::vector<RecordedRequest> HttpsServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->received;
}

// Closes the held connections on the server's thread, the only one that may touch `held`, and
// returns when that is done. The wait also keeps `done` alive for the posted handler. Calling this
// from the server's own thread would block forever, as the handler could not run.
void HttpsServer::release_held() {
  std::promise<void> done;
  asio::post(impl_->io, [impl = impl_.get(), &done] {
    for (tcp::socket* socket : impl->held) {
      boost::system::error_code ignored;
      socket->shutdown(tcp::socket::shutdown_both, ignored);
      socket->close(ignored);
    }
    impl->held.clear();
    done.set_value();
  });
  done.get_future().wait();
}

uint64_t HttpsServer::body_bytes_sent(std::string_view path) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->body_bytes.find(path);
  // Looks up without inserting, so a path that has sent no body gives 0.
  return it == impl_->body_bytes.end() ? 0 : it->second;
}

std::size_t HttpsServer::abandoned_count(std::string_view path) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->abandoned.find(path);
  return it == impl_->abandoned.end() ? 0 : it->second;
}

// Can be lower than request_count(), since a connection kept alive carries several requests.
std::size_t HttpsServer::connection_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connections;
}

}  // namespace testing_support
