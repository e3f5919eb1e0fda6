// SELECT blocks, the select list and the optimizer hints.
#include "sqlgate/sql/select.h"

#include "basekit/chartab.h"
#include "basekit/format.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/driver_frame.h"
#include "sqlgate/sql/clauses.h"
#include "sqlgate/sql/expressions.h"
#include "sqlgate/sql/from_clause.h"
#include "sqlgate/sql/names.h"
#include "sqlgate/sql/parse_helpers.h"
#include "sqlgate/sql/token_ids.h"

#include <string.h>

using namespace sqlparse;

namespace {

constexpr const char* kSource = "sqlgate/sql/select";
constexpr int32_t kMaxHidden = 26;

bool is_soft(const SqlToken& t, int32_t soft) { return t.id == TOKEN_IDENT && t.soft_id == soft; }

bool is_set_operator(int32_t id) {
    return id == tok::UNION || id == tok::EXCEPT || id == tok::INTERSECT;
}

char upper(char ch) { return static_cast<char>(ToUpperTab[static_cast<unsigned char>(ch)]); }

bool equal_folded(const char* a, int32_t la, const char* b, int32_t lb) {
    if (la != lb)
        return false;
    for (int32_t i = 0; i < la; ++i)
        if (upper(a[i]) != upper(b[i]))
            return false;
    return true;
}

// Posts the diagnostic CheckTokenUsage gives a token that may not follow an item, else
// "Spodziewana klauzula from"; -1.
__attribute__((noinline)) int32_t refuse_after_item(TranslatorContext* c) {
    if (PostedEnd(c))
        return -1;
    const SqlTokenRow* row = nullptr;
    if (CheckTokenUsage(c, c->token.id, 1, &row) != 0)
        return -1;
    ReportKey(c, "TA_ERR_SQL_EXPECTED_ITEM", "from");
    return -1;
}

void free_items(SelectItem* item) {
    while (item != nullptr) {
        SelectItem* next = item->next;
        OdbcHeapFree(item);
        item = next;
    }
}

// --- hints --------------------------------------------------------------------------------

bool hint_blank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }

bool name_start(char ch) {
    const auto u = static_cast<unsigned char>(ch);
    return ((u | 0x20) >= 'a' && (u | 0x20) <= 'z') || ch == '_' || u >= 128;
}

bool name_char(char ch) { return name_start(ch) || (ch >= '0' && ch <= '9'); }

struct HintScan {
    TranslatorContext* c;
    const char* p;
    const char* end;
    bool check;
};

void skip(HintScan& s) {
    while (s.p < s.end && hint_blank(*s.p))
        ++s.p;
}

int32_t piece(HintScan& s, const char* text, int32_t length) {
    return s.check ? 0 : EmitToken(s.c, TOKEN_COMMENT, text, length, 0);
}

// A marker where a name or the "," after a name belongs.
int32_t marker_misplaced(HintScan& s) {
    if (s.p >= s.end)
        return 0;
    if (*s.p == '?') {
        ReportKey(s.c, "TA_ERR_BAD_CNTX_ODBC_PARAM");
        return -1;
    }
    if (*s.p == ':') {
        ReportKey(s.c, "TA_ERR_BAD_CNTX_ZORVA_PARAM2");
        return -1;
    }
    return 0;
}

int32_t punctuation(HintScan& s, char ch, bool after_name) {
    skip(s);
    if (after_name && marker_misplaced(s) != 0)
        return -1;
    if (s.p >= s.end || *s.p != ch)
        return 1;
    if (piece(s, s.p, 1) != 0)
        return -1;
    ++s.p;
    return 0;
}

int32_t hint_name(HintScan& s) {
    skip(s);
    if (marker_misplaced(s) != 0)
        return -1;
    if (s.p >= s.end || !name_start(*s.p))
        return 1;
    const char* first = s.p;
    while (s.p < s.end && name_char(*s.p))
        ++s.p;
    return piece(s, first, static_cast<int32_t>(s.p - first));
}

