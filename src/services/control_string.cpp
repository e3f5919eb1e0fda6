// The control-string interpreter.  One pass from left to right over the string, with a
// position that jumps and searches move; searches are plain text searches forward, without
// regard to nesting, as the strings written for it expect.
#include "services/control_string.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

constexpr int kStackSize = 36;
constexpr int kVariables = 32;
constexpr int kLabels = 10;
// Backward jumps allowed in one expansion: far more than any loop a print command needs, and a
// bound on a string that would loop for ever.
constexpr long kJumpLimit = 65536;

std::mutex g_lock;
std::int32_t g_variables[kVariables];

struct Value {
    std::int32_t number = 0;
    const char* text = nullptr; // a text parameter's reference
};

struct Stop {}; // the expansion stops with result 0

class Expander {
  public:
    Expander(char* out, std::size_t size, const char* control, const ControlParam* params,
             int count)
        : out_(out), room_(size - 1), s_(control), params_(params), count_(count) {}

    int run();

  private:
    void put(char c) {
        if (n_ < room_)
            out_[n_++] = c;
    }
    void push(Value v) {
        if (depth_ == kStackSize)
            throw Stop{};
        stack_[depth_++] = v;
    }
    void push(std::int32_t v) { push(Value{v, nullptr}); }
    Value pop(bool* had = nullptr) {
        if (had)
            *had = depth_ > 0;
        return depth_ > 0 ? stack_[--depth_] : Value{};
    }
    std::int32_t pop_number() { return pop().number; }
    Value top() const { return depth_ > 0 ? stack_[depth_ - 1] : Value{}; }

    // Continues after the next "%" + c at or after the position; stops when there is none.
    void skip_past(char c) {
        for (const char* p = s_ + at_; (p = std::strchr(p, '%')) != nullptr; ++p) {
            if (p[1] == c) {
                at_ = static_cast<std::size_t>(p - s_) + 2;
                return;
            }
            if (p[1] == '\0')
                break;
        }
        throw Stop{};
    }
    int variable_of_letter(char c) {
        if (c < 'a' || c > 'z')
            throw Stop{};
        return c - 'a';
    }
    static int variable_of_number(std::int32_t v) {
        if (v < 0 || v >= kVariables)
            throw Stop{};
        return v;
    }
    int label_of(char c) {
        if (c < '0' || c > '9')
            throw Stop{};
        return c - '0';
    }
    void jump(int label);
    std::uint32_t number_until(char close, int base);
    void conversion(std::size_t begin);

    char* out_;
    std::size_t room_;
    std::size_t n_ = 0;
    const char* s_;
    std::size_t at_ = 0;
    const ControlParam* params_;
    int count_;
    Value stack_[kStackSize];
    int depth_ = 0;
    std::size_t labels_[kLabels] = {};
    bool known_[kLabels] = {};
    bool increment_ = false;
    long jumps_ = 0;
};

void Expander::jump(int label) {
    if (!known_[label]) {
        for (const char* p = s_ + at_; (p = std::strchr(p, '%')) != nullptr; ++p) {
            if (p[1] == '0' + label) {
                labels_[label] = static_cast<std::size_t>(p - s_) + 2;
                known_[label] = true;
                break;
            }
            if (p[1] == '\0')
                break;
        }
        if (!known_[label])
            throw Stop{};
    }
    if (labels_[label] <= at_ && ++jumps_ > kJumpLimit)
        throw Stop{};
    at_ = labels_[label];
}

// Reads the digits after an opening bracket up to `close` (or the end of the string).
std::uint32_t Expander::number_until(char close, int base) {
    std::uint32_t v = 0;
    for (char c; (c = s_[at_]) != '\0'; ++at_) {
        if (c == close) {
            ++at_;
            break;
        }
        if (base == 10) {
            v = v * 10 + static_cast<std::uint32_t>(static_cast<unsigned char>(c) - '0');
        } else if (c >= '0' && c <= '9') {
            v = v * 16 + static_cast<std::uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            v = v * 16 + static_cast<std::uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            v = v * 16 + static_cast<std::uint32_t>(c - 'A' + 10);
        }
    }
    return v;
}

