// The configuration compiler.  A parse owns all its state; nothing in a configuration text can
// end or crash the calling process: every fault sets the error flag and reading goes on.
#include "schemakit/cfg_keywords.h"

#include "basekit/chartab.h"
#include "basekit/file_layer.h"
#include "basekit/heap.h"
#include "schemakit/sk_alloc.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

constexpr int kReadBlock = 30000;
constexpr std::size_t kLineStep = 200;
constexpr std::size_t kTextStep = 100;
constexpr int kMaxNames = 200;
constexpr int kNameBuf = 388;
constexpr int32_t kNoMemory = -5;

const CfgKeyWord kDirectives[] = {
    {"#include", CFG_INCLUDE, 0, 0, 0},
    {"define", CFG_DEFINE, 0, 0, 0},
    {"enum", CFG_ENUM, 0, 0, 0},
};

bool blank(unsigned char c) { return (CharTypeTab[c] & 0x01) != 0; }
bool name_char(unsigned char c) { return (CharTypeTab[c] & (0x02 | 0x04 | 0x08 | 0x80)) != 0; }
bool name_start(unsigned char c) { return (CharTypeTab[c] & (0x04 | 0x08 | 0x80)) != 0; }
bool digit(unsigned char c) { return c >= '0' && c <= '9'; }

struct Entry {
    const CfgKeyWord* row;
    char* text;
    float value;
};

struct Name {
    char* name;
    float value;
};

class Parser {
  public:
    Parser(const char* file, CfgKeyWordFunc func, void* user)
        : file_(file), func_(func), user_(user) {}
    ~Parser() {
        for (int i = 0; i < entry_count_; ++i)
            Afree(entries_ ? entries_[i].text : nullptr);
        for (int i = 0; i < name_count_; ++i)
            Afree(names_[i].name);
        Afree(entries_);
        Afree(names_);
        Afree(block_);
        Afree(line_);
    }

    bool allocate(const CfgKeyWord* table, int32_t rows) {
        const int n = rows + 3;
        entries_ =
            static_cast<Entry*>(schemakit::mem_calloc(static_cast<uint64_t>(n), sizeof(Entry)));
        names_ = static_cast<Name*>(schemakit::mem_calloc(kMaxNames, sizeof(Name)));
        block_ = static_cast<char*>(schemakit::mem_alloc(kReadBlock));
        line_ = static_cast<char*>(schemakit::mem_alloc(kLineStep));
        if (!entries_ || !names_ || !block_ || !line_)
            return false;
        line_cap_ = kLineStep;
        for (int32_t i = 0; i < rows; ++i)
            entries_[entry_count_++].row = &table[i];
        for (const CfgKeyWord& d : kDirectives)
            entries_[entry_count_++].row = &d;
        std::sort(entries_, entries_ + entry_count_, [](const Entry& a, const Entry& b) {
            return compare(a.row->name, std::strlen(a.row->name), b.row->name) < 0;
        });
        return true;
    }

    void run(int fd) {
        fd_ = fd;
        while (next_line())
            handle_line();
    }

    void set_error() { error_ = true; }
    bool error() const { return error_; }

  private:
    // ---- lines ---------------------------------------------------------------------------

    bool fill() {
        if (eof_)
            return false;
        const int n = _Read(fd_, block_, kReadBlock);
        if (n <= 0) {
            if (n < 0)
                set_error();
            eof_ = true;
            return false;
        }
        block_len_ = n;
        block_at_ = 0;
        return true;
    }

    // The next line, with its "\n", into line_; false at the end of the text.
    bool next_line() {
        len_ = 0;
        for (;;) {
            if (block_at_ >= block_len_ && !fill())
                break;
            const char* start = block_ + block_at_;
            const auto avail = static_cast<std::size_t>(block_len_ - block_at_);
            const char* nl = static_cast<const char*>(std::memchr(start, '\n', avail));
            const std::size_t take = nl ? static_cast<std::size_t>(nl - start) + 1 : avail;
            if (len_ + take + 1 > line_cap_) {
                const std::size_t cap = ((len_ + take + 1) / kLineStep + 1) * kLineStep;
                auto* grown = static_cast<char*>(schemakit::mem_realloc(line_, cap));
                if (!grown) {
                    set_error();
                    eof_ = true;
                    return false;
                }
                line_ = grown;
                line_cap_ = cap;
            }
            std::memcpy(line_ + len_, start, take);
            len_ += take;
            block_at_ += static_cast<int>(take);
            if (nl)
                break;
        }
        if (len_ == 0)
            return false;
        line_[len_] = '\0';
        ++line_no_;
        return true;
    }

