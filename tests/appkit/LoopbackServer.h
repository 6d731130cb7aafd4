/*
 * Binding and listening finish in the constructor, so a client may connect as soon as it returns
 * and waits in the backlog until the worker accepts it. That one worker takes each connection
 * through the same steps: read the head, record it, ask the responder for a reply, send it, hold,
 * close. The responder therefore runs on the worker thread, and whatever it captures must outlive
 * the server. The caller's side and the worker share just the stop flag, which is atomic, and the
 * recorded heads, which sit behind the mutex.
 */
#pragma once
// A bounded HTTP server on 127.0.0.1 for the update check's tests and benchmark: it answers each
// connection with scripted bytes, can hold a connection open to stall the client, records the
// request heads, and stops by itself after its lifetime or when destroyed. One connection at a
// time; nothing leaves the machine.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quen::test
{
class LoopbackServer
{
public:
    struct Reply
    {
        std::string bytes;     // sent as they are
        int holdOpenMs = 0;    // then the connection stays open this long (or until the server stops)
        std::size_t trickleFrom = std::string::npos;   // bytes from here on go one at a time,
        int trickleMs = 0;                              // this far apart
    };
    using Responder = std::function<Reply (const std::string& head)>;

    // The lifetime counts from construction, not from the first request. If bind or listen fails,
    // no worker starts and port() stays 0.
    explicit LoopbackServer (Responder r, int lifetimeMs = 60'000) : respond (std::move (r))
    {
        listener = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port, so servers running side by side don't collide;
        // getsockname below reads back which one it was.
        addr.sin_port = 0;
        const int yes = 1;
        ::setsockopt (listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));
        if (::bind (listener, reinterpret_cast<sockaddr*> (&addr), sizeof (addr)) != 0 || ::listen (listener, 8) != 0)
            return;
        socklen_t len = sizeof (addr);
        ::getsockname (listener, reinterpret_cast<sockaddr*> (&addr), &len);
        boundPort = ntohs (addr.sin_port);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (lifetimeMs);
        worker = std::thread ([this, end] { serve (end); });
    }

    ~LoopbackServer()
    {
        // The order matters: the flag ends the worker's loops, the join waits for it, and only
        // then is the listener closed. Closed earlier, its descriptor number could be reused while
        // the worker still polls it.
        stopping = true;
        if (worker.joinable())
            worker.join();
        if (listener >= 0)
            ::close (listener);
    }

    int port() const { return boundPort; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string (boundPort); }

    std::vector<std::string> requests() const
    {
        const std::lock_guard<std::mutex> hold (lock);
        return heads;
    }

    // A complete reply with Content-Length and "Connection: close".
    static std::string http (int status, const std::string& body, const std::string& extraHeaders = {})
    {
        // Each extra header must bring its own "\r\n", as in "Retry-After: 5\r\n", because the
        // blank line that ends the head follows directly.
        return "HTTP/1.1 " + std::to_string (status) + " X\r\nContent-Type: application/json\r\nContent-Length: "
               + std::to_string (body.size()) + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
    }

private:
    // A peer that hung up also counts as readable, so the recv that follows returns 0 or less and
    // ends the read. A timeout gives false.
    bool waitReadable (int fd, int ms) const
    {
        pollfd p { fd, POLLIN, 0 };
        return ::poll (&p, 1, ms) > 0;
    }

    void serve (std::chrono::steady_clock::time_point end)
    {
        while (! stopping && std::chrono::steady_clock::now() < end)
        {
            if (! waitReadable (listener, 20))
                continue;
            const int client = ::accept (listener, nullptr, nullptr);
            if (client < 0)
                continue;
            std::string head;
            const auto headEnd = std::chrono::steady_clock::now() + std::chrono::seconds (3);
            char buffer[4096];
            // The whole head is searched each time, so a blank line split over two reads is still
            // found. A head cut off by the size limit, the 3 seconds or a closed peer is still
            // recorded and answered, even when empty.
            while (head.find ("\r\n\r\n") == std::string::npos && head.size() < 65536 && ! stopping
                   && std::chrono::steady_clock::now() < headEnd)
            {
                if (! waitReadable (client, 20))
                    continue;
                const auto n = ::recv (client, buffer, sizeof (buffer), 0);
                if (n <= 0)
                    break;
                head.append (buffer, static_cast<size_t> (n));
            }
            {
                // Recorded before the reply is made, so a client that has received any byte of it
                // finds its request in requests().
                const std::lock_guard<std::mutex> hold (lock);
                heads.push_back (head);
            }
            const auto reply = respond (head);
            for (size_t sent = 0; sent < reply.bytes.size() && ! stopping && std::chrono::steady_clock::now() < end;)
            {
                const bool trickle = sent >= reply.trickleFrom;
                if (trickle)
                    std::this_thread::sleep_for (std::chrono::milliseconds (reply.trickleMs));
                // With 100 bytes and trickleFrom 60, the first piece is at most 60 bytes, then 40
                // single bytes follow, each after its own wait. The default npos makes the piece
                // everything left.
                const auto piece = trickle ? 1 : std::min (reply.bytes.size(), reply.trickleFrom) - sent;
                // MSG_NOSIGNAL turns a client that has gone into an error return; a SIGPIPE would
                // by default end the whole test process.
                const auto n = ::send (client, reply.bytes.data() + sent, piece, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<size_t> (n);
            }
            const auto holdEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds (reply.holdOpenMs);
            while (! stopping && std::chrono::steady_clock::now() < holdEnd && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            ::shutdown (client, SHUT_RDWR);
            ::close (client);
        }
    }

    Responder respond;
    int listener = -1, boundPort = 0;
    std::atomic<bool> stopping { false };
    mutable std::mutex lock;
    std::vector<std::string> heads;
    std::thread worker;
};
} // namespace quen::test