int32_t hint_value(HintScan& s) {
    skip(s);
    if (s.p >= s.end)
        return 1;
    if (*s.p == '?') {
        if (!s.check && EmitToken(s.c, tok::MARKER, "?", 1, 0) != 0)
            return -1;
        ++s.p;
        return 0;
    }
    if (*s.p == ':') {
        if ((s.c->flags & TRANSLATE_NAMED_MARKERS) == 0) {
            ReportKey(s.c, "TA_ERR_BAD_CNTX_ZORVA_PARAM2");
            return -1;
        }
        if (s.end - s.p < 3 || s.p[1] != '_' || s.p[2] < 'a' || s.p[2] > 'z')
            return 1;
        if (!s.check && EmitToken(s.c, TOKEN_NAMED_MARKER, s.p, 3, 0) != 0)
            return -1;
        s.p += 3;
        return 0;
    }
    if (*s.p != '\'')
        return 1;
    const char* q = s.p + 1;
    for (;;) {
        if (q >= s.end || (q + 1 < s.end && q[0] == '*' && q[1] == '/'))
            return 1;
        if (*q == '\'') {
            if (q + 1 < s.end && q[1] == '\'') {
                q += 2;
                continue;
            }
            break;
        }
        ++q;
    }
    if (!s.check && EmitToken(s.c, TOKEN_STRING, s.p, static_cast<int32_t>(q + 1 - s.p), 0) != 0)
        return -1;
    s.p = q + 1;
    return 0;
}

// Runs the steps of an argument form in order; the first that is not 0 decides.
template <typename... Steps> int32_t in_order(Steps... steps) {
    int32_t r = 0;
    ((r == 0 ? (r = steps(), 0) : 0), ...);
    return r;
}

int32_t run_form(TranslatorContext* c, const char** cursor, const char* end, int32_t check,
                 int32_t (*form)(HintScan&)) {
    HintScan s{c, *cursor, end, check != 0};
    const int32_t r = form(s);
    if (r == 0 && !check)
        *cursor = s.p;
    return r;
}

int32_t form_mask_filter(HintScan& s) {
    int32_t r = in_order([&] { return punctuation(s, '(', false); }, [&] { return hint_name(s); },
                         [&] { return punctuation(s, ',', true); }, [&] { return hint_value(s); });
    while (r == 0) {
        skip(s);
        if (s.p < s.end && *s.p == ')')
            return punctuation(s, ')', false);
        r = in_order([&] { return punctuation(s, ',', false); }, [&] { return hint_value(s); });
    }
    return r;
}

int32_t form_index(HintScan& s) {
    return in_order([&] { return punctuation(s, '(', false); }, [&] { return hint_name(s); },
                    [&] { return punctuation(s, ',', true); }, [&] { return hint_name(s); },
                    [&] { return punctuation(s, ')', true); });
}

int32_t form_avoid_index(HintScan& s) {
    return in_order([&] { return punctuation(s, '(', false); }, [&] { return hint_name(s); },
                    [&] { return punctuation(s, ')', true); });
}

typedef int32_t (*HintArgs)(TranslatorContext*, const char**, const char*, int32_t);

struct Hint {
    const char* name;
    HintArgs arguments;
    bool blank_after;
};

// Tried from the last row to the first.
const Hint kHints[] = {
    {"MASK_FILTER", HintArgsMaskFilter, false},
    {"INDEX", HintArgsIndex, false},
    {"AVOID_INDEX", HintArgsAvoidIndex, false},
    {"SKIP_LOCKED", HintArgsNone, true},
    {"LOCK_EXCLUSIVE_REC", HintArgsNone, true},
    {"AVOID_TOP_NEW_TABLE", HintArgsNone, true},
    {"CHANGE_FIRST_JOIN", HintArgsNone, true},
    {"EMPTY_TAB_OUT_OF_TRANSACTION", HintArgsNone, true},
};

const Hint* match_hint(const char* p, const char* end) {
    for (int i = static_cast<int>(sizeof kHints / sizeof kHints[0]) - 1; i >= 0; --i) {
        const Hint& h = kHints[i];
        const auto n = static_cast<int32_t>(strlen(h.name));
        if (end - p <= n + 1)
            continue;
        bool same = true;
        for (int32_t k = 0; k < n && same; ++k)
            same = upper(p[k]) == h.name[k];
        const char after = p[n];
        if (same && (hint_blank(after) || after == '*' || after == '('))
            return &h;
    }
    return nullptr;
}

// --- the select list ----------------------------------------------------------------------