    unsigned char at(std::size_t i) const {
        return i < len_ ? static_cast<unsigned char>(line_[i]) : 0;
    }

    std::size_t skip_blanks(std::size_t i) const {
        while (i < len_ && blank(at(i)))
            ++i;
        return i;
    }

    // ---- keywords ------------------------------------------------------------------------

    // Compares a counted word (it may hold any byte) with a name, ASCII case ignored, in the
    // order AsciiStrICmp sorts the names.
    static int compare(const char* word, std::size_t n, const char* name) {
        const std::size_t len = std::strlen(name);
        for (std::size_t k = 0; k < n && k < len; ++k) {
            const int a = ToLowerTab[static_cast<unsigned char>(word[k]) & 0x7F] |
                          (static_cast<unsigned char>(word[k]) & 0x80);
            const int b = ToLowerTab[static_cast<unsigned char>(name[k]) & 0x7F] |
                          (static_cast<unsigned char>(name[k]) & 0x80);
            if (a != b)
                return a - b;
        }
        return n < len ? -1 : n > len ? 1 : 0;
    }

    Entry* find(const char* word, std::size_t n) {
        int lo = 0, hi = entry_count_ - 1;
        while (lo <= hi) {
            const int mid = (lo + hi) / 2;
            const int c = compare(word, n, entries_[mid].row->name);
            if (c == 0)
                return &entries_[mid];
            if (c < 0)
                hi = mid - 1;
            else
                lo = mid + 1;
        }
        return nullptr;
    }

    void handle_line() {
        const std::size_t i = skip_blanks(0);
        if (i >= len_ || at(i) == '#')
            return;
        std::size_t j = i;
        while (j < len_ && at(j) != '=' && !blank(at(j)))
            ++j;
        Entry* e = find(line_ + i, j - i);
        if (!e || e->row->type < CFG_INCLUDE || e->row->type > CFG_FLAG) {
            set_error();
            return;
        }
        const CfgKeyWord& row = *e->row;
        const int32_t line = line_no_;
        switch (row.type) {
        case CFG_INCLUDE:
            break; // never reached: every "#" line is a comment
        case CFG_NUMBER:
        case CFG_TARGET: {
            const char* eq = static_cast<const char*>(std::memchr(line_ + j, '=', len_ - j));
            if (!eq)
                return;
            const float v = number(static_cast<std::size_t>(eq - line_) + 1, row.min, row.max);
            if (row.type == CFG_NUMBER) {
                e->value = v;
                report(row.id, line, v, nullptr);
            }
            break;
        }
        case CFG_WORD:
            if (std::memchr(line_ + j, '=', len_ - j)) {
                set_error();
                report(row.id, line, 0, nullptr);
            }
            break;
        case CFG_TEXT:
        case CFG_TEXT2: {
            const char* eq = static_cast<const char*>(std::memchr(line_ + j, '=', len_ - j));
            if (!eq)
                return;
            char* t = text(static_cast<std::size_t>(eq - line_) + 1);
            Afree(e->text);
            e->text = nullptr;
            report(row.id, line_no_, 0, t);
            Afree(t);
            break;
        }
        case CFG_FLAG:
            report(row.id, line, 0, nullptr);
            break;
        case CFG_DEFINE:
            define(j);
            break;
        case CFG_ENUM:
            enumeration();
            break;
        }
    }

    void report(uint32_t id, int32_t line, float value, const char* t) {
        if (func_)
            func_(id, file_, line, value, t, user_);
    }

    // ---- numbers and names ---------------------------------------------------------------

