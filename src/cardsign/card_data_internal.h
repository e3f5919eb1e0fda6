// Inside cardsign: the card signing routine and the key location, shared by the card data,
// the document signing and the card-data handles.
#pragma once

#include "cardsign/binding_internal.h"

#include <string>

namespace cardsign {

// Signs with the key of a card certificate: 0, or -1 after a report or the user's cancel.
// Digest NULL: MD5 of the data; "SHA1" or "SHA": the data is the 20-byte SHA-1 value.  The
// signature text ("clvs") in *out when out is given.
int card_sign(cs::PCCERT_CONTEXT cert, CLCntx* ctx, const void* data, int length, char** out,
              const Handler& h, const char* digest, const char* pin);

// "%.4d" of the provider name's byte count + 1, the provider name, the container name.
std::string key_location(const std::string& provider, const std::string& container);

// The SHA-1 fingerprint text of a certificate ("" when it cannot be read).
std::string fingerprint(cs::PCCERT_CONTEXT cert);

// A UTF-8 text as UTF-16.
std::u16string u16_of_utf8(const std::string& s);

// Reports a failed key-provider call as a failed call; the user's cancel stays silent.
int crypt_failed(const Handler& h, const char* call, int line);

} // namespace cardsign