__attribute__((noinline)) int32_t row_number_sort_item(TranslatorContext* c, SelectNode* node, bool collecting) {
    const SqlToken t = c->token;
    if (collecting || node == nullptr)
        return EmitToken(c, TOKEN_RAW_TEXT, t.start, t.length, 0);
    SelectItem* item = nullptr;
    if (t.id == TOKEN_NUMBER) {
        FindSelectItemByNumber(node->items, node->result_columns, t.start, t.length, &item);
        if (item == nullptr) {
            char text[32];
            TokenTextForMessage(&t, text);
            ReportKey(c, "TA_TXT_SQL_ORDER_BY_12", text);
            return -1;
        }
        return EmitCurrent(c, 0);
    }
    if (t.id == TOKEN_IDENT) {
        if (FindSelectItemByName(node->items, t.start, t.length, &item) != 0) {
            ReportKey(c, "TA_TXT_SQL_ORDER_BY_9");
            return -1;
        }
    }
    if (item == nullptr) {
        char text[32];
        TokenTextForMessage(&t, text);
        ReportKey(c, "TA_TXT_SQL_ORDER_BY_12", text);
        return -1;
    }
    if (item->index < 0)
        return EmitToken(c, TOKEN_RAW_TEXT, t.start, t.length, 0);
    char text[16];
    zsnprintf(text, sizeof text, "%d", item->index + 1);
    return EmitToken(c, TOKEN_NUMBER, text, static_cast<int32_t>(strlen(text)), 0);
}

// ROW_NUMBER() OVER (ORDER BY ...) at row_number; its ")" is current on success.
__attribute__((noinline)) int32_t translate_row_number(TranslatorContext* c, SelectNode* node, bool collecting) {
    if (EmitWord(c, tok::SOFT_ROW_NUMBER, 0) != 0 ||
        RequireNext(c, tok::LPAREN, "row_number", "()") != 0 || EmitCurrent(c, 0) != 0 ||
        RequireNext(c, tok::RPAREN, "row_number", ")") != 0 || EmitCurrent(c, 0) != 0)
        return -1;
    NextToken(c);
    if (!is_soft(c->token, tok::SOFT_OVER))
        return Fail(c, "TA_ERR_IN_P1_EXPECTED_P2", "row_number", "over");
    if (EmitWord(c, tok::SOFT_OVER, 0) != 0 ||
        RequireNext(c, tok::LPAREN, "row_number() over", "(") != 0 || EmitCurrent(c, 0) != 0)
        return -1;
    NextToken(c);
    if (c->token.id == tok::ORDER) {
        NextToken(c);
        if (c->token.id != tok::BY)
            return Fail(c, "TA_ERR_IN_P1_EXPECTED_P2", "row_number() over", "order by");
    } else if (c->token.id != tok::ORDERBY) {
        return Fail(c, "TA_ERR_IN_P1_EXPECTED_P2", "row_number() over", "order by");
    }
    if (EmitWord(c, tok::ORDER, 0) != 0)
        return -1;
    for (;;) {
        NextToken(c);
        if (row_number_sort_item(c, node, collecting) != 0)
            return -1;
        NextToken(c);
        if (c->token.id == tok::ASC || c->token.id == tok::DESC) {
            if (EmitCurrent(c, 0) != 0)
                return -1;
            NextToken(c);
        }
        if (c->token.id == tok::RPAREN)
            return EmitCurrent(c, 0);
        if (c->token.id != tok::COMMA)
            return Fail(c, "TA_ERR_IN_P1_EXPECTED_P2", "row_number() over", ")");
        if (EmitCurrent(c, 0) != 0)
            return -1;
    }
}

