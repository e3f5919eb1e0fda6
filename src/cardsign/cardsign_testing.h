// Test support of cardsign: a fixture with its own directory, SoftHSM2 and a PKI in it, a
// handler that records reports, and the message boxes shown.
#pragma once

#include "cardsign/binding_testing.h"
#include "cardsign/cardsign.h"

#include "basekit/heap.h"
#include "certkit/signature_text.h"
#include "platform/cards/card_service.h"
#include "platform/cards/cards_testing.h"
#include "platform/message_box.h"
#include "testing/softhsm_token.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace cstest {

struct Reported {
    std::string param;
    std::string acr;
};

struct Recorder {
    std::vector<Reported> list;
    static int handler(void* user, const char* param, const char* acr) {
        static_cast<Recorder*>(user)->list.push_back({param ? param : "", acr ? acr : ""});
        return 0;
    }
    std::vector<std::string> acrs() const {
        std::vector<std::string> v;
        for (const auto& r : list)
            v.push_back(r.acr);
        return v;
    }
};

struct Box {
    std::string text;
    std::string caption;
    unsigned type;
    void* owner;
};

class CardTest : public ::testing::Test {
  protected:
    zt::TempDir tmp;
    zt::SoftHsm hsm{tmp.path()};
    zt::CardPki pki{tmp.path()};
    Recorder rec;
    std::vector<Box> boxes;

    void SetUp() override {
        cardsign::testing_reset_binding();
        zplat::set_message_box_hook(
            [](const zplat::MessageBoxRequest& b, void* user) {
                static_cast<std::vector<Box>*>(user)->push_back(
                    {b.text ? b.text : "", b.caption ? b.caption : "", b.type, b.owner});
                return 1;
            },
            &boxes);
    }
    void TearDown() override {
        zplat::set_message_box_hook(nullptr, nullptr);
        cardsign::testing_reset_binding();
        // Nothing of a test holds the modules past its end.
        EXPECT_EQ(zplat::cards::testing_module_users(), 0);
    }

    // A store folder under the user's data directory.
    std::string store_dir(const std::string& name) {
        std::string d = tmp.path() + "/zorva/certstore/" + name;
        zt::shell(tmp.path(), "mkdir -p '" + d + "'");
        return d;
    }
    // A token with one key pair and its certificate; the certificate's path.
    std::string card(const std::string& label, const std::string& name, const std::string& subject,
                     const std::string& start = "20200101000000Z",
                     const std::string& end = "20991231000000Z", const std::string& id = "01") {
        if (!tokens_.count(label)) {
            hsm.token(label);
            tokens_.insert(label);
        }
        std::string crt = pki.self_signed(name, subject, start, end, false);
        hsm.put(label, pki.key(name), crt, id);
        return crt;
    }
    // The signature bytes of a "clvs" text, reversed into the order openssl reads.
    std::string signature_file(const char* text, const std::string& name) {
        CLCntx* ctx = nullptr;
        CLAllocCntx(nullptr, nullptr, &ctx);
        char* bytes = nullptr;
        int n = 0;
        EXPECT_EQ(CLSignDataText2Buf(ctx, text, &bytes, &n), 0);
        std::string sig(bytes ? bytes : "", static_cast<std::size_t>(n));
        Afree(bytes);
        CLFreeCntx(ctx);
        std::string path = tmp.file(name);
        tmp.write(name, std::string(sig.rbegin(), sig.rend()));
        return path;
    }

  private:
    std::set<std::string> tokens_;
};

} // namespace cstest
