// A one-connection-at-a-time HTTP server on 127.0.0.1 for download tests. Each request gets the
// configured answer; `drop_after` cuts the connection after that many body bytes.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

namespace lq::test {

// The constructor opens a loopback listener and starts one thread, which answers each connection
// from the public fields as they stand at that moment and then closes it. A test therefore sets
// the fields before it starts a request, and takes the address to ask from url().
class HttpFixture {
public:
    int status = 200;
    std::string body;
    long drop_after = -1; // -1: send everything
    std::string last_request_line;

    HttpFixture() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        // The bind asked for port 0, so the system chose a free one; only getsockname tells which,
        // and url() needs it.
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        listen(listener_, 8);
        thread_ = std::thread([this] { serve(); });
    }

    ~HttpFixture() {
        stop_ = true;
        // A blocked accept does not look at stop_. The shutdown makes it return an error, serve()
        // returns, and the join can finish.
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        thread_.join();
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    void serve() {
        while (!stop_) {
            int client = accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            std::string request;
            char buffer[1024];
            // The headers may arrive in several pieces, so reading goes on to the blank line that
            // ends them.
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<size_t>(n));
            }
            last_request_line = request.substr(0, request.find("\r\n"));
            // The length announced is that of the full body even when drop_after sends less: with
            // 4000 bytes and a drop_after of 1000, the client sees the connection close 3000 bytes
            // short.
            std::string head = "HTTP/1.1 " + std::to_string(status) +
                               " X\r\nContent-Length: " + std::to_string(body.size()) +
                               "\r\nConnection: close\r\n\r\n";
            send(client, head.data(), head.size(), MSG_NOSIGNAL);
            size_t count = drop_after >= 0 ? static_cast<size_t>(drop_after) : body.size();
            if (count > body.size()) count = body.size();
            send(client, body.data(), count, MSG_NOSIGNAL);
            close(client);
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace lq::test
