// The tests' HTTPS server: OpenSSL on a blocking socket, one thread, one request per connection.

#include "https_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <random>

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

namespace zelvo::test {
namespace {

// Serves HTTP and HTTPS on loopback addresses from a background thread so tests can watch a
// client. start() finds or makes a certificate, binds the socket, builds the TLS context and then
// launches the thread, where serve() takes one connection at a time and handle() reads the request
// head, records it and sends the handler's reply. The handler, the recorded requests, the busy
// flag and the streamed byte count are shared with the test's thread under one mutex. The
// functions at the end lazily start one set of servers for the whole process and point the
// environment at the first.
std::string lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

std::string reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 302: return "Found";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

// Either a TLS session or the bare socket.
struct Stream {
    int fd = -1;
    SSL* ssl = nullptr;

    // For both kinds a result of zero or less means the connection ended, failed or timed out.
    long read(char* data, std::size_t size) const {
        if (ssl != nullptr) return SSL_read(ssl, data, static_cast<int>(size));
        return ::recv(fd, data, size, 0);
    }
    // Loops because send() may take only part of the data. False means the rest was not written,
    // though earlier bytes may have gone out.
    bool write(const char* data, std::size_t size) const {
        while (size > 0) {
            const long n =
                ssl != nullptr ? SSL_write(ssl, data, static_cast<int>(size)) : ::send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0) return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
};

}  // namespace

// Needs the openssl command line tool and replaces both files in the folder. The key is left
// without a passphrase, so start() can load it unattended from its fixed name beside the
// certificate.
std::optional<std::filesystem::path> HttpsServer::make_certificate(const std::filesystem::path& folder,
                                                                   const std::string& address) {
    std::filesystem::create_directories(folder);
    const auto cert = folder / "cert.pem";
    const auto key = folder / "key.pem";
    const std::string command = fmt::format(
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=zelvo-test "
        "-addext 'subjectAltName=IP:127.0.0.1,IP:{}' -keyout '{}' -out '{}' >/dev/null 2>&1",
        address, key.string(), cert.string());
    if (std::system(command.c_str()) != 0) return std::nullopt;
    return cert;
}

std::unique_ptr<HttpsServer> HttpsServer::start(const std::filesystem::path& folder, const std::string& address,
                                                std::uint16_t port) {
    // SSL_write has no MSG_NOSIGNAL, so without this a client hanging up in mid-reply could end
    // the whole test program. The setting holds for the process.
    std::signal(SIGPIPE, SIG_IGN);
    const auto cert = folder / "cert.pem";
    const auto key = folder / "key.pem";
    // An existing certificate is reused whatever `address` is, which lets several servers share
    // one folder; key.pem must then lie beside it.
    if (!std::filesystem::exists(cert) && !make_certificate(folder, address)) return nullptr;

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return nullptr;
    }
    // With port 0 the system picks the port, so it is read back here for port_ and url().
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);

    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (ctx == nullptr || SSL_CTX_use_certificate_chain_file(ctx, cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1) {
        if (ctx != nullptr) SSL_CTX_free(ctx);
        ::close(fd);
        return nullptr;
    }
    // From here the destructor releases the socket and the context; the failure paths above free
    // them by hand.
    std::unique_ptr<HttpsServer> server(new HttpsServer());
    server->address_ = address;
    server->port_ = ntohs(sa.sin_port);
    server->listen_fd_ = fd;
    server->ssl_ctx_ = ctx;
    // Started last, because serve() uses listen_fd_ and ssl_ctx_ without the lock. The raw pointer
    // stays valid since the destructor joins the thread.
    server->thread_ = std::thread([s = server.get()] { s->serve(); });
    return server;
}

HttpsServer::~HttpsServer() {
    // The order matters: the thread must have ended before the socket and context it uses are
    // released. A request in progress is finished first.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (ssl_ctx_ != nullptr) SSL_CTX_free(static_cast<SSL_CTX*>(ssl_ctx_));
}

std::string HttpsServer::url(bool tls) const {
    const bool default_port = port_ == (tls ? 443 : 80);
    return fmt::format("{}://{}{}", tls ? "https" : "http", address_, default_port ? "" : fmt::format(":{}", port_));
}

void HttpsServer::set_handler(Handler handler) {
    const std::lock_guard guard(mutex_);
    handler_ = std::move(handler);
}

std::vector<HttpRequest> HttpsServer::requests() const {
    const std::lock_guard guard(mutex_);
    return requests_;
}

void HttpsServer::clear_requests() {
    const std::lock_guard guard(mutex_);
    requests_.clear();
}

std::uint64_t HttpsServer::wait_idle() {
    std::unique_lock guard(mutex_);
    // Gives up after 20 seconds even if still busy. The count returned is 0 after a reply without
    // a streamed body, while a connection that fails its TLS handshake leaves the earlier count
    // standing.
    idle_.wait_for(guard, std::chrono::seconds(20), [&] { return !busy_; });
    return streamed_;
}

void HttpsServer::serve() {
    while (!stop_) {
        pollfd p{listen_fd_, POLLIN, 0};
        // The 50 ms timeout bounds how long an idle thread takes to notice stop_.
        if (::poll(&p, 1, 50) <= 0) continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        {
            const std::lock_guard guard(mutex_);
            busy_ = true;
        }
        handle(fd);
        ::close(fd);
        {
            // Cleared only after the socket is closed, so a waiter woken by this finds the count
            // final and the connection ended.
            const std::lock_guard guard(mutex_);
            busy_ = false;
        }
        idle_.notify_all();
    }
}

void HttpsServer::handle(int fd) {
    // Limits each blocking call to five seconds, since one silent client would otherwise hold up
    // the only serving thread.
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    unsigned char first = 0;
    // Peeking leaves the byte in the socket, so the TLS handshake or the plain read still sees the
    // stream from its start.
    if (::recv(fd, &first, 1, MSG_PEEK) != 1) return;

    Stream stream{fd, nullptr};
    const bool tls = first == 0x16;  // a TLS handshake record
    if (tls) {
        stream.ssl = SSL_new(static_cast<SSL_CTX*>(ssl_ctx_));
        // SSL_free does not close a descriptor set this way; serve() closes it on every path.
        SSL_set_fd(stream.ssl, fd);
        if (SSL_accept(stream.ssl) != 1) {
            SSL_free(stream.ssl);
            // OpenSSL keeps its error queue per thread, and this thread serves the next connection
            // too.
            ERR_clear_error();
            return;
        }
    }

    std::string head;
    char buffer[4096];
    // Stops at the blank line, at the size cap, or when the client ends or stalls; whatever
    // arrived is then parsed. A request body is not waited for.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        const long n = stream.read(buffer, sizeof buffer);
        if (n <= 0) break;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    HttpRequest request;
    request.tls = tls;
    std::size_t line_end = head.find("\r\n");
    const std::string request_line = head.substr(0, line_end);
    // Takes what lies between the first and last space: "GET /a?b=1 HTTP/1.1" gives "/a?b=1". With
    // fewer than two spaces the target stays empty.
    if (const auto a = request_line.find(' '), b = request_line.rfind(' '); a != std::string::npos && b > a) {
        request.target = request_line.substr(a + 1, b - a - 1);
    }
    while (line_end != std::string::npos) {
        const std::size_t start = line_end + 2;
        line_end = head.find("\r\n", start);
        const std::string line =
            head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
        if (line.empty()) break;
        if (const auto colon = line.find(':'); colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(value.begin());
            // A repeated header keeps only its last value.
            request.headers[lower(line.substr(0, colon))] = value;
        }
    }

    // The handler is copied and then called outside the lock, so it may itself call requests() or
    // set_handler() without a deadlock. Its own request is already recorded by then.
    Handler handler;
    {
        const std::lock_guard guard(mutex_);
        requests_.push_back(request);
        handler = handler_;
    }
    const HttpReply reply = handler ? handler(request) : HttpReply{404, "not found", 0, true};
    const std::uint64_t length = reply.stream != 0 ? reply.stream : reply.body.size();
    std::string out = fmt::format("HTTP/1.1 {} {}\r\nConnection: close\r\n", reply.status, reason(reply.status));
    if (reply.declare_length) out += fmt::format("Content-Length: {}\r\n", length);
    for (const auto& [name, value] : reply.headers) out += fmt::format("{}: {}\r\n", name, value);
    out += "\r\n";
    bool ok = stream.write(out.data(), out.size());
    std::uint64_t sent = 0;
    if (ok && reply.stream == 0) {
        ok = stream.write(reply.body.data(), reply.body.size());
    } else if (ok) {
        const std::string piece(65536, 'x');
        // A stream of 100000 bytes goes out as 65536 and then 34464. Only pieces written in full
        // are counted, and bytes still in socket buffers count as sent, so the total can exceed
        // what the client read.
        while (sent < reply.stream) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), reply.stream - sent));
            if (!stream.write(piece.data(), n)) break;
            sent += n;
        }
    }
    {
        const std::lock_guard guard(mutex_);
        streamed_ = sent;
    }
    if (stream.ssl != nullptr) {
        if (ok) SSL_shutdown(stream.ssl);
        SSL_free(stream.ssl);
        ERR_clear_error();
    }
}

