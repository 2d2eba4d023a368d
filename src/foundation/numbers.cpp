#include "foundation/numbers.h"

namespace lq {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Writes the decimal digits of `magnitude` (at least one) into `out`, which must hold them;
// returns their count. Digits come least significant first and are reversed in place.
int32_t write_digits(uint32_t magnitude, char* out) {
    int32_t n = 0;
    do {
        out[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    for (int32_t a = 0, b = n - 1; a < b; ++a, --b) {
        char t = out[a];
        out[a] = out[b];
        out[b] = t;
    }
    return n;
}

int32_t digit_count(uint32_t magnitude) {
    int32_t n = 1;
    while (magnitude >= 10) {
        magnitude /= 10;
        ++n;
    }
    return n;
}

} // namespace

int32_t text_to_int(const char* text) {
    if (text == nullptr) return 0;
    const char* p = text;
    while (*p == ' ')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // Unsigned accumulation: the value wraps in 32 bits without undefined behaviour.
    uint32_t value = 0;
    for (; is_digit(*p); ++p)
        value = value * 10u + static_cast<uint32_t>(*p - '0');
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
}

float text_to_float(const char* text) {
    if (text == nullptr) return 0.0f;
    const char* p = text;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    double sum = 0.0;
    for (; is_digit(*p); ++p)
        sum = sum * 10.0 + (*p - '0');
    if (*p == '.') {
        ++p;
        double divisor = 10.0;
        for (; is_digit(*p); ++p) {
            sum += (*p - '0') / divisor;
            divisor *= 10.0;
        }
    }
    if (*p == 'e' || *p == 'E') {
        int32_t exponent = text_to_int(p + 1);
        // The factor is built one step of ten at a time in 32-bit floats; once it has reached
        // infinity or zero further steps change nothing, so the loop may stop there.
        float factor = 1.0f;
        if (exponent > 0) {
            for (int32_t k = 0; k < exponent && factor <= 3.4e38f; ++k)
                factor *= 10.0f;
        } else {
            for (int64_t k = 0; k < -static_cast<int64_t>(exponent) && factor != 0.0f; ++k) {
                factor /= 10.0f;
            }
        }
        sum *= factor;
    }
    float result = static_cast<float>(sum);
    return negative ? -result : result;
}

int32_t int_to_text(int32_t value, char* buffer, int32_t size) {
    if (buffer == nullptr) return 0;
    bool negative = value < 0;
    uint32_t magnitude =
        negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    int32_t length = digit_count(magnitude) + (negative ? 1 : 0);
    if (length + 1 > size) return 0;
    int32_t n = 0;
    if (negative) buffer[n++] = '-';
    n += write_digits(magnitude, buffer + n);
    buffer[n] = 0;
    return n;
}

int32_t float_to_text(float value, char* buffer, int32_t size, int32_t precision) {
    if (buffer == nullptr || size <= 0) return 0;
    if (precision < 0) precision = 0;
    double scale = 1.0;
    for (int32_t k = 0; k < precision; ++k)
        scale *= 10.0;

    // Both the integer part and the scaled fraction must fit a 32-bit integer; otherwise the
    // value (a not-a-number, an infinity or a huge magnitude) has no fixed-point text.
    double x = value;
    bool fits = x >= -2147483648.0 && x < 2147483648.0;
    int32_t i = 0;
    double scaled = 0.0;
    if (fits) {
        i = static_cast<int32_t>(x);
        scaled = (x - i) * scale;
        if (scaled < 0) scaled = -scaled;
        fits = scaled < 2147483648.0;
    }
    if (!fits) {
        const char* nan = "NaN";
        int32_t n = 0;
        for (; n < size - 1 && nan[n] != 0; ++n)
            buffer[n] = nan[n];
        buffer[n] = 0;
        return 0;
    }
    int32_t f = static_cast<int32_t>(scaled);

    int32_t length = 0;
    if (i == 0 && x < 0) {
        if (size < 2) {
            buffer[0] = 0;
            return 0;
        }
        buffer[length++] = '-';
    }
    int32_t written = int_to_text(i, buffer + length, size - length);
    if (written == 0) {
        buffer[length] = 0;
        return length;
    }
    length += written;
    if (precision == 0 || length > size - 3) return length;

    // The fraction is exactly `precision` digits: leading zeros, then f, cut to what fits.
    char digits[16];
    int32_t fraction_digits = digit_count(static_cast<uint32_t>(f));
    int32_t zeros = precision > fraction_digits ? precision - fraction_digits : 0;
    buffer[length++] = '.';
    for (int32_t k = 0; k < precision && length < size - 1; ++k) {
        if (k < zeros) {
            buffer[length++] = '0';
        } else {
            if (k == zeros) write_digits(static_cast<uint32_t>(f), digits);
            buffer[length++] = digits[k - zeros];
        }
    }
    buffer[length] = 0;
    return length;
}

namespace {

// Shared walk of text_is_number and text_is_float: 1 when the text has the form of a number,
// with `has_point` telling whether a "." follows the first character.
int32_t number_form(const char* text, bool* has_point) {
    *has_point = false;
    if (text == nullptr) return 0;
    char first = text[0];
    if (!(first == '-' || first == '.' || is_digit(first))) return 0;
    for (const char* p = text + 1; *p != 0; ++p) {
        if (is_digit(*p)) continue;
        if (*p == 'e' && (p[1] == '+' || p[1] == '-')) {
            ++p;
            continue;
        }
        if (*p == '.' && !*has_point) {
            *has_point = true;
            continue;
        }
        return 0;
    }
    return 1;
}

} // namespace

int32_t text_is_number(const char* text) {
    bool has_point;
    return number_form(text, &has_point);
}

int32_t text_is_float(const char* text) {
    bool has_point;
    return number_form(text, &has_point) != 0 && has_point ? 1 : 0;
}

} // namespace lq
