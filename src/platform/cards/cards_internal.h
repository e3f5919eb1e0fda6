// Shared inside the card stand-in: the loaded modules, the tokens and their containers.
#pragma once

#include "platform/cards/card_service.h"

#include <p11-kit/pkcs11.h>

#include <mutex>
#include <string>
#include <vector>

namespace zplat::cards {

// One lock for the whole stand-in: module use counts, handle tables, stores.
std::recursive_mutex& service_lock();

// A use of the modules; false (last error set) when none can be loaded and initialised.
bool modules_acquire();
void modules_release();

struct Container {
    std::vector<unsigned char> id;
    std::vector<unsigned char> cert_der;
    std::string uri; // the key's object URI
    DWORD kind = kAtKeyExchange;
    CK_OBJECT_HANDLE public_key = 0;
};

struct Token {
    CK_FUNCTION_LIST* module = nullptr;
    CK_SLOT_ID slot = 0;
    std::string reader; // the slot's description
    std::string label;
    std::string uri;
    bool protected_path = false;
};

// The initialised tokens of the loaded modules (a use must be held).
bool list_tokens(std::vector<Token>& out);
// The containers of a token, read through a session without login.
bool list_containers(const Token& token, CK_SESSION_HANDLE session, std::vector<Container>& out);
// Opens a read-only session; false with the mapped last error.
bool open_session(const Token& token, CK_SESSION_HANDLE& session);
// Records the system's error for a PKCS#11 failure (logged by name when unmapped).
void fail_ckr(const char* call, CK_RV rv);
// Percent-decodes the value of attribute `name` of a PKCS#11 URI.
bool uri_attribute(const std::string& uri, const char* name, std::string& value);

// The store's certificates with their key-provider information for "MY".
HCERTSTORE open_my_store();
// The folder stores: certificates and CRLs of zorva/certstore/<name>/.
HCERTSTORE open_folder_store(const std::string& name);
// Every CRL of the store folders, as DER.
void all_folder_crls(std::vector<std::vector<unsigned char>>& out);
// The certificates of a store, as DER.
void store_certificates(HCERTSTORE store, std::vector<std::vector<unsigned char>>& out);

std::u16string utf8_to_u16(const std::string& s);
std::string u16_to_utf8(const std::u16string& s);

} // namespace zplat::cards