// TOP n [PERCENT] [WITH TIES] at top; the token after it is current on success.  The describe
// script has no TOP.
__attribute__((noinline)) int32_t translate_top(TranslatorContext* c) {
    c->clause = CLAUSE_TOP;
    c->context_flags |= CONTEXT_MARKERS_ALLOWED;
    if (c->mode == 1)
        c->context_flags |= CONTEXT_SUPPRESS_OUTPUT;
    if (EmitWord(c, tok::SOFT_TOP, 0) != 0)
        return -1;
    NextToken(c);
    const int32_t id = c->token.id;
    if (id != TOKEN_NUMBER && id != tok::MARKER && id != TOKEN_NAMED_MARKER)
        return Fail(c, "TA_ERR_IN_P1_EXPECTED_ARGUMENT", "top");
    if (EmitCurrent(c, 0) != 0)
        return -1;
    NextToken(c);
    if (is_soft(c->token, tok::SOFT_PERCENT)) {
        if (EmitWord(c, tok::SOFT_PERCENT, 0) != 0)
            return -1;
        NextToken(c);
    }
    if (is_soft(c->token, tok::SOFT_WITH)) {
        if (EmitWord(c, tok::SOFT_WITH, 0) != 0)
            return -1;
        NextToken(c);
        if (!is_soft(c->token, tok::SOFT_TIES))
            return Fail(c, "TA_ERR_IN_P1_EXPECTED_P2", "top with", "ties");
        if (EmitWord(c, tok::SOFT_TIES, 0) != 0)
            return -1;
        NextToken(c);
    }
    return 0;
}

// The hidden sort columns at FROM of an output pass.
__attribute__((noinline)) int32_t add_hidden_columns(TranslatorContext* c, SelectNode* node, bool distinct) {
    const SqlToken kept = c->token;
    int32_t hidden = 0;
    for (OrderItem* e = node->order_items; e != nullptr; e = e->next) {
        const bool expression = e->kind == 2;
        if (c->depth > 1) {
            ReportKey(c, expression ? "TA_TXT_SQL_ORDER_BY_1" : "TA_TXT_SQL_ORDER_BY_2");
            return -1;
        }
        if (distinct) {
            ReportKey(c, expression ? "TA_TXT_SQL_ORDER_BY_3" : "TA_TXT_SQL_ORDER_BY_4");
            return -1;
        }
        if (e->same_as != -1)
            continue;
        if (EmitToken(c, tok::COMMA, ",", 1, 0) != 0)
            return -1;
        if (expression) {
            c->token = e->start;
            if (TranslateExpression(c, 0) < 0)
                return -1;
        } else if (EmitToken(c, TOKEN_IDENT, e->start.start, e->start.length, 1) != 0) {
            return -1;
        }
        if (hidden == kMaxHidden) {
            ReportKey(c, "TA_TXT_SQL_ORDER_BY_5");
            return -1;
        }
        char name[9];
        zsnprintf(name, sizeof name, "F000000%c", 'A' + hidden);
        if (EmitToken(c, TOKEN_RAW_TEXT, name, 8, 0) != 0)
            return -1;
        e->hidden_index = hidden++;
        // The hidden column joins the node's items once, on the first pass that writes it.
        SelectItem** tail = &node->items;
        bool present = false;
        for (; *tail != nullptr; tail = &(*tail)->next)
            present = present || ((*tail)->alias_length == 8 && memcmp((*tail)->alias, name, 8) == 0);
        if (!present) {
            SelectItem* item = nullptr;
            if (SelectItemCreate(c, &item, nullptr, 0, nullptr, 0, name, 8,
                                 static_cast<int16_t>(e->position), 0) != 0)
                return -1;
            *tail = item;
        }
    }
    c->token = kept;
    return 0;
}

// Completes the collected items: "*" expanded, the table of an unqualified column found, the
// result-column indexes given.  The number of result columns, or -1.
__attribute__((noinline)) int32_t complete_items(TranslatorContext* c, SelectNode* node) {
    SelectItem* old = node->items;
    node->items = nullptr;
    SelectItem** tail = &node->items;
    int32_t count = 0;
    while (old != nullptr) {
        SelectItem* item = old;
        old = old->next;
        item->next = nullptr;
        SelectItem* add = item;
        if (item->column_length == 1 && item->column[0] == '*') {
            SelectItem* first = nullptr;
            const int32_t r =
                item->qualifier_length == 0
                    ? ExpandStarAll(c, &first)
                    : ExpandStarTable(c, &first, item->qualifier, item->qualifier_length);
            OdbcHeapFree(item);
            if (r != 0) {
                free_items(old);
                return -1;
            }
            add = first;
            for (SelectItem* e = first; e != nullptr; e = e->next)
                ++count;
        } else if (item->column_length > 0 && item->qualifier_length == 0) {
            const char* qualifier = nullptr;
            int32_t qualifier_length = 0;
            SelectItem* rebuilt = nullptr;
            if (FindColumnTable(c, item->column, item->column_length, &qualifier,
                                &qualifier_length) != 0 ||
                SelectItemCreate(c, &rebuilt, qualifier, qualifier_length, item->column,
                                 item->column_length, item->alias, item->alias_length,
                                 static_cast<int16_t>(count), item->mark) != 0) {
                OdbcHeapFree(item);
                free_items(old);
                return -1;
            }
            OdbcHeapFree(item);
            add = rebuilt;
            ++count;
        } else {
            item->index = static_cast<int16_t>(count++);
        }
        *tail = add;
        while (*tail != nullptr)
            tail = &(*tail)->next;
    }
    return count;
}

