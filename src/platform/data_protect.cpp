// Per-user data protection over AES-256-GCM; see data_protect.h.
#include "platform/data_protect.h"

#include "platform/last_error.h"
#include "platform/user_dirs.h"

#include <errno.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace zplat {

namespace {

constexpr size_t kKeyBytes = 32;

struct Key {
    unsigned char bytes[kKeyBytes];
    ~Key() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

bool read_all(int fd, unsigned char* out, size_t n) {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = read(fd, out + got, n - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

// Reads the key file: ours, private, exactly the key's length.
bool load_key(const std::string& path, Key& key) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        set_last_error_from_errno(errno);
        return false;
    }
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
              (st.st_mode & 077) == 0 && st.st_size == static_cast<off_t>(kKeyBytes);
    if (!ok)
        set_last_error(kErrorAccessDenied);
    else if (!read_all(fd, key.bytes, kKeyBytes)) {
        set_last_error(kErrorReadFault);
        ok = false;
    }
    close(fd);
    return ok;
}

// Makes a new key file; when another process made one first, that one is read.
bool create_key(const std::string& path, Key& key) {
    if (RAND_bytes(key.bytes, kKeyBytes) != 1) {
        set_last_error(kErrorGenFailure);
        return false;
    }
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            return load_key(path, key);
        set_last_error_from_errno(errno);
        return false;
    }
    size_t put = 0;
    while (put < kKeyBytes) {
        const ssize_t w = write(fd, key.bytes + put, kKeyBytes - put);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            set_last_error_from_errno(w < 0 ? errno : ENOSPC);
            close(fd);
            unlink(path.c_str());
            return false;
        }
        put += static_cast<size_t>(w);
    }
    const bool ok = fsync(fd) == 0;
    close(fd);
    if (!ok) {
        unlink(path.c_str());
        set_last_error(kErrorWriteFault);
    }
    return ok;
}

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

} // namespace

std::string data_protect_key_path() {
    std::string dir;
    if (!user_data_dir(dir, PathForm::native))
        return {};
    return dir + "/" + kDataProtectDir + "/" + kDataProtectKeyFile;
}

bool protect_data(const std::string& plain, std::string& sealed) {
    sealed.clear();
    const std::string path = data_protect_key_path();
    if (path.empty())
        return false;
    // The system's folder of the user's data; the key file itself is checked for privacy.
    const std::string folder = path.substr(0, path.rfind('/'));
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        set_last_error_from_errno(errno);
        return false;
    }
    Key key;
    if (access(path.c_str(), F_OK) == 0 ? !load_key(path, key) : !create_key(path, key))
        return false;
    std::string out(kDataProtectNonceBytes + plain.size() + kDataProtectTagBytes, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    Ctx ctx(EVP_CIPHER_CTX_new());
    int n = 0, tail = 0;
    if (RAND_bytes(bytes, kDataProtectNonceBytes) != 1 || !ctx ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes, bytes) != 1 ||
        EVP_EncryptUpdate(ctx.get(), bytes + kDataProtectNonceBytes, &n,
                          reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), bytes + kDataProtectNonceBytes + n, &tail) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kDataProtectTagBytes,
                            bytes + kDataProtectNonceBytes + plain.size()) != 1) {
        set_last_error(kErrorGenFailure);
        return false;
    }
    sealed.swap(out);
    return true;
}

bool unprotect_data(const std::string& sealed, std::string& plain) {
    plain.clear();
    if (sealed.size() < kDataProtectNonceBytes + kDataProtectTagBytes) {
        set_last_error(kErrorInvalidData);
        return false;
    }
    const std::string path = data_protect_key_path();
    Key key;
    if (path.empty() || !load_key(path, key))
        return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(sealed.data());
    const size_t length = sealed.size() - kDataProtectNonceBytes - kDataProtectTagBytes;
    std::string out(length, '\0');
    unsigned char tag[kDataProtectTagBytes];
    std::copy(bytes + kDataProtectNonceBytes + length, bytes + sealed.size(), tag);
    Ctx ctx(EVP_CIPHER_CTX_new());
    int n = 0, tail = 0;
    const bool ok =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes, bytes) == 1 &&
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n,
                          bytes + kDataProtectNonceBytes, static_cast<int>(length)) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kDataProtectTagBytes, tag) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n,
                            &tail) == 1;
    if (!ok) {
        OPENSSL_cleanse(out.data(), out.size());
        set_last_error(kErrorInvalidData);
        return false;
    }
    plain.swap(out);
    return true;
}

} // namespace zplat