// A printf conversion whose flags start at `begin` and end with the first d, o, x, X, s or c.
// Flags, width and precision are taken from it and bounded by the room left; other
// characters (length modifiers) are passed over.
void Expander::conversion(std::size_t begin) {
    const char* spec = s_ + begin;
    std::size_t len = std::strcspn(spec, "doxXsc");
    if (spec[len] == '\0') {
        at_ = begin + len; // no conversion: the text ends here
        return;
    }
    at_ = begin + len + 1;
    char conv = spec[len];
    char format[32];
    std::size_t f = 0;
    format[f++] = '%';
    std::size_t i = 0;
    for (; i < len && std::strchr("-+ #0", spec[i]); ++i)
        if (!std::memchr(format + 1, spec[i], f - 1))
            format[f++] = spec[i];
    std::size_t left = room_ - n_;
    auto number = [&](std::size_t& k) {
        std::size_t v = 0;
        for (; k < len && spec[k] >= '0' && spec[k] <= '9'; ++k)
            v = v > left ? v : v * 10 + static_cast<std::size_t>(spec[k] - '0');
        return v > left ? left : v;
    };
    std::size_t width = number(i);
    bool has_precision = i < len && spec[i] == '.';
    std::size_t precision = 0;
    if (has_precision) {
        ++i;
        precision = number(i);
    }
    if (width > 0)
        f += static_cast<std::size_t>(std::snprintf(format + f, sizeof format - f, "%zu", width));
    if (has_precision)
        f += static_cast<std::size_t>(
            std::snprintf(format + f, sizeof format - f, ".%zu", precision));
    format[f++] = conv;
    format[f] = '\0';

    bool had = false;
    Value v = pop(&had);
    if (!had)
        return;
    int written = 0;
    char* dest = out_ + n_;
    std::size_t size = left + 1;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    if (conv == 's') {
        if (!v.text)
            return;
        written = std::snprintf(dest, size, format, v.text);
    } else if (conv == 'd' || conv == 'c') {
        written = std::snprintf(dest, size, format, v.text ? 0 : v.number);
    } else {
        written = std::snprintf(dest, size, format, v.text ? 0u : static_cast<unsigned>(v.number));
    }
#pragma GCC diagnostic pop
    if (written > 0)
        n_ += static_cast<std::size_t>(written) < left ? static_cast<std::size_t>(written) : left;
}