// The analysis pre-pass of a block at SELECT: collects the select list and the tables, then
// completes the items.  The token position and the marker count are put back.
__attribute__((noinline)) int32_t collect_block(TranslatorContext* c, SelectNode* node) {
    const SqlToken kept = c->token;
    const int16_t markers = c->odbc_markers;
    if (TranslateSelectList(c, &node->items) != 0 || TranslateFromClause(c, 1) != 0)
        return -1;
    for (int32_t i = 0; i < node->table_count; ++i) {
        const int32_t r = CheckTableColumn(c, &node->tables[i], "REFERENCE", 9);
        if (r == 2)
            ReportInternal(c, __LINE__);
        if (r != 0)
            return -1;
    }
    const int32_t count = complete_items(c, node);
    if (count < 0)
        return -1;
    node->result_columns = count;
    c->token = kept;
    c->odbc_markers = markers;
    return 0;
}

// The block's node: the next of the list on a later pass, a new one (collected at once) on the
// analysis pass.  0 or -1.
__attribute__((noinline)) int32_t block_node(TranslatorContext* c, SelectLevel* level) {
    if (*c->node_tail != nullptr) {
        level->node = *c->node_tail;
        c->node_tail = &level->node->next;
        return 0;
    }
    if (c->mode != 0) {
        // A generating pass meets a SELECT the analysis did not.
        ReportInternal(c, __LINE__);
        return -1;
    }
    auto* node = static_cast<SelectNode*>(OdbcHeapCalloc(1, sizeof(SelectNode)));
    if (node == nullptr) {
        PostDiagByHandle(c->handle, 35, 0, nullptr, __LINE__, kSource);
        return -1;
    }
    *c->node_tail = node;
    c->node_tail = &node->next;
    level->node = node;
    return collect_block(c, node);
}

} // namespace

SelectNode* CurrentSelectNode(const TranslatorContext* c) noexcept {
    return c->levels != nullptr ? c->levels->node : nullptr;
}

int32_t HintArgsMaskFilter(TranslatorContext* c, const char** cursor, const char* end,
                           int32_t check) noexcept {
    return run_form(c, cursor, end, check, form_mask_filter);
}

int32_t HintArgsIndex(TranslatorContext* c, const char** cursor, const char* end,
                      int32_t check) noexcept {
    return run_form(c, cursor, end, check, form_index);
}

int32_t HintArgsAvoidIndex(TranslatorContext* c, const char** cursor, const char* end,
                           int32_t check) noexcept {
    return run_form(c, cursor, end, check, form_avoid_index);
}

int32_t HintArgsNone(TranslatorContext*, const char**, const char*, int32_t) noexcept { return 0; }

int32_t TranslateHints(TranslatorContext* c, const char* start, const char* end) noexcept {
    const ContextFlags flags = c->context_flags;
    c->context_flags |= CONTEXT_MARKERS_ALLOWED;
    auto done = [&](int32_t result) {
        c->context_flags = flags;
        return result;
    };
    if (end - start <= 4)
        return done(0);
    const char* p = start + 2;
    while (p < end && hint_blank(*p))
        ++p;
    if (p >= end || *p != '+')
        return done(0);
    ++p;
    bool written = false, blank = false;
    for (;;) {
        while (p < end && hint_blank(*p))
            ++p;
        const Hint* hint = match_hint(p, end);
        if (hint == nullptr)
            break;
        const char* args = p + strlen(hint->name);
        const int32_t form = hint->arguments(c, &args, end, 1);
        if (form < 0)
            return done(-1);
        if (form == 1)
            break;
        if (!written && EmitToken(c, TOKEN_COMMENT, "/*+", 3, 0) != 0)
            return done(-1);
        if (written && blank && EmitToken(c, TOKEN_COMMENT, " ", 1, 0) != 0)
            return done(-1);
        if (EmitToken(c, TOKEN_COMMENT, hint->name, static_cast<int32_t>(strlen(hint->name)), 0) !=
            0)
            return done(-1);
        written = true;
        blank = hint->blank_after;
        p += strlen(hint->name);
        if (hint->arguments(c, &p, end, 0) != 0)
            return done(-1);
    }
    if (written && EmitToken(c, TOKEN_COMMENT, "*/", 2, 0) != 0)
        return done(-1);
    return done(0);
}

