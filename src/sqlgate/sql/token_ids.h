// Named ids of the token-table rows the parser looks for (row n has id n + 1).  token_ids_test
// checks every name against the table's own text.
#pragma once

#include <stdint.h>

namespace tok {

constexpr int32_t LPAREN = 11, RPAREN = 12, STAR = 13, PLUS = 14, COMMA = 15, MINUS = 16,
                  SLASH = 17, SEMICOLON = 18, EQUAL = 22, MARKER = 25, LBRACE = 28, CONCAT = 29,
                  RBRACE = 30, DOLLAR = 31;
constexpr int32_t CASE = 32, WHEN = 33, THEN = 34, ELSE = 35, END = 36;
constexpr int32_t ALL = 40, AS = 43, ASC = 44, BOTH = 50, BY = 51, CAST = 52;
constexpr int32_t STRING_TYPE = 53, INTEGER_TYPE = 54, REAL_TYPE = 55, DATE_TYPE = 56,
                  TIME_TYPE = 57, TREE_REF_TYPE = 58, BLOBRAW_TYPE = 59, BLOBIMAGE_TYPE = 60,
                  SYS_MEMO_TYPE = 61, IDADD_TYPE = 262, IDPUT_TYPE = 263, IDTIME_TYPE = 264;
constexpr int32_t CEIL = 62, CHAR_LENGTH = 64, CURRENT_DATE = 74, CURRENT_TIME = 75, DAY = 76,
                  DESC = 78, DISTINCT = 79, ESCAPE = 80, EXCEPT = 81, EXTRACT = 84, FLOOR = 86,
                  FOR = 87, FROM = 88, GROUP = 91, GROUPBY = 92, HAVING = 93, HOUR = 94, IN = 95,
                  INTERSECT = 100, LEADING = 104, LOWER = 110, MINUTE = 116, MONTH = 118,
                  ORDER = 126, ORDERBY = 127, POSITION = 131, ROUND = 135, SECOND = 138,
                  SELECT = 139, SIN = 141, SUBSTR = 146, SUBSTRING = 147, TO_DATE = 153,
                  TO_TIME = 157, TRAILING = 158, TRIM = 159, UNION = 163, UPPER = 166,
                  WHERE = 171, YEAR = 172;

// The scalar-function escape's vocabulary (ids 173 to 236).
constexpr int32_t FN_CONVERT = 173, FN_SQL_CHAR = 174, FN_SQL_VARCHAR = 175, FN_SQL_INTEGER = 176,
                  FN_SQL_DOUBLE = 177, FN_SQL_TYPE_DATE = 178, FN_SQL_TYPE_TIME = 179,
                  FN_CHAR_LENGTH = 183, FN_CHARACTER_LENGTH = 184, FN_OCTET_LENGTH = 185,
                  FN_CONCAT = 186, FN_LEFT = 189, FN_LENGTH = 191, FN_LOCATE = 192,
                  FN_LTRIM = 193, FN_RTRIM = 194, FN_SUBSTRING = 195, FN_UCASE = 196,
                  FN_LCASE = 197, FN_POSITION = 198, FN_CURDATE = 202, FN_CURRENT_DATE = 203,
                  FN_CURTIME = 204, FN_CURRENT_TIME = 205, FN_EXTRACT = 206, FN_DAYOFMONTH = 207,
                  FN_MONTH = 208, FN_YEAR = 209, FN_HOUR = 210, FN_MINUTE = 211, FN_SECOND = 212,
                  FN_CEILING = 218, FN_FLOOR = 223, FN_ROUND = 231, FN_SIN = 233;
constexpr int32_t FIRST_SCALAR = 173, LAST_SCALAR = 236;

// Soft keywords (the soft id of a plain word).
constexpr int32_t SOFT_CALL = 237, SOFT_FN = 238, SOFT_TS = 239, SOFT_D = 240, SOFT_T = 241,
                  SOFT_OJ = 242, SOFT_TOP = 243, SOFT_PERCENT = 244, SOFT_WITH = 245,
                  SOFT_TIES = 246, SOFT_OFFSET = 247, SOFT_ROW = 248, SOFT_ROWS = 249,
                  SOFT_FETCH = 250, SOFT_FIRST = 251, SOFT_NEXT = 252, SOFT_ONLY = 253,
                  SOFT_ROW_NUMBER = 254, SOFT_OVER = 255;

} // namespace tok
