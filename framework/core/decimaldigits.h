#pragma once
// The significant decimal digits of a finite number, as printf's exponent
// form gives them (correctly rounded): value = 0.d1d2...dn * 10^(exp10 + 1)
// with the sign apart. Internal to the core library.

#include <QByteArray>

#include <cstdio>
#include <cstdlib>

struct TDecimalDigits {
    bool negative = false;
    QByteArray digits;  // '0'..'9', exactly the requested count
    int exp10 = 0;      // the exponent of the first digit
};

inline TDecimalDigits DecimalDigits(long double value, int significant)
{
    char buf[80];
    std::snprintf(buf, sizeof buf, "%.*Le", significant - 1, value);
    TDecimalDigits out;
    const char *p = buf;
    out.negative = *p == '-';
    if (out.negative)
        ++p;
    for (; *p && *p != 'e'; ++p)
        if (*p != '.')
            out.digits += *p;
    out.exp10 = *p == 'e' ? std::atoi(p + 1) : 0;
    return out;
}