int32_t CheckAlias(TranslatorContext* c, const char* text, int32_t length) noexcept {
    bool good = length > 0;
    if (good && (text[0] == '"' || text[0] == '\'')) {
        good = length >= 2 && text[length - 1] == text[0];
    } else if (good) {
        good = name_start(text[0]);
        for (int32_t i = 1; i < length && good; ++i)
            good = name_char(text[i]);
    }
    if (good)
        return 0;
    ReportKey(c, "TA_ERR_BAD_SQL_ALIAS");
    return -1;
}

int32_t SelectItemAdd(TranslatorContext* c, SelectItem*** tail, const char* source,
                      int32_t source_length, const char* alias, int32_t alias_length,
                      int16_t index, int16_t mark) noexcept {
    QualifiedName q{};
    if (source != nullptr && source_length > 0 &&
        SplitQualifiedName(source, source_length, &q) != 0) {
        ReportInternal(c, __LINE__);
        return -1;
    }
    SelectItem* item = nullptr;
    if (SelectItemCreate(c, &item, q.qualifier, q.qualifier_length, q.name, q.name_length, alias,
                         alias_length, index, mark) != 0)
        return -1;
    **tail = item;
    *tail = &item->next;
    return 0;
}

int32_t FindSelectItemByName(SelectItem* items, const char* text, int32_t length,
                             SelectItem** out) noexcept {
    *out = nullptr;
    QualifiedName q{};
    if (SplitQualifiedName(text, length, &q) != 0)
        return 0;
    if (q.qualifier != nullptr) {
        for (SelectItem* i = items; i != nullptr; i = i->next) {
            if (equal_folded(i->qualifier, i->qualifier_length, q.qualifier, q.qualifier_length) &&
                equal_folded(i->column, i->column_length, q.name, q.name_length)) {
                *out = i;
                return 0;
            }
        }
        return 0;
    }
    SelectItem* found = nullptr;
    for (SelectItem* i = items; i != nullptr; i = i->next) {
        const char* alias = i->alias;
        int32_t n = i->alias_length;
        if (n >= 2 && alias[0] == '"' && alias[n - 1] == '"') {
            ++alias;
            n -= 2;
        }
        if (n > 0 && equal_folded(alias, n, q.name, q.name_length)) {
            if (found != nullptr)
                return 1;
            found = i;
        }
    }
    if (found == nullptr) {
        for (SelectItem* i = items; i != nullptr; i = i->next) {
            if (!equal_folded(i->column, i->column_length, q.name, q.name_length))
                continue;
            if (found == nullptr) {
                found = i;
            } else if (!equal_folded(found->qualifier, found->qualifier_length, i->qualifier,
                                     i->qualifier_length)) {
                return 1;
            }
        }
    }
    *out = found;
    return 0;
}

void FindSelectItemByNumber(SelectItem* items, int32_t count, const char* digits, int32_t length,
                            SelectItem** out) noexcept {
    *out = nullptr;
    if (length <= 0 || length > 9)
        return;
    int32_t value = 0;
    for (int32_t i = 0; i < length; ++i) {
        if (digits[i] < '0' || digits[i] > '9')
            return;
        value = value * 10 + (digits[i] - '0');
    }
    if (value < 1 || value > count)
        return;
    SelectItem* item = items;
    for (int32_t i = 1; i < value && item != nullptr; ++i)
        item = item->next;
    *out = item;
}