std::optional<ServiceServer> start_service_server(const std::filesystem::path& folder) {
    std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> byte(1, 254);
    for (int attempt = 0; attempt < 64; ++attempt) {
        const std::string address = fmt::format("127.{}.{}.{}", byte(random), byte(random), byte(random));
        const auto dir = folder / address;
        const auto cert = HttpsServer::make_certificate(dir, address);
        if (!cert) return std::nullopt;
        if (auto server = HttpsServer::start(dir, address, 443)) return ServiceServer{std::move(server), *cert};
        // Without the right to bind the port, another address would fail as well; other failures,
        // such as an address in use, are worth a new draw. errno must be read before any other
        // call can change it.
        if (errno == EACCES) return std::nullopt;
    }
    return std::nullopt;
}

namespace {

struct Servers {
    std::optional<ServiceServer> service;
    std::unique_ptr<HttpsServer> other_host;
    std::unique_ptr<HttpsServer> other_port;
};

std::filesystem::path& server_folder() {
    static std::filesystem::path folder;
    return folder;
}

// The certificates are in memory once the servers run; the folder goes when the program ends.
void remove_server_folder() {
    std::error_code ec;
    if (!server_folder().empty()) std::filesystem::remove_all(server_folder(), ec);
}

Servers& servers() {
    // Initialised once, on first use, even with several threads. The object is never deleted, so
    // the server threads run until the process ends.
    static Servers* const all = [] {
        auto* s = new Servers();
        const auto folder = make_temp_dir("zelvo-artwork-server");
        // Must come before atexit: exit work runs in reverse order, so the static path is still
        // alive when the handler reads it.
        server_folder() = folder;
        std::atexit(remove_server_folder);
        s->service = start_service_server(folder);
        if (s->service) {
            const auto cert_dir = s->service->certificate.parent_path();
            ::setenv("ZELVO_ARTWORK_BASE", s->service->server->url().c_str(), 1);
            ::setenv("ZELVO_CA_BUNDLE", s->service->certificate.c_str(), 1);
            // Both servers find the service's certificate in cert_dir and reuse it, so the one CA
            // bundle covers all three. Without a service both pointers stay null.
            s->other_host = HttpsServer::start(cert_dir, "127.0.0.1", 0);
            s->other_port = HttpsServer::start(cert_dir, s->service->server->address(), 0);
        }
        return s;
    }();
    return *all;
}

}  // namespace

HttpsServer* service() {
    auto& s = servers();
    return s.service ? s.service->server.get() : nullptr;
}
HttpsServer* other_host() { return servers().other_host.get(); }
HttpsServer* other_port() { return servers().other_port.get(); }

std::filesystem::path make_temp_dir(const char* prefix) {
    // mkdtemp replaces the six X characters in place, so the string must be writable and
    // afterwards holds the real name. On failure the returned path is empty.
    std::string pattern = (std::filesystem::temp_directory_path() / fmt::format("{}-XXXXXX", prefix)).string();
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

}  // namespace zelvo::test