    static bool limits_apply(float min, float max) { return std::trunc(min) <= std::trunc(max); }

    const Name* defined(const char* s, std::size_t n) const {
        for (int k = 0; k < name_count_; ++k)
            if (std::strlen(names_[k].name) == n && std::memcmp(names_[k].name, s, n) == 0)
                return &names_[k];
        return nullptr;
    }

    float number(std::size_t i, float min, float max) {
        i = skip_blanks(i);
        float v = 0;
        if (digit(at(i))) {
            const char* s = line_ + i;
            const char* end = line_ + len_;
            if (at(i) == '0' && (at(i + 1) == 'x' || at(i + 1) == 'X')) {
                unsigned long long h = 0;
                const auto r = std::from_chars(s + 2, end, h, 16);
                if (r.ec != std::errc() || r.ptr == s + 2) {
                    set_error();
                    return min;
                }
                v = static_cast<float>(h);
            } else {
                const auto r = std::from_chars(s, end, v, std::chars_format::general);
                if (r.ec != std::errc()) {
                    set_error();
                    return min;
                }
            }
        } else {
            std::size_t j = i;
            while (j < len_ && name_char(at(j)))
                ++j;
            const Name* n = defined(line_ + i, j - i);
            if (!n) {
                set_error();
                return min;
            }
            v = n->value;
        }
        if (limits_apply(min, max) && (v < min || v > max)) {
            set_error();
            return min;
        }
        return v;
    }

    void add_name(const char* s, std::size_t n, float value) {
        if (defined(s, n) || name_count_ >= kMaxNames) {
            set_error();
            return;
        }
        auto* copy = static_cast<char*>(schemakit::mem_alloc(n + 1));
        if (!copy) {
            set_error();
            return;
        }
        std::memcpy(copy, s, n);
        copy[n] = '\0';
        names_[name_count_++] = {copy, value};
    }

    void define(std::size_t i) {
        i = skip_blanks(i);
        std::size_t j = i;
        while (j < len_ && name_char(at(j)))
            ++j;
        if (j >= len_) {
            set_error();
            return;
        }
        // Without limits (1 above 0), a failed number gives 1.
        const float v = number(j + 1, 1, 0);
        add_name(line_ + i, j - i, v);
    }

    void enumeration() {
        float running = 0;
        while (next_line()) {
            std::size_t i = skip_blanks(0);
            if (at(i) == '}')
                return;
            if (i >= len_ || !name_start(at(i)))
                continue;
            std::size_t j = i;
            while (j < len_ && name_char(at(j)))
                ++j;
            const std::size_t k = skip_blanks(j);
            float v;
            if (at(k) == ',')
                v = running;
            else if (at(k) == '=')
                v = number(k + 1, 1, 0);
            else {
                set_error();
                continue;
            }
            add_name(line_ + i, j - i, v);
            running = v + 1;
        }
        set_error(); // the text ended inside the block
    }

    // ---- text values ---------------------------------------------------------------------

    struct Text {
        char* buf = nullptr;
        std::size_t len = 0, cap = 0;
        bool failed = false;
    };

    void put(Text& t, unsigned char c) {
        if (t.failed)
            return;
        if (t.len + 2 > t.cap) {
            auto* grown = static_cast<char*>(schemakit::mem_realloc(t.buf, t.cap + kTextStep));
            if (!grown) {
                t.failed = true;
                set_error();
                return;
            }
            t.buf = grown;
            t.cap += kTextStep;
        }
        t.buf[t.len++] = static_cast<char>(c);
    }

