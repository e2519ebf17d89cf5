// Decimal numbers of file headers, read under the "C" locale of this call
// only: the process's locale is the caller's, and other threads may be
// formatting numbers with it at this very moment, so it is never switched.
#include "image/decimal_parse.h"

#include <locale.h>
#include <stdlib.h>

namespace qv {
namespace {

// The "C" locale as an object of its own, made once (thread-safe) and kept
// for the life of the process. The C library hands out a built-in object for
// it, so there is nothing to free.
locale_t CLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// White space as the "C" locale has it, whatever the process's locale says.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

bool ParseDecimalLine(const char* text, float* value) {
    const locale_t c = CLocale();
    if (text == nullptr || value == nullptr || c == static_cast<locale_t>(nullptr)) return false;
    char* end = nullptr;
    // Leading blanks are skipped here; a value out of float range becomes
    // infinity or zero, as a formatted scan would give it.
    const float number = strtof_l(text, &end, c);
    if (end == text) return false;
    while (IsBlank(*end)) ++end;
    if (*end != '\0') return false;
    *value = number;
    return true;
}

}  // namespace qv