int32_t TranslateSelectList(TranslatorContext* c, SelectItem** tail) noexcept {
    const bool collect = tail != nullptr;
    const ContextFlags flags = c->context_flags;
    auto done = [&](int32_t result) {
        c->context_flags = flags;
        return result;
    };
    if (collect)
        c->context_flags |= CONTEXT_SUPPRESS_OUTPUT | CONTEXT_COLLECT_LIST;
    const bool collecting = (c->context_flags & CONTEXT_COLLECT_LIST) != 0;
    const ContextFlags list_flags = c->context_flags;
    if (c->token.id != tok::SELECT) {
        ReportInternal(c, __LINE__);
        return done(-1);
    }
    if (EmitCurrent(c, 0) != 0)
        return done(-1);
    c->clause = CLAUSE_SELECT;
    SelectNode* node = CurrentSelectNode(c);
    SelectItem** items = tail;

    ScanRawToken(c);
    if (c->token.id == TOKEN_COMMENT) {
        if (c->mode != 1 &&
            TranslateHints(c, c->token.start, c->token.start + c->token.length) != 0)
            return done(-1);
        NextToken(c);
    } else if (c->token.id == TOKEN_IDENT) {
        ScanQualifiedName(c);
    }
    bool distinct = false;
    if (c->token.id == tok::ALL || c->token.id == tok::DISTINCT) {
        distinct = c->token.id == tok::DISTINCT;
        if (distinct && EmitCurrent(c, 0) != 0)
            return done(-1);
        NextToken(c);
    }
    if (is_soft(c->token, tok::SOFT_TOP)) {
        if (translate_top(c) != 0)
            return done(-1);
        c->clause = CLAUSE_SELECT;
        c->context_flags = list_flags;
    }
    if (c->token.id == TOKEN_END || c->token.id == tok::ALL || c->token.id == tok::DISTINCT)
        return done(Fail(c, "TA_ERR_SQL_EXPECTED_ITEM", "from"));

    if (c->token.id == tok::STAR) {
        if (EmitToken(c, TOKEN_RAW_TEXT, "*", 1, 0) != 0)
            return done(-1);
        if (collect) {
            SelectItem* item = nullptr;
            if (SelectItemCreate(c, &item, nullptr, 0, "*", 1, nullptr, 0, -1, 1) != 0)
                return done(-1);
            *items = item;
            items = &item->next;
        }
        NextToken(c);
        if (c->token.id != tok::FROM)
            return done(refuse_after_item(c));
    } else {
        for (int16_t index = 0;; ++index) {
            const SqlToken first = c->token;
            const char* source = nullptr;
            int32_t source_length = 0;
            if (first.id == tok::AS) {
                ReportKey(c, "TA_TXT_SQL_AS_BRAK_LEWEGO");
                return done(-1);
            }
            if (first.id == TOKEN_QUALIFIED_STAR) {
                if (EmitCurrent(c, 0) != 0)
                    return done(-1);
                source = first.start;
                source_length = first.length;
                NextToken(c);
                if (c->token.id != tok::COMMA && c->token.id != tok::FROM)
                    return done(refuse_after_item(c));
            } else if (is_soft(first, tok::SOFT_ROW_NUMBER)) {
                if (translate_row_number(c, node, collecting) != 0)
                    return done(-1);
                NextToken(c);
            } else if (first.id == TOKEN_IDENT) {
                if (EmitCurrent(c, 1) != 0)
                    return done(-1);
                NextToken(c);
                const int32_t id = c->token.id;
                if (id == tok::COMMA || id == tok::FROM || id == tok::AS || id == TOKEN_IDENT ||
                    id == TOKEN_STRING) {
                    source = first.start;
                    source_length = first.length;
                } else if (TranslateExpression(c, 0) < 0) {
                    return done(-1);
                }
            } else {
                const int32_t r = TranslateExpression(c, 0);
                if (r < 0)
                    return done(-1);
                // An item that is nothing at all: the list is empty here.
                if ((r & EXPR_EMITTED) == 0)
                    return done(Fail(c, "TA_ERR_SQL_EXPECTED_ITEM", "from"));
            }
            // The alias.
            const SqlToken* alias = nullptr;
            SqlToken alias_token{};
            if (first.id != TOKEN_QUALIFIED_STAR) {
                if (c->token.id == tok::AS) {
                    NextToken(c);
                    if (c->token.id != TOKEN_IDENT && c->token.id != TOKEN_STRING)
                        return done(Fail(c, "TA_TXT_SQL_AS_BRAK_PRAWEGO"));
                }
                if (c->token.id == TOKEN_IDENT || c->token.id == TOKEN_STRING) {
                    alias_token = c->token;
                    alias = &alias_token;
                    if (EmitToken(c, TOKEN_RAW_TEXT, alias->start, alias->length, 0) != 0 ||
                        CheckAlias(c, alias->start, alias->length) != 0)
                        return done(-1);
                    NextToken(c);
                }
            }
            if (collect &&
                SelectItemAdd(c, &items, source, source_length, alias ? alias->start : nullptr,
                              alias ? alias->length : 0, index, 0) != 0)
                return done(-1);
            if (c->token.id == TOKEN_END)
                return done(Fail(c, "TA_ERR_SQL_EXPECTED_ITEM", "from"));
            if (c->token.id == tok::FROM)
                break;
            if (c->token.id != tok::COMMA)
                return done(refuse_after_item(c));
            if (EmitCurrent(c, 0) != 0)
                return done(-1);
            NextToken(c);
            if (c->token.id == tok::FROM || c->token.id == TOKEN_END)
                return done(Fail(c, "TA_ERR_SQL_EXPECTED_ITEM", "from"));
        }
    }
    if (!collect && !collecting && node != nullptr && node->order_items != nullptr &&
        add_hidden_columns(c, node, distinct) != 0)
        return done(-1);
    return done(0);
}

