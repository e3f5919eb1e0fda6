// The edit-map text is kept in blocks of 7,000 data bytes, already in UTF-8: each formatted
// line is converted byte by byte as it arrives, an EX_MAZOVIA character of three bytes waiting
// at the end of the last block until it is complete.  The file is touched twice only: read at
// the start for its line ends, appended to by the flush.
#include "schemakit/edit_map.h"

#include "basekit/diag_log.h"
#include "basekit/file_layer.h"
#include "basekit/format.h"
#include "basekit/heap.h"
#include "basekit/mazovia.h"
#include "basekit/unicode.h"
#include "schemakit/sk_alloc.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace {

constexpr const char* kSource = "d/editmap";
constexpr int kBlockData = 7000;
constexpr int kFull = 6999;     // a block is full once its fill passes this
constexpr int kTailRead = 7000; // bytes of an existing file looked at
constexpr int kNoSystemError = 10000;
constexpr uint32_t kDiskFull = 0x01;
constexpr uint32_t kCrLf = 0x02;
constexpr unsigned kFileMode = 0600;
constexpr int kAppendFlags = _O_WRONLY | _O_APPEND | _O_CREAT; // 0x109

struct Block {
    Block* next;
    int32_t used; // finished UTF-8 text
    uint8_t kind; // 0 the block inside the object, 1 an added one
    char data[kBlockData];
};
static_assert(sizeof(Block) == 7016);

struct EditMap {
    Block* first;
    Block* last;
    int32_t fill; // bytes of the last block in use, an unfinished character's included
    int32_t status;
    uint32_t flags;
    char* name; // the handle points here
    Block block;
    char name_text[1];
};
static_assert(offsetof(EditMap, name) == 32 && offsetof(EditMap, block) == 40);

EditMap* object(char** handle) {
    return reinterpret_cast<EditMap*>(reinterpret_cast<char*>(handle) - offsetof(EditMap, name));
}

int error_or_default(int e) { return e ? e : kNoSystemError; }

// The last block full: a new one takes over, with the unfinished character's bytes.  Without
// memory the text is lost: the status says so and the last block starts again.
void add_block(EditMap* m) {
    Block* last = m->last;
    const int pending = m->fill - last->used;
    auto* b = static_cast<Block*>(schemakit::mem_alloc(sizeof(Block)));
    if (!b) {
        SaveToLogFFrm(0, kSource, __LINE__, "%d", static_cast<int>(sizeof(Block)));
        m->status = ENOMEM;
        std::memmove(last->data, last->data + last->used, static_cast<std::size_t>(pending));
        last->used = 0;
        m->fill = pending;
        return;
    }
    b->next = nullptr;
    b->used = 0;
    b->kind = 1;
    std::memcpy(b->data, last->data + last->used, static_cast<std::size_t>(pending));
    last->next = b;
    m->last = b;
    m->fill = pending;
}

// Writes finished text at the used end of the last block.
void put_finished(EditMap* m, const char* bytes, int n) {
    std::memcpy(m->last->data + m->last->used, bytes, static_cast<std::size_t>(n));
    m->last->used += n;
    m->fill = m->last->used;
}

// One complete EX_MAZOVIA character at the used end, replaced by its UTF-8 form.
void convert_character(EditMap* m) {
    Block* last = m->last;
    char raw[4] = {};
    std::memcpy(raw, last->data + last->used, static_cast<std::size_t>(m->fill - last->used));
    const auto unit = static_cast<uint16_t>(ExMaz2Unicode(ExMazGetChar(raw, 0)));
    char utf8[4];
    const int n = UTF16_To_UTF8(utf8, &unit, 1);
    m->fill = last->used;
    if (last->used + n > kFull)
        add_block(m);
    put_finished(m, utf8, n);
}

void put_byte(EditMap* m, unsigned char c) {
    if (m->fill > kFull)
        add_block(m);
    if (c == '\r')
        return;
    if (c < 0x80) {
        // A character cut short would leave bytes in the file that are no UTF-8.
        m->fill = m->last->used;
        if (c == '\n' && (m->flags & kCrLf)) {
            if (m->fill + 1 > kFull)
                add_block(m);
            put_finished(m, "\r\n", 2);
        } else {
            const char b = static_cast<char>(c);
            put_finished(m, &b, 1);
        }
        return;
    }
    Block* last = m->last;
    last->data[m->fill++] = static_cast<char>(c);
    const int have = m->fill - last->used;
    const auto lead = static_cast<unsigned char>(last->data[last->used]);
    if (lead < 252 || have == 3)
        convert_character(m);
}

int take_output(void* user, const char* piece, int len) {
    auto* m = static_cast<EditMap*>(user);
    for (int i = 0; i < len; ++i)
        put_byte(m, static_cast<unsigned char>(piece[i]));
    return len;
}

