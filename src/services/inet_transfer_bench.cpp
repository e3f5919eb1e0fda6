// InetHttpGet of a 256 MiB body against a plain libcurl easy transfer of the same URL with a
// write callback that discards, both from a loopback server in this binary (no Python on the
// measured path).
#include "services/inet_transfer.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kBody = 256u << 20;

// Answers every request on its connection with kBody bytes, then closes it.
class BodyServer {
  public:
    BodyServer() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd_, 16);
        socklen_t n = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        url_ = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/big";
        thread_ = std::thread([this] { serve(); });
    }
    ~BodyServer() {
        stop_ = true;
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        thread_.join();
    }
    const std::string& url() const { return url_; }

  private:
    void serve() {
        std::vector<char> chunk(1 << 20, 'b');
        while (!stop_) {
            int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            std::string request;
            char buf[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = read(c, buf, sizeof buf);
                if (n <= 0)
                    break;
                request.append(buf, static_cast<std::size_t>(n));
            }
            std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBody) +
                               "\r\nConnection: close\r\n\r\n";
            bool ok = write(c, head.data(), head.size()) == static_cast<ssize_t>(head.size());
            for (std::size_t sent = 0; ok && sent < kBody; sent += chunk.size())
                ok = write(c, chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size());
            close(c);
        }
    }
    int fd_ = -1;
    std::string url_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

BodyServer& server() {
    static BodyServer s;
    return s;
}

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

void BM_InetHttpGet(benchmark::State& st) {
    InetRequest r{};
    r.onBody = [](char*, size_t size, size_t count, InetRequest*) { return size * count; };
    r.onHeader = [](char*, size_t size, size_t count, InetRequest*) { return size * count; };
    r.verbose = -1;
    r.noProgress = 1;
    r.url = server().url().c_str();
    for (auto _ : st)
        if (InetHttpGet(&r) != 200)
            st.SkipWithError("transfer failed");
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(kBody));
}

void BM_PlainLibcurl(benchmark::State& st) {
    for (auto _ : st) {
        CURL* h = curl_easy_init();
        curl_easy_setopt(h, CURLOPT_URL, server().url().c_str());
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
        if (curl_easy_perform(h) != CURLE_OK)
            st.SkipWithError("transfer failed");
        curl_easy_cleanup(h);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(kBody));
}

// The same with the options InetHttpGet sets for a plain GET, to show what they cost.
void BM_PlainLibcurlSameOptions(benchmark::State& st) {
    for (auto _ : st) {
        CURL* h = curl_easy_init();
        curl_easy_setopt(h, CURLOPT_URL, server().url().c_str());
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 0L);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, 20L);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, discard);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
        if (curl_easy_perform(h) != CURLE_OK)
            st.SkipWithError("transfer failed");
        curl_easy_cleanup(h);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(kBody));
}

BENCHMARK(BM_InetHttpGet)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_PlainLibcurl)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_PlainLibcurlSameOptions)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

} // namespace
