#pragma once
// A small HTTPS server of the tests' own on a loopback address, with a self-signed certificate made
// at start-up (trusted by the tests only, through ZELVO_CA_BUNDLE). It answers one request per
// connection from a handler, records every request, and can stream a long body to show how much a
// client read before it gave up. A connection that does not start with a TLS handshake is served
// as plain HTTP, so a test can see what a client sends in clear text.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zelvo::test {

struct HttpRequest {
    std::string target;                          // path and query
    std::map<std::string, std::string> headers;  // names in lower case
    bool tls = true;
};

struct HttpReply {
    int status = 200;
    std::string body;
    // When set, this many bytes follow the head instead of `body`, in 64 KiB pieces, until the
    // client stops taking them.
    std::uint64_t stream = 0;
    bool declare_length = true;  // a Content-Length header (else the end of the connection ends it)
    std::vector<std::pair<std::string, std::string>> headers = {};  // more header lines, as given
};

class HttpsServer {
public:
    using Handler = std::function<HttpReply(const HttpRequest&)>;

    // Listens on `address`:`port` (0: any free port); none when the address cannot be bound.
    static std::unique_ptr<HttpsServer> start(const std::filesystem::path& folder, const std::string& address,
                                              std::uint16_t port);
    ~HttpsServer();

    // The certificate, valid for 127.0.0.1 and `address`.
    static std::optional<std::filesystem::path> make_certificate(const std::filesystem::path& folder,
                                                                 const std::string& address);

    std::string address() const { return address_; }
    std::uint16_t port() const { return port_; }
    std::string url(bool tls = true) const;  // scheme, host and the port when not the default

    void set_handler(Handler handler);
    std::vector<HttpRequest> requests() const;
    void clear_requests();
    // Waits until every accepted connection has been answered; the bytes of the last streamed body.
    std::uint64_t wait_idle();

private:
    HttpsServer() = default;
    void serve();
    void handle(int fd);

    std::string address_;
    std::uint16_t port_ = 0;
    int listen_fd_ = -1;
    void* ssl_ctx_ = nullptr;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    bool busy_ = false;
    Handler handler_;
    std::vector<HttpRequest> requests_;
    std::uint64_t streamed_ = 0;
};

// A random loopback address 127.x.y.z that can take the HTTPS port 443, so the artwork client
// treats it as the service; the server on it. None without the right to bind port 443.
struct ServiceServer {
    std::unique_ptr<HttpsServer> server;
    std::filesystem::path certificate;
};
std::optional<ServiceServer> start_service_server(const std::filesystem::path& folder);

// The process's service server, started on first use, with ZELVO_ARTWORK_BASE and
// ZELVO_CA_BUNDLE pointing at it (set before anything reads them); null when it cannot run.
HttpsServer* service();
// A second server on 127.0.0.1 (another host than the service) with the same certificate.
HttpsServer* other_host();
// A third one on the service's address but another port.
HttpsServer* other_port();

// A fresh folder below the system's temporary folder.
std::filesystem::path make_temp_dir(const char* prefix);

}  // namespace zelvo::test
