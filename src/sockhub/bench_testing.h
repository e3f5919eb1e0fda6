// Benchmark support: an RSA key and a self-signed certificate for it, made once per process,
// for the enciphered sessions, and the plain TCP socket pair on loopback that the sockhub
// figures are set beside.
#pragma once

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace shub_bench {

// The server's key as PEM text and its self-signed certificate as DER.
struct ServerKey {
    std::string pem;
    std::vector<std::uint8_t> cert;
};
inline const ServerKey& server_key() {
    static const ServerKey k = [] {
        ServerKey out;
        EVP_PKEY* key = EVP_RSA_gen(2048);
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
        char* p = nullptr;
        long n = BIO_get_mem_data(bio, &p);
        out.pem.assign(p, static_cast<std::size_t>(n));
        BIO_free(bio);
        X509* x = X509_new();
        X509_gmtime_adj(X509_getm_notBefore(x), -60);
        X509_gmtime_adj(X509_getm_notAfter(x), 86400);
        X509_set_pubkey(x, key);
        X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("bench"), -1, -1, 0);
        X509_set_issuer_name(x, X509_get_subject_name(x));
        X509_sign(x, key, EVP_sha256());
        unsigned char* der = nullptr;
        int len = i2d_X509(x, &der);
        out.cert.assign(der, der + (len > 0 ? len : 0));
        OPENSSL_free(der);
        X509_free(x);
        EVP_PKEY_free(key);
        return out;
    }();
    return k;
}

// Sends n bytes completely; false when the connection ended.
inline bool write_all(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
        if (k <= 0)
            return false;
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

// Receives n bytes completely; false when the connection ended.
inline bool read_all(int fd, std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        ssize_t k = ::recv(fd, p, n, 0);
        if (k <= 0)
            return false;
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

// A connected pair of blocking TCP sockets on loopback (with TCP_NODELAY when asked): the
// client's end, the accepted one in *accepted.
inline int loopback_pair(int* accepted, bool nodelay) {
    int l = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(l, 1);
    socklen_t len = sizeof a;
    ::getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
    int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    if (nodelay)
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a);
    *accepted = ::accept4(l, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(l);
    if (nodelay)
        ::setsockopt(*accepted, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return client;
}

// The process's context switches and CPU time (all threads) so far: each switch is a thread
// that went to sleep or was put aside, the cost that separates an exchange from the pair's.
// Involuntary switches (a thread put aside for another) are counted apart: on a busy machine
// they are the scheduler's, not the exchange's.
struct Usage {
    double switches, preempted, cpu_us;
};
inline Usage usage() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    auto us = [](const timeval& t) { return t.tv_sec * 1e6 + t.tv_usec; };
    return {static_cast<double>(u.ru_nvcsw), static_cast<double>(u.ru_nivcsw),
            us(u.ru_utime) + us(u.ru_stime)};
}

// Reports the switches and the CPU time of every thread per iteration beside the time.
struct SwitchCounter {
    benchmark::State& state;
    Usage start = usage();
    ~SwitchCounter() {
        Usage end = usage();
        state.counters["switches"] =
            benchmark::Counter(end.switches - start.switches, benchmark::Counter::kAvgIterations);
        state.counters["preempted"] =
            benchmark::Counter(end.preempted - start.preempted, benchmark::Counter::kAvgIterations);
        state.counters["cpu_us"] =
            benchmark::Counter(end.cpu_us - start.cpu_us, benchmark::Counter::kAvgIterations);
    }
};

// The shared machine is noisy: each exchange runs as several short repetitions, and beside
// their mean and median the least of them shows what the path costs with nothing in its way.
inline double least(const std::vector<double>& v) {
    double m = v.empty() ? 0 : v[0];
    for (double x : v)
        m = x < m ? x : m;
    return m;
}
inline void noisy_machine(benchmark::internal::Benchmark* b) {
    b->UseRealTime()->MinTime(0.2)->Repetitions(5)->ReportAggregatesOnly()->ComputeStatistics(
        "min", least);
}

} // namespace shub_bench