    // One backslash escape from line_[i] (after the backslash); i moves past it.
    unsigned char escape(std::size_t& i) const {
        const unsigned char c = at(i++);
        switch (c) {
        case '0': {
            unsigned v = 0;
            while (at(i) >= '0' && at(i) <= '7')
                v = v * 8 + (at(i++) - '0');
            return static_cast<unsigned char>(v);
        }
        case 'x':
        case 'X': {
            unsigned v = 0;
            while (CharTypeTab[at(i)] & 0x10 || digit(at(i))) {
                const unsigned char h = at(i++);
                v = v * 16 + (digit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
            }
            return static_cast<unsigned char>(v);
        }
        case 'E':
            return 27;
        case 'a':
            return 7;
        case 'b':
            return 8;
        case 'f':
            return 12;
        case 'n':
            return 10;
        case 'r':
            return 13;
        case 's':
            return ' ';
        case 't':
            return 9;
        case 'v':
            return 11;
        default:
            if (c >= '1' && c <= '9') {
                unsigned v = c - '0';
                while (digit(at(i)))
                    v = (v * 10 + (at(i++) - '0')) % 256;
                return static_cast<unsigned char>(v % 256);
            }
            return c;
        }
    }

    // A string in single quotes from line_[i] (after the quote), each byte less `shift`.
    void quoted(Text& t, std::size_t& i, int shift) {
        while (i < len_ && at(i) != '\'' && at(i) != '\n') {
            unsigned char c = at(i++);
            if (c == '\\' && i < len_)
                c = escape(i);
            put(t, static_cast<unsigned char>(c - shift));
        }
        if (at(i) == '\'') {
            ++i;
        } else {
            set_error();
            i = len_; // the value ends with the line
        }
    }

    char* text(std::size_t i) {
        Text t;
        for (;;) {
            i = skip_blanks(i);
            if (i >= len_)
                break;
            const unsigned char c = at(i);
            if (c == '#' || c == '-')
                break;
            if (c == ',') {
                ++i;
            } else if (c == '\'') {
                ++i;
                quoted(t, i, 0);
            } else if (c == '^') {
                const unsigned char n = at(i + 1);
                if (n == '\'') {
                    i += 2;
                    quoted(t, i, 64);
                } else if (i + 1 >= len_ || n == '\n' || n == '\r') {
                    put(t, '^');
                    break;
                } else if (n == ',') {
                    put(t, '^');
                    i += 2;
                } else {
                    put(t, static_cast<unsigned char>(n - 64));
                    i += 2;
                }
            } else if (c == '\\') {
                if (i + 1 >= len_ || blank(at(i + 1))) {
                    if (!next_line())
                        break; // the value ends with the text
                    i = 0;
                    continue;
                }
                ++i;
                put(t, escape(i));
            } else {
                put(t, c);
                ++i;
            }
            if (t.failed)
                break;
        }
        if (!t.failed)
            put(t, 0);
        if (t.failed && t.buf)
            t.buf[t.len] = '\0'; // what was read; put keeps a byte free behind it
        return t.buf;
    }

    const char* file_;
    CfgKeyWordFunc func_;
    void* user_;
    int fd_ = -1;
    bool error_ = false;
    bool eof_ = false;
    char* block_ = nullptr;
    int block_len_ = 0;
    int block_at_ = 0;
    char* line_ = nullptr;
    std::size_t len_ = 0;
    std::size_t line_cap_ = 0;
    int32_t line_no_ = 0;
    Entry* entries_ = nullptr;
    int entry_count_ = 0;
    Name* names_ = nullptr;
    int name_count_ = 0;
};

} // namespace

int32_t Cfg2BinFHndl(const char* file, int fd, const CfgKeyWord* table, int32_t rows,
                     CfgKeyWordFunc func, void* user) ZORVA_NOEXCEPT {
    if (rows < 0 || (rows > 0 && !table))
        return 1;
    const char* name = file ? file : "";
    Parser p(name, func, user);
    if (!p.allocate(table, rows))
        return kNoMemory;
    int own = -1;
    if (fd == -1) {
        if (!file || strnlen(file, kNameBuf) >= static_cast<std::size_t>(kNameBuf))
            return 1;
        own = _Open(file, _O_RDONLY);
        if (own < 0)
            return 1;
        fd = own;
    }
    p.run(fd);
    if (own >= 0)
        _Close(own);
    return p.error() ? 1 : 0;
}

int32_t Cfg2Bin(const char* file, const CfgKeyWord* table, int32_t rows, CfgKeyWordFunc func,
                void* user) ZORVA_NOEXCEPT {
    return Cfg2BinFHndl(file, -1, table, rows, func, user);
}