int32_t TranslateSelectBlock(TranslatorContext* c) noexcept {
    bool seen = false;
    while (c->token.id != tok::SELECT) {
        const int32_t id = c->token.id;
        if (id == TOKEN_END) {
            if (PostedEnd(c))
                return -1;
            if (seen)
                return 0;
            ReportExpectedSelect(c);
            return -1;
        }
        if (id == TOKEN_IDENT || id == TOKEN_QUALIFIED_STAR || id == tok::RPAREN ||
            id == tok::FROM || id == tok::GROUP || id == tok::GROUPBY || id == tok::HAVING ||
            id == tok::ORDER || id == tok::ORDERBY || id == tok::WHERE) {
            ReportExpectedSelect(c);
            return -1;
        }
        if (id == tok::LPAREN) {
            const int32_t r = TranslateExpression(c, 0);
            if (r < 0)
                return -1;
            seen = seen || (r & EXPR_HAS_SUBQUERY) != 0;
            if (c->token.id == tok::RPAREN) {
                if (seen)
                    return 0;
                ReportExpectedSelect(c);
                return -1;
            }
            continue;
        }
        if (id == tok::SEMICOLON) {
            if (seen)
                return 0;
            ReportExpectedSelect(c);
            return -1;
        }
        if (EmitCurrent(c, 1) != 0)
            return -1;
        NextToken(c);
    }

    SelectLevel level{c->levels, nullptr};
    c->levels = &level;
    ++c->depth;
    auto done = [&](int32_t result) {
        c->levels = level.outer;
        --c->depth;
        return result;
    };
    if ((c->context_flags & CONTEXT_COLLECT_LIST) == 0 && block_node(c, &level) != 0)
        return done(-1);
    if (TranslateSelectList(c, nullptr) != 0 || TranslateFromClause(c, 0) != 0)
        return done(-1);
    auto at_end = [&] { return PostedEnd(c) || c->token.id == TOKEN_END ||
                               c->token.id == tok::SEMICOLON || c->token.id == tok::RPAREN ||
                               is_set_operator(c->token.id); };
    if (PostedEnd(c))
        return done(-1);
    if ((c->mode == 1 || !at_end()) && TranslateWhereClause(c) != 0)
        return done(-1);
    if (!at_end() && TranslateGroupByClause(c) != 0)
        return done(-1);
    if (!at_end() && TranslateHavingClause(c) != 0)
        return done(-1);
    if (!at_end() && TranslateOrderByClause(c) != 0)
        return done(-1);
    return done(PostedEnd(c) ? -1 : 0);
}

int32_t TranslateSetQuery(TranslatorContext* c) noexcept {
    const int32_t clause = c->clause;
    int32_t r = TranslateSelectBlock(c);
    while (r == 0 && is_set_operator(c->token.id))
        r = TranslateSelectBlock(c);
    c->clause = clause;
    return r;
}