int Expander::run() {
    for (;;) {
        char c = s_[at_];
        if (c == '\0')
            break;
        ++at_;
        if (c != '%') {
            put(c);
            continue;
        }
        char e = s_[at_];
        if (e == '\0' || e == 'R')
            break;
        ++at_;
        // The character after some escapes; the end of the string is not stepped over.
        auto next = [&]() -> char {
            char x = s_[at_];
            if (x != '\0')
                ++at_;
            return x;
        };
        switch (e) {
        case '%':
            put('%');
            break;
        case 'p': {
            int k = next() - '0';
            Value v;
            if (k >= 0 && k < count_ && params_) {
                const ControlParam& p = params_[k];
                v = p.kind == CONTROL_PARAM_TEXT ? Value{0, p.text} : Value{p.value, nullptr};
            }
            if (increment_ && (k == 0 || k == 1))
                v = Value{static_cast<std::int32_t>(static_cast<std::uint32_t>(v.number) + 1u),
                          nullptr};
            push(v);
            break;
        }
        case 'i':
            increment_ = true;
            break;
        case '\'':
            push(static_cast<unsigned char>(next()));
            next(); // the closing quote, unread
            break;
        case '{':
            push(static_cast<std::int32_t>(number_until('}', 10)));
            break;
        case '[':
            push(static_cast<std::int32_t>(number_until(']', 16)));
            break;
        case '+':
        case '-':
        case '*':
        case '/':
        case 'm':
        case '&':
        case '^':
        case '|':
        case '=':
        case '<':
        case '>':
        case 'A':
        case 'O': {
            std::int32_t b = pop_number();
            std::int32_t a = pop_number();
            std::uint32_t ua = static_cast<std::uint32_t>(a), ub = static_cast<std::uint32_t>(b);
            std::int32_t r = 0;
            switch (e) {
            case '+':
                r = static_cast<std::int32_t>(ua + ub);
                break;
            case '-':
                r = static_cast<std::int32_t>(ua - ub);
                break;
            case '*':
                r = static_cast<std::int32_t>(ua * ub);
                break;
            case '/':
            case 'm':
                if (a == 0 || b == 0)
                    r = a;
                else if (b == -1)
                    r = e == '/' ? static_cast<std::int32_t>(0u - ua) : 0;
                else
                    r = e == '/' ? a / b : a % b;
                break;
            case '&':
                r = a & b;
                break;
            case '^':
                r = a ^ b;
                break;
            case '|':
                r = a | b;
                break;
            case '=':
                r = a == b;
                break;
            case '<':
                r = a < b;
                break;
            case '>':
                r = a > b;
                break;
            case 'A':
                r = a != 0 && b != 0;
                break;
            case 'O':
                r = a != 0 || b != 0;
                break;
            }
            push(r);
            break;
        }
        case '!':
            push(pop_number() == 0 ? 1 : 0);
            break;
        case '~':
            push(~pop_number());
            break;
        case 'u':
            push(top());
            break;
        case '@':
            pop();
            break;
        case 'c': {
            bool had = false;
            Value v = pop(&had);
            if (had)
                put(static_cast<char>(v.number));
            break;
        }
        case 'v':
            g_variables[variable_of_letter(next())] = pop_number();
            break;
        case 'V':
            g_variables[variable_of_letter(next())] = top().number;
            break;
        case 'g':
            push(g_variables[variable_of_letter(next())]);
            break;
        case 'T': {
            int k = variable_of_number(pop_number());
            g_variables[k] = pop_number();
            break;
        }
        case 't': {
            int k = variable_of_number(pop_number());
            push(g_variables[k]);
            break;
        }
        case '(': {
            std::int32_t times = static_cast<std::int32_t>(number_until(')', 10));
            if (times == 0)
                times = pop_number();
            char fill = static_cast<char>(pop_number());
            for (std::int32_t k = 0; k < times && n_ < room_; ++k)
                put(fill);
            break;
        }
        case '?':
            if (pop_number() == 0)
                skip_past('e');
            break;
        case 'e':
            skip_past(';');
            break;
        case ';':
        case 'n':
            break;
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
            labels_[e - '0'] = at_;
            known_[e - '0'] = true;
            break;
        case 'J':
            jump(label_of(next()));
            break;
        case 'N':
        case 'Z': {
            int label = label_of(next());
            std::int32_t v = pop_number();
            if ((e == 'N') == (v != 0))
                jump(label);
            break;
        }
        case ':':
            conversion(at_);
            break;
        default:
            conversion(at_ - 1);
            break;
        }
    }
    out_[n_] = '\0';
    return static_cast<int>(n_);
}

} // namespace

extern "C" int RunControlString(char* output, size_t outputSize, const char* control,
                                const ControlParam* params, int count) noexcept {
    if (!output || outputSize == 0)
        return 0;
    output[0] = '\0';
    if (!control)
        return 0;
    try {
        std::lock_guard<std::mutex> hold(g_lock);
        try {
            return Expander(output, outputSize, control, params, count).run();
        } catch (const Stop&) {
            output[0] = '\0';
            return 0;
        }
    } catch (...) {
        return 0; // the lock could not be taken
    }
}
