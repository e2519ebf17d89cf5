// Decimal numbers in the text headers of image files (the PFM scale, the HDR
// exposure), read with a decimal point whatever locale the process or the
// calling thread has set, and without touching either.
#pragma once

namespace qv {

// Reads the number that makes up the zero-terminated `text`: optional blanks,
// one number in the C notation of a float (sign, digits with a decimal
// point, exponent; hexadecimal, "inf" and "nan" as well), optional blanks and
// nothing else. False, with `*value` untouched, for anything else: no number,
// a comma for a decimal point, a word after the number.
bool ParseDecimalLine(const char* text, float* value);

}  // namespace qv
