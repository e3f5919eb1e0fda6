// HTTP and FTP transfers for the logic: the request's texts arrive piece by piece in setting
// messages (3910 to 3921), then one operation message (3922, 3930, 3932 to 3937), a call of
// the logic, runs the transfer; headers, data, verbose output and errors stream back to the
// logic as nested calls, data to send comes from the logic or from a terminal file, and the
// operation's reply ends the logic's call.  Every setting is consumed by the next operation.
#pragma once

#include <cstddef>
#include <cstdint>

struct InetRequest;

// True when the message was one of the area's requests (3910 to 3922, 3927, 3930, 3932 to
// 3937), which it then served.
bool ServeInetMessage(uint8_t* message);

// The transfer's operations (its record's onVerbose, onHeader, onBody, onUpload, onError).
int InetOnVerbose(void* handle, int kind, char* data, std::size_t size, InetRequest* request);
std::size_t InetOnHeader(char* data, std::size_t size, std::size_t count, InetRequest* request);
std::size_t InetOnBody(char* data, std::size_t size, std::size_t count, InetRequest* request);
std::size_t InetOnUpload(char* buffer, std::size_t size, std::size_t count, InetRequest* request);
void InetOnError(InetRequest* request, int code, int check, const char* url);