// The existing file's last bytes choose the line ends; a last line without its end gets one.
void adopt_file(EditMap* m) {
    const int fd = _Open(m->name, _O_BINARY);
    if (fd < 0)
        return;
    int got = 0;
    int8 end = 0;
    if (_LSeek8(fd, &end, 2) != 0) {
        SaveToLogFFrm(0, kSource, __LINE__, "%d %s", errno, m->name);
    } else {
        int8 start = end > kTailRead ? end - kTailRead : 0;
        if (_LSeek8(fd, &start, 0) == 0) {
            const int want = static_cast<int>(end - start);
            while (got < want) {
                const int n = _Read(fd, m->block.data + got, want - got);
                if (n <= 0)
                    break;
                got += n;
            }
        }
    }
    _Close(fd);
    const char* data = m->block.data;
    for (int i = got - 1; i >= 0; --i) {
        if (data[i] == '\n') {
            if (i == 0 || data[i - 1] != '\r')
                m->flags &= ~kCrLf;
            break;
        }
    }
    if (got > 0 && data[got - 1] != '\n')
        put_finished(m, (m->flags & kCrLf) ? "\r\n" : "\n", (m->flags & kCrLf) ? 2 : 1);
}

// An acronym or mask field as a text.
struct Text {
    char b[9];
    explicit Text(const void* field) {
        std::memcpy(b, field, 8);
        b[8] = '\0';
    }
};

template <class... Fields> void line(char** handle, const char* format, const Fields*... fields) {
    if (!handle)
        return;
    func_sprintf(take_output, object(handle), format, Text(fields).b...);
}

} // namespace

char** strEditMapNewFile_Alloc(const void* directory, const char* name,
                               const char* extension) noexcept {
    uint32_t dlen = 0;
    const char* dir = "";
    if (directory) {
        std::memcpy(&dlen, directory, sizeof dlen);
        dir = static_cast<const char*>(directory) + sizeof dlen;
    }
    const std::size_t nlen = name ? std::strlen(name) : 0;
    const std::size_t elen = extension ? std::strlen(extension) : 0;
    const std::size_t size = sizeof(EditMap) + dlen + nlen + elen;
    auto* m = static_cast<EditMap*>(schemakit::mem_alloc(size));
    if (!m) {
        SaveToLogFFrm(0, kSource, __LINE__, "%d", static_cast<int>(size));
        return nullptr;
    }
    m->first = m->last = &m->block;
    m->fill = 0;
    m->status = 0;
    m->flags = kCrLf;
    m->name = m->name_text;
    m->block.next = nullptr;
    m->block.used = 0;
    m->block.kind = 0;
    std::memcpy(m->name_text, dir, dlen);
    std::memcpy(m->name_text + dlen, name ? name : "", nlen);
    std::memcpy(m->name_text + dlen + nlen, extension ? extension : "", elen);
    m->name_text[dlen + nlen + elen] = '\0';
    adopt_file(m);
    return &m->name;
}

void strEditMapNewFile_DelTab(char** handle, const TabAcr* table) noexcept {
    line(handle, "TAB:%s=>\n", table);
}

void strEditMapNewFile_DelFld(char** handle, const TabAcr* table, const FldAcr* field) noexcept {
    line(handle, "FLD:%s.%s=>\n", table, field);
}

void strEditMapNewFile_DelMsk(char** handle, const TabAcr* table,
                              const ZdbFileNameNoZero* mask) noexcept {
    line(handle, "MSK:%s.%s=>\n", table, mask);
}

void strEditMapNewFile_AddTab(char** handle, const TabAcr* table,
                              const ZdbFileNameNoZero* mask) noexcept {
    line(handle, "# dodana tabela %s[%s]\n", table, mask);
}

void strEditMapNewFile_AddFld(char** handle, const TabAcr* table, const FldAcr* field) noexcept {
    line(handle, "# dodane pole %s.%s\n", table, field);
}

void strEditMapNewFile_Flush(char** handle) noexcept {
    if (!handle)
        return;
    EditMap* m = object(handle);
    if (m->status != 0)
        return;
    const int fd = _Open3(m->name, kAppendFlags, kFileMode);
    if (fd < 0) {
        m->status = error_or_default(errno);
        return;
    }
    int8 before = 0;
    if (_LSeek8(fd, &before, 2) != 0) {
        const int e = errno;
        m->status = error_or_default(e);
        SaveToLogFFrm(0, kSource, __LINE__, "%d %d", -1, e);
        _Close(fd);
        return;
    }
    for (const Block* b = m->first; b; b = b->next) {
        if (b->used == 0)
            continue;
        const int n = _Write(fd, b->data, b->used);
        if (n == b->used)
            continue;
        if (n < 0 && errno != ENOSPC) {
            m->status = error_or_default(errno);
        } else {
            m->status = ENOSPC;
            m->flags |= kDiskFull;
        }
        // Half a text would be read back as a map file with its last line cut: the file goes
        // back to what it was.
        _ChSize8(fd, before);
        break;
    }
    _Close(fd);
}

int strEditMapNewFile_GetStatus(char** handle, int* error, int* disk_full) noexcept {
    if (!handle)
        return -1;
    const EditMap* m = object(handle);
    if (error)
        *error = m->status;
    const bool full = (m->flags & kDiskFull) != 0;
    if (disk_full)
        *disk_full = full ? 1 : 0;
    return m->status != 0 || full ? -1 : 0;
}

void strEditMapNewFile_Free(char*** handle) noexcept {
    if (!handle || !*handle)
        return;
    EditMap* m = object(*handle);
    *handle = nullptr;
    for (Block* b = m->block.next; b;) {
        Block* next = b->next;
        Afree(b);
        b = next;
    }
    Afree(m);
}
