// Fuzz target of the mailer's command-line reader: the input is read as a command line, and
// its first line, put through the mailer's own quoting as the value of "-s", must read back as
// it was given (less its trailing blanks).
#include "basekit/mazovia.h"
#include "mailer/mailer_options.h"
#include "testing/fuzz_env.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    mailer::MailerOptions options;
    const int form = mailer::ParseMailerOptions(text.c_str(), options);
    ZF_CHECK(form >= -1 && form <= 1);
    if (form == 1)
        ZF_CHECK(mailer::SingleFilePath(text.c_str()).size() <= text.size());

    const std::string value = text.substr(0, text.find_first_of(std::string("\n\0", 2)));
    const bool option_like = value.size() == 2 && value[0] == '-';
    const char* argv[] = {"mailer", "-s", value.c_str(), "-a", "x"};
    const std::string line = mailer::MailerCommandLine(5, argv);
    mailer::MailerOptions back;
    std::string want = value;
    while (want.size() > 1 && (want.back() == ' ' || want.back() == '\t'))
        want.pop_back();
    if (!option_like && ExMazCharLen(want.c_str()) <= mailer::kValueMax) {
        ZF_CHECK(mailer::ParseMailerOptions(line.c_str(), back) == 0);
        ZF_CHECK(back.subject == want);
        ZF_CHECK(back.attachment == "x");
    }
    return 0;
}
