// One HTTP or FTP transfer per call over libcurl's easy interface.
//
// The caller fills an InetRequest: the texts of the request (URL and its parameter parts,
// proxy, credentials, certificate files), its switches and numbers, and six operations through
// which the transfer hands over response headers, data, verbose text, progress and errors and
// takes the data to send.  Each call makes its own libcurl handle, sets the options the record
// asks for, performs the transfer and returns the response code (the HTTP status, or the last
// FTP reply code); 0 when it failed, after one call of onError.  Nothing is kept between calls
// and no thread is started; the operations run on the calling thread, inside the call.  The
// caller owns the record and all it points to; the transfer only reads it.
//
// Texts go to libcurl as they are.  Credentials reach libcurl only as CURLOPT_USERPWD and
// CURLOPT_KEYPASSWD; nothing here logs a URL, a header or a password.
#pragma once

#include "platform/api.h"

#include <stddef.h>
#include <stdint.h>

/* Check codes of the FTP download's URL test. */
#define INET_CHECK_URL_IS_DIRECTORY 11374
#define INET_CHECK_URL_WITHOUT_PATH 21374

typedef struct InetRequest InetRequest;

/* (libcurl handle, kind of block, data, size, record) -> ignored. */
typedef int (*InetVerboseFn)(void* handle, int kind, char* data, size_t size, InetRequest* request);
/* (data, size, count, record) -> bytes taken; anything but size * count ends the transfer. */
typedef size_t (*InetHeaderFn)(char* data, size_t size, size_t count, InetRequest* request);
typedef size_t (*InetBodyFn)(char* data, size_t size, size_t count, InetRequest* request);
/* (record, to download, downloaded, to upload, uploaded) -> 0 goes on. */
typedef int (*InetProgressFn)(InetRequest* request, int64_t downloadTotal, int64_t downloaded,
                              int64_t uploadTotal, int64_t uploaded);
/* (record, libcurl result, check code, effective URL or NULL). */
typedef void (*InetErrorFn)(InetRequest* request, int code, int check, const char* url);
/* (buffer, size, count, record) -> bytes placed in the buffer, 0 at the end. */
typedef size_t (*InetUploadFn)(char* buffer, size_t size, size_t count, InetRequest* request);

struct InetRequest {
    InetVerboseFn onVerbose;
    InetHeaderFn onHeader;
    InetBodyFn onBody;
    InetProgressFn onProgress;
    InetErrorFn onError;
    InetUploadFn onUpload;
    const char* url;
    const char* proxy; /* NULL: libcurl's own choice; "": no proxy */
    const char* user;
    const char* pass;
    const char* urlParams;
    const char* urlParams2;
    const char* certPath;
    const char* sslCert;
    const char* sslKey;
    const char* sslPasswd;
    int32_t verbose; /* below 0: no verbose output */
    int32_t timeout;
    int32_t connectTimeout;
    uint8_t isTimeout;
    uint8_t isConnectTimeout;
    int32_t headerCount;
    const char* const* headers;
    uint32_t authType; /* CURLOPT_HTTPAUTH mask */
    uint32_t sslVerifyPeer;
    uint32_t ftpOptsUtf8;
    int32_t dataSize; /* bytes to send (POST, PUT, DELETE, OPTIONS) */
    uint8_t auth;
    uint8_t noProgress;
    uint8_t toFile; /* the caller's; not read here */
    uint8_t isSSLVerifyPeer;
    uint8_t isFtpOptsUtf8;
    uint8_t isSSLCert;
    uint8_t isSSLKey;
    uint8_t isSSLPasswd;
    uint8_t nlst;
    void* userData; /* the caller's; not read here */
};

ZORVA_BEGIN_DECLS

/* curl_global_init(CURL_GLOBAL_ALL); libcurl's result code. */
int InetGlobalInit(void) ZORVA_NOEXCEPT;

int InetHttpGet(const InetRequest* request) ZORVA_NOEXCEPT;
int InetHttpPost(const InetRequest* request) ZORVA_NOEXCEPT;
int InetHttpPut(const InetRequest* request) ZORVA_NOEXCEPT;
/* DELETE and OPTIONS take their whole body (dataSize bytes at most) by one onUpload call and
 * send what it delivered. */
int InetHttpDelete(const InetRequest* request) ZORVA_NOEXCEPT;
int InetHttpOptions(const InetRequest* request) ZORVA_NOEXCEPT;
int InetFtpGet(const InetRequest* request) ZORVA_NOEXCEPT;
/* Uploads until onUpload answers 0; missing directories on the way are created. */
int InetFtpPut(const InetRequest* request) ZORVA_NOEXCEPT;
int InetFtpDir(const InetRequest* request) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
